// FwQToken: a qualified name, the list of names that a text joins with "::"
// (a class name with its package names, a cast prefix before a path step),
// with the keyword tests the framework's parsers use.
//
// Tokens are small (one to a handful of names) and short-lived: a parser
// makes one per name it reads.
#pragma once

#include "tessary/core/tessary_export.h"

#include "tessary/core/fwvector"

#include <string>

/// A qualified name: names in text order.
///
/// Value type: copying copies every name. Not thread-safe; a token belongs to
/// one thread at a time.
class TESSARY_EXPORT FwQToken {
public:
    /// The empty token: no names.
    FwQToken();
    FwQToken(const FwQToken &other);
    FwQToken(FwQToken &&other) noexcept;
    FwQToken &operator=(const FwQToken &other);
    FwQToken &operator=(FwQToken &&other) noexcept;
    ~FwQToken();

    /// The parts of `text` split at every "::", in order. Empty parts are
    /// kept as empty names (an empty text gives one empty name, "A::" gives
    /// "A" and ""), as the base library's splitString gives them.
    static FwQToken fromString(const std::string &text);

    /// The names joined with "::"; empty for the empty token.
    std::string toString() const;

    /// The number of names.
    short count() const { return m_names.count(); }
    /// True when there are no names.
    bool isEmpty() const { return m_names.count() == 0; }
    /// The name at `index`; the caller keeps `index` within 0 to count() - 1.
    std::string &entry(short index) { return m_names[index]; }
    const std::string &entry(short index) const { return m_names[index]; }
    /// A copy of the first or last name; an empty string for the empty token.
    std::string firstToken() const;
    std::string lastToken() const;
    /// A copy without the last name; the empty token for the empty token and
    /// for a single name.
    FwQToken prefix() const;

    /// Appends a name. Throws IException kind 0 "Cannot allocate memory" when
    /// the list cannot grow (32767 names at most).
    void addEntry(const std::string &name);
    /// Inserts a name before `index` (count() appends). Throws IException kind
    /// 0 "bad index" for an index below 0 or above count(), and "Cannot
    /// allocate memory" as addEntry; the token is then unchanged.
    void insert(short index, const std::string &name);
    /// Removes the name at `index`; an index outside 0 to count() - 1 does
    /// nothing.
    void remove(short index);
    /// remove(index), then insert(index, name); throws as insert.
    void replace(short index, const std::string &name);

    /// Same number of names and every name equal, byte for byte.
    bool operator==(const FwQToken &other) const;
    /// Exactly one name, equal to `name` byte for byte.
    bool operator==(const std::string &name) const;

    /// Keyword tests. Each is true only for a token of exactly one name.
    /// These compare without regard to ASCII letter case:
    bool isSelect() const; ///< "SELECT"
    bool isFrom() const;   ///< "FROM"
    bool isCase() const;   ///< "CASE"
    bool isWhen() const;   ///< "WHEN"
    bool isThen() const;   ///< "THEN"
    bool isElse() const;   ///< "ELSE"
    bool isEnd() const;    ///< "END"
    /// These compare exactly (lower case only):
    bool isTrue() const;   ///< "true"
    bool isFalse() const;  ///< "false"
    bool isThis() const;   ///< "this"
    bool isVoid() const;   ///< "void"
    bool isReturn() const; ///< "return"
    bool isStatic() const; ///< "static"
    bool isStar() const;   ///< "*"
    /// "null": without regard to case when `caseInsensitive` is true, exactly
    /// "null" otherwise.
    bool isNull(bool caseInsensitive) const;

private:
    bool isKeyword(const char *keyword) const;
    bool isWord(const char *word) const;

    fwvector<std::string, short> m_names; // names in text order
};
