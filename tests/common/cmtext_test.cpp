// Tests of the text helpers.
#include "cmtext.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

using Parts = std::vector<std::string>;

// The rows fix which bytes count as blanks: space, tab, carriage return and line feed. Vertical
// tab and form feed stay in the text, so a check built on the C library's isspace would fail the
// sixth row.
TEST(CmTextTest, TrimRemovesBlanksAtBothEnds)
{
    struct Case {
        const char *name, *text, *expected;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"only blanks", " \t\r\n ", ""},
        {"nothing to trim", "a b", "a b"},
        {"both ends, all four kinds", "\t\r\n a  b \n\r\t", "a  b"},
        {"inner blanks kept", "  x\ty  ", "x\ty"},
        {"other bytes are not blanks", "\va\f", "\va\f"},
        {"one character", " z ", "z"},
    };
    for (const Case &c : cases) {
        // The trace adds the row's name to a failure inside this iteration; the EXPECT macros do
        // not stop the loop, so the later rows still run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trim(c.text), c.expected);
    }
}

// The search has to go on behind the inserted text. With "a" replaced by "aa", the text "aa"
// becomes "aaaa"; searching the inserted text again would find new matches without end. Matches
// are taken from the left and do not overlap, so "aaa" with "aa" replaced by "b" gives "ba".
TEST(CmTextTest, ReplaceAllReplacesEveryOccurrenceOnce)
{
    struct Case {
        const char *name, *text, *from, *to, *expected;
    };
    const Case cases[] = {
        {"every occurrence", "a.b.c", ".", "::", "a::b::c"},
        {"at both ends", "xax", "x", "yy", "yyayy"},
        {"replacement holds the pattern", "aa", "a", "aa", "aaaa"},
        {"replacement removes text", "a--b--", "--", "", "ab"},
        {"no overlap rescan", "aaa", "aa", "b", "ba"},
        {"not found", "abc", "x", "y", "abc"},
        {"empty from does nothing", "abc", "", "x", "abc"},
        {"empty text", "", "a", "b", ""},
        {"backslashes", "C:\\dir\\f", "\\", "/", "C:/dir/f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // replaceAll changes its argument in place, so each row needs its own modifiable copy of
        // the literal.
        std::string text = c.text;
        replaceAll(text, c.from, c.to);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(CmTextTest, SplitStringKeepsEmptyPartsAndHonoursLimit)
{
    struct Case {
        const char *name, *text, *separator;
        // -1 sets no limit. Otherwise the result has at most maxSplits + 1 parts, and the last one
        // keeps the separators left in it: "sig;12;a;b.txt" with 2 gives "sig", "12" and
        // "a;b.txt".
        int maxSplits;
        Parts expected;
    };
    // Each row expects at least one part. An empty text gives one empty part rather than an empty
    // vector, and an empty separator leaves the text whole.
    const Case cases[] = {
        {"empty text gives one empty part", "", ":", -1, {""}},
        {"no separator", "abc", ":", -1, {"abc"}},
        {"every separator", "a:b:c", ":", -1, {"a", "b", "c"}},
        {"separators in a row", "a::b", ":", -1, {"a", "", "b"}},
        {"separator at both ends", ":a:", ":", -1, {"", "a", ""}},
        {"multi-byte separator", "A::B::C", "::", -1, {"A", "B", "C"}},
        {"leading multi-byte separator", "::A", "::", -1, {"", "A"}},
        {"two splits keep the rest", "sig;12;a;b.txt", ";", 2, {"sig", "12", "a;b.txt"}},
        {"two splits, fewer separators", "name.txt", ";", 2, {"name.txt"}},
        {"zero splits", "a;b", ";", 0, {"a;b"}},
        {"limit beyond separators", "a;b", ";", 5, {"a", "b"}},
        {"empty separator", "a;b", "", -1, {"a;b"}},
        {"address", "service@host:8080", "@", -1, {"service", "host:8080"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitString(c.text, c.separator, c.maxSplits), c.expected);
    }
}

// Folding has to go to lower case, because the direction decides the order against characters
// between the two alphabets. 'a' is 0x61 and '_' is 0x5F, so "a" sorts after "_"; folded to 'A'
// (0x41) it would sort before it.
TEST(CmTextTest, StrcmpInsensitiveFoldsAsciiCase)
{
    // Just the sign of the result is promised, as with strcmp, so the rows do not depend on its
    // size.
    auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    struct Case {
        const char *name, *a, *b;
        size_t maxLength;
        int expected; // sign of the result
    };
    const size_t whole = std::numeric_limits<size_t>::max();
    // Bytes above 0x7F must be compared as unsigned: 0xC3 is 195 and sorts after 'z' (122), but as
    // a signed char it would be -61 and sort before it. The two UTF-8 letters that differ in case
    // stay different, since 0x84 is below 0xA4.
    const Case cases[] = {
        {"equal", "select", "select", whole, 0},
        {"case differs", "SeLeCt", "sElEcT", whole, 0},
        {"first shorter", "sel", "select", whole, -1},
        {"first longer", "select", "sel", whole, 1},
        {"prefix within limit", "selectX", "SELECTy", 6, 0},
        {"difference within limit", "abc", "abd", 3, -1},
        {"zero length", "a", "b", 0, 0},
        {"letters below underscore fold first", "a", "_", whole, 1},
        {"non-ASCII bytes compare unsigned", "\xc3\xa4", "z", whole, 1},
        {"non-ASCII bytes are not folded", "\xc3\x84", "\xc3\xa4", whole, -1},
        {"both empty", "", "", whole, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sign(strcmp_insensitive(c.a, c.b, c.maxLength)), c.expected);
        // The overload for std::string takes no length here, so it can be held against the same
        // expectation just for rows without a limit.
        if (c.maxLength == whole) {
            EXPECT_EQ(sign(strcmp_insensitive(std::string(c.a), std::string(c.b))), c.expected);
        }
    }
    // A null pointer compares like an empty text: equal to "" and before "a".
    EXPECT_EQ(strcmp_insensitive(nullptr, "", 5), 0);
    EXPECT_LT(strcmp_insensitive(nullptr, "a", 5), 0);
    // The explicit length 3 keeps the zero byte inside the strings. The difference lies behind it,
    // so a comparison that stopped at the zero would report them as equal.
    EXPECT_GT(strcmp_insensitive(std::string("a\0b", 3), std::string("a\0a", 3)), 0);
}

TEST(CmTextTest, StringToIntReadsWholeNumberOrGivesDefault)
{
    struct Case {
        const char *name, *text;
        int expected;
    };
    // No valid row has the value -1, so -1 in the expected column means that the default was
    // returned. "2147483648" is one above the largest int and must give the default, not wrap
    // round or clamp.
    const Case cases[] = {
        {"plain", "42", 42},
        {"negative", "-17", -17},
        {"plus sign", "+8", 8},
        {"blanks around", " \t 12 \r\n", 12},
        {"largest int", "2147483647", 2147483647},
        {"smallest int", "-2147483648", std::numeric_limits<int>::min()},
        {"leading zeros", "007", 7},
        {"empty", "", -1},
        {"only blanks", "   ", -1},
        {"trailing letters", "12abc", -1},
        {"inner blank", "1 2", -1},
        {"sign alone", "-", -1},
        {"two signs", "+-3", -1},
        {"fraction", "1.5", -1},
        {"above int", "2147483648", -1},
        {"hex is no decimal", "0x10", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StringToInt(c.text, -1), c.expected);
    }
    // Without a second argument the default is 0, so a caller who must tell bad text from a real
    // "0" has to pass a default.
    EXPECT_EQ(StringToInt("abc"), 0);
}

TEST(CmTextTest, StringToInt64CoversFullRange)
{
    struct Case {
        const char *name, *text;
        int64_t expected;
    };
    // 4294967296 is 2 to the power 32, so cutting it to 32 bits would show as 0. The smallest
    // value has no positive counterpart in int64_t, so reading the digits as a positive number and
    // negating afterwards would not reach it.
    const Case cases[] = {
        {"beyond int", "4294967296", 4294967296LL},
        {"largest", "9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"smallest", "-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"above range", "9223372036854775808", 5},
        {"not a number", "x1", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StringToInt64(c.text, 5), c.expected);
    }
}

TEST(CmTextTest, StringToDoubleUsesPointWhateverTheLocale)
{
    struct Case {
        const char *name, *text;
        double expected;
    };
    // The finite expected values have exact binary forms, which is why plain equality is enough.
    // "1,5" must be refused as a whole rather than read as 1 up to the comma.
    const Case cases[] = {
        {"fraction", "1.5", 1.5},
        {"negative", "-0.25", -0.25},
        {"plus sign and blanks", " +2.5 ", 2.5},
        {"integer text", "3", 3.0},
        {"exponent", "-2e3", -2000.0},
        {"leading point", ".5", 0.5},
        {"trailing point", "7.", 7.0},
        {"comma is no decimal point", "1,5", -1.0},
        {"empty", "", -1.0},
        {"trailing letters", "1.5x", -1.0},
        {"out of range", "1e999", -1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StringToDouble(c.text, -1.0), c.expected);
    }
    // Infinity written out is accepted, while "1e999", which merely overflows to it, gives the
    // default.
    EXPECT_TRUE(std::isinf(StringToDouble("inf")));
}

TEST(CmTextTest, LongToStringFGroupsThousands)
{
    struct Case {
        const char *name;
        int64_t value;
        const char *grouped, *plain;
    };
    // Groups are counted from the right and the sign is not a digit, so -978295530 becomes
    // "-978,295,530" and -12 gets no comma. The smallest value cannot be negated within int64_t,
    // so its digits must be formed without doing that.
    const Case cases[] = {
        {"zero", 0, "0", "0"},
        {"three digits", 999, "999", "999"},
        {"four digits", 1000, "1,000", "1000"},
        {"seven digits", 1234567, "1,234,567", "1234567"},
        {"negative", -1000, "-1,000", "-1000"},
        {"negative small", -12, "-12", "-12"},
        {"negative type id", -978295530, "-978,295,530", "-978295530"},
        {"largest", std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807",
         "9223372036854775807"},
        {"smallest", std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808",
         "-9223372036854775808"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LongToStringF(c.value), c.grouped);
        EXPECT_EQ(LongToStringF(c.value, /*grouped=*/false), c.plain);
    }
    EXPECT_EQ(IntToString(std::numeric_limits<int>::min()), "-2147483648");
    EXPECT_EQ(IntToString(1000), "1000");
}

TEST(CmTextTest, CaseAndAffixHelpersWorkOnAsciiOnly)
{
    // The two trailing bytes are one accented letter in UTF-8; both helpers must pass such bytes
    // through unchanged.
    EXPECT_EQ(toLower("SELECT Ab_9 \xc3\x84"), "select ab_9 \xc3\x84");
    EXPECT_EQ(toUpper("select aB_9 \xc3\xa4"), "SELECT AB_9 \xc3\xa4");
    EXPECT_EQ(toUpper(""), "");

    struct Case {
        const char *name, *text, *part;
        bool starts, ends;
    };
    // An empty part is both prefix and suffix. For a part longer than the text, lengths must be
    // compared before they are subtracted, as 2 - 3 would wrap round in size_t.
    const Case cases[] = {
        {"prefix", "libfoo.so", "lib", true, false},
        {"suffix", "childAssoc", "Assoc", false, true},
        {"whole text", "abc", "abc", true, true},
        {"empty part", "abc", "", true, true},
        {"part longer than text", "ab", "abc", false, false},
        {"case matters", "LibX", "lib", false, false},
        {"empty text", "", "a", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(startsWith(c.text, c.part), c.starts);
        EXPECT_EQ(endsWith(c.text, c.part), c.ends);
    }
}

TEST(CmTextTest, InitLocaleInfoMakesNumbersLocaleIndependent)
{
    // A machine locale with a comma decimal point, where one is installed,
    // would otherwise change the text of streamed numbers.
    initLocaleInfo();
    // A repeated call must be harmless; the checks below see the state after the second one.
    initLocaleInfo();
    // With a null locale, setlocale only reports the current setting. The C setting and the global
    // C++ locale are separate, so both are checked.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    // A stream takes the global locale when it is constructed, so it has to be created after the
    // calls above.
    std::ostringstream out;
    out << 1234567.5 << ' ' << 1234567;
    EXPECT_EQ(out.str(), "1.23457e+06 1234567");
    EXPECT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), '.');
    EXPECT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).grouping(), "");
}

TEST(CmTextTest, NumberOutOfRangeTellsNumbersNoTypeHolds)
{
    struct Case {
        const char *text;
        bool floating;
        bool outOfRange;
    };
    // Underflow counts too: "1e-400" is too small for a double, while "1e-310" still fits as a
    // subnormal. Text that is no number gives false, so false alone does not mean that the text
    // can be converted.
    const Case cases[] = {
        {"9223372036854775807", false, false},  {"9223372036854775808", false, true},
        {"-9223372036854775809", false, true},  {"99999999999999999999", false, true},
        {"12abc", false, false},                {"", false, false},
        {"1.7976931348623157e308", true, false}, {"1.8e308", true, true},
        {"-1e400", true, true},                 {"1e-400", true, true},
        {"1e-310", true, false},                {"abc", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NumberOutOfRange(c.text, c.floating), c.outOfRange);
    }
}
