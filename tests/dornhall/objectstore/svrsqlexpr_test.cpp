// Filters and order-by terms written as SQL: whole texts over the media
// schema of the schema fixture (Folder 23, Asset 20 with the history field
// size 31, FolderAsset 50 from Folder at end 0 to Asset at end 1,
// FolderParent 52 from a parent Folder to its children at end 1).
#include "dornhall/objectstore/svrstmtobjectpath.h"

#include "support/schemafixture.h"
#include "support/testfileinfo.h"
#include "support/testsupport.h"

#include "tessary/query/fwlogexpr.h"
#include "tessary/query/fwpathterm.h"
#include "tessary/query/fwterm.h"
#include "tessary/schema/fwmethod.h"
#include "lathwey/lathwey.h"

#include "idatetime.h"
#include "iexception.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using schemafixture::SchemaFixture;

// The history condition for an asset read at the second level, where C_2 is the asset. Without a
// validity point the history row wanted is the one valid at the end of the object's own validity,
// so VALID_UNTIL takes the place of the point.
const char *const assetValidity = "C_2.VALID_UNTIL BETWEEN C_2.VALID_FROM_FIELD31 AND C_2.VALID_UNTIL_FIELD31";

// The helpers build expression trees from raw pointers. A finished tree goes to condition() or
// orderTerm(), which hold its root in a unique_ptr for the one call, so a tree serves for a single
// text and must not be used afterwards.
class SqlExprTest : public ::testing::Test {
protected:
    SchemaFixture s;

    // The C++ type of the argument picks the type of the literal, and with it the SQL form: true
    // becomes a flag, '\0' a character, int64_t(7) a number. Text is therefore passed as
    // std::string.
    FwTerm *lit(const IVariantEx &value) { return new FwLiteralTerm(value); }

    // A path of one item, the plain field of the row itself. The owner says whether the field is
    // looked for on the object or on the association.
    FwPathTerm *field(FwField *f, ISchemaType owner = IST_CLASS)
    {
        auto *path = new FwPathTerm();
        path->addPathTermItem(new FwFieldPathTermItem(f, owner));
        return path;
    }

    // Built-in fields are found on IObject under negative ids: the tests below show -2 as
    // VALID_FROM and -4 as UPDATE_TS. An id that names no field gives nullptr.
    FwField *builtIn(int id) { return dynamic_cast<FwField *>(s.iObject->findFieldById(id)); }

    // toClassPos is the end stepped to, not the one left. For FolderAsset, 1 leads from a folder
    // to its assets and 0 from an asset back to its folder.
    FwAssocPathTermItem *step(FwAssociation *a, short toClassPos)
    {
        return new FwAssocPathTermItem(s.ctx.get(), a, toClassPos);
    }

    // Makes the last item of a path, the one that turns the step before it into a count or an
    // existence test. The type counted is fixed to Asset, so the step before it has to end at
    // assets, as in each use below.
    FwMethodPathTermItem *quantity(int methodId, FwTerm *argument, FwLogExpr *filter)
    {
        // "isNull" belongs to IObject, the counting methods to IAssocObject.
        FwMethod *method = s.iAssocObject->findMethodById(methodId);
        // An id that IAssocObject doesn't know gives null there and is looked up on IObject, which
        // is how -7 ("isNull") is reached.
        auto *item = new FwMethodPathTermItem(method ? method : s.iObject->findMethodById(methodId));
        item->setTypeEx(s.asset);
        // Argument and filter are optional and independent: "at least" has an argument only, "all"
        // at most a filter. The item is left without them when they are null.
        if (argument)
            item->addArgument(argument);
        if (filter)
            item->setLogExpr(filter);
        return item;
    }

    // Takes the comparison between its operands, so that a call reads like the condition;
    // FwRelation wants it last. The relation is never negated here.
    FwLogExpr *rel(FwTerm *left, COMPARE compare, FwTerm *right) { return new FwRelation(false, left, right, compare); }
    // negate applies to the connection as a whole, not to its left side.
    FwLogExpr *conn(LOGICAL_OPERATOR op, FwLogExpr *left, FwLogExpr *right, bool negate = false)
    {
        return new FwConnExpr(negate, op, left, right);
    }

    // The SQL of a condition on a row of the given type, which the text calls C_1. The path and
    // the context are new for each call, so aliases and parameters start from 1 every time. The
    // validity point shows only where the expression steps through an association.
    std::string condition(FwLogExpr *raw, FwTypeEx *type, int dbType = DB_SQLITE, const IDateTime &point = {})
    {
        std::unique_ptr<FwLogExpr> expr(raw);
        SvrStmtObjectPath path(dbType, point, type);
        SqlExprContext ctx;
        ctx.typeEx = type;
        path.logExprToSql(ctx, expr.get(), nullptr);
        return ctx.sql;
    }

    // As condition(), but in order-by mode: a field is named by its column in MAIN, so title is
    // FIELD30 and not C_1.FIELD30.
    std::string orderTerm(FwTerm *raw, FwTypeEx *type)
    {
        std::unique_ptr<FwTerm> term(raw);
        SvrStmtObjectPath path(DB_SQLITE, IDateTime(), type);
        SqlExprContext ctx;
        ctx.typeEx = type;
        ctx.orderByMode = true;
        path.termToSql(ctx, term.get(), nullptr);
        return ctx.sql;
    }
};

} // namespace

// Relations, connections and operators over the asset's own fields.
TEST_F(SqlExprTest, WritesConditions)
{
    // make is a function so that a tree is built only when its case runs and can then be handed
    // over to condition().
    struct Case {
        const char *name;
        std::function<FwLogExpr *()> make;
        const char *sql;
    };
    // Builds a term for any operator, products and differences included.
    auto sum = [](OPERATOR op, FwTerm *l, FwTerm *r) { return new FwOperatorTerm(op, l, r); };
    // Parentheses appear only where SQL would otherwise group differently: 6/(1*2) is 3 but 6/1*2
    // is 12, and 5-(1-2) is 6 but 5-1-2 is 2. Null needs IS NULL, since a comparison with NULL is
    // never true in SQL. In the LIKE pattern only the star becomes a wildcard; percent sign,
    // underscore and backslash are escaped to stand for themselves, and the quote is doubled.
    const Case cases[] = {
        {"equal doubles quotes", [&] { return rel(field(s.title), CMP_EQUAL, lit(std::string("it's"))); },
         "C_1.FIELD30='it''s'"},
        {"equal null", [&] { return rel(field(s.title), CMP_EQUAL, lit(IVariantEx())); }, "C_1.FIELD30 IS NULL"},
        {"null on the left changes places",
         [&] { return rel(lit(IVariantEx()), CMP_EQUAL, field(s.title)); }, "C_1.FIELD30 IS NULL"},
        {"not equal null", [&] { return rel(field(s.title), CMP_NOT_EQUAL, lit(IVariantEx())); },
         "C_1.FIELD30 IS NOT NULL"},
        {"not equal", [&] { return rel(field(s.size), CMP_NOT_EQUAL, lit(int64_t(7))); }, "C_1.FIELD31<>7"},
        {"orderings",
         [&] {
             // ANDs nested on both sides come out as one flat chain, since grouping doesn't change
             // their result.
             return conn(LOP_AND,
                         conn(LOP_AND, rel(field(s.size), CMP_LESS, lit(1)), rel(field(s.size), CMP_LESS_EQUAL, lit(2))),
                         conn(LOP_AND, rel(field(s.size), CMP_GREATER, lit(3)),
                              rel(field(s.size), CMP_GREATER_EQUAL, lit(4))));
         },
         "C_1.FIELD31<1 AND C_1.FIELD31<=2 AND C_1.FIELD31>3 AND C_1.FIELD31>=4"},
        {"like escapes and turns the star into a run",
         [&] { return rel(field(s.title), CMP_LIKE, lit(std::string("a*b%c_d\\e'f"))); },
         "C_1.FIELD30 LIKE 'a%b\\%c\\_d\\\\e''f' ESCAPE '\\'"},
        {"negated or under and",
         [&] {
             // NOT brings its own pair of parentheses, as it does around the lone (1=0) below; the
             // inner pair belongs to the OR. Without any, NOT would cover the first comparison
             // alone.
             return conn(LOP_AND,
                         conn(LOP_OR, rel(field(s.size), CMP_LESS, lit(1)), rel(field(s.size), CMP_GREATER, lit(5)),
                              /*negate=*/true),
                         rel(field(s.title), CMP_EQUAL, lit(std::string("x"))));
         },
         "NOT ((C_1.FIELD31<1 OR C_1.FIELD31>5)) AND C_1.FIELD30='x'"},
        {"and under or keeps no parentheses",
         [&] {
             // AND binds tighter than OR in SQL, so the text keeps its meaning without
             // parentheses.
             return conn(LOP_OR,
                         conn(LOP_AND, rel(field(s.size), CMP_LESS, lit(1)), rel(field(s.size), CMP_GREATER, lit(5))),
                         rel(field(s.title), CMP_EQUAL, lit(std::string("x"))));
         },
         "C_1.FIELD31<1 AND C_1.FIELD31>5 OR C_1.FIELD30='x'"},
        {"field as condition", [&] { return new FwTermExpr(false, field(s.title)); }, "C_1.FIELD30='Y'"},
        {"lone true", [&] { return new FwTermExpr(false, lit(true)); }, "(1=1)"},
        {"lone false negated", [&] { return new FwTermExpr(true, lit(false)); }, "NOT ((1=0))"},
        {"sum left of product keeps parentheses",
         [&] { return rel(field(s.size), CMP_EQUAL, sum(OP_MULT, sum(OP_PLUS, lit(1), lit(2)), lit(3))); },
         "C_1.FIELD31=(1+2)*3"},
        {"product right of product keeps parentheses",
         [&] { return rel(field(s.size), CMP_EQUAL, sum(OP_DIVIDE, lit(6), sum(OP_MULT, lit(1), lit(2)))); },
         "C_1.FIELD31=6/(1*2)"},
        {"difference right of difference keeps parentheses",
         [&] { return rel(field(s.size), CMP_EQUAL, sum(OP_MINUS, lit(5), sum(OP_MINUS, lit(1), lit(2)))); },
         "C_1.FIELD31=5-(1-2)"},
        {"product left of sum gets none",
         [&] { return rel(field(s.size), CMP_EQUAL, sum(OP_PLUS, sum(OP_MULT, lit(1), lit(2)), lit(3))); },
         "C_1.FIELD31=1*2+3"},
        {"product right of sum gets none",
         [&] { return rel(field(s.size), CMP_EQUAL, sum(OP_PLUS, lit(3), sum(OP_MULT, lit(1), lit(2)))); },
         "C_1.FIELD31=3+1*2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(condition(c.make(), s.asset), c.sql);
    }
}

// Literals per database kind: numbers, flags, characters, dates, times and
// date-times (stored in UTC), nulls and the types without a literal form.
TEST_F(SqlExprTest, WritesLiteralsPerDatabaseKind)
{
    struct Case {
        const char *name;
        IVariantEx value;
        // SQLite and PostgreSQL get dates and times as quoted text, MySQL and Oracle as plain
        // numbers.
        const char *sqlite, *mysql, *postgres, *oracle;
    };
    // One day (86400000 ms) and one millisecond after the epoch, so the text must show both the
    // next date and the .001.
    const IDateTime dayAndAMilli = IDateTime::fromMsec(86400001);
    // The time in number form is the milliseconds since midnight: 1 h is 3600000, 2 min 120000, 3
    // s 3000, and 4 more make 3723004. The quote character gives four quotes, two that enclose and
    // two for the doubled one. An unsigned value has no literal form and is written as NULL rather
    // than refused.
    const Case cases[] = {
        {"int32", IVariantEx(-42), "-42", "-42", "-42", "-42"},
        {"int64", IVariantEx(int64_t(9000000000)), "9000000000", "9000000000", "9000000000", "9000000000"},
        {"double round trip", IVariantEx(0.1), "0.1", "0.1", "0.1", "0.1"},
        {"float", IVariantEx(1.5f), "1.5", "1.5", "1.5", "1.5"},
        {"bool", IVariantEx(true), "'Y'", "'Y'", "'Y'", "'Y'"},
        {"char quote", IVariantEx('\''), "''''", "''''", "''''", "''''"},
        {"date", IVariantEx(IDate(2024, 2, 29)), "'2024-02-29'", "2460370", "'2024-02-29'", "2460370"},
        {"time", IVariantEx(ITime(1, 2, 3, 4)), "'01:02:03.004'", "3723004", "'01:02:03.004'", "3723004"},
        {"date-time", IVariantEx(dayAndAMilli), "'1970-01-02 00:00:00.001'", "86400001",
         "'1970-01-02 00:00:00.001'", "86400001"},
        {"null", IVariantEx(), "NULL", "NULL", "NULL", "NULL"},
        {"unsigned", IVariantEx(IVariant(uint32_t(5))), "NULL", "NULL", "NULL", "NULL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::pair<int, const char *> kinds[] = {
            {DB_SQLITE, c.sqlite}, {DB_MYSQL, c.mysql}, {DB_POSTGRESQL, c.postgres}, {DB_ORACLE, c.oracle}};
        for (const auto &[kind, expected] : kinds) {
            SvrStmtObjectPath path(kind, IDateTime(), s.asset);
            SqlExprContext ctx;
            // The kind passed here decides the form of the literal, not the one the path was made
            // with: a SQLite path given an unknown kind refuses a date in the test of refusals.
            path.literalTermToSql(ctx, c.value, kind);
            EXPECT_EQ(ctx.sql, expected) << "database kind " << kind;
        }
    }
    // PostgreSQL matches ASCII letters without regard to case as SQLite does.
    EXPECT_EQ(condition(rel(field(s.title), CMP_LIKE, lit(std::string("*.MP4"))), s.asset, DB_POSTGRESQL),
              "C_1.FIELD30 ILIKE '%.MP4' ESCAPE '\\'");
}

// File values compare by their name; a LIKE pattern skips the signature and
// size in front of the stored name.
TEST_F(SqlExprTest, QuotesFileNamesAndPatterns)
{
    testfileinfo::MakersScope makers;
    SvrStmtObjectPath path(DB_SQLITE, IDateTime(), s.asset);
    // The name holds a quote, an underscore and a star, the characters that equality and LIKE
    // treat differently.
    const IVariantEx file(std::shared_ptr<IFileInfo>(testfileinfo::fileInfo("it's_1*.mp4")));
    // For equality only the quote is doubled; star and underscore are ordinary characters there.
    EXPECT_EQ(path.quoteStringLiteral(file, CMP_EQUAL), "'it''s_1*.mp4'");
    // The leading %;%; passes over two parts that each end in a semicolon. Then the name follows
    // as a pattern, with the underscore escaped and the star as a percent sign. The ESCAPE clause
    // isn't part of the literal.
    EXPECT_EQ(path.quoteStringLiteral(file, CMP_LIKE), "'%;%;it''s\\_1%.mp4'");
    // A percent sign has no special meaning in an equality, so it stays unescaped.
    EXPECT_EQ(path.quoteStringLiteral(IVariantEx(std::string("50%")), CMP_EQUAL), "'50%'");
}

// What has no SQL form must end in an internal error, not in a text that means something else.
// Type, file, function and message are all compared, so a refusal raised at another place than the
// intended one fails the test.
TEST_F(SqlExprTest, RefusesWhatItCannotWrite)
{
    struct Case {
        const char *name;
        std::function<void()> run;
        const char *function, *message;
    };
    SvrStmtObjectPath path(DB_SQLITE, IDateTime(), s.asset);
    // The unique_ptr frees the tree even when the writing throws. The context is new for each
    // case, so a text broken off halfway can't reach the next one, although the path is shared.
    auto write = [&](FwLogExpr *raw) {
        std::unique_ptr<FwLogExpr> expr(raw);
        SqlExprContext ctx;
        ctx.typeEx = s.asset;
        path.logExprToSql(ctx, expr.get(), nullptr);
    };
    // Casts such as COMPARE(8) make values that the writer has no branch for. The text with a NUL
    // is given its length of 3, because a std::string made from the bare pointer would end at the
    // "a".
    const Case cases[] = {
        {"logical operator",
         [&] { write(conn(LOGICAL_OPERATOR(2), new FwTermExpr(false, lit(true)), new FwTermExpr(false, lit(true)))); },
         "SvrStmtObjectPath::connExprToSql", "Unknown logical operator"},
        {"comparison", [&] { write(rel(field(s.size), COMPARE(8), lit(1))); }, "SvrStmtObjectPath::compareToSql",
         "Unknown comparison"},
        {"case term", [&] { write(rel(field(s.size), CMP_EQUAL, new FwCaseTerm())); }, "SvrStmtObjectPath::termToSql",
         "CASE WHEN term are not supported yet"},
        {"operator", [&] { write(rel(field(s.size), CMP_EQUAL, new FwOperatorTerm(OPERATOR(9), lit(1), lit(2)))); },
         "SvrStmtObjectPath::operatorTermToSql", "unknown Operator"},
        {"date on an unknown kind",
         [&] {
             // Calls the literal writer directly, since a condition would use the database kind of
             // the path. A date has a form per kind, so kind 7 leaves nothing to choose.
             SqlExprContext ctx;
             path.literalTermToSql(ctx, IVariantEx(IDate(2024, 1, 1)), 7);
         },
         "SvrStmtObjectPath::literalTermToSql", "Unknown database type"},
        {"method that counts nothing",
         [&] {
             // Built by hand, because quantity() always looks up a method and this case needs an
             // item with none.
             auto *p = new FwPathTerm();
             p->addPathTermItem(step(s.folderAsset, 1));
             p->addPathTermItem(new FwMethodPathTermItem(nullptr));
             write(new FwTermExpr(false, p));
         },
         "SvrStmtObjectPath::pathTermToSql", "Unknown quantity method"},
        {"NUL in text", [&] { write(rel(field(s.title), CMP_EQUAL, lit(std::string("a\0b", 3)))); },
         "SvrStmtObjectPath::quoteStringLiteral", "NUL character in a literal"},
        {"NUL character", [&] { write(rel(field(s.title), CMP_EQUAL, lit('\0'))); },
         "SvrStmtObjectPath::literalTermToSql", "NUL character in a literal"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const IException e = vktest::thrown(c.run);
        EXPECT_EQ(e.type(), IEX_INTERNAL);
        EXPECT_EQ(e.file(), "svrstmtobjectpath");
        EXPECT_EQ(e.function(), c.function);
        EXPECT_EQ(e.message(), c.message);
    }
}

// Paths through associations become correlated sub-selects; quantity
// methods become counts.
TEST_F(SqlExprTest, WritesAssociationPaths)
{
    // The step from a folder to its assets. The level is 2 because C_1 is the folder of the outer
    // row; the asset is joined over ID2 since it lies at end 1, and each expected text ties
    // A_2.ID1 back to the folder.
    const std::string assetsJoin = "FROM VI_OBJECT50 A_2 JOIN VI_OBJECT20 C_2 ON A_2.ID2 = C_2.ID WHERE ";
    // The items are added in the order of the steps; the last one says what is read or counted.
    auto path = [](std::initializer_list<FwPathTermItem *> items) {
        auto *p = new FwPathTerm();
        for (FwPathTermItem *item : items)
            p->addPathTermItem(item);
        return p;
    };
    struct Case {
        const char *name;
        std::function<FwLogExpr *()> make;
        std::string sql;
        IDateTime point;
    };
    // Each case is read from a folder. A path that ends in a field gives a sub-select to compare
    // with, and one that ends in a method gives a condition by itself, with the argument on the
    // left: 2<= the count for "at least 2", and 0 = the count for "is null".
    const Case cases[] = {
        {"one step to a field",
         [&] {
             return rel(path({step(s.folderAsset, 1), new FwFieldPathTermItem(s.title, IST_CLASS)}), CMP_EQUAL,
                        lit(std::string("x")));
         },
         "(SELECT C_2.FIELD30 " + assetsJoin + assetValidity + " AND A_2.ID1 = C_1.ID)='x'", IDateTime()},
        {"one step at a validity point",
         [&] {
             // With a point, the link, the asset and the asset's history row must each be valid at
             // it. All three share the one parameter :1.
             return rel(path({step(s.folderAsset, 1), new FwFieldPathTermItem(s.title, IST_CLASS)}), CMP_EQUAL,
                        lit(std::string("x")));
         },
         "(SELECT C_2.FIELD30 " + assetsJoin +
             ":1 BETWEEN A_2.VALID_FROM AND A_2.VALID_UNTIL AND :1 BETWEEN C_2.VALID_FROM AND C_2.VALID_UNTIL"
             " AND :1 BETWEEN C_2.VALID_FROM_FIELD31 AND C_2.VALID_UNTIL_FIELD31 AND A_2.ID1 = C_1.ID)='x'",
         IDateTime::fromMsec(1000)},
        {"two steps nest and close twice",
         [&] {
             // The last step is written outermost: level 2 reads the assets, and their folder is
             // what level 3 yields, the child (A_3.ID2) of the outer folder. Level 3 has no
             // validity condition, because neither FolderParent nor Folder has history fields and
             // no point is given.
             return rel(path({step(s.folderParent, 1), step(s.folderAsset, 1),
                              new FwFieldPathTermItem(s.title, IST_CLASS)}),
                        CMP_EQUAL, lit(std::string("x")));
         },
         "(SELECT C_2.FIELD30 " + assetsJoin + assetValidity +
             " AND A_2.ID1 = (SELECT A_3.ID2 FROM VI_OBJECT52 A_3 JOIN VI_OBJECT23 C_3 ON A_3.ID2 = C_3.ID"
             " WHERE A_3.ID1 = C_1.ID))='x'",
         IDateTime()},
        {"step filter at the next level",
         [&] {
             // The filter belongs to the assets stepped to, so its size is C_2.FIELD31 and not a
             // column of the outer row. Its parentheses keep an OR inside it from breaking up the
             // chain of ANDs.
             FwAssocPathTermItem *assets = step(s.folderAsset, 1);
             assets->setLogExpr(rel(field(s.size), CMP_GREATER, lit(int64_t(10))));
             return rel(path({assets, new FwFieldPathTermItem(s.title, IST_CLASS)}), CMP_EQUAL,
                        lit(std::string("x")));
         },
         "(SELECT C_2.FIELD30 " + assetsJoin + assetValidity + " AND (C_2.FIELD31>10) AND A_2.ID1 = C_1.ID)='x'",
         IDateTime()},
        {"at least a count",
         [&] { return new FwTermExpr(false, path({step(s.folderAsset, 1), quantity(-3, lit(2), nullptr)})); },
         "2<= (SELECT COUNT(*) " + assetsJoin + assetValidity + " AND A_2.ID1 = C_1.ID)", IDateTime()},
        {"is null", [&] { return new FwTermExpr(false, path({step(s.folderAsset, 1), quantity(-7, nullptr, nullptr)})); },
         "0 = (SELECT COUNT(*) " + assetsJoin + assetValidity + " AND A_2.ID1 = C_1.ID)", IDateTime()},
        {"all with a filter",
         [&] {
             // "All" is written as the absence of a counterexample: no linked asset for which the
             // filter is false. A folder without assets therefore fulfils it. Without a filter,
             // NOT 'Y'='Y' matches no row, so the condition holds for every folder.
             return new FwTermExpr(
                 false, path({step(s.folderAsset, 1),
                              quantity(-5, nullptr, rel(field(s.title), CMP_EQUAL, lit(std::string("x"))))}));
         },
         "NOT EXISTS (SELECT * " + assetsJoin + assetValidity + " AND (NOT (C_2.FIELD30='x')) AND A_2.ID1 = C_1.ID)",
         IDateTime()},
        {"all without a filter",
         [&] { return new FwTermExpr(false, path({step(s.folderAsset, 1), quantity(-5, nullptr, nullptr)})); },
         "NOT EXISTS (SELECT * " + assetsJoin + assetValidity + " AND (NOT 'Y'='Y') AND A_2.ID1 = C_1.ID)",
         IDateTime()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(condition(c.make(), s.folder, DB_SQLITE, c.point), c.sql);
    }
}

// Order-by terms name the columns of MAIN; "parentAssoc" reads the
// association object's columns beside the object's own.
TEST_F(SqlExprTest, NamesOrderByColumns)
{
    // With both access flags set, the step reads the link through which the object itself was
    // reached. It opens no sub-select, and its fields come from A_1.
    auto parentAssoc = [&](FwField *f) {
        auto *p = new FwPathTerm();
        FwAssocPathTermItem *up = step(s.folderAsset, 0);
        up->setIsAssocAccess(true);
        up->setIsParentAccess(true);
        p->addPathTermItem(up);
        p->addPathTermItem(new FwFieldPathTermItem(f, IST_ASSOCIATION));
        return p;
    };
    // Object and link both have the built-in fields, so MAIN tells them apart by the prefixes
    // CLASSOBJECT_ and ASSOCOBJECT_. A type's own fields keep their plain column name.
    EXPECT_EQ(orderTerm(field(builtIn(-2)), s.asset), "CLASSOBJECT_VALID_FROM");
    EXPECT_EQ(orderTerm(field(s.title), s.asset), "FIELD30");
    EXPECT_EQ(orderTerm(parentAssoc(builtIn(-4)), s.asset), "ASSOCOBJECT_UPDATE_TS");
    EXPECT_EQ(orderTerm(parentAssoc(s.sortKey), s.asset), "FIELD35");
    // The same terms in a condition are written over the views, where the alias tells link and
    // object apart and no prefix is needed.
    EXPECT_EQ(condition(rel(parentAssoc(s.sortKey), CMP_LESS, lit(3)), s.asset), "A_1.FIELD35<3");
    EXPECT_EQ(condition(rel(field(builtIn(-2)), CMP_LESS, lit(3)), s.asset), "C_1.VALID_FROM<3");
}

// The history columns the views join in are restricted to one row per field.
TEST_F(SqlExprTest, RestrictsHistoryColumns)
{
    struct Case {
        const char *name;
        FwTypeEx *type;
        const char *alias;
        IDateTime point;
        const char *sql;
    };
    // Each history field adds its own BETWEEN, joined by AND: Image has two, 31 and 33. Without a
    // point the object's VALID_UNTIL is compared, with one the parameter :1. A type without
    // history adds nothing, so the caller can get an empty clause.
    const Case cases[] = {
        {"class without a point", s.image, "C_1", IDateTime(),
         "C_1.VALID_UNTIL BETWEEN C_1.VALID_FROM_FIELD31 AND C_1.VALID_UNTIL_FIELD31 AND "
         "C_1.VALID_UNTIL BETWEEN C_1.VALID_FROM_FIELD33 AND C_1.VALID_UNTIL_FIELD33"},
        {"class at a point", s.asset, "C_4", IDateTime::fromMsec(5),
         ":1 BETWEEN C_4.VALID_FROM_FIELD31 AND C_4.VALID_UNTIL_FIELD31"},
        {"class without history", s.folder, "C_1", IDateTime(), ""},
        {"association's first own field", s.review, "A_1", IDateTime(),
         "A_1.VALID_UNTIL BETWEEN A_1.VALID_FROM_FIELD36 AND A_1.VALID_UNTIL_FIELD36"},
        {"association without history", s.folderAsset, "A_1", IDateTime(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SvrStmtObjectPath path(DB_SQLITE, c.point, c.type);
        // The text put in beforehand shows that the clause is appended to what is there, and that
        // it brings no leading AND of its own.
        std::string out = "x";
        path.validityClause(c.type, out, c.alias);
        EXPECT_EQ(out, std::string("x") + c.sql);
    }
}
