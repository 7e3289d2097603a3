// The ":n" rewrite for PostgreSQL and MySQL, and the date and time texts the
// back ends store and read.
#include "lathwey/lwbuffer_p.h"
#include "lathwey/lwparams_p.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// One row drives both styles through lwRewriteParams: the same input goes in twice, and each
// output is compared with its own column. The input's numbers say which argument is meant, so "a =
// :2 WHERE id = :1" must give "$2 ... $1" for PostgreSQL but two bare "?" for MySQL, with {2, 1}
// keeping what the question marks lose.
struct RewriteCase {
    const char *name;
    const char *sql;
    const char *pg;       ///< expected PostgreSQL text
    const char *mysql;    ///< expected MySQL text
    // Argument numbers in the order the placeholders occur in the text, one entry per occurrence.
    // ":1 OR c = :1" gives {1, 1}, so a repeated argument is listed twice; a text with nothing to
    // rewrite gives an empty list.
    std::vector<int> order;
};

// The rows without a placeholder in the result matter as much as the others: a colon inside a
// quoted text or comment, after a name ("a:1"), doubled ("a::int") or without digits (":x") must
// come through unchanged. A doubled quote does not end its literal, and an unterminated literal
// runs to the end of the text. In ":10,:2" the digits are read as a whole, so the order is {10, 2}
// and not a 1 followed by a stray 0.
const RewriteCase rewriteCases[] = {
    {"plain", "INSERT INTO t VALUES(:1, :2, 0)", "INSERT INTO t VALUES($1, $2, 0)", "INSERT INTO t VALUES(?, ?, 0)",
     {1, 2}},
    {"repeated", "SELECT a FROM t WHERE b = :1 OR c = :1", "SELECT a FROM t WHERE b = $1 OR c = $1",
     "SELECT a FROM t WHERE b = ? OR c = ?", {1, 1}},
    {"out of order", "UPDATE t SET a = :2 WHERE id = :1", "UPDATE t SET a = $2 WHERE id = $1",
     "UPDATE t SET a = ? WHERE id = ?", {2, 1}},
    {"multi-digit", "SELECT :10,:2", "SELECT $10,$2", "SELECT ?,?", {10, 2}},
    {"time literal stays", "SELECT a FROM t WHERE b = '12:30:00.000' AND c = :1",
     "SELECT a FROM t WHERE b = '12:30:00.000' AND c = $1", "SELECT a FROM t WHERE b = '12:30:00.000' AND c = ?", {1}},
    {"doubled quote", "SELECT 'it''s :1' , :2", "SELECT 'it''s :1' , $2", "SELECT 'it''s :1' , ?", {2}},
    {"quoted identifier", "SELECT \"a:1\"\"b:2\" FROM t WHERE x=:3", "SELECT \"a:1\"\"b:2\" FROM t WHERE x=$3",
     "SELECT \"a:1\"\"b:2\" FROM t WHERE x=?", {3}},
    {"line comment", "SELECT a -- :1 here\n, :2", "SELECT a -- :1 here\n, $2", "SELECT a -- :1 here\n, ?", {2}},
    {"block comment", "SELECT /* :1 */ :2", "SELECT /* :1 */ $2", "SELECT /* :1 */ ?", {2}},
    {"cast is no parameter", "SELECT a::int, b=:1", "SELECT a::int, b=$1", "SELECT a::int, b=?", {1}},
    {"name before colon", "SELECT a:1", "SELECT a:1", "SELECT a:1", {}},
    {"colon without digits", "SELECT ':' || :x", "SELECT ':' || :x", "SELECT ':' || :x", {}},
    {"unterminated literal", "SELECT ':1", "SELECT ':1", "SELECT ':1", {}},
    {"at end", "SELECT :1", "SELECT $1", "SELECT ?", {1}},
};

TEST(LwRewriteParamsTest, RewritesOutsideQuotesAndComments)
{
    for (const RewriteCase &c : rewriteCases) {
        SCOPED_TRACE(c.name);
        const LwParamText pg = lwRewriteParams(c.sql, LW_PARAM_DOLLAR);
        EXPECT_EQ(pg.sql, c.pg);
        // The order list is the same for both styles, although the "$n" text already carries the
        // numbers.
        EXPECT_EQ(pg.order, c.order);
        const LwParamText my = lwRewriteParams(c.sql, LW_PARAM_QUESTION);
        EXPECT_EQ(my.sql, c.mysql);
        EXPECT_EQ(my.order, c.order);
    }
}

// Quoting that only one of the two databases knows.
TEST(LwRewriteParamsTest, FollowsEachDatabasesOwnQuoting)
{
    struct Case {
        const char *name;
        LwParamStyle style;
        const char *sql;
        const char *expected;
    };
    const Case cases[] = {
        {"pg E literal escapes quote", LW_PARAM_DOLLAR, "SELECT E'a\\' :1', :2", "SELECT E'a\\' :1', $2"},
        {"pg plain literal keeps backslash", LW_PARAM_DOLLAR, "SELECT 'a\\', :1", "SELECT 'a\\', $1"},
        {"pg dollar quote", LW_PARAM_DOLLAR, "SELECT $q$ :1 $q$, :2", "SELECT $q$ :1 $q$, $2"},
        {"pg nested comment", LW_PARAM_DOLLAR, "SELECT /* /* */ :1 */ :2", "SELECT /* /* */ :1 */ $2"},
        {"mysql backslash is plain", LW_PARAM_QUESTION, "SELECT 'a\\', :1", "SELECT 'a\\', ?"},
        {"mysql backtick", LW_PARAM_QUESTION, "SELECT `a:1``:2` FROM t WHERE x=:3",
         "SELECT `a:1``:2` FROM t WHERE x=?"},
        {"mysql hash comment", LW_PARAM_QUESTION, "SELECT 1 # :1\n, :2", "SELECT 1 # :1\n, ?"},
        {"mysql comment not nested", LW_PARAM_QUESTION, "SELECT /* /* */ :1 */", "SELECT /* /* */ ? */"},
        {"mysql double dash needs blank", LW_PARAM_QUESTION, "SELECT 1--:1", "SELECT 1--?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lwRewriteParams(c.sql, c.style).sql, c.expected);
    }
}

TEST(LwDateTextTest, WritesAndReadsTheStoredForms)
{
    EXPECT_EQ(lwDateText(IDate(2024, 2, 29)), "2024-02-29");
    // The year is padded to four digits, which keeps every stored date the same width.
    EXPECT_EQ(lwDateText(IDate(1, 1, 1)), "0001-01-01");
    EXPECT_EQ(lwTimeText(ITime(7, 5, 3, 9)), "07:05:03.009");
    EXPECT_EQ(lwDateTimeText(IDateTime::fromMsec(0)), "1970-01-01 00:00:00.000");
    // One millisecond before the epoch must borrow from the day and the year, not print a negative
    // fraction.
    EXPECT_EQ(lwDateTimeText(IDateTime::fromMsec(-1)), "1969-12-31 23:59:59.999");
    EXPECT_EQ(lwDateTimeText(IDateTime::max_datetime()), "9999-12-31 23:59:59.999");
    // A default-constructed value is written as empty text, and the next test reads empty text
    // back as an invalid date and time.
    EXPECT_EQ(lwDateText(IDate()), "");
    EXPECT_EQ(lwDateTimeText(IDateTime()), "");
}

TEST(LwDateTextTest, ReadsDatabaseOutputAndRefusesOtherText)
{
    struct Case {
        const char *text;
        // An optional is needed because -1 is a real expected result, the last millisecond of
        // 1969, and so cannot double as the mark for invalid.
        std::optional<int64_t> msec; ///< empty: invalid
    };
    const Case cases[] = {
        {"2024-01-02 12:30:00.123", 1704198600123},
        {"2024-01-02 12:30:00", 1704198600000},      // PostgreSQL drops a zero fraction
        {"2024-01-02 12:30:00.5", 1704198600500},    // and trailing zeros
        {"2024-01-02 12:30:00.123456", 1704198600123}, // microseconds: kept to ms
        {"2024-01-02T12:30:00.123", 1704198600123},
        {"1969-12-31 23:59:59.999", -1},
        {"2024-01-02", {}},
        {"2024-01-02 12:30", {}},
        {"2024-13-02 12:30:00", {}},
        {"2024-01-02 12:30:00.", {}},
        {"2024-01-02 12:30:00.123x", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const IDateTime dt = lwParseDateTime(c.text);
        // This asks whether a value is present, not whether it is zero.
        if (!c.msec) {
            EXPECT_FALSE(dt.isValid());
        } else {
            // ASSERT leaves the test here, so msec() is not compared on an invalid value.
            ASSERT_TRUE(dt.isValid());
            EXPECT_EQ(dt.msec(), *c.msec);
        }
    }
    EXPECT_EQ(lwParseDate("2023-02-28"), IDate(2023, 2, 28));
    // 2023 is not a leap year, so the day is checked against the month and year and not just
    // against 31.
    EXPECT_FALSE(lwParseDate("2023-02-29").isValid());
    EXPECT_EQ(lwParseTime("23:59:59.999"), ITime(23, 59, 59, 999));
    EXPECT_EQ(lwParseTime("08:00:00"), ITime(8, 0));
    // Hours end at 23; midnight written as 24:00:00 is refused.
    EXPECT_FALSE(lwParseTime("24:00:00").isValid());
}

} // namespace
