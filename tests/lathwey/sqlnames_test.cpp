// Column types per field type and database kind, and the names of columns,
// database objects and query aliases.
#include "lathwey/sqlnames.h"

#include "lathwey/lathwey.h"

#include "cmcsvalidate.h"

#include <gtest/gtest.h>

namespace {

// Expected types by code 0 to 18; columns Oracle, SQLite, MySQL (UTF-8),
// PostgreSQL, and the kind 4 that does not exist.
const char *const expectedTypes[19][5] = {
    {"", "", "", "", ""},
    {"SMALLINT", "INTEGER", "SMALLINT", "SMALLINT", ""},
    {"NUMBER", "INTEGER", "INT", "INT", ""},
    {"NUMBER", "INTEGER", "BIGINT", "BIGINT", ""},
    {"NUMBER", "REAL", "FLOAT", "REAL", ""},
    {"NUMBER", "REAL", "DOUBLE", "DOUBLE PRECISION", ""},
    {"VARCHAR(2)", "CHAR(1)", "VARCHAR(1)", "VARCHAR(1)", ""},
    {"VARCHAR(2)", "CHAR(1)", "VARCHAR(1)", "VARCHAR(1)", ""},
    {"VARCHAR2(5)", "TEXT", "TEXT CHARACTER SET utf8mb4", "TEXT", ""},
    {"VARCHAR2(4000)", "TEXT", "TEXT CHARACTER SET utf8mb4", "TEXT", ""},
    {"DATE", "TEXT", "INT", "DATE", ""},
    {"TIMESTAMP", "TEXT", "INT", "TIME", ""},
    {"TIMESTAMP", "TEXT", "BIGINT", "TIMESTAMP", ""},
    {"VARCHAR2(4000)", "TEXT", "TEXT CHARACTER SET utf8mb4", "TEXT", ""},
    {"BLOB", "BLOB", "BLOB", "BYTEA", ""},
    {"", "", "", "", ""},
    {"", "", "", "", ""},
    {"NUMBER", "INTEGER", "INT UNSIGNED", "BIGINT", ""},
    {"", "", "", "", ""},
};

// Walks the whole expectedTypes table, with the code as row and the kind as column. Each pair is
// asked twice, without a character set and with CS_UTF8, and both must give the same text, so
// leaving the argument out means UTF-8.
TEST(SqlTypeNameTest, EveryCodeOnEveryKind)
{
    // The bounds must match the table's 19 rows and 5 columns; a new code needs a new row before
    // this limit and the one in the Latin-1 test are raised.
    for (int code = 0; code <= 18; ++code) {
        for (int kind = 0; kind <= 4; ++kind) {
            SCOPED_TRACE("code " + std::to_string(code) + " kind " + std::to_string(kind));
            EXPECT_EQ(sqlTypeName(static_cast<uint8_t>(code), kind), expectedTypes[code][kind]);
            EXPECT_EQ(sqlTypeName(static_cast<uint8_t>(code), kind, CmCSValidate::CS_UTF8), expectedTypes[code][kind]);
        }
    }
    // Values outside the table on either side, a negative kind and the largest uint8_t code, give
    // an empty name too.
    EXPECT_EQ(sqlTypeName(9, -1), "");
    EXPECT_EQ(sqlTypeName(255, DB_SQLITE), "");
}

TEST(SqlTypeNameTest, Latin1DropsTheCharacterSetOnMySqlOnly)
{
    for (int code = 0; code <= 18; ++code) {
        for (int kind = 0; kind <= 4; ++kind) {
            SCOPED_TRACE("code " + std::to_string(code) + " kind " + std::to_string(kind));
            // Starts from the UTF-8 expectation, so every pair not replaced below is also checked
            // to be unaffected by Latin-1.
            std::string expected = expectedTypes[code][kind];
            // These three codes are the rows whose MySQL column carries "CHARACTER SET utf8mb4".
            if (kind == DB_MYSQL && (code == 8 || code == 9 || code == 13))
                expected = "TEXT";
            EXPECT_EQ(sqlTypeName(static_cast<uint8_t>(code), kind, CmCSValidate::CS_LATIN1), expected);
        }
    }
}

// Each field is compared by name because neighbouring types are plain texts that could be swapped
// unnoticed.
TEST(SqlTypeTableTest, HoldsTheMetaTableTypesInOrder)
{
    const SqlTypeTable pg(DB_POSTGRESQL);
    EXPECT_EQ(pg.intType, "INT");
    EXPECT_EQ(pg.longType, "BIGINT");
    EXPECT_EQ(pg.shortType, "SMALLINT");
    // PostgreSQL has no unsigned integer types, so the unsigned column takes the wider BIGINT to
    // hold the upper half of the range.
    EXPECT_EQ(pg.unsignedType, "BIGINT");
    EXPECT_EQ(pg.blobType, "BYTEA");
    EXPECT_EQ(pg.charType, "VARCHAR(1)");
    EXPECT_EQ(pg.stringType, "TEXT");
    EXPECT_EQ(pg.dateTimeType, "TIMESTAMP");
    EXPECT_EQ(pg.dateType, "DATE");
    EXPECT_EQ(pg.timeType, "TIME");
    const SqlTypeTable my(DB_MYSQL);
    EXPECT_EQ(my.unsignedType, "INT UNSIGNED");
    EXPECT_EQ(my.stringType, "TEXT CHARACTER SET utf8mb4");
    // MySQL keeps dates as plain numbers here, where PostgreSQL uses DATE.
    EXPECT_EQ(my.dateType, "INT");
    // A kind that does not exist still builds a table, with an empty type name.
    const SqlTypeTable none(7);
    EXPECT_EQ(none.intType, "");
}

// Ids -1 to -5 have fixed names. Other negative ids put an underscore in place of the minus sign,
// so -6 gives FIELD_6 and cannot collide with FIELD6. INT32_MIN is the edge case: its magnitude,
// 2147483648, does not fit in int32_t.
TEST(DbColumnNameTest, BuiltInAndOrdinaryFields)
{
    const std::pair<int32_t, const char *> cases[] = {
        {-1, "ID"},          {-2, "VALID_FROM"}, {-3, "VALID_UNTIL"},
        {-4, "UPDATE_TS"},   {-5, "SCOPE_ID"},   {-6, "FIELD_6"},
        {-7, "FIELD_7"},     {0, "FIELD0"},      {12, "FIELD12"},
        {INT32_MAX, "FIELD2147483647"}, {INT32_MIN, "FIELD_2147483648"},
    };
    for (const auto &[id, name] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(dbColumnName(id), name);
    }
}

// The same sign rule as for columns, behind a prefix that is used exactly as given, lower case or
// empty included. Zero counts as non-negative and gets no underscore.
TEST(DbObjectNameTest, PrefixSignAndMagnitude)
{
    EXPECT_EQ(dbObjectName(12, "TB_OBJECT"), "TB_OBJECT12");
    EXPECT_EQ(dbObjectName(-1, "TB_OBJECT"), "TB_OBJECT_1");
    EXPECT_EQ(dbObjectName(0, "TB_OBJECT"), "TB_OBJECT0");
    EXPECT_EQ(dbObjectName(-4, "VI_OBJECT"), "VI_OBJECT_4");
    EXPECT_EQ(dbObjectName(-3, "pk_object"), "pk_object_3");
    EXPECT_EQ(dbObjectName(INT32_MIN, "fk2_object"), "fk2_object_2147483648");
    EXPECT_EQ(dbObjectName(5, ""), "5");
}

// Element type 2 gives the letter C, 4 gives A and the others none. Unlike object names, a
// negative id keeps its minus sign after the underscore, as in C_-2.
TEST(DbTypeExAliasTest, ClassAssociationAndOtherElements)
{
    EXPECT_EQ(dbTypeExAlias(2, 1), "C_1");
    EXPECT_EQ(dbTypeExAlias(4, 7), "A_7");
    EXPECT_EQ(dbTypeExAlias(0, 3), "_3"); // package
    EXPECT_EQ(dbTypeExAlias(3, 3), "_3"); // field
    EXPECT_EQ(dbTypeExAlias(2, -2), "C_-2");
}

} // namespace
