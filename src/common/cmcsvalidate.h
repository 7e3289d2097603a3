// CmCSValidate: the character set in force, the rule for element names, and
// the field-type table that maps value kinds to type names and storage sizes.
#pragma once

#include "common_export.h"

#include <cstddef>
#include <cstdint>
#include <string>

/// One entry of the field-type table.
struct CmTypeStruct {
    uint8_t type;     ///< value kind (IVariantType code); 0 in the "no type" entry
    const char *name; ///< type name: a C++ or Java type spelling; "" for "no type"
    uint64_t size;    ///< storage size of one value in bytes (see CmCSValidate)
};

/// Validation of element names and the field-type table, for one character
/// set. The objects are immutable singletons: thread-safe, never deleted;
/// callers may keep the pointers and the table references for the life of
/// the process.
///
/// The field-type table. Index 0 stands for "no type chosen" (code 0, empty
/// name, size 0); indexes 1 to 17 hold the codes 1 to 17 in order, one entry
/// per code:
///
///   code  value               name            size
///   1     16-bit integer      "short"         2
///   2     32-bit integer      "int"           4
///   3     64-bit integer      "long"          8
///   4     float               "float"         4
///   5     double              "double"        8
///   6     boolean             "bool"          1   ('Y' or 'N' when stored)
///   7     one byte character  "char"          1
///   8     UTF-16 character    "char"          5   (its UTF-8 text and a zero)
///   9     string              "String"        20000 (text and a zero)
///   10    date                "IDate"         4
///   11    time of day         "ITime"         4
///   12    date-time           "IDateTime"     8
///   13    attached file       "IFileInfo"     20000 (stored file text, zero)
///   14    byte buffer         "IByteBuffer"   0   (shared, no fixed storage)
///   15    value list          "IVariantV"     0
///   16    object              "IObject"       0
///   17    unsigned 32-bit     "unsigned int"  4
///
/// The names serve the code generators, which spell some codes themselves:
/// the C++ generator uses the table for codes 1, 2, 4-7, 15-17, the Java
/// generator for 1-5, 7, 8, 14-16. Each name is therefore the C++ spelling
/// where only C++ uses it ("bool", "unsigned int"), the Java spelling where
/// only Java uses it ("long", 64-bit in Java and on LP64 C++ alike; "char"
/// for code 8, the Java 16-bit char), and the same word in both languages
/// elsewhere. Method parameter lists name their types with these names; a
/// name held by two codes ("char") resolves to the first entry.
class COMMON_EXPORT CmCSValidate {
public:
    /// Character set codes.
    enum CharacterSet : int {
        CS_LATIN1 = 0, ///< texts are single-byte Latin-1
        CS_UTF8 = 1,   ///< texts are UTF-8
    };

    using TypeStruct = CmTypeStruct;

    /// The validator for `characterSet` (CS_LATIN1 or CS_UTF8); null for any
    /// other value.
    static const CmCSValidate *instance(int characterSet);

    CmCSValidate(const CmCSValidate &) = delete;
    CmCSValidate &operator=(const CmCSValidate &) = delete;

    /// The character set of this validator: 1 for UTF-8, 0 for Latin-1.
    int characterSet() const { return m_characterSet; }

    /// True when `name` is acceptable as the name of a schema element
    /// (package, class, association, field, method, parameter, role): 1 to
    /// 128 bytes, an ASCII letter or '_' first, then ASCII letters, digits
    /// and '_', and not a reserved word of C++ or Java (nor one of Java's
    /// literals true, false, null), since generated C++ and Java code uses
    /// the name as an identifier. An empty name is refused.
    bool isValidName(const std::string &name) const;
    /// True when `role` is acceptable as the role name of an association
    /// end; the same rule as isValidName, since generated member names are
    /// built from it.
    bool isValidRole(const std::string &role) const;

    /// The number of entries of the field-type table (18).
    int typeStructCount() const;
    /// The entry at `index`; an index outside 0 to typeStructCount() - 1
    /// gives the "no type" entry of index 0.
    const CmTypeStruct &typeStruct(int index) const;
    /// The index of the first entry with value kind `type`; -1 when none.
    int typeIndexByType(uint8_t type) const;
    /// The first entry with value kind `type`; null when none.
    const CmTypeStruct *typeStructByType(uint8_t type) const;

    /// UTF-8 of `count` UTF-16 units; a lone surrogate becomes U+FFFD.
    static std::string utf16ToUtf8(const char16_t *units, size_t count);
    /// Latin-1 of `count` UTF-16 units, one byte each; a unit above 0xFF
    /// becomes '?'.
    static std::string utf16ToLatin1(const char16_t *units, size_t count);
    /// UTF-16 of UTF-8 `text`; a malformed or overlong sequence becomes one
    /// U+FFFD per offending byte.
    static std::u16string utf8ToUtf16(const std::string &text);

private:
    explicit CmCSValidate(int characterSet) : m_characterSet(characterSet) {}

    int m_characterSet;
};
