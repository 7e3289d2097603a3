// The names and column types from which every statement the server sends
// takes its text: the SQL type of a field type on each database kind, the
// column name of a field, the names of the tables, views and constraints of a
// numbered schema element and the alias of a class or association in a query.
// Pure functions: reentrant, no state, never fail on a value.
#pragma once

#include "lathwey/lathwey_export.h"

#include <cstdint>
#include <string>

/// The column type of field type `type` (IVariantType code) on the database
/// kind `dbType` (DB_TYPE), with the character set in force
/// (CmCSValidate::instance(1)->characterSet()). The empty string for a code
/// outside 1 to 17, the codes 15 and 16, and a kind outside 0 to 3. A field's
/// declared size never enters the type:
///
///   code  Oracle          SQLite   MySQL          PostgreSQL
///   1     SMALLINT        INTEGER  SMALLINT       SMALLINT
///   2-3   NUMBER          INTEGER  INT / BIGINT   INT / BIGINT
///   4-5   NUMBER          REAL     FLOAT / DOUBLE REAL / DOUBLE PRECISION
///   6-7   VARCHAR(2)      CHAR(1)  VARCHAR(1)     VARCHAR(1)
///   8     VARCHAR2(5)     TEXT     TEXT *         TEXT
///   9, 13 VARCHAR2(4000)  TEXT     TEXT *         TEXT
///   10    DATE            TEXT     INT            DATE
///   11    TIMESTAMP       TEXT     INT            TIME
///   12    TIMESTAMP       TEXT     BIGINT         TIMESTAMP
///   14    BLOB            BLOB     BLOB           BYTEA
///   17    NUMBER          INTEGER  INT UNSIGNED   BIGINT
///
/// * followed by " CHARACTER SET utf8mb4" when the character set is UTF-8.
/// MySQL strings are TEXT, not VARCHAR: MySQL limits the VARCHAR columns of
/// one row to 65535 bytes together, which two long string fields already
/// exceed; TEXT keeps values up to 65535 bytes outside that limit.
LATHWEY_EXPORT std::string sqlTypeName(uint8_t type, int dbType);
/// The same with an explicit character set (CmCSValidate::CS_LATIN1 or
/// CS_UTF8).
LATHWEY_EXPORT std::string sqlTypeName(uint8_t type, int dbType, int characterSet);

/// The column of field `fieldId`: "ID", "VALID_FROM", "VALID_UNTIL",
/// "UPDATE_TS" and "SCOPE_ID" for -1 to -5; "FIELD" and the id for 0 and
/// above (FIELD12); "FIELD_" and the magnitude for other negative ids (FIELD_7).
LATHWEY_EXPORT std::string dbColumnName(int32_t fieldId);

/// `prefix`, then "_" when `id` is negative, then the magnitude of `id`:
/// ("TB_OBJECT", 12) gives TB_OBJECT12, ("TB_OBJECT", -1) TB_OBJECT_1.
LATHWEY_EXPORT std::string dbObjectName(int32_t id, const std::string &prefix);

/// The alias of a class or association in a query: "C" for the schema type
/// 2 (class), "A" for 4 (association), nothing for any other type; then "_"
/// and `n`. A class and 1 give C_1, an association and 7 give A_7.
LATHWEY_EXPORT std::string dbTypeExAlias(int schemaType, int32_t n);

/// The column types the meta tables use on one database kind, each
/// sqlTypeName of its code. Regular value type.
struct LATHWEY_EXPORT SqlTypeTable {
    explicit SqlTypeTable(int dbType);

    std::string intType;      ///< code 2, 32-bit integer
    std::string longType;     ///< code 3, 64-bit integer
    std::string shortType;    ///< code 1, 16-bit integer
    std::string unsignedType; ///< code 17
    std::string blobType;     ///< code 14, byte buffer
    std::string charType;     ///< code 7, every 'Y'/'N' flag
    std::string stringType;   ///< code 9
    std::string dateTimeType; ///< code 12
    std::string dateType;     ///< code 10
    std::string timeType;     ///< code 11
};
