// Tests of CmCSValidate: instances, name rule and the field-type table.
#include "cmcsvalidate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Gives the tests the instance for character set 1 as a reference, so they can call it without
// handling a pointer each time.
const CmCSValidate &utf8()
{
    const CmCSValidate *v = CmCSValidate::instance(1);
    EXPECT_NE(v, nullptr);
    return *v;
}

} // namespace

TEST(CmCSValidateTest, InstancePerCharacterSet)
{
    const CmCSValidate *u = CmCSValidate::instance(1);
    const CmCSValidate *l = CmCSValidate::instance(0);
    ASSERT_NE(u, nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(u->characterSet(), 1);
    EXPECT_EQ(l->characterSet(), 0);
    // Asking again must give the same object, not an equal one; numbers without a character set
    // give null.
    EXPECT_EQ(CmCSValidate::instance(1), u);
    EXPECT_EQ(CmCSValidate::instance(2), nullptr);
    EXPECT_EQ(CmCSValidate::instance(-1), nullptr);
}

TEST(CmCSValidateTest, IsValidNameAcceptsIdentifiersOnly)
{
    struct Case {
        const char *name;
        std::string text;
        bool valid;
    };
    // The limit of 128 counts bytes and is inclusive. Keywords of C++ and of Java are both
    // refused, but only in their exact spelling, so "Class" passes where "class" fails. The
    // zero-byte case passes its length of 3, as the literal alone would shrink to the valid name
    // "a".
    const Case cases[] = {
        {"letters", "Playlist", true},
        {"underscore and digits", "user_owner_id2", true},
        {"leading underscore", "_x", true},
        {"one letter", "x", true},
        {"mixed case keyword spelling", "Class", true},
        {"128 bytes", std::string(128, 'a'), true},
        {"129 bytes", std::string(129, 'a'), false},
        {"empty", "", false},
        {"leading digit", "1abc", false},
        {"blank inside", "a b", false},
        {"leading blank", " a", false},
        {"hyphen", "a-b", false},
        {"dot", "a.b", false},
        {"qualified", "a::b", false},
        {"non-ASCII letter", "\xc3\xa4pfel", false},
        {"zero byte", std::string("a\0b", 3), false},
        {"C++ keyword", "class", false},
        {"C++ only keyword", "delete", false},
        {"C++ alternative token", "and", false},
        {"C++20 keyword", "co_await", false},
        {"Java only keyword", "synchronized", false},
        {"Java type keyword", "boolean", false},
        {"Java literal", "null", false},
        {"C++ and Java literal", "true", false},
        {"single underscore", "_", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8().isValidName(c.text), c.valid);
        // Roles follow the same rule as names, so one expected value serves both calls.
        EXPECT_EQ(utf8().isValidRole(c.text), c.valid);
    }
}

TEST(CmCSValidateTest, TableHasNoTypeEntryFirstThenOneEntryPerCode)
{
    const CmCSValidate &v = utf8();
    // 18 entries are the no-type entry at index 0 plus one for each code from 1 to 17.
    ASSERT_EQ(v.typeStructCount(), 18);
    const CmTypeStruct &none = v.typeStruct(0);
    EXPECT_EQ(none.type, 0);
    EXPECT_STREQ(none.name, "");
    EXPECT_EQ(none.size, 0u);

    // Counting the matches proves that no code is missing or doubled. The two lookups by code must
    // then agree with each other; the index is not assumed to equal the code.
    for (int code = 1; code <= 17; ++code) {
        SCOPED_TRACE(code);
        int entries = 0;
        for (int i = 0; i < v.typeStructCount(); ++i) {
            if (v.typeStruct(i).type == code)
                ++entries;
        }
        EXPECT_EQ(entries, 1);
        const CmTypeStruct *entry = v.typeStructByType(static_cast<uint8_t>(code));
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->name, nullptr);
        EXPECT_GT(std::strlen(entry->name), 0u);
        const int index = v.typeIndexByType(static_cast<uint8_t>(code));
        ASSERT_GE(index, 0);
        // Compares addresses, so both lookups must lead to the very same table entry.
        EXPECT_EQ(&v.typeStruct(index), entry);
    }
    // 18 is the first code past the table and 255 the largest that fits the parameter. Unknown
    // codes give -1 or null, unlike a bad index, which falls back to the no-type entry.
    for (int code : {18, 19, 22, 255}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(v.typeIndexByType(static_cast<uint8_t>(code)), -1);
        EXPECT_EQ(v.typeStructByType(static_cast<uint8_t>(code)), nullptr);
    }
    // Both ends are tried: -1 lies before the table, and 18 equals the entry count, one past the
    // last index.
    EXPECT_EQ(&v.typeStruct(-1), &none);
    EXPECT_EQ(&v.typeStruct(18), &none);
}

TEST(CmCSValidateTest, TableGivesNamesAndSizesTheCallersUse)
{
    // Names the generated code and method parameter lists use, and the
    // storage sizes of the fixed-width kinds.
    struct Case {
        uint8_t code;
        const char *name;
        uint64_t size;
    };
    // Codes 7 and 8 share the name "char" but differ in size, 1 against 5, so a name alone does
    // not identify an entry.
    const Case cases[] = {
        {1, "short", 2},   {2, "int", 4},     {3, "long", 8},       {4, "float", 4},
        {5, "double", 8},  {6, "bool", 1},    {7, "char", 1},       {8, "char", 5},
        {9, "String", 20000}, {10, "IDate", 4}, {11, "ITime", 4},   {12, "IDateTime", 8},
        {13, "IFileInfo", 20000}, {14, "IByteBuffer", 0}, {15, "IVariantV", 0},
        {16, "IObject", 0}, {17, "unsigned int", 4},
    };
    const CmCSValidate &v = utf8();
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        const CmTypeStruct *entry = v.typeStructByType(c.code);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->type, c.code);
        EXPECT_STREQ(entry->name, c.name);
        EXPECT_EQ(entry->size, c.size);
    }
    // Looking a parameter type up by name in index order finds the one-byte
    // character for "char".
    int firstChar = -1;
    // The loop ends at the first match, because firstChar is then no longer negative. If the entry
    // of code 8 stood before that of code 7, a search by name would find the five-byte kind.
    for (int i = 0; i < v.typeStructCount() && firstChar < 0; ++i) {
        if (std::strcmp(v.typeStruct(i).name, "char") == 0)
            firstChar = i;
    }
    EXPECT_EQ(firstChar, v.typeIndexByType(7));
}

TEST(CmCSValidateTest, Utf16AndUtf8ConvertBothWays)
{
    struct Case {
        const char *name;
        std::u16string units;
        std::string utf8;
    };
    // The cases sit on the edges where the encoded length or form changes. U+1F600 shows the pair
    // arithmetic: less 0x10000 it is 0xF600, whose upper ten bits give 0xD83D and lower ten
    // 0xDE00, two units for four bytes.
    const Case cases[] = {
        {"empty", u"", ""},
        {"ASCII with a zero unit", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {"two-byte form", u"\u00e4", "\xc3\xa4"},
        {"largest two-byte", u"\u07ff", "\xdf\xbf"},
        {"three-byte form", u"\u20ac", "\xe2\x82\xac"},
        {"last unit before surrogates", u"\ud7ff", "\xed\x9f\xbf"},
        {"first unit after surrogates", u"\ue000", "\xee\x80\x80"},
        {"largest unit", u"\uffff", "\xef\xbf\xbf"},
        {"surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
        {"largest code point", u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The length goes in separately, so a zero unit is converted like any other and does not
        // end the text.
        EXPECT_EQ(CmCSValidate::utf16ToUtf8(c.units.data(), c.units.size()), c.utf8);
        EXPECT_EQ(CmCSValidate::utf8ToUtf16(c.utf8), c.units);
    }
}

TEST(CmCSValidateTest, MalformedInputBecomesReplacementCharacters)
{
    struct Units {
        const char *name;
        std::u16string units;
        std::string utf8;
    };
    const Units lone[] = {
        {"lone high surrogate at the end", u"a\xd83d", "a\xef\xbf\xbd"},
        {"lone low surrogate", std::u16string(1, char16_t(0xde00)) + u"b", "\xef\xbf\xbd" "b"},
        {"high surrogate before a plain unit", std::u16string(1, char16_t(0xd83d)) + u"x", "\xef\xbf\xbdx"},
    };
    for (const Units &c : lone) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CmCSValidate::utf16ToUtf8(c.units.data(), c.units.size()), c.utf8);
    }

    struct Bytes {
        const char *name;
        std::string utf8;
        std::u16string units;
    };
    const std::u16string r(1, u'\ufffd');
    // Every byte of a malformed sequence becomes its own U+FFFD: the truncated form E2 82 gives
    // two, F4 90 80 80 gives four. Decoding resumes at the next byte, so the "a" after a stray 80
    // survives.
    const Bytes bad[] = {
        {"truncated three-byte form", "\xe2\x82", r + r},
        {"overlong zero", "\xc0\x80", r + r},
        {"encoded surrogate", "\xed\xa0\x80", r + r + r},
        {"above the last code point", "\xf4\x90\x80\x80", r + r + r + r},
        {"continuation byte first", "\x80" "a", r + u"a"},
        {"invalid lead byte", "\xff", r},
    };
    for (const Bytes &c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CmCSValidate::utf8ToUtf16(c.utf8), c.units);
    }
}

TEST(CmCSValidateTest, Utf16ToLatin1KeepsOneByteAndMarksTheRest)
{
    // Values up to 0xFF fit one byte and are kept; 0x100 is the first that becomes "?". Five units
    // give five bytes.
    const std::u16string units = u"a\u00e4\u00ff\u0100\u20ac";
    EXPECT_EQ(CmCSValidate::utf16ToLatin1(units.data(), units.size()), "a\xe4\xff??");
    // A null pointer is accepted together with length 0.
    EXPECT_EQ(CmCSValidate::utf16ToLatin1(nullptr, 0), "");
}
