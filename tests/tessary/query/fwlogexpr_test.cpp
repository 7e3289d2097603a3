/*
 * Tests how filter texts become FwLogExpr trees and how those trees print, evaluate, clone,
 * combine and fail. Most tests are tables: a text goes through a FwTokenizer into the parser, and
 * the result is compared as a structure string from dump(), as printed text and as a truth value.
 * The first group works on literals and on hand-built nodes with StubTerm, so it needs no schema
 * and evaluates on a null object. The fixture further down adds a small object graph, so that
 * field paths, roles and type checks run against real classes. Error tests compare the exception's
 * details, so a change of wording or position in the parser shows up here.
 */
#include "tessary/query/fwlogexpr.h"

#include "tessary/scope/fwparsedomain.h"
#include "tessary/query/fwterm.h"
#include "tessary/core/fwtokenizer.h"
#include "support/classdomain.h"
#include "support/graphfixture.h"
#include "support/testfileinfo.h"

#include "iexception.h"
#include "ivariant.h"

#include "support/stubterm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

/// The tree's structure: "(and l r)", "(or l r)", "[left op right]" for a
/// relation, "{term}" for a boolean term, "!" before a negated node.
std::string dump(const FwLogExpr *e)
{
    // A parse without an expression gives a null pointer, so null has its own text and callers can
    // compare it without checking first.
    if (!e)
        return "none";
    const std::string negate = e->negate() ? "!" : "";
    // The type tag decides which static_cast is valid, so a new node type needs its own case here.
    // Until it has one it dumps as "?", which no expected tree contains.
    switch (e->fwType()) {
    case T_CONN_EXPR: {
        // Anything other than LOP_AND is shown as "or", so this output does not reveal an operator
        // outside the enum.
        const auto *c = static_cast<const FwConnExpr *>(e);
        return negate + "(" + (c->logicalOperator() == LOP_AND ? "and " : "or ") + dump(c->left()) + " " +
               dump(c->right()) + ")";
    }
    case T_RELATION_EXPR: {
        const auto *r = static_cast<const FwRelation *>(e);
        // Terms appear as their toString() gives them: string literals lose their quotes and null
        // is empty text, so "1 == null" dumps as "[1 == ]".
        return negate + "[" + r->left()->toString() + " " + FwRelation::compareText(r->compare()) + " " +
               r->right()->toString() + "]";
    }
    case T_TERM_EXPR:
        return negate + "{" + static_cast<const FwTermExpr *>(e)->term()->toString() + "}";
    }
    return "?";
}

// Passes neither context nor domain, so the texts given to it hold literals and no field paths.
// The parser returns a raw pointer that the caller must own, hence the unique_ptr.
std::unique_ptr<FwLogExpr> parse(FwTokenizer &tokenizer)
{
    return std::unique_ptr<FwLogExpr>(FwLogExpr::parseLogExpr(nullptr, nullptr, tokenizer));
}

// Puts the operator between its operands for reading, while the constructor takes the negate flag
// first and the operator last. Both terms are handed over to the relation; the tests do not delete
// them.
FwRelation *relation(FwTerm *left, COMPARE compare, FwTerm *right)
{
    return new FwRelation(false, left, right, compare);
}

// Makes a new heap term on each call, because a term handed to one node must not be handed to a
// second one.
FwTerm *literal(const IVariantEx &value)
{
    return new FwLiteralTerm(value);
}

} // namespace

// Parsing: the tree, its printed form and its value on no object.
TEST(FwLogExprTest, ParsesPrintsAndEvaluates)
{
    // Declared before the loop, so it outlives the expressions with file literals that are made
    // and destroyed inside it.
    testfileinfo::MakersScope makers;
    struct Case {
        const char *name;
        const char *text;
        const char *tree;
        const char *printed;
        bool value;
    };
    // Where precedence matters, the values are picked to show it: "1 == 1 || 2 == 3 && 3 == 4" is
    // true, but would be false if the or were grouped first. For associativity the value cannot
    // tell, since "true && false && true" is false in both groupings, so there only the tree
    // column decides.
    const Case cases[] = {
        {"equal", "1 == 1", "[1 == 1]", "1 == 1", true},
        {"not equal", "1 != 1", "[1 != 1]", "1 != 1", false},
        {"less", "1 < 2", "[1 < 2]", "1 < 2", true},
        {"less or equal", "2 <= 2", "[2 <= 2]", "2 <= 2", true},
        {"greater", "2 > 2", "[2 > 2]", "2 > 2", false},
        {"greater or equal", "2 >= 2", "[2 >= 2]", "2 >= 2", true},
        {"like ignores ASCII case", "\"Clip.MP4\" ~ \"*.mp4\"", "[Clip.MP4 ~ *.mp4]", "Clip.MP4 ~ *.mp4", true},
        {"like anchors at both ends", "\"abc\" ~ \"b*\"", "[abc ~ b*]", "abc ~ b*", false},
        {"numbers compare across widths", "2 == 2.0", "[2 == 2.0]", "2 == 2.0", true},
        {"arithmetic on both sides", "1 + 2 * 3 == 14 / 2", "[1 + 2 * 3 == 14 / 2]", "1 + 2 * 3 == 14 / 2", true},
        {"equal to null", "1 == null", "[1 == ]", "1 == ", false},
        {"null equals null", "null == null", "[ == ]", " == ", true},
        {"not equal to null", "1 != null", "[1 != ]", "1 != ", true},
        {"null from division by zero", "1 / 0 == null", "[1 / 0 == ]", "1 / 0 == ", true},
        {"files compared by like", "F\"clip.mp4\" ~ F\"*.MP4\"", "[clip.mp4 ~ *.MP4]", "clip.mp4 ~ *.MP4", true},
        {"boolean term", "true", "{true}", "true", true},
        {"negated boolean term", "!true", "!{true}", "!true", false},
        {"negated parenthesised relation", "!(1 == 1)", "![1 == 1]", "!(1 == 1)", false},
        {"double negation cancels", "!(!(1 == 1))", "[1 == 1]", "1 == 1", true},
        {"and binds tighter than or", "1 == 1 || 2 == 3 && 3 == 4", "(or [1 == 1] (and [2 == 3] [3 == 4]))",
         "1 == 1  ||  2 == 3  &&  3 == 4", true},
        {"and is left-associative", "true && false && true", "(and (and {true} {false}) {true})",
         "true  &&  false  &&  true", false},
        {"or is left-associative", "false || false || true", "(or (or {false} {false}) {true})",
         "false  ||  false  ||  true", true},
        {"parenthesised or inside and", "(1 == 2 || 2 == 2) && 3 == 3", "(and (or [1 == 2] [2 == 2]) [3 == 3])",
         "(1 == 2  ||  2 == 2)  &&  3 == 3", true},
        {"negated part of an and chain", "true && !(1 == 2)", "(and {true} ![1 == 2])", "true  &&  !(1 == 2)",
         true},
        {"negated connection", "!(true || false)", "!(or {true} {false})", "!(true  ||  false)", false},
        {"parenthesis opening an arithmetic term", "(1 + 2) * 2 > 5", "[(1 + 2) * 2 > 5]", "(1 + 2) * 2 > 5",
         true},
        {"negated arithmetic comparison", "!(1 + 2) * 2 > 5", "![(1 + 2) * 2 > 5]", "!((1 + 2) * 2 > 5)", false},
        {"case in a comparison", "CASE WHEN 1 < 2 THEN \"a\" ELSE \"b\" END == \"a\"",
         "[CASE WHEN 1 < 2 THEN a ELSE b END == a]", "CASE WHEN 1 < 2 THEN a ELSE b END == a", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwTokenizer tokenizer(c.text);
        std::unique_ptr<FwLogExpr> expression = parse(tokenizer);
        ASSERT_TRUE(expression);
        // The whole text must be consumed. Without this check, a parser that stopped early could
        // pass with a tree built from the first part only.
        EXPECT_EQ(tokenizer.nextChar(), '\0');
        EXPECT_EQ(dump(expression.get()), c.tree);
        // The printed form adds parentheses where a reader needs them: "!(1 + 2) * 2 > 5" negates
        // the whole comparison and prints as "!((1 + 2) * 2 > 5)". Its value is false, because 3 *
        // 2 = 6 is greater than 5 and the negation turns that round.
        EXPECT_EQ(expression->toString(), c.printed);
        // A null object is enough, as these terms are literals and arithmetic on them.
        EXPECT_EQ(expression->evaluate(std::shared_ptr<FwObject>()), c.value);
    }
}

// An expression may be embedded in a longer text, such as the condition between WHEN and THEN of a
// CASE term. The parser must therefore leave what it cannot use to its caller and not report it as
// an error.
TEST(FwLogExprTest, StopsWhereTheExpressionEnds)
{
    struct Case {
        const char *name;
        const char *text;
        const char *tree;
        char next;
    };
    // Empty and blank texts give a null expression, not an exception. Blanks before the stopping
    // character are skipped, so "1 == 1 ] rest" continues at ']' and not at the blank before it.
    const Case cases[] = {
        {"empty text", "", "none", '\0'},
        {"blank text", "  \t ", "none", '\0'},
        {"closing bracket", "1 == 1 ] rest", "[1 == 1]", ']'},
        {"closing parenthesis", "true) x", "{true}", ')'},
        {"a word after a comparison", "1 < 2 THEN 3", "[1 < 2]", 'T'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwTokenizer tokenizer(c.text);
        std::unique_ptr<FwLogExpr> expression = parse(tokenizer);
        // There is no ASSERT on the pointer, because null is the expected result for the first two
        // cases and dump() copes with it.
        EXPECT_EQ(dump(expression.get()), c.tree);
        EXPECT_EQ(tokenizer.nextChar(), c.next);
    }
}

TEST(FwLogExprTest, ParseErrorsNameTheFailureAndPosition)
{
    testfileinfo::MakersScope makers;
    struct Case {
        const char *name;
        const char *text;
        const char *function;
        const char *message;
        unsigned int pos;
    };
    // Positions count the characters read so far, including the offending one and blanks skipped
    // after a term. "1 = 1" fails at 3, just after the equal sign; "\"x\" && true" fails at 4,
    // three characters for the literal and one for the blank. Type errors come after the right
    // term has been read, so "1 == \"a\"" reports 8, the full length.
    const Case cases[] = {
        {"single equal sign", "1 = 1", "FwLogExpr::parseAtomExpr", "Equal character expected", 3},
        {"exclamation mark alone", "1 ! 1", "FwLogExpr::parseAtomExpr", "Equal character expected", 3},
        {"blank between equal signs", "1 = = 1", "FwLogExpr::parseAtomExpr", "Equal character expected", 3},
        {"number alone", "1", "FwLogExpr::parseAtomExpr", "Term is not a boolean term", 1},
        {"string alone", "\"x\" && true", "FwLogExpr::parseAtomExpr", "Term is not a boolean term", 4},
        {"no right term", "1 ==", "FwLogExpr::parseAtomExpr", "right term fails", 4},
        {"number and string", "1 == \"a\"", "FwLogExpr::parseAtomExpr", "types are incompatible", 8},
        {"date and number", "D\"2024-01-31\" < 3", "FwLogExpr::parseAtomExpr", "types are incompatible", 17},
        {"less than null", "1 < null", "FwLogExpr::parseAtomExpr",
         "Comparing with null values is only permitted for equality", 8},
        {"null at least one", "null >= 1", "FwLogExpr::parseAtomExpr",
         "Comparing with null values is only permitted for equality", 9},
        {"null like", "null ~ \"a\"", "FwLogExpr::parseAtomExpr",
         "Comparing with null values is only permitted for equality", 10},
        {"files compared for equality", "F\"a.mp4\" == F\"b.mp4\"", "FwLogExpr::parseAtomExpr",
         "Comparing file fields just via LIKE allowed", 20},
        {"files compared by order", "F\"a.mp4\" < F\"b.mp4\"", "FwLogExpr::parseAtomExpr",
         "Comparing file fields just via LIKE allowed", 19},
        {"missing closing parenthesis", "(1 == 1", "FwLogExpr::parseLogPrimary", "no closing parentheses", 7},
        {"negated comparison without parentheses", "!1 == 1", "FwLogExpr::parseLogPrimary",
         "missing '(' after '!'", 7},
        {"negation of nothing", "!", "FwLogExpr::parseLogPrimary", "missing '(' after '!'", 1},
        {"single bar", "1 == 1 | 2 == 2", "FwLogExpr::parseLogExpr", "this is not an or expression", 8},
        {"single ampersand", "1 == 1 & 2 == 2", "FwLogExpr::parseLogPrimary", "this is not an and expression", 8},
        {"or without right operand", "1 == 1 ||", "FwLogExpr::parseLogExpr", "no right expression available", 9},
        {"and without right operand", "1 == 1 &&", "FwLogExpr::parseLogPrimary", "no right expression available",
         9},
        {"or without left operand", "|| 1 == 1", "FwLogExpr::parseLogExpr", "no left expression available", 2},
        {"and without left operand", "&& 1 == 1", "FwLogExpr::parseLogPrimary", "no left expression is available",
         2},
        {"term errors pass through", "1 + \"a\" == 1", "FwTerm::parseTerm", "Term types must be numeric", 8},
        {"error of the term read after going back", "(1 + ) == 1", "FwTerm::parseTerm", "Right term expected", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwTokenizer tokenizer(c.text);
        try {
            std::unique_ptr<FwLogExpr> expression = parse(tokenizer);
            // Reached only when the parser accepts a text it should refuse. The tree in the
            // message shows what it took the text for, and the loop goes on to the next case.
            ADD_FAILURE() << "no exception, parsed " << dump(expression.get());
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_PARSE);
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.function(), c.function);
            // The expected source name follows from the function: rfind() with start 0 can match
            // only at the beginning, so it acts as a prefix test. Errors raised by FwTerm keep
            // their own origin when they pass through the expression parser.
            EXPECT_EQ(e.file(), std::string(c.function).rfind("FwLogExpr", 0) == 0 ? "src/tessary/fwlogexpr"
                                                                                  : "src/tessary/fwterm");
            // Must be an ASSERT, since the next lines index the first argument. The position is
            // the only argument and is carried as an unsigned integer.
            ASSERT_EQ(e.args().size(), 1u);
            EXPECT_EQ(e.args()[0].type(), IV_UINT);
            EXPECT_EQ(e.args()[0].toUInt(), c.pos);
        }
    }
}

// Skipping the right operand matters beyond speed: evaluating it can throw, as the next test
// shows.
TEST(FwLogExprTest, ConnectionsSkipTheRightOperandWhenTheLeftDecides)
{
    struct Case {
        const char *name;
        LOGICAL_OPERATOR op;
        bool left;
        bool negate;
        bool value;
        int rightEvaluations;
    };
    // Negation applies to the finished result and does not change which operand decides. In
    // "negated and with true left" the right side is still evaluated: true and false gives false,
    // which is negated to true. In "negated or with true left" the or is settled at once and only
    // its result is turned round.
    const Case cases[] = {
        {"or with true left", LOP_OR, true, false, true, 0},
        {"or with false left", LOP_OR, false, false, false, 1},
        {"and with false left", LOP_AND, false, false, false, 0},
        {"and with true left", LOP_AND, true, false, false, 1},
        {"negated or with true left", LOP_OR, true, true, false, 0},
        {"negated and with true left", LOP_AND, true, true, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Raw pointers to the stubs are kept beside the tree so that their counters can be read
        // after evaluation. They are usable only while the connection that holds them exists.
        auto *leftTerm = new StubTerm(IV_BOOL, IVariantEx(c.left));
        // The right operand compares 1 with 2: false when it is evaluated.
        auto *rightTerm = new StubTerm(IV_INT, IVariantEx(1));
        FwConnExpr connection(c.negate, c.op, new FwTermExpr(false, leftTerm),
                              relation(rightTerm, CMP_EQUAL, literal(IVariantEx(2))));
        EXPECT_EQ(connection.evaluate(std::shared_ptr<FwObject>()), c.value);
        // The left operand is evaluated exactly once, whichever operator is used.
        EXPECT_EQ(leftTerm->evaluations, 1);
        EXPECT_EQ(rightTerm->evaluations, c.rightEvaluations);
    }
}

TEST(FwLogExprTest, FailingTermsInRelationsPropagateAndInBooleanTermsCountAsFalse)
{
    // A relation passes the error on ...
    FwRelation failing(false, new StubTerm(IV_INT, IVariantEx(), /*throws=*/true), literal(IVariantEx(1)),
                       CMP_EQUAL);
    // The exception must leave evaluate() and not become false, so a caller can tell a failed
    // comparison from one that does not hold.
    EXPECT_THROW(failing.evaluate(std::shared_ptr<FwObject>()), IException);

    // ... unless an or-connection has already decided.
    FwConnExpr decided(false, LOP_OR, new FwTermExpr(false, literal(IVariantEx(true))), failing.clone());
    // The connection is given a clone because the original relation lives on the stack and must
    // not be handed over. If the right side were evaluated here, the copied stub would throw.
    EXPECT_TRUE(decided.evaluate(std::shared_ptr<FwObject>()));

    // A boolean term turns the error into false, and true when negated.
    FwTermExpr plain(false, new StubTerm(IV_BOOL, IVariantEx(), /*throws=*/true));
    FwTermExpr negated(true, new StubTerm(IV_BOOL, IVariantEx(), /*throws=*/true));
    // Both stubs throw in the same way, so only the negate flag can make the two results differ. A
    // negated boolean filter therefore accepts an object on which its term fails.
    EXPECT_FALSE(plain.evaluate(std::shared_ptr<FwObject>()));
    EXPECT_TRUE(negated.evaluate(std::shared_ptr<FwObject>()));
}

TEST(FwLogExprTest, RelationComparesWithTheValueOperators)
{
    struct Case {
        const char *name;
        IVariantEx left;
        COMPARE compare;
        IVariantEx right;
        bool value;
    };
    // A default-constructed IVariantEx is null, which differs from 0: comparing the two for
    // equality gives false and for inequality true. The cast values 9 and 0 match no comparison,
    // so the relation falls back to false even though both operands are 1.
    const Case cases[] = {
        {"strings bytewise", IVariantEx("a"), CMP_LESS, IVariantEx("b"), true},
        {"dates chronologically", IVariantEx(IDate(2024, 1, 31)), CMP_GREATER, IVariantEx(IDate(2023, 12, 1)), true},
        {"null is not equal to a number", IVariantEx(), CMP_EQUAL, IVariantEx(0), false},
        {"null differs from a number", IVariantEx(), CMP_NOT_EQUAL, IVariantEx(0), true},
        {"like on a number's text", IVariantEx(1234), CMP_LIKE, IVariantEx("12*"), true},
        {"unknown comparison is false", IVariantEx(1), static_cast<COMPARE>(9), IVariantEx(1), false},
        {"unknown comparison below the range", IVariantEx(1), static_cast<COMPARE>(0), IVariantEx(1), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each relation gets literals of its own, as two relations must not hold the same term.
        FwRelation plain(false, literal(c.left), literal(c.right), c.compare);
        FwRelation negated(true, literal(c.left), literal(c.right), c.compare);
        EXPECT_EQ(plain.evaluate(std::shared_ptr<FwObject>()), c.value);
        // Negation is a plain inversion, also for an unknown operator: the unnegated relation
        // gives false, the negated one true.
        EXPECT_EQ(negated.evaluate(std::shared_ptr<FwObject>()), !c.value);
    }
}

TEST(FwLogExprTest, CombinesTreesAndStrings)
{
    FwTokenizer aText("1 == 1 || 2 == 3");
    FwTokenizer bText("!true");
    std::unique_ptr<FwLogExpr> a = parse(aText);
    std::unique_ptr<FwLogExpr> b = parse(bText);
    ASSERT_TRUE(a && b);

    struct Case {
        const char *name;
        // conjunction and disjunction are overloaded for trees and for strings. The type of this
        // pointer selects the tree version when the table takes their address.
        FwLogExpr *(*combine)(const FwLogExpr *, const FwLogExpr *);
        const FwLogExpr *first;
        const FwLogExpr *second;
        const char *tree;
    };
    // A null operand counts as absent, not as false: combining with it gives the other tree
    // unchanged, without a connection node around it. Two nulls give null, so "no filter" stays
    // "no filter".
    const Case cases[] = {
        {"conjunction", &FwLogExpr::conjunction, a.get(), b.get(), "(and (or [1 == 1] [2 == 3]) !{true})"},
        {"disjunction", &FwLogExpr::disjunction, a.get(), b.get(), "(or (or [1 == 1] [2 == 3]) !{true})"},
        {"conjunction with null second", &FwLogExpr::conjunction, a.get(), nullptr, "(or [1 == 1] [2 == 3])"},
        {"conjunction with null first", &FwLogExpr::conjunction, nullptr, b.get(), "!{true}"},
        {"disjunction with null second", &FwLogExpr::disjunction, b.get(), nullptr, "!{true}"},
        {"conjunction of nothing", &FwLogExpr::conjunction, nullptr, nullptr, "none"},
        {"disjunction of nothing", &FwLogExpr::disjunction, nullptr, nullptr, "none"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The caller owns the result, also when one argument was null.
        std::unique_ptr<FwLogExpr> combined(c.combine(c.first, c.second));
        EXPECT_EQ(dump(combined.get()), c.tree);
        if (combined) {
            // If the function returned its argument, a and combined would both delete the same
            // tree. The comparison is skipped for a null result, which would equal a null
            // argument.
            EXPECT_NE(combined.get(), c.first);
            EXPECT_NE(combined.get(), c.second);
        }
    }
    // The arguments are unchanged and the results are independent copies.
    EXPECT_EQ(dump(a.get()), "(or [1 == 1] [2 == 3])");
    EXPECT_EQ(dump(b.get()), "!{true}");
    std::unique_ptr<FwLogExpr> combined(FwLogExpr::conjunction(a.get(), b.get()));
    // The sources are destroyed before the result is printed, so a node shared with them would be
    // used after its deletion.
    a.reset();
    b.reset();
    // The or needs parentheses inside the and, because without them "2 == 3 && !true" would be
    // grouped first. The negated term needs none.
    EXPECT_EQ(combined->toString(), "(1 == 1  ||  2 == 3)  &&  !true");

    struct StringCase {
        const char *name;
        std::string (*combine)(const std::string &, const std::string &);
        const char *first;
        const char *second;
        const char *result;
    };
    // The string versions do not look into their texts, so each operand is put in parentheses to
    // keep its grouping: "a || b" joined with "c" must not become "a || b && c". An empty string
    // counts as absent, and the other text comes back without parentheses.
    const StringCase strings[] = {
        {"conjunction", &FwLogExpr::conjunction, "a == 1", "b == 2", "(a == 1) && (b == 2)"},
        {"disjunction", &FwLogExpr::disjunction, "a == 1", "b == 2", "(a == 1) || (b == 2)"},
        {"empty first", &FwLogExpr::conjunction, "", "x", "x"},
        {"empty second", &FwLogExpr::disjunction, "x", "", "x"},
        {"both empty", &FwLogExpr::conjunction, "", "", ""},
    };
    for (const StringCase &c : strings) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.combine(c.first, c.second), c.result);
    }
}

TEST(FwLogExprTest, CloneKeepsFlagsAndStructure)
{
    testfileinfo::MakersScope makers;
    // The texts cover negated relations, terms and connections as well as nesting on both sides.
    // The strings contain only a digit because literals print without quotes: "3" is printed as 3
    // and still reads back to a node with the same dump.
    const char *texts[] = {
        "1 == 1",
        "!(1 < 2) && (true || !false)",
        "1 == 2 || 2 == 2 && !(\"3\" ~ \"3\")",
        "!(!(true) || 1 >= 2)",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        FwTokenizer tokenizer(text);
        std::unique_ptr<FwLogExpr> expression = parse(tokenizer);
        ASSERT_TRUE(expression);
        std::unique_ptr<FwLogExpr> copy(expression->clone());
        // Everything to be compared is recorded before the original is destroyed. The copy is
        // examined only afterwards, so it cannot rely on nodes of the original.
        const std::string tree = dump(expression.get());
        const std::string printed = expression->toString();
        const bool value = expression->evaluate(std::shared_ptr<FwObject>());
        expression.reset();
        EXPECT_EQ(dump(copy.get()), tree);
        EXPECT_EQ(copy->toString(), printed);
        EXPECT_EQ(copy->evaluate(std::shared_ptr<FwObject>()), value);

        // The printed form reads back to the same tree.
        FwTokenizer again(printed.c_str());
        std::unique_ptr<FwLogExpr> reread = parse(again);
        // Only the tree text is compared, not the term types: the third case holds strings at
        // first and numbers after rereading, yet both dump as "[3 ~ 3]".
        EXPECT_EQ(dump(reread.get()), tree);
    }
}

TEST(FwLogExprTest, RelationAccessorsReplaceTerms)
{
    auto *oldRight = new StubTerm(IV_INT, IVariantEx(1));
    FwRelation r(false, literal(IVariantEx(1)), oldRight, CMP_EQUAL);
    // The relation is true at each stage of this test: 1 == 1, then 1 < 2, then !(3 < 2). The
    // value alone would not show a setter without effect, so the printed text is compared after
    // the changes as well.
    EXPECT_TRUE(r.evaluate(std::shared_ptr<FwObject>()));
    r.setRight(literal(IVariantEx(2)));
    r.setCompare(CMP_LESS);
    EXPECT_EQ(r.toString(), "1 < 2");
    EXPECT_TRUE(r.evaluate(std::shared_ptr<FwObject>()));
    r.setLeft(literal(IVariantEx(3)));
    r.setNegate(true);
    EXPECT_EQ(r.toString(), "!(3 < 2)");
    EXPECT_TRUE(r.evaluate(std::shared_ptr<FwObject>()));
}

TEST(FwLogExprTest, UnknownLogicalOperatorCannotBePrinted)
{
    // The cast makes an operator that the parser cannot produce, which is why the error is an
    // internal one and not a parse error.
    FwConnExpr connection(false, static_cast<LOGICAL_OPERATOR>(5), new FwTermExpr(false, literal(IVariantEx(true))),
                          new FwTermExpr(false, literal(IVariantEx(true))));
    try {
        connection.toString();
        ADD_FAILURE() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.message(), "Unknown logical operator");
        EXPECT_EQ(e.function(), "FwConnExpr::toStringLoc");
        EXPECT_EQ(e.file(), "src/tessary/fwlogexpr");
    }
}

namespace {

using vktest::ClassDomain;

/// The gallery schema of graphfixture with a flag on folders and a file on
/// media; a folder "Holiday" (active) holding the image "Beach" (width 5,
/// file beach.jpg) as its icon and only medium, and a folder "Empty".
class FwLogExprGraphTest : public ::testing::Test {
protected:
    // The field initialisers run after the base class is built, so the context and the folder and
    // media classes already exist when the fields refer to them.
    struct Schema : graphfixture::GraphSchema {
        FwField *active = new FwField(ctx.get(), 57, "active", IV_BOOL, 1, false, folder, false);
        FwField *poster = new FwField(ctx.get(), 58, "poster", IV_FILEINFO, 20000, false, media, false);
        // prepare() runs in the constructor body, when both additional fields have been created,
        // and before the fixture makes any objects of these classes.
        Schema() { root->prepare(); }
    };

    // Holiday gets a value for each thing the filters ask about. Empty gets only a name, so its
    // flag is null and its icon and media are missing.
    void SetUp() override
    {
        folder->setValueByPos(s.name->positionAll(), IVariantEx("Holiday"));
        folder->setValueByPos(s.active->positionAll(), IVariantEx(true));
        image->setValueByPos(s.title->positionAll(), IVariantEx("Beach"));
        image->setValueByPos(s.width->positionAll(), IVariantEx(5));
        image->setValueByPos(s.poster->positionAll(), IVariantEx(testfileinfo::fileInfo("beach.jpg")));
        s.mediaOf(folder)->Attach(image, nullptr);
        s.iconOf(folder)->Attach(image, nullptr);
        empty->setValueByPos(s.name->positionAll(), IVariantEx("Empty"));
    }

    // The order of these members matters. They are built from top to bottom, so the schema is
    // ready before the domains and objects that use it, and destroyed in reverse, so the objects
    // go before their schema.
    testfileinfo::MakersScope makers;
    Schema s;
    ClassDomain folderDomain{s.folder};
    ClassDomain mediaDomain{s.media};
    std::shared_ptr<FwClassObject> folder = s.create(s.folder);
    std::shared_ptr<FwClassObject> empty = s.create(s.folder);
    std::shared_ptr<FwClassObject> image = s.create(s.image);
};

} // namespace

TEST_F(FwLogExprGraphTest, FiltersOverPathsEvaluateOnObjects)
{
    struct Case {
        const char *name;
        const char *text;
        const char *tree;
        bool onHoliday;
        bool onEmpty;
    };
    // Null drives the results on the empty folder: without an icon, icon.width is null and
    // "icon.width * 2 == 10" is false, so its negation is true. On Holiday the width is 5, so (5 +
    // 1) * 2 = 12 is greater than 11. The role written as mediaAssoc is printed as media.
    const Case cases[] = {
        {"field equals", "name == \"Holiday\"", "[name == Holiday]", true, false},
        {"like ignores case", "name ~ \"hol*\"", "[name ~ hol*]", true, false},
        {"field against null", "name != null", "[name != ]", true, true},
        {"missing object is null", "parent.name == null", "[parent.name == ]", true, true},
        {"unset field is null", "active == null", "[active == ]", false, true},
        {"boolean field", "active", "{active}", true, false},
        {"negated boolean field", "!active", "!{active}", false, true},
        {"number through a role", "icon.width >= 5 && name ~ \"H*\"", "(and [icon.width >= 5] [name ~ H*])", true,
         false},
        {"arithmetic in parentheses", "(icon.width + 1) * 2 > 11", "[(icon.width + 1) * 2 > 11]", true, false},
        {"negated arithmetic comparison", "!(icon.width * 2 == 10)", "![icon.width * 2 == 10]", false, true},
        {"quantity methods", "mediaAssoc.exact(1) || media.isNull()", "(or {media.exact(1)} {media.isNull()})", true,
         true},
        {"file by like", "!icon.isNull() && icon.poster ~ F\"*.JPG\"",
         "(and !{icon.isNull()} [icon.poster ~ *.JPG])", true, false},
        {"or short-circuits over a missing object", "name == \"Empty\" || icon.title == \"Beach\"",
         "(or [name == Empty] [icon.title == Beach])", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwTokenizer tokenizer(c.text);
        // Context and domain are needed here to resolve names; the domain sets the class at which
        // a path such as icon.width starts.
        std::unique_ptr<FwLogExpr> expression(FwLogExpr::parseLogExpr(s.ctx.get(), &folderDomain, tokenizer));
        ASSERT_TRUE(expression);
        EXPECT_EQ(tokenizer.nextChar(), '\0');
        EXPECT_EQ(dump(expression.get()), c.tree);
        EXPECT_EQ(expression->evaluate(folder), c.onHoliday);
        EXPECT_EQ(expression->evaluate(empty), c.onEmpty);
        std::unique_ptr<FwLogExpr> copy(expression->clone());
        // The copy must have kept its resolved paths, as it is evaluated on an object without
        // being parsed again.
        EXPECT_EQ(copy->evaluate(folder), c.onHoliday);
    }
}

TEST_F(FwLogExprGraphTest, TypeChecksOfPathComparisons)
{
    struct Case {
        const char *name;
        // Names are looked up from this class, so poster can stand alone only in the cases that
        // use the media domain.
        FwParseDomain *domain;
        const char *text;
        const char *message; // empty: parses
    };
    // These checks use the declared field types and happen while parsing, so no object is needed.
    // Null is compatible with a field of any type tried here, but only for equality and
    // inequality; this also lets "poster == null" through, although two file fields may be
    // compared only by like.
    const Case cases[] = {
        {"equal to null", &folderDomain, "name == null", ""},
        {"not equal to null", &folderDomain, "null != name", ""},
        {"less than null", &folderDomain, "name < null", "Comparing with null values is only permitted for equality"},
        {"like null", &folderDomain, "name ~ null", "Comparing with null values is only permitted for equality"},
        {"string with number", &folderDomain, "name == 1", "types are incompatible"},
        {"int with double", &folderDomain, "icon.width < 2.5", ""},
        {"file fields for equality", &mediaDomain, "poster == poster", "Comparing file fields just via LIKE allowed"},
        {"file fields by order", &mediaDomain, "poster >= poster", "Comparing file fields just via LIKE allowed"},
        {"file fields by like", &mediaDomain, "poster ~ poster", ""},
        {"file with null", &mediaDomain, "poster == null", ""},
        {"string field alone", &folderDomain, "name", "Term is not a boolean term"},
        {"negated comparison without parentheses", &folderDomain, "!name == \"x\"", "missing '(' after '!'"},
        {"single equal sign", &folderDomain, "name = \"x\"", "Equal character expected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwTokenizer tokenizer(c.text);
        try {
            std::unique_ptr<FwLogExpr> expression(FwLogExpr::parseLogExpr(s.ctx.get(), c.domain, tokenizer));
            EXPECT_TRUE(expression);
            EXPECT_EQ("", c.message);
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_PARSE);
            EXPECT_EQ(e.message(), c.message);
            // Each error expected here comes from the expression parser itself, not from the term
            // parser.
            EXPECT_EQ(e.file(), "src/tessary/fwlogexpr");
        }
    }
}

TEST(FwLogExprTest, RefusesTreesTooDeepForLaterPasses)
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
        const char *result; // "true"/"false", or the error message
    };
    // A long chain has no nesting in its text, but being left-associative it builds a tree one
    // level deeper per operator. A recursive pass over 20000 conjunctions would go about 20000
    // calls deep, so operators are limited as well as parentheses. The cases stay well to either
    // side of the limits and do not fix their exact values.
    const Case cases[] = {
        {"100 nested parentheses", repeat("(", 100) + "1 == 1" + repeat(")", 100), "true"},
        {"1000 nested parentheses", repeat("(", 1000) + "1 == 1" + repeat(")", 1000),
         "Expression nested too deeply"},
        // The limit error inside the parentheses is dropped like any other,
        // and the parenthesis read again as a term, which "!" cannot start.
        {"1000 nested negations", repeat("!(", 1000) + "true" + repeat(")", 1000), "Left term not found"},
        {"5000 conjunctions", "true" + repeat(" && true", 5000), "true"},
        {"20000 conjunctions", "true" + repeat(" && true", 20000), "Expression has too many operators"},
        {"20000 disjunctions", "false" + repeat(" || false", 20000), "Expression has too many operators"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The tokenizer reads from the string held in the table, which outlives it.
        FwTokenizer tokenizer(c.text.c_str());
        try {
            std::unique_ptr<FwLogExpr> expression = parse(tokenizer);
            ASSERT_TRUE(expression);
            // The value is turned into text so that one column can hold either a result or an
            // error message.
            EXPECT_EQ(expression->evaluate(std::shared_ptr<FwObject>()) ? "true" : "false", std::string(c.result));
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_PARSE);
            EXPECT_EQ(e.message(), c.result);
        }
    }
}

TEST(FwLogExprTest, ParenthesesAroundCaseTermsParseInPolynomialTime)
{
    // Each level is first tried as a filter in parentheses, which fails only
    // after reading the CASE term inside, and then read again as a term. Read
    // naively, 30 levels take 2^30 passes over the innermost part.
    std::string text = "1 == 1";
    // Each round wraps the text so far as the condition of a CASE term. The value stays true
    // throughout: a true condition selects 1, and 1 == 1 is true for the next level. No time is
    // measured; a parser that doubled its work per level would simply not finish in reasonable
    // time.
    for (int i = 0; i < 30; ++i)
        text = "(CASE WHEN " + text + " THEN 1 ELSE 2 END) == 1";
    FwTokenizer tokenizer(text.c_str());
    std::unique_ptr<FwLogExpr> expression = parse(tokenizer);
    ASSERT_TRUE(expression);
    EXPECT_TRUE(expression->evaluate(std::shared_ptr<FwObject>()));
    // The same text, printed and read back, gives the same print.
    const std::string printed = expression->toString();
    FwTokenizer again(printed.c_str());
    // Rereading the printed form goes through all 30 levels again, so the print must keep the
    // parentheses around each CASE term. The temporary tree lives until the end of this statement,
    // long enough for toString().
    EXPECT_EQ(parse(again)->toString(), printed);
}
