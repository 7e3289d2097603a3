/*
 * Checks how the texts of terms are parsed, printed, typed, evaluated, cloned and refused. The
 * usual path is a table of cases: a tokenizer is built over the text, FwTerm::parseTerm returns a
 * term that the test owns or throws an IException, and the outcome is compared with the row,
 * values being written as "type:text" by valueText. Terms without paths are parsed with a null
 * context and domain and evaluated on a null object, while the FwTermGraphTest fixture supplies a
 * schema and linked objects for paths. Operators and cases are also built by hand from StubTerm
 * operands, whose counters show which of them were evaluated.
 */
#include "tessary/query/fwterm.h"

#include "tessary/schema/fwdecl.h"
#include "tessary/query/fwlogexpr.h"
#include "tessary/scope/fwparsedomain.h"
#include "tessary/query/fwpathterm.h"
#include "support/classdomain.h"
#include "support/graphfixture.h"
#include "tessary/graph/iobject.h"
#include "tessary/core/fwqtoken.h"
#include "tessary/core/fwtokenizer.h"
#include "support/testfileinfo.h"

#include "iexception.h"
#include "ivariant.h"

#include "support/stubterm.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

/// Reaches the literal parser with a chosen character set.
class LiteralParser : public FwLiteralTerm {
public:
    // The caller owns the returned term. It is null when the token is no literal under the given
    // set, as for 'x' with set 7, whereas a malformed literal throws.
    static FwTerm *parse(FwTokenizer &tokenizer, FwQToken &token, int characterSet)
    {
        return FwLiteralTerm::parseLiteralTerm(tokenizer, token, characterSet);
    }
};

// Context and domain are null, so this suits terms without paths. The tokenizer is passed by
// reference so that the caller can check afterwards where the parser stopped.
std::unique_ptr<FwTerm> parse(FwTokenizer &tokenizer)
{
    return std::unique_ptr<FwTerm>(FwTerm::parseTerm(nullptr, tokenizer, nullptr));
}

/// The value as "type:text".
std::string valueText(const IVariantEx &value)
{
    // The type code goes in front because the text alone is ambiguous: a null value gives "0:" and
    // an empty string gives "9:". std::to_string writes the code as digits.
    return std::to_string(value.type()) + ":" + value.toString();
}

// A text that must fail to parse, with what the exception has to carry. The function name does
// double duty, since sourceOf derives the expected file from it.
struct ErrorCase {
    const char *name;
    const char *text;
    const char *function;
    const char *message;
    // Where the tokenizer stands when the error is noticed, which need not be where the offending
    // text begins. For "'a' + 1" it is 7, the end of the text, because the operand types are
    // checked after the right operand has been read.
    unsigned int pos;
};

// Maps the throwing function to the file name the exception reports. A new throwing class that
// lives in another source needs its own prefix here, or its cases are compared with the fwterm
// name.
std::string sourceOf(const std::string &function)
{
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test without searching the rest of the string.
    if (function.rfind("FwTokenizer", 0) == 0)
        return "src/tessary/fwtokenizer";
    if (function.rfind("FwLogExpr", 0) == 0)
        return "src/tessary/fwlogexpr";
    // The literal, function and case term classes all report this same file, so they need no
    // prefix of their own.
    return "src/tessary/fwterm";
}

// Parses without context or domain and compares type, message, function, file and position of the
// exception. A text that parses after all is reported together with the printed form of its term,
// which helps to see how it was understood.
void expectParseError(const ErrorCase &c)
{
    SCOPED_TRACE(c.name);
    FwTokenizer tokenizer(c.text);
    try {
        // The smart pointer frees the term should the parse succeed against expectation.
        std::unique_ptr<FwTerm> term(FwTerm::parseTerm(nullptr, tokenizer, nullptr));
        ADD_FAILURE() << "no exception, parsed " << (term ? term->toString() : "nothing");
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_PARSE);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.function(), c.function);
        EXPECT_EQ(e.file(), sourceOf(c.function));
        // This has to be an ASSERT because the next lines index the first argument. It returns
        // from this helper only, so the caller's loop goes on with its remaining cases.
        ASSERT_EQ(e.args().size(), 1u);
        EXPECT_EQ(e.args()[0].type(), IV_UINT);
        EXPECT_EQ(e.args()[0].toUInt(), c.pos);
    }
}

} // namespace

// Parsing, printing, the static type and the value (on no object) of terms
// without paths.
TEST(FwTermTest, ParsesPrintsTypesAndEvaluates)
{
    struct Case {
        const char *name;
        const char *text;
        // The printed form is not meant to be parsed again in every case: strings lose their
        // quotes and a null literal prints as nothing.
        const char *printed;
        T_TERM kind;
        // Static type, known once the term is parsed. The value may have another one: "7 / 0" is
        // of type 2 but evaluates to null, and a CASE with an int branch and a string ELSE is of
        // type 2 but can yield "9:x".
        unsigned char type;
        const char *value; // "type:text" of the value
    };
    // Parentheses are printed from the shape of the tree, not remembered from the text. "(2 * 3) +
    // 1" therefore loses them, while "10 - (4 - 3)" keeps them: without them it would group as (10
    // - 4) - 3 and give 3 instead of 9. A minus directly before a number becomes part of the
    // literal, but before a parenthesis it becomes a product, so "-(1 + 2)" is -1 * 3 = -3.
    const Case cases[] = {
        {"product binds tighter than sum", "1 + 2 * 3", "1 + 2 * 3", T_OPERATOR_TERM, 2, "2:7"},
        {"parentheses group", "(1 + 2) * 3", "(1 + 2) * 3", T_OPERATOR_TERM, 2, "2:9"},
        {"minus is left-associative", "10 - 4 - 3", "10 - 4 - 3", T_OPERATOR_TERM, 2, "2:3"},
        {"right-hand difference keeps parentheses", "10 - (4 - 3)", "10 - (4 - 3)", T_OPERATOR_TERM, 2,
         "2:9"},
        {"right-hand sum keeps parentheses", "10 + (4 + 3)", "10 + (4 + 3)", T_OPERATOR_TERM, 2, "2:17"},
        {"right-hand quotient keeps parentheses", "12 * (6 / 3)", "12 * (6 / 3)", T_OPERATOR_TERM, 2,
         "2:24"},
        {"division is left-associative", "8 / 2 * 2", "8 / 2 * 2", T_OPERATOR_TERM, 2, "2:8"},
        {"left-hand product needs none", "(2 * 3) + 1", "2 * 3 + 1", T_OPERATOR_TERM, 2, "2:7"},
        {"integer division truncates", "7 / 2", "7 / 2", T_OPERATOR_TERM, 2, "2:3"},
        {"integer division truncates toward zero", "-7 / 2", "-7 / 2", T_OPERATOR_TERM, 2, "2:-3"},
        {"a double operand divides in double", "7.0 / 2", "7.0 / 2", T_OPERATOR_TERM, 5, "5:3.5"},
        {"integer division by zero is null", "7 / 0", "7 / 0", T_OPERATOR_TERM, 2, "0:"},
        {"double division by zero is null", "7.0 / 0", "7.0 / 0", T_OPERATOR_TERM, 5, "0:"},
        {"division by double zero is null", "7 / 0.0", "7 / 0.0", T_OPERATOR_TERM, 5, "0:"},
        {"doubles add without locale", "0.1 + 0.2", "0.1 + 0.2", T_OPERATOR_TERM, 5,
         "5:0.30000000000000004"},
        {"negative int literal", "-5", "-5", T_LITERAL_TERM, 2, "2:-5"},
        {"negative double literal", "-2.5", "-2.5", T_LITERAL_TERM, 5, "5:-2.5"},
        {"plus before minus", "+-3", "-3", T_LITERAL_TERM, 2, "2:-3"},
        {"plus alone", "+3", "3", T_LITERAL_TERM, 2, "2:3"},
        {"minus before a parenthesis multiplies by -1", "-(1 + 2)", "-1 * (1 + 2)", T_OPERATOR_TERM, 2,
         "2:-3"},
        {"signed right operand of a product", "2 * -3", "2 * -3", T_OPERATOR_TERM, 2, "2:-6"},
        {"plus on the right operand of a product", "2 * +3", "2 * 3", T_OPERATOR_TERM, 2, "2:6"},
        {"subtracting a negative", "1 - -5", "1 - -5", T_OPERATOR_TERM, 2, "2:6"},
        {"double literal", "12.5", "12.5", T_LITERAL_TERM, 5, "5:12.5"},
        {"whole double keeps its point", "3.0", "3.0", T_LITERAL_TERM, 5, "5:3"},
        {"white space after the point", "3. 25", "3.25", T_LITERAL_TERM, 5, "5:3.25"},
        {"int literal", "42", "42", T_LITERAL_TERM, 2, "2:42"},
        {"null", "null", "", T_LITERAL_TERM, 0, "0:"},
        {"true", "true", "true", T_LITERAL_TERM, 6, "6:true"},
        {"false", "false", "false", T_LITERAL_TERM, 6, "6:false"},
        {"string", "\"a b\"", "a b", T_LITERAL_TERM, 9, "9:a b"},
        {"empty string", "\"\"", "", T_LITERAL_TERM, 9, "9:"},
        {"escaped quote in string", "\"say \\\"hi\\\"\"", "say \"hi\"", T_LITERAL_TERM, 9, "9:say \"hi\""},
        {"character", "'x'", "x", T_LITERAL_TERM, 8, "8:x"},
        {"two-byte character", "'\xc3\xa9'", "\xc3\xa9", T_LITERAL_TERM, 8, "8:\xc3\xa9"},
        {"first of several characters", "'ab'", "a", T_LITERAL_TERM, 8, "8:a"},
        {"date", "D\"2024-01-31\"", "2024-01-31", T_LITERAL_TERM, 10, "10:2024-01-31"},
        {"time", "D\"10:15:00\"", "10:15:00.000", T_LITERAL_TERM, 11, "11:10:15:00.000"},
        {"time with milliseconds", "D\"10:15:00.250\"", "10:15:00.250", T_LITERAL_TERM, 11,
         "11:10:15:00.250"},
        {"date-time", "D\"2024-01-31 10:15:00\"", "2024-01-31 10:15:00.000", T_LITERAL_TERM, 12,
         "12:2024-01-31 10:15:00.000"},
        {"date-time with milliseconds after a blank", "D \"2024-01-31 10:15:00.250\"",
         "2024-01-31 10:15:00.250", T_LITERAL_TERM, 12, "12:2024-01-31 10:15:00.250"},
        {"concat", "CONCAT(1, \"a\", 2.5)", "1 # a # 2.5", T_FUNCTION_TERM, 9, "9:1a2.5"},
        {"concat in lower case", "concat(\"x\")", "x", T_FUNCTION_TERM, 9, "9:x"},
        {"concat of null", "CONCAT(null, 7 / 0, \"z\")", " # 7 / 0 # z", T_FUNCTION_TERM, 9, "9:z"},
        {"case first branch", "CASE WHEN 1 == 1 THEN 10 WHEN 2 == 2 THEN 20 ELSE 0 END",
         "CASE WHEN 1 == 1 THEN 10 WHEN 2 == 2 THEN 20 ELSE 0 END", T_CASE_TERM, 2, "2:10"},
        {"case second branch", "CASE WHEN 1 == 2 THEN 10 WHEN 2 == 2 THEN 20 ELSE 0 END",
         "CASE WHEN 1 == 2 THEN 10 WHEN 2 == 2 THEN 20 ELSE 0 END", T_CASE_TERM, 2, "2:20"},
        {"case else", "case when 1 == 2 then 10 else 5 end", "CASE WHEN 1 == 2 THEN 10 ELSE 5 END",
         T_CASE_TERM, 2, "2:5"},
        {"case without else gives null", "CASE WHEN 1 == 2 THEN 10 END", "CASE WHEN 1 == 2 THEN 10 END",
         T_CASE_TERM, 2, "0:"},
        {"else type is not compared", "CASE WHEN 1 == 2 THEN 1 ELSE \"x\" END",
         "CASE WHEN 1 == 2 THEN 1 ELSE x END", T_CASE_TERM, 2, "9:x"},
        {"later else replaces earlier", "CASE WHEN 1 == 2 THEN 1 ELSE 2 ELSE 3 END",
         "CASE WHEN 1 == 2 THEN 1 ELSE 3 END", T_CASE_TERM, 2, "2:3"},
        {"other words inside case are passed over", "CASE foo WHEN true THEN 1 END",
         "CASE WHEN true THEN 1 END", T_CASE_TERM, 2, "2:1"},
        {"case as operand", "2 * CASE WHEN 1 < 2 THEN 3 END", "2 * CASE WHEN 1 < 2 THEN 3 END",
         T_OPERATOR_TERM, 2, "2:6"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwTokenizer tokenizer(c.text);
        std::unique_ptr<FwTerm> term = parse(tokenizer);
        // The checks below dereference the term. A null term ends the whole test here, including
        // the rows that follow.
        ASSERT_TRUE(term);
        // Proves that the whole text was consumed. Otherwise a parser that stopped early could
        // still return a plausible term for the beginning of the text.
        EXPECT_EQ(tokenizer.nextChar(), '\0');
        EXPECT_EQ(term->fwType(), c.kind);
        EXPECT_EQ(term->type(), c.type);
        EXPECT_EQ(term->toString(), c.printed);
        // No row contains a path, so nothing has to be read from an object and a null one will do.
        EXPECT_EQ(valueText(term->value(std::shared_ptr<FwObject>())), c.value);
        // Literals, operators, functions and cases have no place to write to, unlike the path term
        // in FacadeReadsAndWritesThroughAPath.
        EXPECT_FALSE(term->changeable());
    }
}

// The parser does not demand that the text ends with the term. It stops in front of a token it
// cannot use and leaves that token to its caller, which is how a comma can separate the parameters
// of a call and a comparison can follow a term inside a condition.
TEST(FwTermTest, StopsWhereTheTermEnds)
{
    struct Case {
        const char *name;
        const char *text;
        const char *printed; // "" when no term
        char next;           // the character the tokenizer stands on
    };
    // In "1 + 2 == 3" the sum is complete before the comparison, so the tokenizer is left on '='.
    // A blank ends the number in "12 .5", although the first test shows that a blank after the
    // point, as in "3. 25", does not. In "-)" the sign has been consumed even though no term
    // results, so the next character is ')'.
    const Case cases[] = {
        {"blank before the point leaves the point", "12 .5", "12", '.'},
        {"comparison ends a term", "1 + 2 == 3", "1 + 2", '='},
        {"comma ends a term", "4 * 5, 6", "4 * 5", ','},
        {"closing parenthesis ends a term", "7) + 1", "7", ')'},
        {"empty text", "", "", '\0'},
        {"blank text", "   ", "", '\0'},
        {"a delimiter is no term", ") 1", "", ')'},
        {"sign without operand is no term", "-)", "", ')'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwTokenizer tokenizer(c.text);
        std::unique_ptr<FwTerm> term = parse(tokenizer);
        // A null term is turned into an empty string, which is how the table writes "no term".
        EXPECT_EQ(term ? term->toString() : std::string(), c.printed);
        EXPECT_EQ(tokenizer.nextChar(), c.next);
    }
}

TEST(FwTermTest, ParseErrorsNameTheFailureAndPosition)
{
    // Positions depend on what was consumed before the error. In "CASE WHEN 1 == 1 10 END" the
    // word in place of THEN has been read with the blank after it, giving 20, but in "2 * - - 3"
    // the second sign is still unread at 6. Types are checked while parsing, so "1 + null" is
    // refused, whereas an operand that merely evaluates to null gives a null result. Errors of the
    // tokenizer and of the condition parser reach the caller with their own function names.
    const ErrorCase cases[] = {
        {"character plus number", "'a' + 1", "FwTerm::parseTerm", "Term types must be numeric", 7},
        {"string times number", "\"a\" * 2", "FwTerm::parsePrimary", "Term types must be numeric", 7},
        {"null in a sum", "1 + null", "FwTerm::parseTerm", "Term types must be numeric", 8},
        {"negated string", "-\"a\"", "FwTerm::parsePrimary", "Term types must be numeric", 4},
        {"negated bool", "-true", "FwTerm::parsePrimary", "Term types must be numeric", 5},
        {"sum without right operand", "1 +", "FwTerm::parseTerm", "Right term expected", 3},
        {"product without right operand", "1 *", "FwTerm::parsePrimary", "Right term expected", 3},
        {"product with a double sign", "2 * - - 3", "FwTerm::parsePrimary", "Right term expected", 6},
        {"second plus", "+ + 1", "FwTerm::parseTerm", "Left term expected", 2},
        {"minus before plus", "- + 1", "FwTerm::parseTerm", "Left term expected", 2},
        {"leading product", "* 2", "FwTerm::parsePrimary", "Left term expected", 0},
        {"empty parentheses", "()", "FwTerm::parsePrimary", "Left term not found", 1},
        {"missing closing parenthesis", "(1 + 2", "FwTerm::parsePrimary", "Closing parentheses expected", 6},
        {"missing closing parenthesis of a call", "CONCAT(1", "FwTerm::parsePrimary",
         "Closing parentheses expected", 8},
        {"unknown function", "FOO(1)", "FwFunctionTerm::parseFunctionTerm", "Unknown function FOO", 4},
        {"qualified function name", "A::B(1)", "FwFunctionTerm::parseFunctionTerm",
         "Unknown function A::B", 5},
        {"empty parameter list", "CONCAT()", "FwFunctionTerm::parseFunctionTerm",
         "Function parameter expected", 7},
        {"empty last parameter", "CONCAT(1,)", "FwFunctionTerm::parseFunctionTerm",
         "Function parameter expected", 9},
        {"empty character", "''", "FwLiteralTerm::parseLiteralTerm", "Single character expected: ''", 2},
        {"too long character", "'abcde'", "FwLiteralTerm::parseLiteralTerm",
         "Single character expected: 'abcde'", 7},
        {"date in another format", "D\"31.01.2024\"", "FwLiteralTerm::parseLiteralTerm",
         "Valid Date, Time or DateTime object expected: 31.01.2024", 13},
        {"impossible date", "D\"2024-02-30\"", "FwLiteralTerm::parseLiteralTerm",
         "Valid Date, Time or DateTime object expected: 2024-02-30", 13},
        {"unterminated string", "\"abc", "FwTokenizer::nextToken", "Missing final quotation for string: \"abc",
         4},
        {"case without end", "CASE WHEN 1 == 1 THEN 10", "FwCaseTerm::parseCaseTerm",
         "Missing END at case term", 24},
        {"when after else", "CASE WHEN 1 == 1 THEN 10 ELSE 0 WHEN 2 == 2 THEN 3 END",
         "FwCaseTerm::parseCaseTerm", "WHEN case was not expeced after ELSE case", 37},
        {"when without condition", "CASE WHEN == 1 THEN 1 END", "FwCaseTerm::parseCaseTerm",
         "No valid case condition found", 10},
        {"then missing", "CASE WHEN 1 == 1 10 END", "FwCaseTerm::parseCaseTerm", "Keyword THEN expected", 20},
        {"then without term", "CASE WHEN 1 == 1 THEN , END", "FwCaseTerm::parseCaseTerm",
         "No valid case term found", 22},
        {"else without term", "CASE WHEN 1 == 1 THEN 1 ELSE ) END", "FwCaseTerm::parseCaseTerm",
         "No valid else term found", 29},
        {"no cases", "CASE END", "FwCaseTerm::parseCaseTerm", "No cases found", 8},
        {"case result types differ", "CASE WHEN 1 == 1 THEN 1 WHEN 2 == 2 THEN \"x\" END",
         "FwCaseTerm::parseCaseTerm", "Case types do not match", 48},
        {"filter errors pass through", "CASE WHEN 1 = 1 THEN 1 END", "FwLogExpr::parseAtomExpr",
         "Equal character expected", 13},
    };
    for (const ErrorCase &c : cases)
        expectParseError(c);
}

// Calls the literal parser directly, since the character set decides both whether a quoted
// character is accepted and which type it gets.
TEST(FwTermTest, CharacterLiteralsFollowTheCharacterSet)
{
    struct Case {
        const char *name;
        const char *text;
        // 0 selects the single-byte rules and 1 the UTF-8 rules; 7 serves as a set that has no
        // rules for characters.
        int characterSet;
        const char *value; // "type:text", "none" for no literal, or the error message
    };
    // Length is counted in bytes, so under set 1 a four-byte character passes and five bytes are
    // refused. The same 'x' becomes type 7 under set 0 and type 8 under set 1. The check for a
    // token that is too short comes before the choice of the set: under set 7 "''" throws, while
    // 'x' is merely no literal.
    const Case cases[] = {
        {"single byte: one character", "'x'", 0, "7:x"},
        {"single byte: two characters", "'ab'", 0, "Single character expected: 'ab'"},
        {"single byte: empty", "''", 0, "Single character expected: ''"},
        {"single byte: string", "\"ab\"", 0, "9:ab"},
        {"UTF-8: three-byte character", "'\xe2\x82\xac'", 1, "8:\xe2\x82\xac"},
        {"UTF-8: four-byte character", "'\xf0\x9f\x98\x80'", 1, "8:\xf0\x9f\x98\x80"},
        {"UTF-8: five bytes between quotes", "'abcde'", 1, "Single character expected: 'abcde'"},
        {"other set: character is no literal", "'x'", 7, "none"},
        {"other set: short token fails", "''", 7, "Single character expected: ''"},
        {"other set: string is no literal", "\"ab\"", 7, "none"},
        {"other set: numbers still read", "5", 7, "2:5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwTokenizer tokenizer(c.text);
        // The literal parser expects its caller to have read the first token, so the test does
        // that here.
        FwQToken token = tokenizer.nextQToken();
        try {
            std::unique_ptr<FwTerm> term(LiteralParser::parse(tokenizer, token, c.characterSet));
            // One column serves three outcomes: a value, "none" for a null term, or a message. A
            // row that throws unexpectedly fails in the catch block, because the message does not
            // match its value text.
            EXPECT_EQ(term ? valueText(term->value(std::shared_ptr<FwObject>())) : "none", c.value);
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_PARSE);
            EXPECT_EQ(e.message(), c.value);
        }
    }
}

TEST(FwTermTest, FileLiteralHoldsANewFileInfo)
{
    // Declared first so that it is destroyed last, after the term and the value that hold the file
    // info.
    testfileinfo::MakersScope makers;
    FwTokenizer tokenizer("F\"clip.mp4\"");
    std::unique_ptr<FwTerm> term(FwTerm::parseTerm(nullptr, tokenizer, nullptr));
    ASSERT_TRUE(term);
    EXPECT_EQ(term->type(), IV_FILEINFO);
    EXPECT_EQ(term->toString(), "clip.mp4");
    const IVariantEx value = term->value(std::shared_ptr<FwObject>());
    ASSERT_TRUE(value.toFileInfo());
    EXPECT_EQ(value.toFileInfo()->fileName(), "clip.mp4");
    // The literal supplies just the name. The path stays empty and the action is 'N'.
    EXPECT_EQ(value.toFileInfo()->filePath(), "");
    EXPECT_EQ(value.toFileInfo()->action(), 'N');
    // Raising a file info to upper case gives a plain string of type 9, not another file info.
    EXPECT_EQ(valueText(term->valueToUpper(std::shared_ptr<FwObject>())), "9:CLIP.MP4");
}

TEST(FwTermTest, FloatingLiteralsPrintShortestAndReadBack)
{
    // A locale with a decimal comma must not change the printed form.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // Takes the first of these locales that is installed. If there is none, setlocale returns null
    // and changes nothing, and the cases run under the locale that was already set.
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name))
            break;
    }
    struct Case {
        double value;
        const char *printed;
    };
    // Doubles are printed without an exponent and with a decimal point even when they are whole.
    // The ".0" matters for reading back: "3" would return as an int, "3.0" returns as a double.
    const Case cases[] = {
        {0.1, "0.1"},
        {3.0, "3.0"},
        {-2.5, "-2.5"},
        {1e20, "100000000000000000000.0"},
        {1e-7, "0.0000001"},
        {123456789.125, "123456789.125"},
        {0.30000000000000004, "0.30000000000000004"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.printed);
        FwLiteralTerm literal{IVariantEx(c.value)};
        EXPECT_EQ(literal.toString(), c.printed);
        FwTokenizer tokenizer(c.printed);
        std::unique_ptr<FwTerm> back(FwTerm::parseTerm(nullptr, tokenizer, nullptr));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->type(), IV_DOUBLE);
        // The comparison is exact on purpose. The shortest form is right only if it leads back to
        // the same double, which for 0.30000000000000004 takes all 17 digits.
        EXPECT_EQ(back->value(std::shared_ptr<FwObject>()).toDouble(), c.value);
    }
    // A float must be shortened at its own precision. Widened to double first, 0.1f would print as
    // 0.10000000149011612.
    EXPECT_EQ(FwLiteralTerm(IVariantEx(0.1f)).toString(), "0.1");
    EXPECT_EQ(FwLiteralTerm(IVariantEx(2.0f)).toString(), "2.0");
    // The locale belongs to the whole process, so later tests would otherwise inherit it.
    std::setlocale(LC_NUMERIC, previous.c_str());
}

// Separates the declared type of an operand from the type of its value, which parsed literals
// cannot do. The declared types fix the type of the result, while the calculation follows the
// values.
TEST(FwTermTest, OperatorConvertsToItsResultType)
{
    struct Case {
        const char *name;
        IVariantEx left;
        // Type the stub declares, chosen independently of the value beside it.
        unsigned char leftType;
        OPERATOR op;
        IVariantEx right;
        unsigned char rightType;
        const char *value;
    };
    // With int values under a declared double, 7 / 2 is divided as integers to 3 and then
    // converted, giving "5:3". With double values under a declared int, 7.9 + 1.0 = 8.9 is cut to
    // 8. The int sum 2147483647 + 1 does not fit 32 bits and narrows to -2147483648. Null operands
    // make the result null, but a value that is present and not numeric gives 0, even as a
    // divisor.
    const Case cases[] = {
        {"short plus short stays short", IVariantEx(short(2)), 1, OP_PLUS, IVariantEx(short(3)), 1, "1:5"},
        {"short and int give int", IVariantEx(short(2)), 1, OP_MULT, IVariantEx(4), 2, "2:8"},
        {"int64 keeps its width", IVariantEx(4000000000LL), 3, OP_PLUS, IVariantEx(1), 2, "3:4000000001"},
        {"int result narrows", IVariantEx(2147483647), 2, OP_PLUS, IVariantEx(1), 2, "2:-2147483648"},
        {"int64 overflow wraps", IVariantEx(9223372036854775807LL), 3, OP_PLUS, IVariantEx(1LL), 3,
         "3:-9223372036854775808"},
        {"smallest int64 divided by -1 wraps", IVariantEx(static_cast<long long>(INT64_MIN)), 3, OP_DIVIDE,
         IVariantEx(-1LL), 3, "3:-9223372036854775808"},
        {"float and int give float", IVariantEx(1.5f), 4, OP_PLUS, IVariantEx(1), 2, "4:2.5"},
        {"int values under a double type", IVariantEx(7), 2, OP_DIVIDE, IVariantEx(2), 5, "5:3"},
        {"double values under an int type", IVariantEx(7.9), 2, OP_PLUS, IVariantEx(1.0), 2, "2:8"},
        {"non-numeric value counts as 0", IVariantEx("x"), 2, OP_PLUS, IVariantEx(5), 2, "2:0"},
        {"non-numeric divisor gives 0, not null", IVariantEx(5), 2, OP_DIVIDE, IVariantEx(true), 2, "2:0"},
        {"null left operand", IVariantEx(), 2, OP_PLUS, IVariantEx(5), 2, "0:"},
        {"null right operand", IVariantEx(5.0), 5, OP_MINUS, IVariantEx(), 5, "0:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The operator term takes over both stubs. The raw pointers are kept to read the counters
        // and are valid until the term is destroyed at the end of the loop body.
        auto *left = new StubTerm(c.leftType, c.left);
        auto *right = new StubTerm(c.rightType, c.right);
        FwOperatorTerm term(c.op, left, right);
        EXPECT_EQ(valueText(term.value(std::shared_ptr<FwObject>())), c.value);
        // Exactly one evaluation is required of both operands in all rows, also where the left one
        // is null. Testing for null must not evaluate an operand a second time, and a null on the
        // left does not skip the right.
        EXPECT_EQ(left->evaluations, 1);
        EXPECT_EQ(right->evaluations, 1);
    }
}

TEST(FwTermTest, UnknownOperatorCannotBePrinted)
{
    // The cast produces an operator that the printing code has no sign for.
    FwOperatorTerm term(static_cast<OPERATOR>(9), new FwLiteralTerm(IVariantEx(1)),
                        new FwLiteralTerm(IVariantEx(2)));
    try {
        term.toString();
        ADD_FAILURE() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.message(), "unknown Operator");
        EXPECT_EQ(e.function(), "FwOperatorTerm::toStringLoc");
        EXPECT_EQ(e.file(), "src/tessary/fwterm");
    }
    // Evaluating the same term does not throw: the unknown operator gives 0 in the result type,
    // here int.
    EXPECT_EQ(valueText(term.value(std::shared_ptr<FwObject>())), "2:0");
}

TEST(FwTermTest, CloneCopiesStructureButNotNames)
{
    // Covers operators, a signed literal, a call, a date and cases with and without ELSE, one of
    // them with a compound condition, so that cloning has to descend into nested terms and
    // conditions.
    const char *texts[] = {
        "1 + 2 * 3",
        "(1 + 2) * -4",
        "-2.5",
        "CONCAT(1, \"a\")",
        "CASE WHEN 1 == 2 || !(2 < 3) THEN 10 WHEN true THEN 20 ELSE 0 END",
        "CASE WHEN 1 == 2 THEN 10 END",
        "D\"2024-01-31\"",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        FwTokenizer tokenizer(text);
        std::unique_ptr<FwTerm> term(FwTerm::parseTerm(nullptr, tokenizer, nullptr));
        ASSERT_TRUE(term);
        // Name, alias and permission are set to something other than their defaults. Otherwise the
        // empty values expected of the copy below would prove nothing.
        term->setName("source");
        term->setAlias("shown");
        term->setTermPerm(IFP_WRITE);
        EXPECT_EQ(term->displayName(), "shown");
        std::unique_ptr<FwTerm> copy(term->clone());
        ASSERT_TRUE(copy);
        EXPECT_NE(copy.get(), term.get());
        EXPECT_EQ(copy->fwType(), term->fwType());
        EXPECT_EQ(copy->type(), term->type());
        EXPECT_EQ(copy->toString(), term->toString());
        EXPECT_EQ(valueText(copy->value(std::shared_ptr<FwObject>())),
                  valueText(term->value(std::shared_ptr<FwObject>())));
        EXPECT_EQ(copy->name(), "");
        EXPECT_EQ(copy->alias(), "");
        EXPECT_EQ(copy->displayName(), "");
        EXPECT_EQ(copy->termPerm(), IFP_NONE);
        // Printing the copy after this visits its children again, and any child still shared with
        // the source would be gone by then.
        term.reset(); // the copy shares nothing with the source
        EXPECT_FALSE(copy->toString().empty());
    }
}

TEST(FwTermTest, DisplayNameFallsBackToName)
{
    FwLiteralTerm term{IVariantEx(1)};
    EXPECT_EQ(term.displayName(), "");
    term.setName("1");
    EXPECT_EQ(term.displayName(), "1");
    term.setAlias("one");
    EXPECT_EQ(term.displayName(), "one");
    // An empty alias counts as no alias, so the name "1" is shown again.
    term.setAlias("");
    EXPECT_EQ(term.displayName(), "1");
}

TEST(FwTermTest, LiteralTypeOfAList)
{
    auto list = IVariantV::Create();
    // While the list is empty there is no element to take a type from, and the literal reports the
    // list type itself.
    EXPECT_EQ(FwLiteralTerm(IVariantEx(list)).type(), IV_LIST);
    list->push_back(IVariant(std::string("a")));
    list->push_back(IVariant(1));
    // The same list now holds a string followed by an int, and a literal built on it reports the
    // string type.
    EXPECT_EQ(FwLiteralTerm(IVariantEx(list)).type(), IV_STRING);
}

// Rates how well a term fits a declared parameter: 0 is an exact match, a larger number a more
// distant conversion, and -1 no fit.
TEST(FwTermTest, CompWithRatesTheDeclaredParameter)
{
    struct Case {
        const char *text;
        unsigned char declared;
        int rating;
    };
    // An int fits int64 with 1 and double with 3 but not short, which would be narrower; likewise
    // 2.5 does not fit an int. A null literal fits an int parameter with 2, so it ranks behind a
    // real int and behind the step from int to int64.
    const Case cases[] = {
        {"1", IV_INT, 0},     {"1", IV_INT64, 1},     {"1", IV_DOUBLE, 3},  {"1", IV_SHORT, -1},
        {"2.5", IV_INT, -1},  {"2.5", IV_DOUBLE, 0},  {"\"a\"", IV_STRING, 0}, {"\"a\"", IV_INT, -1},
        {"null", IV_INT, 2},  {"true", IV_BOOL, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " as " + std::to_string(c.declared));
        FwTokenizer tokenizer(c.text);
        std::unique_ptr<FwTerm> term(FwTerm::parseTerm(nullptr, tokenizer, nullptr));
        ASSERT_TRUE(term);
        FwBTypeDecl decl("p", c.declared, false);
        EXPECT_EQ(term->compWith(&decl), c.rating);
    }
    FwLiteralTerm one{IVariantEx(1)};
    // Without a declaration there is nothing to fit, which is rated like a mismatch and does not
    // throw.
    EXPECT_EQ(one.compWith(nullptr), -1);
    EXPECT_EQ(one.decl(), nullptr);
}

TEST(FwTermTest, ValueToUpperRaisesOnlyTexts)
{
    struct Case {
        IVariantEx value;
        const char *upper;
    };
    // Only the string changes. The "ß" stays as it is and is not expanded to "SS", and a single
    // character of type 8 is left in lower case. Values that are not text keep their type, so 5
    // comes back as "2:5" and not as a string.
    const Case cases[] = {
        {IVariantEx("Straße abc"), "9:STRAßE ABC"},
        {IVariantEx(5), "2:5"},
        {IVariantEx(true), "6:true"},
        {IVariantEx(), "0:"},
        {IVariant::charString("x"), "8:x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.upper);
        FwLiteralTerm term(c.value);
        EXPECT_EQ(valueText(term.valueToUpper(std::shared_ptr<FwObject>())), c.upper);
    }
}

TEST(FwTermTest, FacadeWritesOnlyThroughPaths)
{
    FwLiteralTerm term{IVariantEx(3)};
    // Calls go through the interface, whose methods take an IObject where those of the term take
    // an FwObject.
    const ITerm &facade = term;
    EXPECT_EQ(valueText(facade.value(std::shared_ptr<IObject>())), "2:3");
    struct Case {
        const char *function;
        std::function<void()> call;
    };
    // The lambdas capture the facade by reference and run inside the loop below, while the literal
    // still exists. Each call must throw, with the interface method named as the source of the
    // exception.
    const Case cases[] = {
        {"ITerm::setValue", [&] { facade.setValue(std::shared_ptr<IObject>(), IVariantEx(1)); }},
        {"ITerm::attrHistList", [&] { facade.attrHistList(std::shared_ptr<IObject>()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_INTERNAL);
            EXPECT_EQ(e.message(), "Not supported");
            EXPECT_EQ(e.function(), c.function);
        }
    }
}

// Operands come out from left to right and across nested operators, whatever their precedence or
// parentheses. The case term counts as one operand, and the 6 inside it is not listed separately.
TEST(FwTermTest, CollectsOperandsOfNestedOperators)
{
    FwTokenizer tokenizer("1 + 2 * (3 - 4) / 5 - CASE WHEN true THEN 6 END");
    std::unique_ptr<FwTerm> term(FwTerm::parseTerm(nullptr, tokenizer, nullptr));
    ASSERT_TRUE(term);
    ASSERT_EQ(term->fwType(), T_OPERATOR_TERM);
    // Holds borrowed pointers: the operands remain the property of the parsed term, which has to
    // outlive this list.
    fwvector<FwTerm *, int64_t> operands;
    // The assertion on fwType just above is what justifies this unchecked cast.
    static_cast<FwOperatorTerm *>(term.get())->collectTermsOperatorCall(operands);
    std::string texts;
    for (FwTerm *operand : operands)
        texts += operand->toString() + "|";
    EXPECT_EQ(texts, "1|2|3|4|5|CASE WHEN true THEN 6 END|");
}

// Both conditions hold, so the result 1 shows that the order of adding decides.
TEST(FwTermTest, CaseEvaluatesOnlyUpToTheFirstHoldingCondition)
{
    FwCaseTerm term;
    auto *first = new StubTerm(IV_INT, IVariantEx(1));
    // The later results are stubs set to throw. Evaluating one of them would break the test at
    // once, besides showing in its counter.
    auto *second = new StubTerm(IV_INT, IVariantEx(2), /*throws=*/true);
    auto *otherwise = new StubTerm(IV_INT, IVariantEx(3), /*throws=*/true);
    term.addCase(new FwTermExpr(false, new FwLiteralTerm(IVariantEx(true))), first);
    term.addCase(new FwTermExpr(false, new FwLiteralTerm(IVariantEx(true))), second);
    term.setCaseElse(otherwise);
    EXPECT_EQ(valueText(term.value(std::shared_ptr<FwObject>())), "2:1");
    EXPECT_EQ(first->evaluations, 1);
    EXPECT_EQ(second->evaluations, 0);
    EXPECT_EQ(otherwise->evaluations, 0);
    // The count covers the WHEN branches without the ELSE, which has its own accessor. Indexes
    // start at 0, so caseAt(1) is the second branch.
    EXPECT_EQ(term.count(), 2);
    EXPECT_EQ(term.caseAt(1).result, second);
    EXPECT_EQ(term.caseElse(), otherwise);
}

namespace {

using vktest::ClassDomain;

/// The gallery schema of graphfixture with a flag on folders, and a folder
/// "Holiday" (active) whose icon and only medium is the image "Beach" of
/// width 5; a second folder "Empty" has neither.
class FwTermGraphTest : public ::testing::Test {
protected:
    // The order of construction matters here. The base builds the context and the folder class
    // first, then the initializer adds the field to them, and the constructor body runs prepare
    // last, when the class is complete.
    struct Schema : graphfixture::GraphSchema {
        FwField *active = new FwField(ctx.get(), 57, "active", IV_BOOL, 1, false, folder, false);
        Schema() { root->prepare(); }
    };

    void SetUp() override
    {
        folder->setValueByPos(s.name->positionAll(), IVariantEx("Holiday"));
        folder->setValueByPos(s.active->positionAll(), IVariantEx(true));
        image->setValueByPos(s.title->positionAll(), IVariantEx("Beach"));
        image->setValueByPos(s.width->positionAll(), IVariantEx(5));
        // The same image is attached as medium and as icon, so a change made through one path is
        // visible through the other.
        s.mediaOf(folder)->Attach(image, nullptr);
        s.iconOf(folder)->Attach(image, nullptr);
        // This folder gets a name and nothing else. Paths through its icon lead to no object, and
        // its flag stays unset.
        empty->setValueByPos(s.name->positionAll(), IVariantEx("Empty"));
    }

    // Parses in the schema of the fixture and records a failure if text is left over, but still
    // returns the term, which the caller owns. The result can be null, so callers check it before
    // use.
    std::unique_ptr<FwTerm> parseIn(const char *text, FwParseDomain *domain)
    {
        FwTokenizer tokenizer(text);
        std::unique_ptr<FwTerm> term(FwTerm::parseTerm(s.ctx.get(), tokenizer, domain));
        EXPECT_EQ(tokenizer.nextChar(), '\0') << text;
        return term;
    }

    // Must stay the first member. The domain and the objects below are initialized from it in
    // declaration order and are destroyed before it.
    Schema s;
    ClassDomain folderDomain{s.folder};
    std::shared_ptr<FwClassObject> folder = s.create(s.folder);
    std::shared_ptr<FwClassObject> empty = s.create(s.folder);
    std::shared_ptr<FwClassObject> image = s.create(s.image);
};

} // namespace

TEST_F(FwTermGraphTest, TermsOverPathsEvaluateOnObjects)
{
    struct Case {
        const char *name;
        const char *text;
        const char *printed;
        unsigned char type;
        const char *onHoliday; // "type:text" of the value on each folder
        const char *onEmpty;
    };
    // The icon of "Holiday" has width 5, so "-icon.width" is -1 * 5 = -5, "icon.width / 2" is 2
    // and "icon.width * 1.5" is 7.5. "Empty" has no icon, which makes the operand and so the
    // result null, although the static type stays the same. CONCAT leaves out missing values and
    // gives "Holiday/". The unset flag of "Empty" does not satisfy "active" but does satisfy
    // "!active", hence 2.
    const Case cases[] = {
        {"field", "name", "name", 9, "9:Holiday", "9:Empty"},
        {"minus before a path multiplies by -1", "-icon.width", "-1 * icon.width", 2, "2:-5", "0:"},
        {"path divided", "icon.width / 2", "icon.width / 2", 2, "2:2", "0:"},
        {"path divided by zero", "icon.width / 0", "icon.width / 0", 2, "0:", "0:"},
        {"path times a double", "icon.width * 1.5", "icon.width * 1.5", 5, "5:7.5", "0:"},
        {"missing object gives a null operand", "parent.ID + 1", "parent.ID + 1", 3, "0:", "0:"},
        {"concat with a missing value", "CONCAT(name, \"/\", children.name)", "name # / # children.name", 9,
         "9:Holiday/", "9:Empty/"},
        {"case over a quantity method", "CASE WHEN icon.isNull() THEN \"none\" ELSE icon.title END",
         "CASE WHEN icon.isNull() THEN none ELSE icon.title END", 9, "9:Beach", "9:none"},
        {"case on a boolean field", "CASE WHEN active THEN 1 WHEN !active THEN 2 END",
         "CASE WHEN active THEN 1 WHEN !active THEN 2 END", 2, "2:1", "2:2"},
        {"case without else and no holding branch", "CASE WHEN name == \"x\" THEN 1 END",
         "CASE WHEN name == x THEN 1 END", 2, "0:", "0:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FwTerm> term = parseIn(c.text, &folderDomain);
        ASSERT_TRUE(term);
        EXPECT_EQ(term->type(), c.type);
        EXPECT_EQ(valueText(term->value(folder)), c.onHoliday);
        EXPECT_EQ(valueText(term->value(empty)), c.onEmpty);
        // Evaluating the clone on an object shows that its path was copied in working order, which
        // comparing the printed text alone would not.
        std::unique_ptr<FwTerm> copy(term->clone());
        EXPECT_EQ(valueText(copy->value(folder)), c.onHoliday);
        EXPECT_EQ(copy->toString(), term->toString());
    }
}

TEST_F(FwTermGraphTest, PathErrorsAndCapitalisedLiteralWords)
{
    struct Case {
        const char *name;
        const char *text;
        const char *function;
        const char *message;
    };
    // The words null and true are literals in lower case only. In capitals they are looked up as
    // names and fail like "colour", unlike CASE and CONCAT, which are accepted in either case. The
    // other rows show that the static type of a path is checked during parsing just like that of a
    // literal.
    const Case cases[] = {
        {"NULL is a name", "NULL", "FwPathTerm::parseAssocPathTermItem", "No association found: NULL"},
        {"TRUE is a name", "TRUE", "FwPathTerm::parseAssocPathTermItem", "No association found: TRUE"},
        {"string field in a sum", "name + 1", "FwTerm::parseTerm", "Term types must be numeric"},
        {"negated string field", "-name", "FwTerm::parsePrimary", "Term types must be numeric"},
        {"case types of paths differ", "CASE WHEN active THEN name WHEN !active THEN 1 END",
         "FwCaseTerm::parseCaseTerm", "Case types do not match"},
        {"unknown name", "colour", "FwPathTerm::parseAssocPathTermItem", "No association found: colour"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwTokenizer tokenizer(c.text);
        try {
            std::unique_ptr<FwTerm> term(FwTerm::parseTerm(s.ctx.get(), tokenizer, &folderDomain));
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_PARSE);
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.function(), c.function);
        }
    }
}

TEST_F(FwTermGraphTest, ValueToUpperOnAPath)
{
    std::unique_ptr<FwTerm> term = parseIn("name", &folderDomain);
    ASSERT_TRUE(term);
    EXPECT_EQ(valueText(term->valueToUpper(folder)), "9:HOLIDAY");
    std::unique_ptr<FwTerm> width = parseIn("icon.width", &folderDomain);
    // A number read through a path keeps its type and value.
    EXPECT_EQ(valueText(width->valueToUpper(folder)), "2:5");
}

TEST_F(FwTermGraphTest, FacadeReadsAndWritesThroughAPath)
{
    std::unique_ptr<FwTerm> term = parseIn("icon.title", &folderDomain);
    ASSERT_TRUE(term);
    const ITerm &facade = *term;
    const std::shared_ptr<IObject> object = IObject::fromFwNode(folder);
    EXPECT_TRUE(facade.changeable());
    EXPECT_EQ(valueText(facade.value(object)), "9:Beach");
    EXPECT_TRUE(facade.setValue(object, IVariantEx("Dune")));
    // The write went in through the folder, but the title belongs to the image, so the new text is
    // read from the image object itself.
    EXPECT_EQ(valueText(image->valueByPos(s.title->positionAll())), "9:Dune");
    EXPECT_NO_THROW(facade.attrHistList(object));
    // With no object to start from, a path gives null and does not throw. The literal in
    // FacadeWritesOnlyThroughPaths still gives its value there, as it needs no object.
    EXPECT_EQ(valueText(facade.value(std::shared_ptr<IObject>())), "0:");
}

// Two limits are at work, one on nesting and one on the number of operators. A long chain such as
// 1 + 1 + 1 has no nesting in the text, but being left-associative it still builds a tree that
// grows one level deeper with each operator.
TEST(FwTermTest, RefusesTreesTooDeepForLaterPasses)
{
    const auto repeat = [](const std::string &part, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += part;
        return text;
    };
    struct Case {
        const char *name;
        std::string text;
        const char *result; // value text, or the error message
    };
    // The rows lie on both sides of the limits without fixing their exact values: 150 parentheses
    // pass and 1000 do not, 5000 additions pass and 20000 do not. Calls count towards nesting as
    // well, and products are limited like sums. The long sum that passes is also evaluated, 1 +
    // 5000 * 1 = 5001, so evaluation has to cope with that depth too.
    const Case cases[] = {
        {"150 nested parentheses", repeat("(", 150) + "1" + repeat(")", 150), "2:1"},
        {"1000 nested parentheses", repeat("(", 1000) + "1" + repeat(")", 1000), "Expression nested too deeply"},
        {"nested calls", repeat("CONCAT(", 300) + "1" + repeat(")", 300), "Expression nested too deeply"},
        {"5000 additions", "1" + repeat(" + 1", 5000), "2:5001"},
        {"20000 additions", "1" + repeat(" + 1", 20000), "Expression has too many operators"},
        {"20000 products", "1" + repeat(" * 1", 20000), "Expression has too many operators"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwTokenizer tokenizer(c.text.c_str());
        try {
            std::unique_ptr<FwTerm> term(FwTerm::parseTerm(nullptr, tokenizer, nullptr));
            ASSERT_TRUE(term);
            EXPECT_EQ(valueText(term->value(std::shared_ptr<FwObject>())), c.result);
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_PARSE);
            EXPECT_EQ(e.message(), c.result);
        }
    }
    // A failed parse leaves nothing behind: the next parse starts afresh.
    FwTokenizer again("(((2)))");
    std::unique_ptr<FwTerm> term(FwTerm::parseTerm(nullptr, again, nullptr));
    ASSERT_TRUE(term);
    // Parentheses around a single literal leave no trace in the tree, so the text is "2".
    EXPECT_EQ(term->toString(), "2");
}

TEST(FwTermTest, IntegerLiteralsTakeTheSmallestTypeThatHoldsThem)
{
    struct Case {
        const char *text;
        unsigned char type; // 0: refused
        const char *printed;
    };
    // The type is chosen from the digits before the sign is applied. 2147483648 does not fit an
    // int, so "-2147483648" stays int64 even though the negative number would fit. Digits without
    // a point that exceed 9223372036854775807 are refused and do not turn into a double. For
    // doubles the limit lies near 1.797e308, so 1.5e308 passes and 1.8e308 is refused.
    const Case cases[] = {
        {"2147483647", IV_INT, "2147483647"},
        {"2147483648", IV_INT64, "2147483648"},
        {"3000000000", IV_INT64, "3000000000"},
        {"-2147483648", IV_INT64, "-2147483648"},
        {"-2147483647", IV_INT, "-2147483647"},
        {"9223372036854775807", IV_INT64, "9223372036854775807"},
        {"-9223372036854775807", IV_INT64, "-9223372036854775807"},
        {"9223372036854775808", 0, "Number literal out of range: 9223372036854775808"},
        {"99999999999999999999", 0, "Number literal out of range: 99999999999999999999"},
        {"1.5e308", IV_DOUBLE, ""},
        {"1.8e308", 0, "Number literal out of range: 1.8e308"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        FwTokenizer tokenizer(c.text);
        try {
            std::unique_ptr<FwTerm> term = parse(tokenizer);
            ASSERT_TRUE(term);
            EXPECT_EQ(term->type(), c.type);
            // An empty text skips the comparison. It is used for 1.5e308, which has 309 digits
            // before the point when written without an exponent.
            if (*c.printed) {
                EXPECT_EQ(term->toString(), c.printed);
            }
        } catch (const IException &e) {
            // A row that should have parsed has a type other than 0, so an unexpected exception
            // fails here and its full text is shown.
            EXPECT_EQ(c.type, 0) << e.formatAll();
            EXPECT_EQ(e.type(), IEX_PARSE);
            EXPECT_EQ(e.message(), c.printed);
            EXPECT_EQ(e.function(), "FwLiteralTerm::parseLiteralTerm");
        }
    }
}
