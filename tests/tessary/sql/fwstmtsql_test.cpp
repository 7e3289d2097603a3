/*
 * Checks how SELECT text becomes a tree of terms, conditions and FROM items, how its fields are
 * then bound to the schema, and how counted handles share and delete a statement. Helpers that
 * call one another print a tree as one line, so most tests are tables of input and expected text.
 * Parsing comes first and binding second: a field prints as title{30} once it is bound to a schema
 * field and as title{-} while it has none. Failures are compared as text too, with the exception
 * chain written from the outermost level inwards.
 */
#include "tessary/sql/fwdbobjectsql.h"
#include "tessary/sql/fwlogexprsql.h"
#include "tessary/sql/fwstmtsql.h"
#include "tessary/sql/fwtermsql.h"
#include "tessary/core/fwtokenizer.h"
#include "tessary/sql/fwtokenizerpartsql.h"

#include "support/schemafixture.h"

#include "iexception.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using schemafixture::SchemaFixture;
using schemafixture::StreamTask;

namespace {

// Declared ahead because the printers are mutually recursive: a term may hold a sub-select, whose
// statement again consists of terms.
std::string stmtText(const FwSelStmtSQL *stmt);
std::string termText(const FwTermSQL *term);

// Gives "a.title{30}" for a qualified field bound to the schema field 30 and "x{-}" for an
// unqualified one without a schema field. The dot is left out when the qualifier is empty.
std::string fieldRef(const FwFieldTermSQL *term)
{
    std::string out = term->qualifier().empty() ? term->name() : term->qualifier() + "." + term->name();
    out += "{";
    out += term->fwField() ? std::to_string(term->fwField()->id()) : "-";
    return out + "}";
}

// A code outside the four operators gives " ? ", which no expected text contains, so an unknown
// operator makes a comparison fail without stopping the test.
const char *operatorText(OPERATOR op)
{
    switch (op) {
    case OP_PLUS:
        return " + ";
    case OP_MINUS:
        return " - ";
    case OP_MULT:
        return " * ";
    case OP_DIVIDE:
        return " / ";
    }
    return " ? ";
}

/// A term as one line: fields with their bound field id in braces, stars
/// with the field terms they made (qualified name and alias), functions,
/// literals as lit<type>:text, operators in parentheses.
std::string termText(const FwTermSQL *term)
{
    if (!term)
        return "null";
    // The type code decides the cast, and the static casts below are unchecked, so each label must
    // name exactly the class it is cast to.
    switch (term->fwType()) {
    case T_FIELD_TERMSQL:
        return fieldRef(static_cast<const FwFieldTermSQL *>(term));
    // The brackets hold what binding made of the star. They stay empty for a star that was only
    // parsed, as in "*[]", and also for a star over an association.
    case T_STAR_TERMSQL: {
        auto *star = static_cast<const FwStarTermSQL *>(term);
        std::string out = star->qualifier().empty() ? "*[" : star->qualifier() + ".*[";
        for (size_t i = 0; i < star->fieldTerms().size(); ++i) {
            const FwFieldTermSQL *made = star->fieldTerms()[i];
            out += (i ? ", " : "") + fieldRef(made) + " \"" + made->alias() + "\"";
        }
        return out + "]";
    }
    case T_FUNCTION_TERMSQL: {
        auto *function = static_cast<const FwFunctionTermSQL *>(term);
        std::string out = function->name() + "(";
        for (size_t i = 0; i < function->arguments().size(); ++i)
            out += (i ? ", " : "") + termText(function->arguments()[i]);
        return out + ")";
    }
    // Only the word is printed, so a test that compares text cannot see what is inside a CASE
    // term.
    case T_CASEWHEN_TERMSQL:
        return "CASE";
    case T_SUBSELECT_TERMSQL:
        return "(" + stmtText(static_cast<const FwSubSelectTermSQL *>(term)->selStmtSQL()) + ")";
    case T_LITERAL_TERMSQL: {
        // The number after "lit" is the type code of the value, which keeps equal-looking literals
        // apart: 12 prints as lit2:12, 12.5 as lit5:12.5 and a quoted text as lit9.
        const IVariantEx &value = static_cast<const FwLiteralTermSQL *>(term)->value();
        return "lit" + std::to_string(value.type()) + ":" + value.toString();
    }
    case T_OPERATOR_TERMSQL: {
        auto *op = static_cast<const FwOperatorTermSQL *>(term);
        // The parentheses show how operands were grouped, so a + b * c prints as (a{-} + (b{-} *
        // c{-})) and a precedence mistake becomes visible.
        return "(" + termText(op->left()) + operatorText(op->op()) + termText(op->right()) + ")";
    }
    }
    return "?";
}

const char *compareText(COMPARE compare)
{
    // The position in this list is the numeric value of the comparison code, so the order must
    // follow the enumeration. A value outside 0 to 7 gives "?" and never reaches the array.
    static const char *const texts[] = {"?", "=", "<", "<=", ">", ">=", "<>", "~"};
    return compare >= 0 && compare <= 7 ? texts[compare] : "?";
}

std::string condText(const FwLogExprSQL *expr)
{
    // A null condition prints as a word, because parsing a condition may give no expression at
    // all.
    if (!expr)
        return "null";
    std::string out;
    switch (expr->fwType()) {
    case T_CONN_EXPRSQL: {
        auto *conn = static_cast<const FwConnExprSQL *>(expr);
        out = "(" + condText(conn->left()) + (conn->logicalOperator() == LOP_AND ? " AND " : " OR ") +
              condText(conn->right()) + ")";
        break;
    }
    case T_RELATION_EXPRSQL: {
        auto *relation = static_cast<const FwRelationSQL *>(expr);
        out = "(" + termText(relation->left()) + " " + compareText(relation->compare()) + " " +
              termText(relation->right()) + ")";
        break;
    }
    // Only the keyword is printed; the sub-select behind it is not part of the text.
    case T_EXISTS_EXPRSQL:
        out = "EXISTS";
        break;
    }
    // The negation is a flag on the expression and not a node of its own, so the word is put
    // straight in front of the parentheses, as in "NOT(a{-} = lit2:1)".
    return expr->negate() ? "NOT" + out : out;
}

/// A FROM item: a table as its qualified type name, alias and the names of
/// its registered field terms; a derived table as its statement and alias;
/// a join in brackets.
std::string itemText(const FwDBObjectSQL *item)
{
    if (!item)
        return "null";
    switch (item->fwType()) {
    case T_TABLE_DBOBJECTSQL: {
        auto *table = static_cast<const FwDBTableSQL *>(item);
        std::string out = table->typeEx()->qualifiedName() + " \"" + table->alias() + "\"";
        // Registered terms appear once for each use and in the order of binding. The select terms
        // a.title, a.size and size+ 1 give reg[title,size,size].
        if (!table->registeredFieldTerms().empty()) {
            out += " reg[";
            for (size_t i = 0; i < table->registeredFieldTerms().size(); ++i)
                out += (i ? "," : "") + table->registeredFieldTerms()[i]->name();
            out += "]";
        }
        return out;
    }
    case T_SUBSELECT_DBOBJECTSQL: {
        auto *derived = static_cast<const FwDBSubSelectSQL *>(item);
        return "(" + stmtText(derived->selStmt()) + ") \"" + derived->alias() + "\"";
    }
    case T_JOIN_DBOBJECTSQL: {
        // The kind of join is not printed, so LEFT, RIGHT, FULL and INNER joins all read as JOIN.
        // Nested brackets show which join is the left side of which.
        auto *join = static_cast<const FwDBJoinSQL *>(item);
        return "[" + itemText(join->left()) + " JOIN " + itemText(join->right()) + " ON " +
               condText(join->logExpr()) + "]";
    }
    }
    return "?";
}

/// The whole statement: each select term with its alias and cache, each
/// FROM item, the WHERE condition.
std::string stmtText(const FwSelStmtSQL *stmt)
{
    if (!stmt)
        return "null";
    std::string out = "SELECT ";
    // After the alias comes the cache text in single quotes, which holds the term as it was
    // written. Spacing therefore matters: "size+ 1" and "size + 1" have different caches.
    for (int i = 0; i < stmt->selectTermsCount(); ++i) {
        const FwTermSQL *term = stmt->selectTerm(i);
        out += (i ? " | " : "") + termText(term) + " AS \"" + term->alias() + "\" '" + term->cache() + "'";
    }
    out += " FROM ";
    for (int i = 0; i < stmt->dbObjectsCount(); ++i)
        out += (i ? " | " : "") + itemText(stmt->dbObject(i));
    if (stmt->whereExpr())
        out += " WHERE " + condText(stmt->whereExpr());
    return out;
}

/// The exception chain: per level kind, function, message and arguments.
std::string chainText(const IException &e)
{
    std::string out;
    // Walks from the outermost exception to its cause through other(). Each level gives type,
    // file, function and message, then its arguments behind "@", which for parse errors is a
    // position in the text.
    for (const IException *level = &e; level; level = level->other()) {
        out += (out.empty() ? "" : " <- ") + std::to_string(level->type()) + " " + level->file() + " " +
               level->function() + " \"" + level->message() + "\"";
        for (const IVariant &arg : level->args())
            out += " @" + arg.toString();
    }
    return out;
}

/// Parses and binds `text`; the statement, or the exception chain thrown.
struct Outcome {
    // Both members can be empty at once: text that is not a SELECT gives neither a statement nor
    // an error. After a failed binding both are filled, because the statement was stored before
    // binding began.
    std::unique_ptr<FwStmtSQL> stmt;
    std::string error;
};

Outcome parseAndBind(IServiceCtx *ctx, const std::string &text)
{
    Outcome outcome;
    try {
        // The result is stored before it is bound, so the statement has an owner and is deleted
        // even when bindTerms() throws. If the parser itself throws, nothing is stored and the
        // pointer stays null.
        outcome.stmt.reset(FwStmtSQL::parseStmtSQL(ctx, text));
        // This is the outermost statement, so binding starts with an empty list.
        if (auto *sel = dynamic_cast<FwSelStmtSQL *>(outcome.stmt.get()))
            sel->bindTerms({});
    } catch (const IException &e) {
        outcome.error = chainText(e);
    }
    return outcome;
}

// Lends the statement without giving up ownership, so the pointer is good only as long as the
// outcome lives. It is null when there is no statement or when it is not a SELECT.
FwSelStmtSQL *asSelect(const Outcome &outcome)
{
    return dynamic_cast<FwSelStmtSQL *>(outcome.stmt.get());
}

class FwStmtSQLTest : public ::testing::Test {
protected:
    // The schema must be declared before the context pointer: members are initialized in order of
    // declaration, and the pointer is taken from the schema, which keeps the context alive.
    SchemaFixture schema;
    IServiceCtx *ctx = schema.ctx.get();
};

} // namespace

// ------------------------------------------------------------ statements

TEST_F(FwStmtSQLTest, ParsesAndBindsStatements)
{
    struct Case {
        const char *name;
        const char *text;
        const char *expected;
    };
    // A bare or qualified field takes its field name as alias, while operators, functions and
    // stars keep an empty one. In these texts {-} is no failure: fields in ON and WHERE are not
    // bound to schema fields, terms made by a star carry none, and a column of a derived table
    // points to a select term instead. A keyword such as ORDER or UNION ends the part being read,
    // and what follows is left alone, which is why some cases can end in broken text.
    const Case cases[] = {
        {"field without alias takes its name; table alias is the name as written",
         "SELECT title FROM Media::Asset",
         "SELECT title{30} AS \"title\" 'title' FROM Media::Asset \"Media::Asset\" reg[title]"},
        {"keywords in any case; aliases with and without AS; cache is the term as written",
         "select  a.title  as t ,a.size s, size+ 1 From Media::Asset a",
         "SELECT a.title{30} AS \"t\" 'a.title' | a.size{31} AS \"s\" 'a.size' | (size{31} + lit2:1) AS \"\" "
         "'size+ 1' FROM Media::Asset \"a\" reg[title,size,size]"},
        {"inherited and built-in fields; a cast prefix selects a sub class",
         "SELECT validFrom, ID, Image::width FROM Media::Asset AS x",
         "SELECT validFrom{-2} AS \"validFrom\" 'validFrom' | ID{-1} AS \"ID\" 'ID' | Image::width{32} AS "
         "\"Image::width\" 'Image::width' FROM Media::Asset \"x\" reg[validFrom,ID,Image::width]"},
        {"star over a class lists every field, inherited ones aliased by their class",
         "SELECT * FROM Media::Images::Image",
         "SELECT *[validFrom{-} \"IObject::validFrom\", validUntil{-} \"IObject::validUntil\", updateTS{-} "
         "\"IObject::updateTS\", size{-} \"Asset::size\", title{-} \"Asset::title\", height{-} \"height\", "
         "width{-} \"width\"] AS \"\" '*' FROM Media::Images::Image \"Media::Images::Image\" "
         "reg[validFrom,validUntil,updateTS,size,title,height,width]"},
        {"qualified stars pick their table; star over an association gives nothing",
         "SELECT f.*, fa.* FROM Media::Folder f, Media::FolderAsset fa",
         "SELECT f.*[f.validFrom{-} \"IObject::validFrom\", f.validUntil{-} \"IObject::validUntil\", "
         "f.updateTS{-} \"IObject::updateTS\"] AS \"\" 'f.*' | fa.*[] AS \"\" 'fa.*' FROM Media::Folder \"f\" "
         "reg[validFrom,validUntil,updateTS] | Media::FolderAsset \"fa\""},
        {"association table binds its own fields",
         "SELECT sortKey FROM Media::FolderAsset",
         "SELECT sortKey{35} AS \"sortKey\" 'sortKey' FROM Media::FolderAsset \"Media::FolderAsset\" "
         "reg[sortKey]"},
        {"function over a star keeps an empty alias",
         "SELECT COUNT(*) FROM Media::Folder",
         "SELECT COUNT(*[validFrom{-} \"IObject::validFrom\", validUntil{-} \"IObject::validUntil\", "
         "updateTS{-} \"IObject::updateTS\"]) AS \"\" 'COUNT(*)' FROM Media::Folder \"Media::Folder\" "
         "reg[validFrom,validUntil,updateTS]"},
        {"joins associate to the left and accept every join form",
         "SELECT a.title FROM Media::Asset a LEFT OUTER JOIN Media::FolderAsset fa ON a.ID = fa.ID "
         "inner join Media::Folder f ON f.ID = fa.ID RIGHT JOIN Media::Video v ON v.ID = a.ID "
         "FULL OUTER JOIN Media::Images::Image i ON i.ID = a.ID FULL JOIN Media::Review r ON r.ID = i.ID "
         "JOIN Media::FolderParent p ON p.ID = f.ID",
         "SELECT a.title{30} AS \"title\" 'a.title' FROM [[[[[[Media::Asset \"a\" reg[title] JOIN "
         "Media::FolderAsset \"fa\" ON (a.ID{-} = fa.ID{-})] JOIN Media::Folder \"f\" ON (f.ID{-} = fa.ID{-})] "
         "JOIN Media::Video \"v\" ON (v.ID{-} = a.ID{-})] JOIN Media::Images::Image \"i\" ON "
         "(i.ID{-} = a.ID{-})] JOIN Media::Review \"r\" ON (r.ID{-} = i.ID{-})] JOIN Media::FolderParent \"p\" "
         "ON (p.ID{-} = f.ID{-})]"},
        {"a derived table offers its select terms by alias; its star copies alias and cache",
         "SELECT d.t, d.* FROM (SELECT title AS t, size + 1 FROM Media::Asset) d",
         "SELECT d.t{-} AS \"t\" 'd.t' | d.*[d.title{-} \"t\", d.{-} \"\"] AS \"\" 'd.*' FROM (SELECT "
         "title{30} AS \"t\" 'title' | (size{31} + lit2:1) AS \"\" 'size + 1' FROM Media::Asset "
         "\"Media::Asset\" reg[title,size]) \"d\""},
        {"a sub-select term sees the outer tables and keeps its whole text",
         "SELECT (SELECT MAX(v.duration) FROM Media::Video v WHERE (v.size + 1) = a.size) AS m, a.title "
         "FROM Media::Asset a",
         "SELECT (SELECT MAX(v.duration{34}) AS \"\" 'MAX(v.duration)' FROM Media::Video \"v\" reg[duration] "
         "WHERE ((v.size{-} + lit2:1) = a.size{-})) AS \"m\" '(SELECT MAX(v.duration) FROM Media::Video v "
         "WHERE (v.size + 1) = a.size)' | a.title{30} AS \"title\" 'a.title' FROM Media::Asset \"a\" "
         "reg[title]"},
        {"a table in parentheses takes the alias after them, or none",
         "SELECT x.title, size FROM (Media::Asset) x, (Media::Folder)",
         "SELECT x.title{30} AS \"title\" 'x.title' | size{31} AS \"size\" 'size' FROM Media::Asset \"x\" "
         "reg[title,size] | Media::Folder \"\""},
        {"a join in parentheses",
         "SELECT f.ID FROM (Media::Folder f JOIN Media::FolderAsset fa ON f.ID = fa.ID)",
         "SELECT f.ID{-1} AS \"ID\" 'f.ID' FROM [Media::Folder \"f\" reg[ID] JOIN Media::FolderAsset \"fa\" "
         "ON (f.ID{-} = fa.ID{-})]"},
        {"aliases that merely look like the other reserved form are accepted",
         "SELECT title _F1, size _Fx12, _T7.ID _T12, Image::width _f12 FROM Media::Asset _T7, Media::Folder _F07",
         "SELECT title{30} AS \"_F1\" 'title' | size{31} AS \"_Fx12\" 'size' | _T7.ID{-1} AS \"_T12\" '_T7.ID' | "
         "Image::width{32} AS \"_f12\" 'Image::width' FROM Media::Asset \"_T7\" reg[title,size,ID,Image::width] | "
         "Media::Folder \"_F07\""},
        {"WHERE condition; text after ORDER is not read",
         "SELECT title FROM Media::Asset WHERE NOT (a = 1 OR b <> 2) AND c != 3 ORDER BY ((( 'unclosed",
         "SELECT title{30} AS \"title\" 'title' FROM Media::Asset \"Media::Asset\" reg[title] WHERE "
         "(NOT((a{-} = lit2:1) OR (b{-} <> lit2:2)) AND (c{-} <> lit2:3))"},
        {"UNION ends the WHERE part",
         "SELECT title FROM Media::Asset WHERE size >= 1 union SELECT (",
         "SELECT title{30} AS \"title\" 'title' FROM Media::Asset \"Media::Asset\" reg[title] WHERE "
         "(size{-} >= lit2:1)"},
        {"GROUP ends the FROM list",
         "SELECT title FROM Media::Asset GROUP BY (",
         "SELECT title{30} AS \"title\" 'title' FROM Media::Asset \"Media::Asset\" reg[title]"},
        {"a derived table's alias matches without one pair of double quotes on either side",
         "SELECT d.\"t\" FROM (SELECT title AS \"T\" FROM Media::Asset) d",
         "SELECT d.\"t\"{-} AS \"\"t\"\" 'd.\"t\"' FROM (SELECT title{30} AS \"\"T\"\" 'title' FROM "
         "Media::Asset \"Media::Asset\" reg[title]) \"d\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = parseAndBind(ctx, c.text);
        // The error is compared first, so that a case that fails to parse shows its exception
        // chain and not just a "null" statement.
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(stmtText(asSelect(outcome)), c.expected);
    }
}

TEST_F(FwStmtSQLTest, OnlySelectTextGivesAStatement)
{
    // These inputs are declined without an exception. The keyword must be a whole word at the
    // start, so SELECTX and an opening parenthesis do not count, while leading blanks and mixed
    // case do no harm, as the last check shows.
    const char *const notSelect[] = {"", "   ", "UPDATE Media::Asset SET x = 1", "SELECTX a FROM b", "(SELECT a"};
    for (const char *text : notSelect) {
        SCOPED_TRACE(text);
        Outcome outcome = parseAndBind(ctx, text);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.stmt, nullptr);
    }
    Outcome outcome = parseAndBind(ctx, "  sElEcT title FROM Media::Asset");
    EXPECT_NE(asSelect(outcome), nullptr);
}

TEST_F(FwStmtSQLTest, ParseFailuresAreWrappedWithTheirPosition)
{
    // Each statement being parsed wraps a failure in one level of type 0 with an empty message. A
    // derived table or sub-select is a statement of its own, so an error inside it gets this level
    // twice, and the last two cases spell out the second one.
    const std::string outer = "0 src/tessary/fwstmtsql FwSelStmtSQL::parseSelStmtSQL \"\" <- ";
    struct Case {
        const char *name;
        const char *text;
        std::string chain; // below the outer wrapping
    };
    // The number behind "@" is the offset the tokenizer had reached when parsing stopped, mostly
    // just behind the offending word. In "SELECT title AS _F12" the alias fills offsets 16 to 19,
    // so the position is 20. For ".title" after "SELECT " it is 7, because the dot has not been
    // taken yet.
    const Case cases[] = {
        {"reserved term alias", "SELECT title AS _F12 FROM Media::Asset",
         "2 src/tessary/fwstmtsql FwSelStmtSQL::parseTermAlias \"This alias format is reserved by "
         "framework: _F12\" @20"},
        {"reserved term alias without AS", "SELECT title _F00 FROM Media::Asset",
         "2 src/tessary/fwstmtsql FwSelStmtSQL::parseTermAlias \"This alias format is reserved by "
         "framework: _F00\" @17"},
        {"reserved table alias", "SELECT title FROM Media::Asset _T07",
         "2 src/tessary/fwdbobjectsql FwDBObjectSQL::parseDBObjectAlias \"This alias format is reserved by "
         "framework: _T07\" @35"},
        {"reserved table alias after AS", "SELECT title FROM (Media::Asset) AS _T99",
         "2 src/tessary/fwdbobjectsql FwDBObjectSQL::parseDBObjectAlias \"This alias format is reserved by "
         "framework: _T99\" @40"},
        {"join without ON", "SELECT title FROM Media::Asset a JOIN Media::Folder f WHERE a.ID = 1",
         "2 src/tessary/fwdbobjectsql FwDBObjectSQL::parseDBObjectSQL \"Keyword ON expected\" @59"},
        {"join at the end without ON", "SELECT title FROM Media::Asset a JOIN Media::Folder",
         "2 src/tessary/fwdbobjectsql FwDBObjectSQL::parseDBObjectSQL \"Keyword ON expected\" @51"},
        {"LEFT without JOIN", "SELECT title FROM Media::Asset a LEFT Media::Folder f ON a.ID = f.ID",
         "2 src/tessary/fwdbobjectsql FwDBObjectSQL::parseDBObjectSQL \"Keyword JOIN expected\" @43"},
        {"LEFT OUTER without JOIN", "SELECT title FROM Media::Asset a LEFT OUTER f",
         "2 src/tessary/fwdbobjectsql FwDBObjectSQL::parseDBObjectSQL \"Keyword JOIN expected\" @45"},
        {"INNER OUTER JOIN", "SELECT title FROM Media::Asset a INNER OUTER JOIN Media::Folder f ON a.ID = 1",
         "2 src/tessary/fwdbobjectsql FwDBObjectSQL::parseDBObjectSQL \"Keyword JOIN expected\" @44"},
        {"two words after a term", "SELECT title x y FROM Media::Asset",
         "2 src/tessary/fwstmtsql FwSelStmtSQL::parseSelStmtSQL \"FROM keyword expected\" @17"},
        {"AS followed by nothing", "SELECT title AS",
         "2 src/tessary/fwstmtsql FwSelStmtSQL::parseTermAlias \"An alias expected\" @15"},
        {"table AS followed by nothing", "SELECT title FROM Media::Asset AS",
         "2 src/tessary/fwdbobjectsql FwDBObjectSQL::parseDBObjectAlias \"An alias expected\" @33"},
        {"unknown type", "SELECT title FROM Media::Nothing",
         "2 src/tessary/fwdbobjectsql FwDBObjectSQL::parseAtomDBObjectSQL \"Unknown class or association "
         "object\" @32"},
        {"same alias in another case", "SELECT title FROM Media::Asset x, Media::Folder X",
         "2 src/tessary/fwstmtsql FwSelStmtSQL::parseFromPart \"Table name occur twice: X\" @49"},
        {"same alias inside a join", "SELECT title FROM Media::Asset a JOIN Media::Folder f ON a.ID = f.ID, "
                                     "Media::Video F",
         "2 src/tessary/fwstmtsql FwSelStmtSQL::parseFromPart \"Table name occur twice: F\" @84"},
        {"derived table without alias", "SELECT t FROM (SELECT title AS t FROM Media::Asset) WHERE t = 1",
         "2 src/tessary/fwdbobjectsql FwDBObjectSQL::parseAtomDBObjectSQL \"An alias after a derived table "
         "expected\" @57"},
        {"join in parentheses with alias",
         "SELECT a.ID FROM (Media::Asset a JOIN Media::Folder f ON a.ID = f.ID) j",
         "2 src/tessary/fwdbobjectsql FwDBObjectSQL::parseAtomDBObjectSQL \"No alias after a join allowed\" "
         "@71"},
        {"unclosed parenthesis in FROM", "SELECT title FROM (Media::Asset a",
         "2 src/tessary/fwdbobjectsql FwDBObjectSQL::parseAtomDBObjectSQL \"A closing paretheses expected\" "
         "@33"},
        {"'!' without '='", "SELECT title FROM Media::Asset WHERE size ! 3",
         "2 src/tessary/fwlogexprsql FwLogExprSQL::parseAtomExprSQL \"Equal character expected\" @43"},
        {"relation without operator", "SELECT title FROM Media::Asset WHERE size 3",
         "2 src/tessary/fwlogexprsql FwLogExprSQL::parseAtomExprSQL \"Invalid expression\" @42"},
        {"unclosed condition", "SELECT title FROM Media::Asset WHERE (size = 3 OR x = 1",
         "2 src/tessary/fwlogexprsql FwLogExprSQL::parseLogPrimarySQL \"no closing parentheses\" @55"},
        {"ON without condition", "SELECT title FROM Media::Asset a JOIN Media::Folder f ON",
         "2 src/tessary/fwlogexprsql FwLogExprSQL::parseAtomExprSQL \"Invalid expression\" @56"},
        {"comma without argument", "SELECT f(title,) FROM Media::Asset",
         "0 src/tessary/fwtermsql FwFunctionTermSQL::parseArguments \"term is not available\""},
        {"unclosed function", "SELECT f(title FROM Media::Asset",
         "2 src/tessary/fwtermsql FwTermSQL::parsePathTermSQL \"Closing parentheses excepted )\" @15"},
        {"unclosed parenthesised term", "SELECT (title FROM Media::Asset",
         "2 src/tessary/fwtermsql FwTermSQL::parsePrimarySQL \"Closing parentheses expected\" @14"},
        {"empty qualifier", "SELECT .title FROM Media::Asset",
         "2 src/tessary/fwtermsql FwTermSQL::parsePathTermSQL \"A valid qualifier was expected\" @7"},
        {"unclosed quote", "SELECT 'abc FROM Media::Asset",
         "2 src/tessary/fwtokenizer FwTokenizer::nextToken \"Missing final quotation for string: 'abc FROM "
         "Media::Asset\" @29"},
        {"a failure in a derived table is wrapped once more",
         "SELECT t FROM (SELECT title x y FROM Media::Asset) d",
         "0 src/tessary/fwstmtsql FwSelStmtSQL::parseSelStmtSQL \"\" <- 2 src/tessary/fwstmtsql "
         "FwSelStmtSQL::parseSelStmtSQL \"FROM keyword expected\" @32"},
        {"a failure in a sub-select term is wrapped once more",
         "SELECT (SELECT title FROM Media::Asset _T01) FROM Media::Asset",
         "0 src/tessary/fwstmtsql FwSelStmtSQL::parseSelStmtSQL \"\" <- 2 src/tessary/fwdbobjectsql "
         "FwDBObjectSQL::parseDBObjectAlias \"This alias format is reserved by framework: _T01\" @43"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = parseAndBind(ctx, c.text);
        // The parser threw before it returned anything, so there must be no half-built statement
        // in the outcome.
        EXPECT_EQ(outcome.stmt, nullptr);
        EXPECT_EQ(outcome.error, outer + c.chain);
    }
}

TEST_F(FwStmtSQLTest, BindFailuresNameTheFieldOrTable)
{
    struct Case {
        const char *name;
        const char *text;
        std::string chain;
    };
    // Binding failures lack the outer level that parsing adds, so the chain starts directly with
    // the failing function. They report position 0 in these cases, and the name in the message is
    // what leads to the field or table.
    const std::string field = "2 src/tessary/fwtermsql FwFieldTermSQL::bindTerm ";
    // An unqualified name must match exactly one table. The second case shows that a sub-select
    // also searches the tables of the statement around it, so a field found inside and outside is
    // ambiguous and the inner table does not win.
    const Case cases[] = {
        {"field found in two tables", "SELECT title FROM Media::Asset, Media::Images::Image",
         field + "\"Field found more than one: title\" @0"},
        {"field found in the outer and the inner statement",
         "SELECT (SELECT MAX(size) FROM Media::Video) FROM Media::Asset",
         field + "\"Field found more than one: size\" @0"},
        {"field found nowhere", "SELECT nothing FROM Media::Asset", field + "\"Field not found: nothing\" @0"},
        {"cast to a class that is neither sub class nor ancestor", "SELECT Folder::title FROM Media::Asset",
         field + "\"Field not found: Folder::title\" @0"},
        {"association fields are its own only", "SELECT title FROM Media::FolderAsset",
         field + "\"Field not found: title\" @0"},
        {"qualifier names no table", "SELECT x.title FROM Media::Asset a", field + "\"Table x not found\" @0"},
        {"star qualifier names no table", "SELECT x.* FROM Media::Asset a",
         "2 src/tessary/fwtermsql FwStarTermSQL::bindTerm \"Table with Qualifier \"x\"  not found \" @0"},
        {"a star before a failing field in one function", "SELECT f(*, nothing) FROM Media::Asset",
         field + "\"Field not found: nothing\" @0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = parseAndBind(ctx, c.text);
        // Only the chain is compared, because the outcome still holds the parsed statement after a
        // failed binding.
        EXPECT_EQ(outcome.error, c.chain);
    }
}

TEST_F(FwStmtSQLTest, CollectsTablesRightFirstAndFieldTermsLeftLast)
{
    Outcome outcome = parseAndBind(
        ctx, "SELECT a.title + f.ID * 2, COUNT(a.size), (SELECT v.duration FROM Media::Video v), a.ID "
             "FROM Media::Asset a JOIN Media::Folder f ON a.ID = f.ID, (SELECT ID FROM Media::Video) d, "
             "Media::Images::Image i");
    ASSERT_EQ(outcome.error, "");
    FwSelStmtSQL *stmt = asSelect(outcome);

    // The vector starts with a null entry to show that collecting appends to what is there and
    // does not clear it. The entry is printed as "pre".
    std::vector<FwDBTableSQL *> tables{nullptr};
    stmt->collectDBTableObjects(tables);
    std::string text;
    for (FwDBTableSQL *table : tables)
        text += (table ? table->alias() : "pre") + " ";
    // FROM items are visited in order, but a join gives its right side before its left, hence f
    // before a. The derived table d adds nothing, not even the table inside it.
    EXPECT_EQ(text, "pre f a i ");

    std::vector<FwFieldTermSQL *> fields;
    stmt->collectFieldTerms(fields);
    text.clear();
    for (FwFieldTermSQL *term : fields)
        text += fieldRef(term) + " ";
    // An operator also gives its right operand first: a.title + f.ID * 2 yields f.ID and then
    // a.title. The argument of COUNT and the field inside the sub-select are not collected.
    EXPECT_EQ(text, "f.ID{-1} a.title{30} a.ID{-1} ");
}

TEST_F(FwStmtSQLTest, DerivedTableSelectTermsKnowTheTermsThatStandForThem)
{
    Outcome outcome = parseAndBind(ctx, "SELECT d.T, d.* FROM (SELECT title AS t, size t FROM Media::Asset) d");
    // Both inner select terms have the alias t, and aliases are compared without regard to case,
    // so d.T matches twice and is refused.
    ASSERT_EQ(outcome.error, "2 src/tessary/fwtermsql FwFieldTermSQL::bindTerm \"Field found more than one: T\" @0");

    outcome = parseAndBind(ctx, "SELECT d.T, d.* FROM (SELECT title AS t, size FROM Media::Asset) d");
    ASSERT_EQ(outcome.error, "");
    FwSelStmtSQL *stmt = asSelect(outcome);
    // The unchecked casts rest on the text above: its only FROM item is a derived table and its
    // second select term is a star.
    auto *derived = static_cast<FwDBSubSelectSQL *>(stmt->dbObject(0));
    auto *star = static_cast<FwStarTermSQL *>(stmt->selectTerm(1));
    ASSERT_EQ(star->fieldTerms().size(), 2u);
    const FwTermSQL *title = derived->selStmt()->selectTerm(0);
    const FwTermSQL *size = derived->selStmt()->selectTerm(1);
    // A select term of the derived table lists the outer terms that refer to it, in the order they
    // were bound: first d.T, then the field term the star made for the same column. The size
    // column is reached through the star alone.
    EXPECT_EQ(title->referencingFieldTerms(),
              (std::vector<FwFieldTermSQL *>{static_cast<FwFieldTermSQL *>(stmt->selectTerm(0)),
                                             star->fieldTerms()[0]}));
    EXPECT_EQ(size->referencingFieldTerms(), (std::vector<FwFieldTermSQL *>{star->fieldTerms()[1]}));
}

// ------------------------------------------------------------ FROM items

TEST_F(FwStmtSQLTest, DeepNestingAndLongChainsAreRefused)
{
    // Builds the long inputs from a part and a count, so that the table below stays readable.
    const auto repeat = [](const std::string &part, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += part;
        return text;
    };
    // Each joined table gets its own alias, a0, a1 and so on, because a repeated alias would be
    // refused for that reason before the number of joins mattered.
    const auto joins = [](int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += " JOIN Media::Asset a" + std::to_string(i) + " ON 1 = 1";
        return text;
    };
    // Two limits are told apart by their message: one for depth, as with parentheses and
    // sub-selects, and one for long flat chains of operators, conjunctions or joins.
    const std::string nested = "Expression nested too deeply";
    const std::string many = "Expression has too many operators";
    struct Case {
        const char *name;
        std::string text;
        std::string innermost; // message of the innermost cause; empty: parses
    };
    // The first case must still parse, so the limit on depth cannot be lowered below what 100
    // parentheses need. The others lie far beyond the limits and do not fix their exact values.
    // They must end in a parse error and not use up the call stack.
    const Case cases[] = {
        {"100 nested parentheses", "SELECT " + repeat("(", 100) + "1" + repeat(")", 100) + " FROM Media::Asset", ""},
        {"100000 nested parentheses", "SELECT " + repeat("(", 100000) + "1" + repeat(")", 100000) + " FROM Media::Asset",
         nested},
        {"100000 nested conditions",
         "SELECT title FROM Media::Asset WHERE " + repeat("(", 100000) + "1 = 1" + repeat(")", 100000), nested},
        {"100000 unary minus in parentheses", "SELECT " + repeat("-(", 100000) + "title" + repeat(")", 100000) + " FROM Media::Asset",
         nested},
        {"100000 nested sub-selects",
         "SELECT " + repeat("(SELECT ", 100000) + "1" + repeat(" FROM Media::Asset)", 100000) + " FROM Media::Asset", nested},
        {"100000 additions", "SELECT 1" + repeat(" + 1", 100000) + " FROM Media::Asset", many},
        {"100000 conjunctions", "SELECT title FROM Media::Asset WHERE 1 = 1" + repeat(" AND 1 = 1", 100000), many},
        {"20000 joins", "SELECT title FROM Media::Asset" + joins(20000), many},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The text is only parsed here and not bound, so the test covers the limits of the
            // parser alone.
            std::unique_ptr<FwStmtSQL> stmt(FwStmtSQL::parseStmtSQL(ctx, c.text));
            // Reaching this line is right only for the case without an expected message; a text
            // that should have been refused fails here.
            EXPECT_TRUE(c.innermost.empty());
            EXPECT_TRUE(stmt);
        } catch (const IException &e) {
            const IException *innermost = &e;
            // Statements wrap the errors of the statements inside them, so the outer message may
            // be empty and the limit is named only at the end of the chain.
            while (innermost->other())
                innermost = innermost->other();
            EXPECT_EQ(innermost->message(), c.innermost) << e.formatAll();
            EXPECT_EQ(innermost->type(), IEX_PARSE);
        }
    }
}

TEST_F(FwStmtSQLTest, IntegerLiteralsTakeTheSmallestTypeThatHoldsThem)
{
    struct Case {
        const char *literal;
        unsigned char type; // 0: refused
    };
    // 2147483647 is the largest 32-bit integer and 5000000000 needs 64 bits. The sign is applied
    // after the digits are read: 2147483648 alone no longer fits 32 bits, so -2147483648 comes out
    // as a 64-bit value. Twenty nines exceed 64 bits and 1.8e308 exceeds the range of a double, so
    // both are refused instead of being rounded or cut off.
    const Case cases[] = {
        {"2147483647", IV_INT},  {"5000000000", IV_INT64},       {"-2147483648", IV_INT64},
        {"1.5", IV_DOUBLE},      {"99999999999999999999", 0}, {"1.8e308", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.literal);
        FwTokenizer tokenizer(c.literal);
        try {
            std::unique_ptr<FwTermSQL> term(FwTermSQL::parseTermSQL(ctx, tokenizer));
            ASSERT_EQ(term->fwType(), T_LITERAL_TERMSQL);
            EXPECT_EQ(static_cast<FwLiteralTermSQL *>(term.get())->value().type(), c.type);
        } catch (const IException &e) {
            // An exception is right only for a case marked 0. In the other direction, a literal
            // marked 0 that is accepted fails on the type check above.
            EXPECT_EQ(c.type, 0) << e.formatAll();
            EXPECT_EQ(e.message(), std::string("Number literal out of range: ") + (c.literal[0] == '-' ? c.literal + 1 : c.literal));
        }
    }
}

TEST(FwTokenizerPartSQLTest, EndKeywordsEndThePart)
{
    FwTokenizer tokenizer("a where Where::x order 'WHERE' group");
    // The part reads through the given tokenizer and does not copy it, which is why the last line
    // can ask the tokenizer itself whether the text is used up.
    FwTokenizerPartSQL part({"WHERE", "ORDER"}, tokenizer);
    EXPECT_EQ(part.nextToken(), "a");
    EXPECT_EQ(part.endKeyword(), "");
    // An end keyword is given out as an empty token, and endKeyword() then names it in the
    // spelling of the list, not that of the text. The next call reads on behind the keyword, so it
    // is the caller who has to stop.
    EXPECT_EQ(part.nextToken(), "");
    EXPECT_EQ(part.endKeyword(), "WHERE");
    EXPECT_EQ(part.nextQToken().toString(), "Where::x"); // two names: no keyword
    EXPECT_TRUE(part.nextQToken().isEmpty());
    EXPECT_EQ(part.endKeyword(), "ORDER");
    EXPECT_EQ(part.nextToken(), "'WHERE'"); // quoted: no keyword
    EXPECT_EQ(part.nextToken(), "group");   // not in this part's list
    // Tokens read after the keyword do not clear it: "ORDER" is still recorded although two more
    // tokens have been taken.
    EXPECT_EQ(part.endKeyword(), "ORDER");
    EXPECT_TRUE(tokenizer.atEnd());
}

TEST_F(FwStmtSQLTest, FromItemsRecordTheEndKeywordTheyMeet)
{
    struct Case {
        const char *name;
        const char *text;
        const char *item;
        const char *endKeyword;
        const char *token; // the token left by parseAtomDBObjectSQL
    };
    // The fourth column is empty when the item ended at an end keyword, because that keyword is
    // recorded in the part. A word that belongs to neither the item nor its alias, such as LEFT or
    // b, is handed back to the caller. The fields print as {-} since nothing is bound here.
    const Case cases[] = {
        {"table directly followed by WHERE", "Media::Asset where x", "Media::Asset \"Media::Asset\"", "WHERE", ""},
        {"alias then ORDER", "Media::Asset AS a Order by", "Media::Asset \"a\"", "ORDER", ""},
        {"derived table with alias then WHERE", "(SELECT title FROM Media::Asset) d WHERE",
         "(SELECT title{-} AS \"title\" 'title' FROM Media::Asset \"Media::Asset\") \"d\"", "WHERE", ""},
        {"join keyword is no alias", "Media::Asset LEFT JOIN", "Media::Asset \"Media::Asset\"", "", "LEFT"},
        {"a word after the alias is left over", "Media::Asset a b", "Media::Asset \"a\"", "", "b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwTokenizer tokenizer(c.text);
        FwTokenizerPartSQL part({"WHERE", "GROUP", "ORDER", "UNION"}, tokenizer);
        // The start value appears in no expected result, so a parse that forgets to set the token
        // is noticed.
        std::string token = "unchanged";
        std::unique_ptr<FwDBObjectSQL> item(FwDBObjectSQL::parseAtomDBObjectSQL(ctx, part, token));
        EXPECT_EQ(itemText(item.get()), c.item);
        EXPECT_EQ(part.endKeyword(), c.endKeyword);
        EXPECT_EQ(token, c.token);
    }
}

TEST_F(FwStmtSQLTest, LooksUpAliasesInsideJoinsWithoutRegardToCase)
{
    FwTokenizer tokenizer("Media::Asset a JOIN Media::Folder F ON a.ID = F.ID JOIN Media::Video v ON v.ID = a.ID");
    FwTokenizerPartSQL part({"WHERE"}, tokenizer);
    std::unique_ptr<FwDBObjectSQL> join(FwDBObjectSQL::parseDBObjectSQL(ctx, part));
    ASSERT_EQ(join->fwType(), T_JOIN_DBOBJECTSQL);
    // Joins group to the left, so the last one is the outermost: its right side is v, and its left
    // side is the join of a and F.
    auto *outerJoin = static_cast<FwDBJoinSQL *>(join.get());
    auto *innerJoin = static_cast<FwDBJoinSQL *>(outerJoin->left());
    EXPECT_EQ(join->getDBObjectByAlias("A"), innerJoin->left());
    EXPECT_EQ(join->getDBObjectByAlias("f"), innerJoin->right());
    EXPECT_EQ(join->getDBObjectByAlias("V"), outerJoin->right());
    EXPECT_EQ(join->getDBObjectByAlias("x"), nullptr);
    // A join has an empty alias itself, as the next line shows, yet looking up an empty alias must
    // find nothing, not even the join.
    EXPECT_EQ(join->getDBObjectByAlias(""), nullptr);
    EXPECT_EQ(join->alias(), "");
}

TEST(FwDBObjectSQLTest, JoinKeywords)
{
    // Pins the content and the order of the list. The words below are tried in mixed case and must
    // match as a whole, so "JOINS" is not a join keyword.
    EXPECT_EQ(FwDBObjectSQL::join_keywords,
              (std::vector<std::string>{"INNER", "OUTER", "FULL", "LEFT", "RIGHT", "JOIN", "ON"}));
    for (const char *word : {"inner", "Outer", "FULL", "left", "right", "join", "On"})
        EXPECT_TRUE(FwDBObjectSQL::isJoinKeyword(word)) << word;
    for (const char *word : {"", "JOINS", "CROSS", "AS", "WHERE"})
        EXPECT_FALSE(FwDBObjectSQL::isJoinKeyword(word)) << word;
}

TEST(FwDBObjectSQLTest, AliasAfterAnItem)
{
    struct Case {
        const char *token;
        const char *rest;
        const char *alias;
        const char *error;
    };
    // The first column is the token already read and the second what the tokenizer still holds, so
    // after AS the alias comes from the second. A join keyword gives an empty alias and no error.
    // Only a capital _T with two digits is refused for FROM items: _T07 is, while _T7, _t07 and
    // _F07 are allowed.
    const Case cases[] = {
        {"x", "", "x", ""},
        {"AS", " y z", "y", ""},
        {"as", " 'q r'", "'q r'", ""},
        {"join", "", "", ""},
        {"_T7", "", "_T7", ""},
        {"_F07", "", "_F07", ""},
        {"_t07", "", "_t07", ""},
        {"_T07", "", "", "This alias format is reserved by framework: _T07"},
        {"As", " _T00", "", "This alias format is reserved by framework: _T00"},
        {"AS", " ,", "", "An alias expected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.token) + c.rest);
        FwTokenizer tokenizer(c.rest);
        std::string alias, error;
        try {
            // When the parser throws, the assignment does not happen and the alias stays empty, so
            // each case can check both texts.
            alias = FwDBObjectSQL::parseDBObjectAlias(tokenizer, c.token);
        } catch (const IException &e) {
            error = e.message();
        }
        EXPECT_EQ(alias, c.alias);
        EXPECT_EQ(error, c.error);
    }
}

// ------------------------------------------------------------ terms

TEST(FwTermSQLTest, ParsesTerms)
{
    struct Case {
        const char *name;
        const char *text;
        const char *expected;
        const char *rest; // what the parse leaves unread
    };
    // A sign before a number goes into the literal, so -12 is lit2:-12, while before anything else
    // but a quoted text it becomes a product with a 64-bit -1. It covers one operand only: -a * b
    // is ((-1 * a) * b). Quoted text is tried as a date, a time and a date-time first and stays a
    // string if it is none of them, as the 30th of February shows.
    const Case cases[] = {
        {"integer", "12", "lit2:12", ""},
        {"double", "12.5", "lit5:12.5", ""},
        {"negative integer keeps its width", "-12", "lit2:-12", ""},
        {"negative double", "-12.5", "lit5:-12.5", ""},
        {"leading plus", "+7", "lit2:7", ""},
        {"negated field", "-x", "(lit3:-1 * x{-})", ""},
        {"negated string becomes a double", "-'abc'", "lit5:-0", ""},
        {"date", "'2024-01-31'", "lit10:2024-01-31", ""},
        {"time", "'10:15:00'", "lit11:10:15:00.000", ""},
        {"time with milliseconds", "'10:15:00.250'", "lit11:10:15:00.250", ""},
        {"date-time", "'2024-01-31 10:15:00'", "lit12:2024-01-31 10:15:00.000", ""},
        {"date-time with milliseconds", "'2024-01-31 10:15:00.250'", "lit12:2024-01-31 10:15:00.250", ""},
        {"invalid date is a string", "'2024-02-30'", "lit9:2024-02-30", ""},
        {"string", "'it\\'s'", "lit9:it's", ""},
        {"null", "null", "lit0:", ""},
        {"NULL in capitals is a field", "NULL", "NULL{-}", ""},
        {"double-quoted name is a field with its quotes", "\"a b\"", "\"a b\"{-}", ""},
        {"qualified field", "t.name", "t.name{-}", ""},
        {"qualified names on both sides", "P::C.S::f", "P::C.S::f{-}", ""},
        {"star", "*", "*[]", ""},
        {"qualified star", "t.*", "t.*[]", ""},
        {"function with star", "COUNT(*)", "COUNT(*[])", ""},
        {"function without arguments", "now( )", "now()", ""},
        {"function with two arguments", "f(a, 'x')", "f(a{-}, lit9:x)", ""},
        {"qualified function", "t.f(1)", "t.f(lit2:1)", ""},
        {"products bind tighter", "a + b * c - d / 2", "((a{-} + (b{-} * c{-})) - (d{-} / lit2:2))", ""},
        {"sums to the left", "a - b - c", "((a{-} - b{-}) - c{-})", ""},
        {"sign applies to one operand", "-a * b", "((lit3:-1 * a{-}) * b{-})", ""},
        {"signed right operand", "a * -2", "(a{-} * lit2:-2)", ""},
        {"parentheses", "(a + b) * 2", "((a{-} + b{-}) * lit2:2)", ""},
        {"negated parentheses", "-(a)", "(lit3:-1 * a{-})", ""},
        {"nothing gives an empty field", ", x", "{-}", ", x"},
        {"stops before a comparison", "a = b", "a{-}", "= b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwTokenizer tokenizer(c.text);
        // Parsing a term needs no service context as long as no schema type has to be looked up,
        // so these tests pass null.
        std::unique_ptr<FwTermSQL> term(FwTermSQL::parseTermSQL(nullptr, tokenizer));
        EXPECT_EQ(termText(term.get()), c.expected);
        // Brings the position to the next unread character without taking it. For "a = b" the rest
        // is then "= b" with no blank in front, and ", x" keeps its comma.
        tokenizer.nextChar();
        EXPECT_EQ(std::string(c.text).substr(tokenizer.pos()), c.rest);
    }
}

TEST(FwTermSQLTest, NegatedLiteralsKeepIntegerWidth)
{
    // The lowest value whose digits still fit a 32-bit integer without the sign, so negating it
    // must not widen it.
    FwTokenizer tokenizer("-2147483647");
    std::unique_ptr<FwTermSQL> term(FwTermSQL::parseTermSQL(nullptr, tokenizer));
    ASSERT_EQ(term->fwType(), T_LITERAL_TERMSQL);
    const IVariantEx &value = static_cast<FwLiteralTermSQL *>(term.get())->value();
    EXPECT_EQ(value.type(), IV_INT);
    EXPECT_EQ(value.toInt(), -2147483647);
}

// ------------------------------------------------------------ conditions

TEST(FwLogExprSQLTest, ComparisonCodes)
{
    struct Case {
        const char *text;
        COMPARE compare;
    };
    // Both spellings of "not equal" give the same code. The last two cases have no blanks: in
    // "a<-1" the minus belongs to the number and must not be drawn into the operator.
    const Case cases[] = {
        {"a = b", CMP_EQUAL},      {"a < b", CMP_LESS},          {"a <= b", CMP_LESS_EQUAL},
        {"a > b", CMP_GREATER},    {"a >= b", CMP_GREATER_EQUAL}, {"a <> b", CMP_NOT_EQUAL},
        {"a != b", CMP_NOT_EQUAL}, {"a=b", CMP_EQUAL},            {"a<-1", CMP_LESS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        FwTokenizer tokenizer(c.text);
        FwTokenizerPartSQL part({"GROUP"}, tokenizer);
        std::unique_ptr<FwLogExprSQL> expr(FwLogExprSQL::parseLogExprSQL(nullptr, part));
        ASSERT_NE(expr, nullptr);
        ASSERT_EQ(expr->fwType(), T_RELATION_EXPRSQL);
        // Checks the code itself and not its printed form, so this test does not depend on the
        // list in compareText().
        EXPECT_EQ(static_cast<FwRelationSQL *>(expr.get())->compare(), c.compare);
        EXPECT_FALSE(expr->negate());
        EXPECT_TRUE(tokenizer.atEnd());
    }
}

TEST(FwLogExprSQLTest, ParsesConditions)
{
    struct Case {
        const char *name;
        const char *text;
        const char *expected;
    };
    // NOT flips the flag of the expression behind it, so NOT (NOT a = 1) ends up without negation.
    // An opening parenthesis may start a condition or a term: in "(a + b) = 3" it has to be read
    // as part of the left operand. AND groups before OR, and chains of either grow to the left.
    const Case cases[] = {
        {"NOT before a relation", "NOT a = 1", "NOT(a{-} = lit2:1)"},
        {"NOT before a parenthesised or", "not (a = 1 OR b = 2)", "NOT((a{-} = lit2:1) OR (b{-} = lit2:2))"},
        {"double negation cancels", "NOT (NOT a = 1)", "(a{-} = lit2:1)"},
        {"NOT inside parentheses stays", "(NOT a = 1)", "NOT(a{-} = lit2:1)"},
        {"parenthesis opening a term", "(a + b) = 3", "((a{-} + b{-}) = lit2:3)"},
        {"AND binds tighter than OR", "a = 1 OR b = 2 AND c = 3",
         "((a{-} = lit2:1) OR ((b{-} = lit2:2) AND (c{-} = lit2:3)))"},
        {"AND chains to the left", "a = 1 and b = 2 AND c = 3",
         "(((a{-} = lit2:1) AND (b{-} = lit2:2)) AND (c{-} = lit2:3))"},
        {"OR chains to the left", "a = 1 or b = 2 Or c = 3",
         "(((a{-} = lit2:1) OR (b{-} = lit2:2)) OR (c{-} = lit2:3))"},
        {"a failing sub-select operand fails the condition", "a = (SELECT 1 FROM x)", "null"},
        {"EXISTS before a parenthesis gives nothing", "EXISTS (SELECT a FROM b)", "null"},
        {"EXISTS before anything else is ignored", "EXISTS a = 1", "(a{-} = lit2:1)"},
        {"NOT EXISTS before a relation", "NOT EXISTS a < 1", "NOT(a{-} < lit2:1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwTokenizer tokenizer(c.text);
        FwTokenizerPartSQL part({"GROUP"}, tokenizer);
        std::string text;
        try {
            std::unique_ptr<FwLogExprSQL> expr(FwLogExprSQL::parseLogExprSQL(nullptr, part));
            text = condText(expr.get());
        } catch (const IException &e) {
            // An exception and a missing expression both read as "null" in the table, so it does
            // not tell the two apart.
            text = "null";
        }
        EXPECT_EQ(text, c.expected);
    }
}

TEST(FwLogExprSQLTest, RelationSettersReplaceAndDeleteTerms)
{
    // The relation takes over both terms and the unique pointer below owns the relation, so
    // nothing in this test deletes a term by hand.
    auto *relation = new FwRelationSQL(false, new FwFieldTermSQL("", "a"), new FwFieldTermSQL("", "b"), CMP_LESS);
    std::unique_ptr<FwLogExprSQL> owner(relation);
    FwTermSQL *right = relation->right();
    // Setting the term that is already there must not delete it first, or the relation would be
    // left with a dangling pointer.
    relation->setRight(right); // the same term stays
    EXPECT_EQ(relation->right(), right);
    // Here the old left term is replaced and deleted by the relation, which also becomes the owner
    // of the new literal.
    relation->setLeft(new FwLiteralTermSQL(IVariantEx(5)));
    relation->setCompare(CMP_GREATER);
    EXPECT_EQ(condText(relation), "(lit2:5 > b{-})");
}

// ------------------------------------------------------------ handles

namespace {

/// A statement that counts its deletions.
class CountedStmt : public FwStmtSQL {
public:
    // Keeps a reference to the counter, so the counter must be declared before the handles that
    // may delete the statement.
    explicit CountedStmt(int &deleted) : m_deleted(deleted) {}
    ~CountedStmt() override { ++m_deleted; }

private:
    int &m_deleted;
};

} // namespace

TEST(FwStmtSQLRefTest, LastHandleDeletesTheStatement)
{
    int deleted = 0;
    auto *stmt = new CountedStmt(deleted);
    {
        // The statement comes from new and is never deleted directly: from here on the handles own
        // it, and the raw pointer serves only to read the count while one of them is alive.
        FwStmtSQLRef first(stmt);
        EXPECT_EQ(stmt->refCount(), 1);
        {
            FwStmtSQLRef second(first);
            IStmtSQL third;
            third = second;
            // One count each for first, second and third; copying and assigning both add a holder.
            EXPECT_EQ(stmt->refCount(), 3);
            third.setStmtSQL(stmt); // already held: no change
            EXPECT_EQ(stmt->refCount(), 3);
            const IStmtSQL &self = third;
            // Assigning a handle to itself must leave the count alone. If it released its
            // statement first, a sole holder would delete what it is about to take again.
            third = self;
            EXPECT_EQ(stmt->refCount(), 3);
            // Moving passes the count on instead of raising it: the source is empty afterwards and
            // the total stays 3.
            IStmtSQL moved(std::move(third));
            EXPECT_EQ(third.stmtSQL(), nullptr);
            EXPECT_EQ(stmt->refCount(), 3);
            second.setStmtSQL(nullptr);
            EXPECT_EQ(stmt->refCount(), 2);
        }
        EXPECT_EQ(deleted, 0);
        // The inner block has ended, and with it the handle moved, so only first still holds the
        // statement.
        EXPECT_EQ(stmt->refCount(), 1);
    }
    // The count must be exactly 1: 0 would be a leak and 2 a double deletion.
    EXPECT_EQ(deleted, 1);
}

TEST(FwStmtSQLRefTest, ReplacingAndMovingReleaseTheOldStatement)
{
    int deletedA = 0, deletedB = 0;
    auto *a = new CountedStmt(deletedA);
    auto *b = new CountedStmt(deletedB);
    FwStmtSQLRef handle(a);
    FwStmtSQLRef other(b);
    // Replacing drops the only hold on the first statement, which is deleted at once, and adds a
    // second holder to the other one.
    handle.setStmtSQL(b);
    EXPECT_EQ(deletedA, 1);
    EXPECT_EQ(b->refCount(), 2);
    // Both handles hold the same statement here, so the move drops one of two counts. The
    // statement must survive this, which the zero below confirms.
    handle = std::move(other);
    EXPECT_EQ(b->refCount(), 1);
    EXPECT_EQ(deletedB, 0);
    EXPECT_EQ(handle.stmtSQL(), b);
    // Assigning an empty handle releases the last hold and so deletes the statement.
    handle = FwStmtSQLRef();
    EXPECT_EQ(deletedB, 1);
}

TEST(FwStmtSQLRefTest, ReferenceCountStopsAtItsLimit)
{
    int deleted = 0;
    auto *stmt = new CountedStmt(deleted);
    // 32767 is the largest signed 16-bit number. The handles start empty and are then all given
    // the same statement, which brings its count exactly to the limit.
    std::vector<IStmtSQL> handles(32767, IStmtSQL());
    for (IStmtSQL &handle : handles)
        handle.setStmtSQL(stmt);
    EXPECT_EQ(stmt->refCount(), 32767);
    IStmtSQL extra;
    // One more holder is refused with an exception. The handle must stay empty and the count
    // unchanged, since a count that wrapped around would lead to an early deletion.
    EXPECT_THROW(extra.setStmtSQL(stmt), IException);
    EXPECT_EQ(extra.stmtSQL(), nullptr);
    EXPECT_EQ(stmt->refCount(), 32767);
    // Releases all holders in one go; the refused attempt must not have left a count behind, or
    // the statement would stay alive.
    handles.clear();
    EXPECT_EQ(deleted, 1);
}

TEST(FwStmtSQLRefTest, RecordCarriesOnlyWhetherAStatementIsHeld)
{
    struct Case {
        const char *name;
        bool held;
        const char *hex;
    };
    // The record is one integer, 1 or 0, behind the tag 02 and with its low byte first. Nothing of
    // the statement itself is in it.
    const Case cases[] = {
        {"held statement", true, "0201000000"},
        {"empty handle", false, "0200000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared ahead of the handle, so that the counter still exists when the handle deletes
        // its statement at the end of the loop body.
        int deleted = 0;
        StreamTask t;
        FwStmtSQLRef written(c.held ? new CountedStmt(deleted) : nullptr);
        written.serialize(&t.task);
        EXPECT_EQ(t.hex(), c.hex);

        int deletedBefore = 0;
        // The reading handle starts with a statement of its own to show that reading releases it
        // in both cases, also when the record says that none was held.
        FwStmtSQLRef read(new CountedStmt(deletedBefore));
        read.deserialize(&t.task);
        EXPECT_EQ(deletedBefore, 1);
        EXPECT_EQ(t.stream->available(), 0u);
        if (c.held) {
            ASSERT_NE(read.stmtSQL(), nullptr);
            const FwStmtSQL &readStmt = *read.stmtSQL();
            // typeid on a reference to a class with virtual functions gives the type of the object
            // itself. The reader makes a plain FwStmtSQL, not the derived class that was written,
            // and holds it with a count of 1.
            EXPECT_EQ(typeid(readStmt), typeid(FwStmtSQL));
            EXPECT_EQ(read.stmtSQL()->refCount(), 1);
        } else {
            EXPECT_EQ(read.stmtSQL(), nullptr);
        }
    }
}

TEST_F(FwStmtSQLTest, HandleDeletesAWholeSelectStatement)
{
    Outcome outcome = parseAndBind(ctx, "SELECT *, d.* FROM Media::Asset a, (SELECT * FROM Media::Video) d");
    ASSERT_EQ(outcome.error, "");
    // release() gives up the ownership of the unique pointer before the handle takes over; with
    // get() both would delete the statement.
    FwStmtSQLRef handle(outcome.stmt.release());
    FwStmtSQLRef copy(handle);
    // The first handle lets go while the copy still holds the statement, so the deletion happens
    // only when the copy goes out of scope at the end of the test.
    handle.setStmtSQL(nullptr);
    EXPECT_NE(copy.stmtSQL(), nullptr);
    // The last handle deletes the statement with its terms and the field
    // terms its stars made; the sanitizer build reports any leak.
}
