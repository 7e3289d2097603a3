/*
 * Checks how a text is cut into tokens, delimiters and names joined by a double colon, and how
 * such a list of names is edited and compared. The tokenizer tests follow one position through a
 * text: nextToken stops before a delimiter, incrPos steps over it, and the cache collects what is
 * consumed while caching is on. The helpers turn results into plain string vectors, so that a
 * table row can be compared in one step. The FwQToken tests build their names with fromString and
 * need no tokenizer.
 */
#include "tessary/core/fwtokenizer.h"
#include "tessary/core/fwqtoken.h"

#include "iexception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Reads the whole text the way a parser does: a token where there is one,
// otherwise the delimiter under the position, written as "<c>" and consumed.
std::vector<std::string> tokenizeAll(FwTokenizer &t)
{
    // Relies on nextToken having skipped the white space when it returns an empty token, so that
    // currChar is then the delimiter itself.
    std::vector<std::string> out;
    for (;;) {
        std::string token = t.nextToken();
        if (!token.empty()) {
            out.push_back(token);
            continue;
        }
        // An empty token means either the end of the text or a delimiter, and atEnd tells them
        // apart. Asking before currChar keeps the zero character at the end out of the list.
        if (t.atEnd())
            return out;
        out.push_back(std::string("<") + t.currChar() + ">");
        // nextToken does not move past a delimiter, so without this step the loop would meet the
        // same one forever.
        t.incrPos();
    }
}

// A token without names gives an empty vector, while a token with one empty name gives a vector
// holding "". Several tests depend on that difference.
std::vector<std::string> names(const FwQToken &token)
{
    std::vector<std::string> out;
    for (short i = 0; i < token.count(); ++i)
        out.push_back(token.entry(i));
    return out;
}

using Strings = std::vector<std::string>;

} // namespace

// The two kinds of quote act differently after a word. A double quote ends it, so D"2020-01-31"
// gives two tokens, while a single quote joins it, so x'y z' stays one token with its blank.
TEST(FwTokenizerTest, SplitsTextIntoTokensAndDelimiters)
{
    struct Case {
        const char *name;
        const char *text;
        Strings tokens;
    };
    // The rows are C++ literals, so a backslash in the text is written twice: the tokenizer sees
    // 'it\'s' and yields 'it's'. The backslash is dropped and the quote after it neither closes
    // nor opens a quoted part. In a\+b, by contrast, the plus still ends the word.
    const Case cases[] = {
        {"empty text", "", {}},
        {"only white space", " \t\r\n", {}},
        {"word then delimiter then word", "abc+def", {"abc", "<+>", "def"}},
        {"leading blanks before a bracket", "  (a)", {"<(>", "a", "<)>"}},
        {"every white space of the C locale separates", "a\tb\nc\rd\fe\vf g",
         {"a", "b", "c", "d", "e", "f", "g"}},
        {"all 22 delimiters", "!#&()*+,-./:;<=>[]{|}~",
         {"<!>", "<#>", "<&>", "<(>", "<)>", "<*>", "<+>", "<,>", "<->", "<.>", "</>",
          "<:>", "<;>", "<<>", "<=>", "<>>", "<[>", "<]>", "<{>", "<|>", "<}>", "<~>"}},
        {"other punctuation is word characters", "$%?@^_`x9", {"$%?@^_`x9"}},
        {"bytes above 0x7f are word characters", "\xc3\xa4\xa0x y", {"\xc3\xa4\xa0x", "y"}},
        {"single-quoted string keeps its quotes", "'a b' c", {"'a b'", "c"}},
        {"delimiters inside quotes belong to the token", "'a,(b)::c'", {"'a,(b)::c'"}},
        {"escaped single quote inside single quotes", "'it\\'s'", {"'it's'"}},
        {"two backslashes give one", "\"a\\\\b\"", {"\"a\\b\""}},
        {"quote of the other kind is ordinary", "\"it's\" 'say \"x\"'",
         {"\"it's\"", "'say \"x\"'"}},
        {"word then double-quoted string gives two tokens", "D\"2020-01-31\"",
         {"D", "\"2020-01-31\""}},
        {"single quote joins the word and opens a quoted part", "x'y z'", {"x'y z'"}},
        {"token ends after the closing quote", "'abc'def", {"'abc'", "def"}},
        {"empty quoted string", "''", {"''"}},
        {"escaped double quote after word characters stays in the word", "a\\\"b",
         {"a\"b"}},
        {"escaped quote opens nothing", "\\'abc", {"'abc"}},
        {"backslash before another character is dropped", "a\\nb", {"anb"}},
        {"escaped delimiter still ends the word", "a\\+b", {"a", "<+>", "b"}},
        {"backslash alone at the end", "ab\\", {"ab"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwTokenizer t(c.text);
        EXPECT_EQ(tokenizeAll(t), c.tokens);
        // Holds for a text of white space alone too, because nextToken skips it before it returns
        // the empty token.
        EXPECT_TRUE(t.atEnd());
    }
}

// A missing closing quote shows at the end of the text, so the position is the text length: "x 'a
// b" has 6 characters and reports 6. A colon error is reported one past the single colon: in "A:B"
// the colon is at 1 and the position is 2.
TEST(FwTokenizerTest, ParseErrorsCarryKindFunctionMessageAndPosition)
{
    struct Case {
        const char *name;
        const char *text;
        // std::function can hold lambdas of different types, so each row chooses the call that
        // must fail.
        std::function<void(FwTokenizer &)> run;
        const char *function;
        // The quote messages repeat the token as collected so far, with escapes resolved: "abc\"
        // in the text comes back as "abc", without the backslash.
        std::string message;
        unsigned int pos;
    };
    // The open quote may follow valid tokens, as in "x 'a b", so the whole text is read and not
    // just one token.
    const auto readAll = [](FwTokenizer &t) { tokenizeAll(t); };
    const auto qtoken = [](FwTokenizer &t) { t.nextQToken(); };
    const auto parens = [](FwTokenizer &t) { t.cacheEnclosedStr('(', ')'); };
    const Case cases[] = {
        {"unclosed single quote", "'abc", readAll, "FwTokenizer::nextToken",
         "Missing final quotation for string: 'abc", 4},
        {"unclosed quote after a word", "x 'a b", readAll, "FwTokenizer::nextToken",
         "Missing final quotation for string: 'a b", 6},
        {"escaped closing quote", "\"abc\\\"", readAll, "FwTokenizer::nextToken",
         "Missing final quotation for string: \"abc\"", 6},
        {"quote opened inside a word", "ab'c", readAll, "FwTokenizer::nextToken",
         "Missing final quotation for string: ab'c", 4},
        {"single colon", "A:B", qtoken, "FwTokenizer::nextQToken", ": expected", 2},
        {"blank between the colons", "A: :B", qtoken, "FwTokenizer::nextQToken",
         ": expected", 2},
        {"single colon at the end", "A::B:", qtoken, "FwTokenizer::nextQToken",
         ": expected", 5},
        {"quote error inside a qualified name", "A::'b", qtoken,
         "FwTokenizer::nextToken", "Missing final quotation for string: 'b", 5},
        {"unclosed bracket", "(a", parens, "FwTokenizer::cacheEnclosedStr",
         "String not currectly ended", 2},
        {"unbalanced nesting", " (a(b)", parens, "FwTokenizer::cacheEnclosedStr",
         "String not currectly ended", 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwTokenizer t(c.text);
        try {
            c.run(t);
            // Reached when the call returned normally. It records a failure without leaving the
            // loop, so the remaining rows still run.
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_PARSE);
            EXPECT_EQ(e.file(), "src/tessary/fwtokenizer");
            // A quote error met during nextQToken is expected under the name
            // FwTokenizer::nextToken, so the text tells where the error arose and not which
            // function was called first.
            EXPECT_EQ(e.function(), c.function);
            EXPECT_EQ(e.message(), c.message);
            // Fatal on purpose: the two checks below read args()[0], which does not exist in an
            // empty list.
            ASSERT_EQ(e.args().size(), 1u);
            // The expected type comes from a variant built from an unsigned int, so the check
            // covers how the position was passed as well as its value.
            EXPECT_EQ(e.args()[0].type(), IVariant(0u).type());
            EXPECT_EQ(e.args()[0].toUInt(), c.pos);
        }
    }
}

TEST(FwTokenizerTest, DelimiterGivesEmptyTokenAndIsNotConsumed)
{
    FwTokenizer t("  (a)");
    // currChar reports the character at the position as it is, here a blank, without skipping
    // anything.
    EXPECT_EQ(t.currChar(), ' ');
    EXPECT_EQ(t.nextToken(), "");
    EXPECT_EQ(t.pos(), 2u);
    EXPECT_EQ(t.nextChar(), '(');
    EXPECT_EQ(t.pos(), 2u);
    // Asking again gives the same empty token at the same place, so progress past a delimiter
    // depends on the caller's incrPos.
    EXPECT_EQ(t.nextToken(), "");
    EXPECT_EQ(t.pos(), 2u);
}

// The position is capped at the text length, 1 here. Reading there gives a zero character or an
// empty token.
TEST(FwTokenizerTest, IncrPosAtTheEndStaysThere)
{
    FwTokenizer t("a");
    t.incrPos();
    EXPECT_TRUE(t.atEnd());
    t.incrPos();
    EXPECT_EQ(t.pos(), 1u);
    EXPECT_EQ(t.currChar(), '\0');
    EXPECT_EQ(t.nextChar(), '\0');
    EXPECT_EQ(t.nextToken(), "");
}

// A null pointer acts like "", and nextQToken then gives a token without names, not one with a
// single empty name.
TEST(FwTokenizerTest, NullTextReadsAsEmpty)
{
    FwTokenizer t(nullptr);
    EXPECT_TRUE(t.atEnd());
    EXPECT_EQ(t.nextToken(), "");
    EXPECT_TRUE(t.nextQToken().isEmpty());
}

TEST(FwTokenizerTest, CachingRecordsEveryConsumedCharacter)
{
    FwTokenizer t("  Pkg :: Class 'a b' + x");
    t.startCaching();
    const FwQToken q = t.nextQToken();
    EXPECT_EQ(names(q), (Strings{"Pkg", "Class"}));
    // The blank after Class is already recorded, because nextQToken also consumes the white space
    // behind a name, where another double colon could follow.
    EXPECT_EQ(t.cache(), "  Pkg :: Class ");
    EXPECT_EQ(t.nextToken(), "'a b'");
    // nextChar moves over the blank before the plus, which puts that blank into the cache. The
    // plus itself is recorded by incrPos.
    EXPECT_EQ(t.nextChar(), '+');
    t.incrPos();
    EXPECT_EQ(t.cache(), "  Pkg :: Class 'a b' +");
    // Recording stops but the text stays readable, so consuming x below does not change it.
    t.endCaching();
    EXPECT_EQ(t.nextToken(), "x");
    EXPECT_EQ(t.cache(), "  Pkg :: Class 'a b' +");

    // Starting again discards the old text instead of adding to it.
    t.startCaching();
    EXPECT_EQ(t.cache(), "");
}

// Tokens lose their escapes, but the cache keeps the source as written. The second token is one
// backslash, read from two, and the cache shows both.
TEST(FwTokenizerTest, EscapesAreRecordedInTheCache)
{
    FwTokenizer t("'it\\'s' \\\\");
    t.startCaching();
    EXPECT_EQ(t.nextToken(), "'it's'");
    EXPECT_EQ(t.nextToken(), "\\");
    EXPECT_EQ(t.cache(), "'it\\'s' \\\\");
}

// Looking ahead has to put back the position and the cache together. With the position alone
// restored, the following nextToken would record the two blanks and 'c d' a second time.
TEST(FwTokenizerTest, TryNextTokenLeavesPositionAndCacheAlone)
{
    FwTokenizer t("ab  'c d' e");
    t.startCaching();
    EXPECT_EQ(t.nextToken(), "ab");
    EXPECT_EQ(t.tryNextToken(), "'c d'");
    EXPECT_EQ(t.pos(), 2u);
    EXPECT_EQ(t.cache(), "ab");
    EXPECT_EQ(t.nextToken(), "'c d'");
    EXPECT_EQ(t.cache(), "ab  'c d'");
}

TEST(FwTokenizerTest, TryNextTokenRestoresStateWhenItThrows)
{
    FwTokenizer t("x 'open");
    t.startCaching();
    EXPECT_EQ(t.nextToken(), "x");
    // The missing quote shows at the end of the text, position 7, so there is a position and
    // recorded text to undo when the exception leaves.
    EXPECT_THROW(t.tryNextToken(), IException);
    EXPECT_EQ(t.pos(), 1u);
    EXPECT_EQ(t.cache(), "x");
    // Caching is still on after the failure, and the blank at position 1 is recorded once.
    t.incrPos();
    EXPECT_EQ(t.cache(), "x ");
}

// A double colon stands between two names, so "A::" has an empty second name and "::A" an empty
// first one. "(x" does not start with a double colon and gives no names, with the position left at
// 0.
TEST(FwTokenizerTest, ReadsQualifiedNames)
{
    struct Case {
        const char *name;
        const char *text;
        Strings names;
        // White space behind the name counts as consumed: in "  abc  (" the name ends at 5 and the
        // position is 7, on the bracket. In "A::B.c" reading stops on the dot at 4.
        unsigned int posAfter;
    };
    const Case cases[] = {
        {"single name", "abc", {"abc"}, 3},
        {"blanks around the double colon", "Pkg :: Sub::Class", {"Pkg", "Sub", "Class"}, 17},
        {"trailing double colon gives an empty name", "A::", {"A", ""}, 3},
        {"leading double colon gives an empty first name", "::A", {"", "A"}, 3},
        {"white space after the name is skipped", "  abc  (", {"abc"}, 7},
        {"starts with another delimiter", "(x", {}, 0},
        {"quoted names", "'a b'::c", {"'a b'", "c"}, 8},
        {"stops at the next delimiter", "A::B.c", {"A", "B"}, 4},
        {"empty text", "", {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwTokenizer t(c.text);
        const FwQToken q = t.nextQToken();
        EXPECT_EQ(names(q), c.names);
        EXPECT_EQ(t.pos(), c.posAfter);
    }
}

// The cache receives the text between the outer brackets, and the position stops on the closing
// bracket, not past it. In "(a, (b), c) rest" the bracket at 6 closes the inner pair and the one
// at 10 ends the call.
TEST(FwTokenizerTest, CacheEnclosedStrRecordsBalancedContent)
{
    struct Case {
        const char *name;
        const char *text;
        // With the same character on both sides there is no nesting: the second one closes, so "|a
        // b|c" ends at 4.
        char open, close;
        // Quotes do not shield a bracket here as they do in nextToken: "(a ')' b)" ends at the
        // bracket at 4 and gives "a '".
        std::string cache;
        unsigned int posAfter;
    };
    // Before each call the cache holds the first character of the text.
    const Case cases[] = {
        {"nested parentheses", "(a, (b), c) rest", '(', ')', "a, (b), c", 10},
        {"white space before the bracket", "  [x == 1] y", '[', ']', "x == 1", 9},
        {"empty content", "()", '(', ')', "", 1},
        {"quotes are not considered", "(a ')' b)", '(', ')', "a '", 4},
        {"not at the opening character", "x(a)", '(', ')', "x", 0},
        {"equal opening and closing characters", "|a b|c", '|', '|', "a b", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwTokenizer t(c.text);
        // Puts one known character into the cache, then returns to the start with caching off. A
        // call at the opening character must replace it, even by an empty text for "()", while
        // "x(a)" must keep its "x".
        t.startCaching();
        t.incrPos();
        t.endCaching();
        t.setPos(0);

        t.cacheEnclosedStr(c.open, c.close);
        EXPECT_EQ(t.cache(), c.cache);
        EXPECT_EQ(t.pos(), c.posAfter);
        // Caching is off afterwards.
        t.incrPos();
        EXPECT_EQ(t.cache(), c.cache);
    }
}

TEST(FwTokenizerTest, RewindAndSetPos)
{
    FwTokenizer t("ab cd");
    t.startCaching();
    EXPECT_EQ(t.nextToken(), "ab");
    // The recorded text goes together with the position. Otherwise reading "ab" again would leave
    // "abab" in the cache.
    t.rewind();
    EXPECT_EQ(t.pos(), 0u);
    EXPECT_EQ(t.cache(), "");
    // Caching stays on.
    EXPECT_EQ(t.nextToken(), "ab");
    EXPECT_EQ(t.cache(), "ab");

    t.setPos(3);
    EXPECT_EQ(t.nextToken(), "cd");
    // A position beyond the end is cut to the text length, 5.
    t.setPos(100);
    EXPECT_TRUE(t.atEnd());
    EXPECT_EQ(t.pos(), 5u);
}

TEST(FwTokenizerTest, CopyHasItsOwnPositionAndCache)
{
    FwTokenizer a("one two");
    a.startCaching();
    EXPECT_EQ(a.nextToken(), "one");
    // The copy takes over position 3, the text recorded so far and the running caching, so it ends
    // with "one two" while the source still holds "one".
    FwTokenizer b = a;
    EXPECT_EQ(b.nextToken(), "two");
    EXPECT_EQ(b.cache(), "one two");
    EXPECT_EQ(a.pos(), 3u);
    EXPECT_EQ(a.cache(), "one");
}

// Text is split at double colons from left to right and joined again with the same separator, so
// each row must come back unchanged. In "a:::b" the first two colons separate and the third begins
// the second name.
TEST(FwQTokenTest, FromStringAndToString)
{
    struct Case {
        const char *name;
        std::string text;
        Strings names;
    };
    const Case cases[] = {
        {"single name", "Class", {"Class"}},
        {"three names", "a::b::C", {"a", "b", "C"}},
        {"empty text is one empty name", "", {""}},
        {"separator at both ends", "::a::", {"", "a", ""}},
        {"single colon is part of a name", "a:b::c", {"a:b", "c"}},
        {"three colons", "a:::b", {"a", ":b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FwQToken q = FwQToken::fromString(c.text);
        EXPECT_EQ(names(q), c.names);
        EXPECT_EQ(q.toString(), c.text);
    }
    EXPECT_EQ(FwQToken().toString(), "");
}

// prefix drops the last name, so one name or none leaves nothing. Without names, firstToken and
// lastToken give empty strings.
TEST(FwQTokenTest, PartsOfAToken)
{
    const FwQToken empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.firstToken(), "");
    EXPECT_EQ(empty.lastToken(), "");
    EXPECT_TRUE(empty.prefix().isEmpty());

    const FwQToken one = FwQToken::fromString("Class");
    EXPECT_TRUE(one.prefix().isEmpty());
    EXPECT_EQ(one.firstToken(), "Class");
    EXPECT_EQ(one.lastToken(), "Class");

    const FwQToken two = FwQToken::fromString("Pkg::Class");
    EXPECT_EQ(names(two.prefix()), (Strings{"Pkg"}));
    EXPECT_EQ(two.firstToken(), "Pkg");
    EXPECT_EQ(two.lastToken(), "Class");
    EXPECT_EQ(names(FwQToken::fromString("a::b::c").prefix()), (Strings{"a", "b"}));
}

TEST(FwQTokenTest, EditingTheNames)
{
    FwQToken q;
    q.addEntry("b");
    q.insert(0, "a");
    // Index 2 equals the count here, so d is appended. The next insert at 2 puts c there and moves
    // d to 3.
    q.insert(2, "d");
    q.insert(2, "c");
    EXPECT_EQ(names(q), (Strings{"a", "b", "c", "d"}));

    // Removal outside the range is ignored without an error, whereas insert throws for a bad
    // index.
    q.remove(4);
    q.remove(-1);
    EXPECT_EQ(names(q), (Strings{"a", "b", "c", "d"}));
    q.remove(1);
    EXPECT_EQ(names(q), (Strings{"a", "c", "d"}));

    q.replace(2, "z");
    EXPECT_EQ(names(q), (Strings{"a", "c", "z"}));
    q.replace(3, "end"); // nothing to remove; appends
    EXPECT_EQ(names(q), (Strings{"a", "c", "z", "end"}));

    // entry returns a reference into the list, so the assignment changes the token itself.
    q.entry(0) = "A";
    EXPECT_EQ(q.toString(), "A::c::z::end");
}

TEST(FwQTokenTest, InsertAtABadIndexThrowsAndChangesNothing)
{
    // Two names allow insert at 0 to 2, which makes -1 and 3 the nearest wrong values on either
    // side.
    const short badIndexes[] = {-1, 3};
    for (short index : badIndexes) {
        SCOPED_TRACE(index);
        FwQToken q = FwQToken::fromString("a::b");
        try {
            q.insert(index, "x");
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_INTERNAL);
            EXPECT_EQ(e.message(), "bad index");
            // The function text is that of a string vector with a short index, so the error
            // appears under the vector's name and not under one of FwQToken.
            EXPECT_EQ(e.function(),
                      "fwvector<class std::basic_string<char,struct std::char_traits<char>,"
                      "class std::allocator<char> >,short>::insert");
        }
        EXPECT_EQ(names(q), (Strings{"a", "b"}));
    }
}

TEST(FwQTokenTest, CopiesAreIndependent)
{
    FwQToken a = FwQToken::fromString("x::y");
    FwQToken b = a;
    b.entry(0) = "changed";
    b.addEntry("z");
    EXPECT_EQ(a.toString(), "x::y");
    // The target already holds x and y, which must be replaced and not kept in front.
    a = b;
    EXPECT_EQ(a.toString(), "changed::y::z");
    FwQToken c = std::move(b);
    EXPECT_EQ(c.toString(), "changed::y::z");
}

TEST(FwQTokenTest, Equality)
{
    const FwQToken ab = FwQToken::fromString("a::b");
    EXPECT_TRUE(ab == FwQToken::fromString("a::b"));
    EXPECT_FALSE(ab == FwQToken::fromString("a::B"));
    EXPECT_FALSE(ab == FwQToken::fromString("a"));
    EXPECT_FALSE(ab == FwQToken::fromString("a::b::c"));
    EXPECT_TRUE(FwQToken() == FwQToken());

    EXPECT_TRUE(FwQToken::fromString("a") == std::string("a"));
    EXPECT_FALSE(FwQToken::fromString("a") == std::string("A"));
    // The string is not split at double colons. A token equals a string only if it has exactly one
    // name and that name is the same.
    EXPECT_FALSE(ab == std::string("a::b"));
    EXPECT_FALSE(FwQToken() == std::string(""));
    EXPECT_TRUE(FwQToken::fromString("") == std::string(""));
}

// The rows for case, select, when, then and end accept other letter cases, while true, false, this
// and static must be in lower case. The keyword has to be the sole name, so "x::case" fails.
TEST(FwQTokenTest, KeywordTests)
{
    using Test = bool (FwQToken::*)() const;
    struct Case {
        const char *name;
        Test test;
        const char *text;
        bool expected;
    };
    const Case cases[] = {
        {"isCase lower", &FwQToken::isCase, "case", true},
        {"isCase mixed", &FwQToken::isCase, "Case", true},
        {"isCase upper", &FwQToken::isCase, "CASE", true},
        {"isCase longer word", &FwQToken::isCase, "cases", false},
        {"isCase prefix of the word", &FwQToken::isCase, "cas", false},
        {"isCase two names", &FwQToken::isCase, "x::case", false},
        {"isSelect", &FwQToken::isSelect, "sElEcT", true},
        {"isFrom", &FwQToken::isFrom, "from", true},
        {"isWhen", &FwQToken::isWhen, "When", true},
        {"isThen", &FwQToken::isThen, "THEN", true},
        {"isElse", &FwQToken::isElse, "else", true},
        {"isEnd", &FwQToken::isEnd, "End", true},
        {"isEnd other word", &FwQToken::isEnd, "Ending", false},
        {"isTrue", &FwQToken::isTrue, "true", true},
        {"isTrue upper", &FwQToken::isTrue, "TRUE", false},
        {"isFalse", &FwQToken::isFalse, "false", true},
        {"isFalse mixed", &FwQToken::isFalse, "False", false},
        {"isThis", &FwQToken::isThis, "this", true},
        {"isThis upper", &FwQToken::isThis, "THIS", false},
        {"isVoid", &FwQToken::isVoid, "void", true},
        {"isReturn", &FwQToken::isReturn, "return", true},
        {"isStatic", &FwQToken::isStatic, "static", true},
        {"isStatic mixed", &FwQToken::isStatic, "Static", false},
        {"isStar", &FwQToken::isStar, "*", true},
        {"isStar two stars", &FwQToken::isStar, "**", false},
        {"isTrue two names", &FwQToken::isTrue, "true::true", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The parentheses around the member access are needed, because a call binds more tightly
        // than the .* operator.
        EXPECT_EQ((FwQToken::fromString(c.text).*c.test)(), c.expected);
    }
    // A token without names has no entry to compare, and the answer must still be false.
    EXPECT_FALSE(FwQToken().isEnd());
    EXPECT_FALSE(FwQToken().isStar());

    struct NullCase {
        const char *text;
        bool insensitive;
        bool expected;
    };
    const NullCase nullCases[] = {
        {"null", false, true}, {"NULL", false, false}, {"Null", false, false},
        {"null", true, true},  {"NULL", true, true},   {"Null", true, true},
        {"nul", true, false},  {"a::null", true, false},
    };
    for (const NullCase &c : nullCases) {
        // The same text occurs with both settings, so the label needs the flag to tell the rows
        // apart.
        SCOPED_TRACE(std::string(c.text) + (c.insensitive ? " any case" : " exact"));
        EXPECT_EQ(FwQToken::fromString(c.text).isNull(c.insensitive), c.expected);
    }
}
