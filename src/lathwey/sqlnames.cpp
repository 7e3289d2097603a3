/*
 * Turns numeric codes into SQL text. A type name is one lookup in a constant table by code and
 * database kind, and the struct of column types repeats that lookup for its members. Column names
 * outside the five fixed ones use the same id rule as the names of numbered objects. Nothing is
 * cached between calls.
 */
#include "lathwey/sqlnames.h"

#include "lathwey/lathwey.h"

#include "cmcsvalidate.h"

namespace {

/// The cells of the type table, by code - 1 and kind; strings of codes 8, 9
/// and 13 on MySQL get the character set appended.
constexpr const char *typeCells[17][4] = {
    // Oracle, SQLite, MySQL, PostgreSQL
    {"SMALLINT", "INTEGER", "SMALLINT", "SMALLINT"},
    {"NUMBER", "INTEGER", "INT", "INT"},
    {"NUMBER", "INTEGER", "BIGINT", "BIGINT"},
    {"NUMBER", "REAL", "FLOAT", "REAL"},
    {"NUMBER", "REAL", "DOUBLE", "DOUBLE PRECISION"},
    {"VARCHAR(2)", "CHAR(1)", "VARCHAR(1)", "VARCHAR(1)"},
    {"VARCHAR(2)", "CHAR(1)", "VARCHAR(1)", "VARCHAR(1)"},
    {"VARCHAR2(5)", "TEXT", "TEXT", "TEXT"},
    {"VARCHAR2(4000)", "TEXT", "TEXT", "TEXT"},
    {"DATE", "TEXT", "INT", "DATE"},
    {"TIMESTAMP", "TEXT", "INT", "TIME"},
    {"TIMESTAMP", "TEXT", "BIGINT", "TIMESTAMP"},
    {"VARCHAR2(4000)", "TEXT", "TEXT", "TEXT"},
    {"BLOB", "BLOB", "BLOB", "BYTEA"},
    {"", "", "", ""},
    {"", "", "", ""},
    {"NUMBER", "INTEGER", "INT UNSIGNED", "BIGINT"},
};

} // namespace

// Without a UTF-8 validator instance the character set counts as Latin-1, so MySQL strings then
// get no suffix.
std::string sqlTypeName(uint8_t type, int dbType)
{
    const CmCSValidate *validator = CmCSValidate::instance(CmCSValidate::CS_UTF8);
    return sqlTypeName(type, dbType, validator ? validator->characterSet() : CmCSValidate::CS_LATIN1);
}

std::string sqlTypeName(uint8_t type, int dbType, int characterSet)
{
    // Both values index the table right after this, so the range check has to come first. Codes 15
    // and 16 pass it and come back empty through their blank cells.
    if (type < 1 || type > 17 || dbType < DB_ORACLE || dbType > DB_POSTGRESQL)
        return {};
    std::string name = typeCells[type - 1][dbType];
    const bool isString = type == 8 || type == 9 || type == 13;
    if (dbType == DB_MYSQL && isString && characterSet == CmCSValidate::CS_UTF8)
        name += " CHARACTER SET utf8mb4";
    return name;
}

std::string dbColumnName(int32_t fieldId)
{
    switch (fieldId) {
    case -1:
        return "ID";
    case -2:
        return "VALID_FROM";
    case -3:
        return "VALID_UNTIL";
    case -4:
        return "UPDATE_TS";
    case -5:
        return "SCOPE_ID";
    default:
        return dbObjectName(fieldId, "FIELD");
    }
}

std::string dbObjectName(int32_t id, const std::string &prefix)
{
    // Widened before negating, because the magnitude of the lowest 32-bit id, 2147483648, does not
    // fit in int32_t.
    const int64_t magnitude = id < 0 ? -static_cast<int64_t>(id) : id;
    return prefix + (id < 0 ? "_" : "") + std::to_string(magnitude);
}

std::string dbTypeExAlias(int schemaType, int32_t n)
{
    const char *letter = schemaType == 2 ? "C" : schemaType == 4 ? "A" : "";
    // The parentheses build a std::string first; two plain character pointers could not be added.
    return letter + ("_" + std::to_string(n));
}

// The character set is read during construction, so an existing table keeps its MySQL string type
// if the setting changes later.
SqlTypeTable::SqlTypeTable(int dbType)
    : intType(sqlTypeName(2, dbType))
    , longType(sqlTypeName(3, dbType))
    , shortType(sqlTypeName(1, dbType))
    , unsignedType(sqlTypeName(17, dbType))
    , blobType(sqlTypeName(14, dbType))
    , charType(sqlTypeName(7, dbType))
    , stringType(sqlTypeName(9, dbType))
    , dateTimeType(sqlTypeName(12, dbType))
    , dateType(sqlTypeName(10, dbType))
    , timeType(sqlTypeName(11, dbType))
{
}
