// Connections and statements on every backend: prepared statements executed
// many times, NULLs and values of every type code, dates against literals,
// error codes, transactions seen from a second connection, savepoints and
// buffer limits.
#include "support/dbfixture.h"

#include "lathwey/sqlite/sqlitelathwey.h"
#include "lathwey/sqlnames.h"

#include "support/testsupport.h"

#include "ibytebuffer.h"
#include "ivariant.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test runs once per backend with `db` as its connection; `tdb` makes further connections to
// the same database where a test needs a second view of it. Table definitions go through type(),
// since column type names differ between the backends.
class LathweyTest : public DbTest {
protected:
    /// The native code of a missing table on this backend.
    int missingTableCode() const
    {
        // SQLite has only its general error code 1 for this, MySQL has a number of its own, and
        // PostgreSQL gives a five-character state that sqlStateCode packs into an int.
        switch (GetParam()) {
        case DB_SQLITE:
            return 1;
        case DB_MYSQL:
            return 1146;
        default:
            return sqlStateCode("42P01");
        }
    }

    std::string type(int code) const { return sqlTypeName(static_cast<uint8_t>(code), GetParam()); }

    // The count starts at -1 so that a read that never happened is not taken for an empty table.
    // The select may leave a transaction open on `conn`, which callers end with a rollback where
    // another connection is to write or a newer state is to be seen.
    int64_t count(Lathwey *conn, const std::string &table) const
    {
        int64_t n = -1;
        DbStmtPtr stmt(conn->createStmt(("SELECT COUNT(*) FROM " + table).c_str()));
        stmt->defineColumn(&n, IV_INT64, 8, 1, nullptr);
        stmt->execute();
        EXPECT_TRUE(stmt->fetch());
        EXPECT_FALSE(stmt->fetch());
        return n;
    }

    void createPairs() { exec("CREATE TABLE pairs (id " + type(2) + " NOT NULL PRIMARY KEY, name " + type(9) + ")"); }

    // Does not commit: the row belongs to the open transaction of `conn` until the caller commits
    // or rolls back.
    void insertPair(Lathwey *conn, int32_t id, const std::string &name)
    {
        // bindParam takes the address of a buffer it may not treat as const, so the text is copied
        // into a local that lives until after execute.
        std::string text = name;
        DbStmtPtr stmt(conn->createStmt("INSERT INTO pairs (id, name) VALUES (:1, :2)"));
        stmt->bindParam(&id, IV_INT, 4, 1, nullptr);
        stmt->bindParam(&text, IV_STRING, 0, 2, nullptr);
        stmt->execute();
    }
};

/// A point in time from its UTC calendar parts.
IDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms)
{
    // The Julian day number of 1970-01-01. For 2024-01-01 the day number is 2460311, which leaves
    // 19723 days, or 1704067200000 milliseconds.
    constexpr int64_t epochJd = 2440588;
    return IDateTime::fromMsec((IDate(y, mo, d).jd() - epochJd) * 86400000 + ITime(h, mi, s, ms).msec());
}

/// Expects `f` to throw a lathwey error with `code`; returns its message.
template <class F>
std::string expectDbError(F f, int code)
{
    // An exception of another type is not caught here and fails the test through gtest. The tests
    // pass code 0 where the library refuses a call itself, as with an unbound parameter, and no
    // database code exists.
    try {
        f();
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), lathweyError) << e.formatAll();
        EXPECT_EQ(lathweyErrorCode(e), code) << e.formatAll();
        return e.message();
    }
    ADD_FAILURE() << "no exception";
    return {};
}

TEST_P(LathweyTest, PreparedInsertRunsManyTimesWithRefilledBuffers)
{
    exec("CREATE TABLE items (id " + type(3) + " NOT NULL, label " + type(9) + ", code " + type(9) + ", qty "
         + type(1) + ")");
    int64_t id = 0;
    std::string label;     // growable text
    char code[8];          // fixed text buffer
    int16_t qty = 0;
    int16_t labelInd = 0;
    DbStmtPtr insert(db->createStmt("INSERT INTO items (id, label, code, qty) VALUES (:1, :2, :3, :4)"));
    // Bound once, before the loop: the statement keeps the addresses, and each execute reads what
    // the buffers hold at that moment. The variables must therefore outlive the last execute.
    insert->bindParam(&id, IV_INT64, 8, 1, nullptr);
    insert->bindParam(&label, IV_STRING, 0, 2, &labelInd);
    insert->bindParam(code, IV_STRING, sizeof code, 3, nullptr);
    insert->bindParam(&qty, IV_SHORT, 2, 4, nullptr);
    const int rows = 500;
    for (int i = 0; i < rows; ++i) {
        id = 1000000000000LL + i;
        // The length changes from row to row, between 1 character (row 0) and 39 (row 406, 36
        // times x and three digits), so a length kept from an earlier execute would show.
        label = std::string(static_cast<size_t>(i % 37), 'x') + std::to_string(i);
        // Every fifth row is stored as NULL although the label still holds text: the indicator
        // decides, not the buffer.
        labelInd = i % 5 == 0 ? -1 : 0;
        // The longest value is "c499", which with its closing zero takes 5 of the 8 bytes.
        snprintf(code, sizeof code, "c%d", i);
        qty = static_cast<int16_t>(i - 250);
        insert->execute();
    }
    db->commit();

    DbStmtPtr select(db->createStmt("SELECT id, label, code, qty FROM items ORDER BY id"));
    int64_t gotId = 0;
    std::string gotLabel;
    char gotCode[8];
    int16_t gotQty = 0;
    int16_t gotLabelInd = 0;
    select->defineColumn(&gotId, IV_INT64, 8, 1, nullptr);
    select->defineColumn(&gotLabel, IV_STRING, 0, 2, &gotLabelInd);
    select->defineColumn(gotCode, IV_STRING, sizeof gotCode, 3, nullptr);
    select->defineColumn(&gotQty, IV_SHORT, 2, 4, nullptr);
    select->execute();
    int i = 0;
    for (; select->fetch(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gotId, 1000000000000LL + i);
        if (i % 5 == 0) {
            EXPECT_EQ(gotLabelInd, -1);
            // The row before left its text in the same string, so a NULL has to empty it and not
            // just set the indicator.
            EXPECT_EQ(gotLabel, "");
        } else {
            EXPECT_EQ(gotLabelInd, 0);
            EXPECT_EQ(gotLabel, std::string(static_cast<size_t>(i % 37), 'x') + std::to_string(i));
        }
        EXPECT_STREQ(gotCode, ("c" + std::to_string(i)).c_str());
        EXPECT_EQ(gotQty, i - 250);
    }
    EXPECT_EQ(i, rows);
    // Asking again after the end must go on giving false, not start the rows over.
    EXPECT_FALSE(select->fetch());

    // A second execute of the same select reads the rows again.
    select->execute();
    ASSERT_TRUE(select->fetch());
    EXPECT_EQ(gotId, 1000000000000LL);
}

/// One column per storable type code, with a value and its read-back.
struct AllTypes {
    // The number in each member's name is its type code, which is also the number of its column in
    // the table.
    int16_t v1 = 0;
    int32_t v2 = 0;
    int64_t v3 = 0;
    float v4 = 0;
    double v5 = 0;
    bool v6 = false;
    char v7 = 0;
    std::string v8;
    std::string v9;
    IDate v10;
    ITime v11;
    IDateTime v12;
    std::string v13;
    std::shared_ptr<IByteBuffer> v14;
    uint32_t v17 = 0;
    // Indexed by parameter or column position, not by type code. The test uses 2 to 16, as
    // position 1 belongs to the key.
    int16_t ind[18] = {};

    /// Binds (or defines) every member at positions 1 to 15.
    template <class F>
    void each(F f)
    {
        // The calls carry no position; the caller counts them. Their order must therefore stay
        // that of the `codes` array that builds the table, or a value would land in a column of
        // another type.
        f(&v1, IV_SHORT, 2);
        f(&v2, IV_INT, 4);
        f(&v3, IV_INT64, 8);
        f(&v4, IV_FLOAT, 4);
        f(&v5, IV_DOUBLE, 8);
        f(&v6, IV_BOOL, 1);
        f(&v7, IV_CHAR, 1);
        f(&v8, IV_CHARSTR, 0);
        f(&v9, IV_STRING, 0);
        f(&v10, IV_DATE, 0);
        f(&v11, IV_TIME, 0);
        f(&v12, IV_DATETIME, 0);
        f(&v13, IV_FILEINFO, 0);
        f(&v14, IV_BYTEBUFFER, 0);
        f(&v17, IV_UINT, 4);
    }
};

TEST_P(LathweyTest, NullsAndValuesOfEveryTypeRoundTrip)
{
    const int codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17};
    std::string ddl = "CREATE TABLE alltypes (k " + type(2) + " NOT NULL";
    // Code 1 becomes column c1 at position 2, and so on; from 14 the codes jump to 17, so c17
    // stands at position 16.
    for (int code : codes)
        ddl += ", c" + std::to_string(code) + " " + type(code);
    exec(ddl + ")");

    AllTypes in;
    DbStmtPtr insert(db->createStmt("INSERT INTO alltypes VALUES (:1, :2, :3, :4, :5, :6, :7, :8, :9, :10, :11, :12, "
                                    ":13, :14, :15, :16)"));
    int32_t key = 1;
    insert->bindParam(&key, IV_INT, 4, 1, nullptr);
    int pos = 2;
    // Captures `pos` by reference, so every call takes the next position and the indicator that
    // goes with it.
    in.each([&](void *buffer, int code, int size) {
        insert->bindParam(buffer, code, size, pos, &in.ind[pos]);
        ++pos;
    });
    // Row 1: every column NULL, whatever the buffers hold.
    for (int16_t &ind : in.ind)
        ind = -1;
    in.v2 = 99;
    in.v9 = "ignored";
    insert->execute();
    // Row 2: values, the extremes where a type has them.
    for (int16_t &ind : in.ind)
        ind = 0;
    key = 2;
    in.v1 = INT16_MIN;
    in.v2 = INT32_MAX;
    in.v3 = INT64_MIN + 1;
    // 1.5 is exact in binary, so it compares equal even after a detour through a wider type. The
    // double below is far beyond the range of a float and shows a column that is too narrow.
    in.v4 = 1.5f;
    in.v5 = -2.25e300;
    in.v6 = true;
    in.v7 = 'Y';
    in.v8 = "\xc3\xa4";
    // Holds a single quote, double quotes, a backslash and a three-byte UTF-8 character, all of
    // which must pass as plain data.
    in.v9 = "it's a \"text\" with \\ and \xe2\x82\xac";
    in.v10 = IDate(1, 1, 1);
    in.v11 = ITime(23, 59, 59, 999);
    in.v12 = IDateTime::fromMsec(1704198600123);
    in.v13 = "sig;12;name.mp4";
    // The zero bytes at the start and in the middle show that the length given counts and that the
    // value is not handled as zero-terminated text.
    const uint8_t bytes[] = {0, 1, 0xff, 0, 'x'};
    in.v14 = IByteBuffer::Create(bytes, sizeof bytes);
    in.v17 = UINT32_MAX;
    insert->execute();
    // Row 3: empty text and buffer, false, the other extremes.
    key = 3;
    in.v1 = INT16_MAX;
    in.v6 = false;
    in.v8.clear();
    in.v9.clear();
    in.v10 = IDate(9999, 12, 31);
    in.v11 = ITime(0, 0);
    in.v12 = IDateTime::min_datetime();
    in.v13.clear();
    // An empty buffer is a value, not NULL: it must come back as an object of size 0, while row 1
    // gives a null pointer.
    in.v14 = IByteBuffer::Create();
    in.v17 = 0;
    insert->execute();
    db->commit();

    AllTypes out;
    int32_t gotKey = 0;
    DbStmtPtr select(db->createStmt("SELECT * FROM alltypes ORDER BY k"));
    select->defineColumn(&gotKey, IV_INT, 4, 1, nullptr);
    pos = 2;
    out.each([&](void *buffer, int code, int size) {
        select->defineColumn(buffer, code, size, pos, &out.ind[pos]);
        ++pos;
    });
    select->execute();

    ASSERT_TRUE(select->fetch());
    EXPECT_EQ(gotKey, 1);
    for (int p = 2; p <= 16; ++p)
        EXPECT_EQ(out.ind[p], -1) << "column " << p;
    EXPECT_EQ(out.v2, 0);
    EXPECT_EQ(out.v9, "");
    EXPECT_FALSE(out.v10.isValid());
    EXPECT_FALSE(out.v12.isValid());
    EXPECT_EQ(out.v14, nullptr);

    ASSERT_TRUE(select->fetch());
    EXPECT_EQ(gotKey, 2);
    for (int p = 2; p <= 16; ++p)
        EXPECT_EQ(out.ind[p], 0) << "column " << p;
    EXPECT_EQ(out.v1, INT16_MIN);
    EXPECT_EQ(out.v2, INT32_MAX);
    EXPECT_EQ(out.v3, INT64_MIN + 1);
    EXPECT_EQ(out.v4, 1.5f);
    EXPECT_EQ(out.v5, -2.25e300);
    EXPECT_TRUE(out.v6);
    EXPECT_EQ(out.v7, 'Y');
    EXPECT_EQ(out.v8, "\xc3\xa4");
    EXPECT_EQ(out.v9, "it's a \"text\" with \\ and \xe2\x82\xac");
    EXPECT_EQ(out.v10, IDate(1, 1, 1));
    EXPECT_EQ(out.v11, ITime(23, 59, 59, 999));
    EXPECT_EQ(out.v12, IDateTime::fromMsec(1704198600123));
    EXPECT_EQ(out.v13, "sig;12;name.mp4");
    ASSERT_NE(out.v14, nullptr);
    EXPECT_EQ(out.v14->toHex(), "0001ff0078");
    EXPECT_EQ(out.v17, UINT32_MAX);
    const std::shared_ptr<IByteBuffer> row2Bytes = out.v14;

    ASSERT_TRUE(select->fetch());
    EXPECT_EQ(gotKey, 3);
    EXPECT_EQ(out.v1, INT16_MAX);
    EXPECT_FALSE(out.v6);
    // Position 9 is column c8, the empty character string: the indicator 0 tells it from the NULL
    // of row 1.
    EXPECT_EQ(out.ind[9], 0);
    EXPECT_EQ(out.v8, "");
    EXPECT_EQ(out.v10, IDate(9999, 12, 31));
    EXPECT_EQ(out.v11, ITime(0, 0));
    EXPECT_EQ(out.v12, IDateTime::min_datetime());
    ASSERT_NE(out.v14, nullptr);
    EXPECT_EQ(out.v14->size(), 0u);
    EXPECT_EQ(out.v17, 0u);
    // Each fetch makes a new byte buffer: the earlier row's stays as it was.
    EXPECT_EQ(row2Bytes->toHex(), "0001ff0078");
    EXPECT_FALSE(select->fetch());
}

TEST_P(LathweyTest, DatesCompareWithTheLiteralsFiltersWrite)
{
    exec("CREATE TABLE events (id " + type(2) + " NOT NULL, d " + type(10) + ", t " + type(11) + ", ts " + type(12)
         + ")");
    struct Row {
        int32_t id;
        IDate d;
        ITime t;
        IDateTime ts;
    };
    const Row rows[] = {
        {1, IDate(2023, 12, 31), ITime(9, 15, 0, 5), utc(2023, 12, 31, 23, 59, 59, 999)},
        {2, IDate(2024, 1, 1), ITime(12, 30, 0, 0), utc(2024, 1, 1, 0, 0, 0, 0)},
        {3, IDate(2024, 2, 29), ITime(18, 0, 0, 1), utc(2024, 2, 29, 12, 30, 0, 123)},
    };
    // The parameters are bound to the members of this one object, so each row is copied into it
    // before execute; the rows of the array are never bound themselves.
    Row r{};
    DbStmtPtr insert(db->createStmt("INSERT INTO events VALUES (:1, :2, :3, :4)"));
    insert->bindParam(&r.id, IV_INT, 4, 1, nullptr);
    insert->bindParam(&r.d, IV_DATE, 0, 2, nullptr);
    insert->bindParam(&r.t, IV_TIME, 0, 3, nullptr);
    insert->bindParam(&r.ts, IV_DATETIME, 0, 4, nullptr);
    for (const Row &row : rows) {
        r = row;
        insert->execute();
    }
    db->commit();

    // The literals as the filter writer spells them for this kind.
    const bool mysql = GetParam() == DB_MYSQL;
    // MySQL stores dates and times as numbers, the others compare with quoted text. For 2024-01-01
    // this gives 2460311 on MySQL and '2024-01-01' elsewhere; 12:30 gives 45000000 or
    // '12:30:00.000'.
    auto date = [&](const IDate &d) { return mysql ? std::to_string(d.jd()) : "'" + d.toString("yyyy-MM-dd") + "'"; };
    auto time = [&](const ITime &t) { return mysql ? std::to_string(t.msec()) : "'" + t.toString("hh:mm:ss.SSS") + "'"; };
    auto stamp = [&](const IDateTime &ts) {
        // The text is written in UTC, since the points in time were built from UTC parts; local
        // time would shift the comparison by the zone of the machine.
        return mysql ? std::to_string(ts.msec()) : "'" + ts.toUtcString("yyyy-MM-dd hh:mm:ss.SSS") + "'";
    };
    struct Case {
        std::string where;
        std::vector<int32_t> ids;
    };
    // The values sit on the borders: the stamps of rows 1 and 2 are one millisecond apart, and
    // 09:15:00.006 is one millisecond after the time of row 1. A backend that rounds to seconds
    // would return other ids.
    const Case cases[] = {
        {"d = " + date(IDate(2024, 1, 1)), {2}},
        {"d < " + date(IDate(2024, 1, 1)), {1}},
        {"d >= " + date(IDate(2024, 1, 1)), {2, 3}},
        {"t = " + time(ITime(12, 30)), {2}},
        {"t > " + time(ITime(12, 30)), {3}},
        {"t < " + time(ITime(9, 15, 0, 6)), {1}},
        {"ts = " + stamp(utc(2024, 2, 29, 12, 30, 0, 123)), {3}},
        {"ts < " + stamp(utc(2024, 1, 1, 0, 0, 0, 0)), {1}},
        {"ts > " + stamp(utc(2023, 12, 31, 23, 59, 59, 999)), {2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        int32_t id = 0;
        DbStmtPtr select(db->createStmt(("SELECT id FROM events WHERE " + c.where + " ORDER BY id").c_str()));
        select->defineColumn(&id, IV_INT, 4, 1, nullptr);
        select->execute();
        std::vector<int32_t> ids;
        while (select->fetch())
            ids.push_back(id);
        EXPECT_EQ(ids, c.ids);
    }

    // A date-time parameter compares with the stored column too.
    IDateTime at = utc(2024, 1, 15, 0, 0, 0, 0);
    int32_t n = 0;
    // AND binds tighter than OR, so this reads (equal to :1) or (before :1). No stamp equals 15
    // January, and rows 1 and 2 lie before it, which gives 2. One bound buffer serves all three
    // uses of :1.
    DbStmtPtr between(db->createStmt("SELECT COUNT(*) FROM events WHERE ts <= :1 AND ts >= :1 OR ts < :1"));
    between->bindParam(&at, IV_DATETIME, 0, 1, nullptr);
    between->defineColumn(&n, IV_INT, 4, 1, nullptr);
    between->execute();
    ASSERT_TRUE(between->fetch());
    EXPECT_EQ(n, 2);
}

TEST_P(LathweyTest, DateTimesReadRowByRowAsStoredWhetherTheyRepeatOrNot)
{
    // Two stamp columns read in one statement; repeats, changes and NULLs
    // in between, so that a value kept from an earlier row shows if it
    // leaks into a later one or into the other column.
    exec("CREATE TABLE stamps (id " + type(2) + " NOT NULL, a " + type(12) + ", b " + type(12) + ")");
    // The first two values differ by one millisecond only, so a comparison that drops the
    // milliseconds would take them for the same value.
    const IDateTime x = utc(2024, 1, 2, 3, 4, 5, 6);
    const IDateTime y = utc(2024, 1, 2, 3, 4, 5, 7);
    const IDateTime z = IDateTime::max_datetime();
    // A default-made date-time is invalid and stands for NULL. After the NULL in `a`, row 5
    // repeats the value y last seen in row 3; the last row swaps the two columns of the row
    // before.
    const std::vector<std::pair<IDateTime, IDateTime>> rows = {
        {x, x}, {x, y}, {y, y}, {IDateTime(), y}, {y, IDateTime()}, {x, z}, {x, z}, {z, x},
    };
    int32_t id = 0;
    IDateTime a;
    IDateTime b;
    int16_t aInd = 0;
    int16_t bInd = 0;
    DbStmtPtr insert(db->createStmt("INSERT INTO stamps VALUES (:1, :2, :3)"));
    insert->bindParam(&id, IV_INT, 4, 1, nullptr);
    insert->bindParam(&a, IV_DATETIME, 0, 2, &aInd);
    insert->bindParam(&b, IV_DATETIME, 0, 3, &bInd);
    for (const auto &[first, second] : rows) {
        ++id;
        a = first;
        b = second;
        aInd = first.isValid() ? 0 : -1;
        bInd = second.isValid() ? 0 : -1;
        insert->execute();
    }
    db->commit();

    DbStmtPtr select(db->createStmt("SELECT id, a, b FROM stamps ORDER BY id"));
    // The variables that fed the insert now receive the columns; the insert is not executed again,
    // so the double use does no harm.
    select->defineColumn(&id, IV_INT, 4, 1, nullptr);
    select->defineColumn(&a, IV_DATETIME, 0, 2, &aInd);
    select->defineColumn(&b, IV_DATETIME, 0, 3, &bInd);
    select->execute();
    for (size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r + 1));
        // Without this a fetch that left a buffer untouched would still show the right value
        // wherever two rows are equal.
        a = b = utc(2000, 1, 1, 0, 0, 0, 0); // a value no row holds
        ASSERT_TRUE(select->fetch());
        EXPECT_EQ(id, static_cast<int32_t>(r + 1));
        EXPECT_EQ(aInd, rows[r].first.isValid() ? 0 : -1);
        EXPECT_EQ(bInd, rows[r].second.isValid() ? 0 : -1);
        // For a NULL only the indicator is checked; what the buffer then holds is left open.
        if (rows[r].first.isValid()) {
            EXPECT_EQ(a, rows[r].first);
        }
        if (rows[r].second.isValid()) {
            EXPECT_EQ(b, rows[r].second);
        }
    }
    EXPECT_FALSE(select->fetch());
}

TEST_P(LathweyTest, MissingTableGivesTheNativeCode)
{
    // Made outside the lambda: creating the statement must succeed on every backend, and the error
    // may come only from execute.
    DbStmtPtr stmt(db->createStmt("SELECT * FROM TB_NO_SUCH_TABLE"));
    const std::string message = expectDbError([&] { stmt->execute(); }, missingTableCode());
    EXPECT_NE(message.find("TB_NO_SUCH_TABLE"), std::string::npos) << message;
    // PostgreSQL refuses every further statement in a transaction after an error, so the table
    // below could not be created without this.
    db->rollback();
    // The connection goes on after the rollback.
    createPairs();
    EXPECT_EQ(count(db.get(), "pairs"), 0);
}

// The reason of a failure (what the server's peers read) holds no SQL text
// and no place of the database server; the whole message (what the log
// keeps) holds the statement and the connection detail.
TEST_P(LathweyTest, TheReasonOfAFailureLeavesStatementAndServerOut)
{
    const std::string statement = "DELETE FROM TB_NO_SUCH_TABLE WHERE ID = 7";
    IException failed;
    try {
        // The statement is made inside the block so that it is freed before the rollback.
        DbStmtPtr stmt(db->createStmt(statement.c_str()));
        stmt->execute();
        ADD_FAILURE() << "no exception";
    } catch (const IException &e) {
        failed = e;
    }
    db->rollback();
    const std::string reason = lathweyReason(failed);
    // PostgreSQL folds unquoted names to lower case, so the table name is looked for in a lowered
    // copy. The search for SQL words below uses the unchanged text.
    std::string lower = reason;
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(lower.find("tb_no_such_table"), std::string::npos) << reason; // the database's own words
    for (const char *never : {"DELETE", "WHERE", "LINE 1", "\n"})
        EXPECT_EQ(reason.find(never), std::string::npos) << never << " in " << reason;
    EXPECT_NE(failed.message().find(statement), std::string::npos) << failed.message();
    // rfind from position 0 finds a match only at the very start: the whole message must begin
    // with the reason and add its details behind it.
    EXPECT_EQ(failed.message().rfind(reason, 0), 0u) << failed.message();

    if (GetParam() == DB_SQLITE)
        return;
    // A database server that is not there: its socket path stays in the
    // message.
    vktest::TempDir scratch;
    // Nothing ever creates this path, so the connection fails locally without any network.
    // PostgreSQL takes a host that begins with a slash as a socket directory, MySQL wants the
    // socket file itself.
    const std::string socketDir = scratch.path() + "gone";
    const std::string connect = GetParam() == DB_POSTGRESQL ? "host=" + socketDir + " dbname=x"
                                                            : "socket=" + socketDir + "/sock dbname=x";
    LathweyPtr other(LathweyFactory::instance()->getLathwey(GetParam()));
    try {
        other->connect("", "", connect.c_str());
        ADD_FAILURE() << "connected to " << connect;
    } catch (const IException &e) {
        EXPECT_EQ(lathweyReason(e), GetParam() == DB_POSTGRESQL ? "cannot connect to PostgreSQL"
                                                                : "cannot connect to MySQL");
        EXPECT_NE(e.message().find(socketDir), std::string::npos) << e.message();
    }
}

TEST(LathweyReasonTest, AnExceptionOfAnotherLibraryKeepsItsMessage)
{
    // The text looks as if a detail followed the words "in:", but the type is not lathweyError, so
    // nothing may be cut off.
    const IException other(IEX_INTERNAL, "src/dornhall/svrobject", 1, "f", "value in: list");
    EXPECT_EQ(lathweyReason(other), "value in: list");
}

TEST_P(LathweyTest, CommitAndRollbackAsSeenFromASecondConnection)
{
    createPairs();
    // Without this commit the second connection could not see the table at all on a backend that
    // creates tables inside the transaction.
    db->commit();
    LathweyPtr other = tdb->connect();

    insertPair(db.get(), 1, "one");
    EXPECT_EQ(count(other.get(), "pairs"), 0);
    other->rollback(); // ends the reader's transaction (SQLite locks the file)
    db->commit();
    EXPECT_EQ(count(other.get(), "pairs"), 1);
    // Ends the reader's transaction; otherwise the count at the end could come from an old
    // snapshot and prove nothing.
    other->rollback();

    insertPair(db.get(), 2, "two");
    EXPECT_EQ(count(db.get(), "pairs"), 2);
    db->rollback();
    EXPECT_EQ(count(db.get(), "pairs"), 1);
    EXPECT_EQ(count(other.get(), "pairs"), 1);
}

// What a write matched: an update that finds rows counts them whether or not
// their values change; one that finds none gives 0; a select tells nothing.
TEST_P(LathweyTest, AWriteTellsTheRowsItMatched)
{
    createPairs();
    insertPair(db.get(), 1, "one");
    insertPair(db.get(), 2, "one");
    struct Case {
        const char *sql;
        int64_t matched;
    };
    // The cases run in this order in one transaction and build on each other. The second writes
    // the value that is already there: it must count both rows, although MySQL by default reports
    // only changed rows, which would be 0.
    const Case cases[] = {
        {"INSERT INTO pairs (id, name) VALUES (3, 'three')", 1},
        {"UPDATE pairs SET name = 'one' WHERE name = 'one'", 2},
        {"UPDATE pairs SET name = 'two' WHERE id = 2", 1},
        {"UPDATE pairs SET name = 'none' WHERE id = 9", 0},
        {"DELETE FROM pairs WHERE id = 3", 1},
        {"SELECT id FROM pairs", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        DbStmtPtr stmt(db->createStmt(c.sql));
        // Before the first execute nothing has been matched, and -1 keeps that apart from a write
        // that found no row.
        EXPECT_EQ(stmt->matchedRows(), -1);
        stmt->execute();
        EXPECT_EQ(stmt->matchedRows(), c.matched);
    }
    db->rollback();
}

TEST_P(LathweyTest, RollbackIsAlwaysAllowed)
{
    db->rollback(); // nothing open
    db->rollback();
    db->commit();
    LathweyPtr unconnected(LathweyFactory::instance()->getLathwey(GetParam()));
    // A connection object that was never connected takes both calls without an exception, so
    // clean-up code need not ask about its state.
    unconnected->rollback();
    unconnected->disconnect();
    db->disconnect();
    db->rollback();
    db->disconnect();
    // Only making a statement needs the connection; it is refused with code 0, as no database was
    // asked.
    expectDbError([&] { DbStmtPtr s(db->createStmt("SELECT 1")); }, 0);
}

TEST_P(LathweyTest, FailedStatementInsideSavepointLeavesTransactionUsable)
{
    createPairs();
    db->commit();
    insertPair(db.get(), 1, "before");
    // Keeps row 1 alive: on PostgreSQL the error below makes the transaction unusable, and going
    // back to the savepoint is what makes it usable again.
    db->savepoint();
    // One statement object fails here and again inside the guard's block, so it also has to stand
    // a second execute after a rollback to a savepoint.
    DbStmtPtr bad(db->createStmt("SELECT * FROM no_such_table"));
    expectDbError([&] { bad->execute(); }, missingTableCode());
    db->rollbackToSavepoint();
    insertPair(db.get(), 2, "after");

    // The guard form: rolled back when not released, kept when released.
    {
        // Not released, so leaving the block rolls back to here: row 3 goes, and the failed
        // statement no longer blocks the transaction.
        LathweySavepoint sp(db.get());
        insertPair(db.get(), 3, "undone");
        expectDbError([&] { bad->execute(); }, missingTableCode());
    }
    {
        LathweySavepoint sp(db.get());
        insertPair(db.get(), 4, "kept");
        sp.release();
    }
    db->commit();
    // Reading over a second connection shows what was really committed, not what the first one
    // still sees in its own transaction.
    LathweyPtr other = tdb->connect();
    int32_t id = 0;
    DbStmtPtr select(other->createStmt("SELECT id FROM pairs ORDER BY id"));
    select->defineColumn(&id, IV_INT, 4, 1, nullptr);
    select->execute();
    std::vector<int32_t> ids;
    while (select->fetch())
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 4}));
}

TEST_P(LathweyTest, CommitAfterAnUnhandledFailureNeverReportsSuccessWithLostRows)
{
    createPairs();
    db->commit();
    insertPair(db.get(), 1, "one");
    DbStmtPtr bad(db->createStmt("SELECT * FROM no_such_table"));
    expectDbError([&] { bad->execute(); }, missingTableCode());
    if (GetParam() == DB_POSTGRESQL) {
        // The failure made the transaction unusable: commit must say so.
        expectDbError([&] { db->commit(); }, 0);
        EXPECT_EQ(count(db.get(), "pairs"), 0);
    } else {
        // SQLite and MySQL undo only the failed statement.
        db->commit();
        EXPECT_EQ(count(db.get(), "pairs"), 1);
    }
}

TEST_P(LathweyTest, TextLongerThanAFixedBufferIsRefused)
{
    createPairs();
    const std::string longText(60000, 'L'); // within MySQL's TEXT
    insertPair(db.get(), 1, "0123456789abcdef"); // 16 bytes: no room for the zero in 16
    insertPair(db.get(), 2, longText);
    insertPair(db.get(), 3, "short");

    // The guard follows the text directly, as char arrays need no padding, so a write past the 16
    // bytes would change its first letters.
    struct Guarded {
        char text[16];
        char guard[8];
    } buffer;
    memset(buffer.guard, 'G', sizeof buffer.guard);
    int32_t id = 0;
    DbStmtPtr select(db->createStmt("SELECT id, name FROM pairs ORDER BY id"));
    select->defineColumn(&id, IV_INT, 4, 1, nullptr);
    select->defineColumn(buffer.text, IV_STRING, sizeof buffer.text, 2, nullptr);
    select->execute();
    expectDbError([&] { select->fetch(); }, 0);
    EXPECT_EQ(std::string(buffer.guard, sizeof buffer.guard), std::string(8, 'G'));
    // The refused fetch still moved on: this one meets row 2 with its 60000 characters, and the
    // next gets row 3. An error in one row does not end the read.
    expectDbError([&] { select->fetch(); }, 0);
    ASSERT_TRUE(select->fetch());
    EXPECT_STREQ(buffer.text, "short");
    EXPECT_EQ(std::string(buffer.guard, sizeof buffer.guard), std::string(8, 'G'));

    // A growable string takes any length.
    std::string text;
    DbStmtPtr growable(db->createStmt("SELECT name FROM pairs WHERE id = 2"));
    growable->defineColumn(&text, IV_STRING, 0, 1, nullptr);
    growable->execute();
    ASSERT_TRUE(growable->fetch());
    EXPECT_EQ(text, longText);
}

TEST_P(LathweyTest, NumberWiderThanItsBufferIsRefused)
{
    exec("CREATE TABLE nums (v " + type(3) + ")");
    // A 64-bit column holding more than the 32767 of a 16-bit buffer: cutting it to 16 bits would
    // silently give 4464.
    exec("INSERT INTO nums VALUES (70000)");
    int16_t narrow = 0;
    DbStmtPtr select(db->createStmt("SELECT v FROM nums"));
    select->defineColumn(&narrow, IV_SHORT, 2, 1, nullptr);
    select->execute();
    expectDbError([&] { select->fetch(); }, 0);
    exec("UPDATE nums SET v = -1");
    // Here the sign is the trouble, not the size: -1 stored in 32 unsigned bits would read as
    // 4294967295.
    uint32_t unsignedValue = 0;
    DbStmtPtr asUnsigned(db->createStmt("SELECT v FROM nums"));
    asUnsigned->defineColumn(&unsignedValue, IV_UINT, 4, 1, nullptr);
    asUnsigned->execute();
    EXPECT_THROW(asUnsigned->fetch(), IException);
}

TEST_P(LathweyTest, RepeatedAndOutOfOrderParameters)
{
    createPairs();
    int32_t id = 7;
    std::string name = "seven";
    // The number in the placeholder names the parameter, not its place in the text: `:2` comes
    // first but still takes the buffer bound at position 2.
    DbStmtPtr insert(db->createStmt("INSERT INTO pairs (name, id) VALUES (:2, :1)"));
    insert->bindParam(&id, IV_INT, 4, 1, nullptr);
    insert->bindParam(&name, IV_STRING, 0, 2, nullptr);
    insert->execute();
    id = 8;
    name = "eight";
    insert->execute();

    int32_t key = 8;
    int32_t n = 0;
    // Both uses of :1 read the same buffer. With 8 the first part finds row 8 and the second row
    // 7, which gives 2.
    DbStmtPtr select(db->createStmt("SELECT COUNT(*) FROM pairs WHERE id = :1 OR id + 1 = :1"));
    select->bindParam(&key, IV_INT, 4, 1, nullptr);
    select->defineColumn(&n, IV_INT, 4, 1, nullptr);
    select->execute();
    ASSERT_TRUE(select->fetch());
    EXPECT_EQ(n, 2);
}

// A connection may run a statement of a text it ran before on a statement
// prepared then: each statement object still starts from its own buffers,
// a read left half-way is not continued, and a statement freed after its
// connection went is freed without it.
TEST_P(LathweyTest, AStatementOfATextRunBeforeStartsAfresh)
{
    createPairs();
    insertPair(db.get(), 1, "one");
    insertPair(db.get(), 2, "two");
    insertPair(db.get(), 3, "three");
    const char *text = "SELECT name FROM pairs WHERE id >= :1 ORDER BY id";
    // Defines its own local string as the buffer, so a statement passed in must not be fetched
    // from again after this returns.
    auto names = [&](DbStmt &stmt) {
        std::string name;
        stmt.defineColumn(&name, IV_STRING, 0, 1, nullptr);
        stmt.execute();
        std::vector<std::string> read;
        while (stmt.fetch())
            read.push_back(name);
        return read;
    };
    {
        int32_t first = 1;
        std::string name;
        // Freed at the end of the block after one of three rows, so a prepared statement kept for
        // reuse is given back in the middle of a read.
        DbStmtPtr halfway(db->createStmt(text));
        halfway->bindParam(&first, IV_INT, 4, 1, nullptr);
        halfway->defineColumn(&name, IV_STRING, 0, 1, nullptr);
        halfway->execute();
        ASSERT_TRUE(halfway->fetch());
        EXPECT_EQ(name, "one");
    }
    // The start goes up and down again, so a parameter left from the run before gives a wrong
    // list: 2 must read "two" and "three", 3 only "three", and 1 all three.
    for (int32_t from : {2, 3, 1}) {
        DbStmtPtr again(db->createStmt(text));
        again->bindParam(&from, IV_INT, 4, 1, nullptr);
        std::vector<std::string> expected;
        for (int32_t id = from; id <= 3; ++id)
            expected.push_back(id == 1 ? "one" : id == 2 ? "two" : "three");
        EXPECT_EQ(names(*again), expected) << from;
    }
    // Earlier objects bound :1 for this very text. A new one must fail with an unbound parameter
    // and not run with the old value.
    DbStmtPtr unbound(db->createStmt(text));
    expectDbError([&] { names(*unbound); }, 0);
    db->commit();

    LathweyPtr other = tdb->connect();
    DbStmtPtr outliving(other->createStmt("SELECT COUNT(*) FROM pairs"));
    int64_t n = 0;
    outliving->defineColumn(&n, IV_INT64, 8, 1, nullptr);
    outliving->execute();
    ASSERT_TRUE(outliving->fetch());
    EXPECT_EQ(n, 3);
    // The order is the point: the connection goes first, with the statement still open, and
    // freeing the statement must then not reach for the connection.
    other->disconnect();
    outliving.reset();
}

// PostgreSQL prepares a text on its second run, also when a new statement
// object runs it, and keeps at most 128 prepared statements that no object
// uses: the object store makes a statement object per read, and planning
// again on every read was most of a short read's time.
TEST_P(LathweyTest, OnPostgreSqlATextRunAgainUsesOnePreparedStatement)
{
    if (GetParam() != DB_POSTGRESQL)
        GTEST_SKIP() << "PostgreSQL's prepared statements";
    createPairs();
    insertPair(db.get(), 1, "one");
    db->commit();
    // Counts the session's prepared statements by the start of their text. This query itself
    // begins with "SELECT COUNT", so it never falls under the pattern the test passes in.
    auto prepared = [&](const std::string &like) {
        int64_t n = -1;
        DbStmtPtr stmt(db->createStmt(
            ("SELECT COUNT(*) FROM pg_prepared_statements WHERE statement LIKE '" + like + "'").c_str()));
        stmt->defineColumn(&n, IV_INT64, 8, 1, nullptr);
        stmt->execute();
        EXPECT_TRUE(stmt->fetch());
        return n;
    };
    // A new statement object on every call, so reuse can come only from something the connection
    // keeps. No row gives an empty string.
    auto nameOf = [&](int32_t id) {
        std::string name;
        DbStmtPtr stmt(db->createStmt("SELECT name FROM pairs WHERE id = :1"));
        stmt->bindParam(&id, IV_INT, 4, 1, nullptr);
        stmt->defineColumn(&name, IV_STRING, 0, 1, nullptr);
        stmt->execute();
        return stmt->fetch() ? name : std::string();
    };
    EXPECT_EQ(nameOf(1), "one");
    EXPECT_EQ(prepared("SELECT name FROM pairs%"), 0) << "a text run once goes unprepared";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(nameOf(1), "one");
    EXPECT_EQ(nameOf(2), "");
    // Seven runs so far with two different values of id, and still one prepared statement: the
    // text alone decides, not the parameter.
    EXPECT_EQ(prepared("SELECT name FROM pairs%"), 1);

    // A failed transaction does not take the kept statement with it.
    DbStmtPtr failing(db->createStmt("INSERT INTO no_such_table VALUES (1)"));
    EXPECT_THROW(failing->execute(), IException);
    // The statement object goes before the rollback, as it would when an exception unwinds the
    // caller.
    failing.reset();
    db->rollback();
    EXPECT_EQ(nameOf(1), "one");

    // Many texts, each run twice: the kept ones stay at 128.
    for (int32_t i = 0; i < 140; ++i) {
        // The condition is true for every i and only makes the texts differ. With the one kept
        // from above, 141 texts have been run at least twice, 13 more than are kept.
        const std::string text = "SELECT name FROM pairs WHERE id = :1 AND " + std::to_string(i) + " = " +
                                 std::to_string(i);
        for (int run = 0; run < 2; ++run) {
            int32_t id = 1;
            DbStmtPtr stmt(db->createStmt(text.c_str()));
            stmt->bindParam(&id, IV_INT, 4, 1, nullptr);
            stmt->execute();
        }
    }
    EXPECT_EQ(prepared("SELECT name FROM pairs%"), 128);

    // A new session starts without any.
    db->disconnect();
    // Prepared statements live in the server's session, so names kept from the old one would not
    // exist here. Again it takes two runs until the text is prepared.
    db = tdb->connect();
    EXPECT_EQ(nameOf(1), "one");
    EXPECT_EQ(nameOf(1), "one");
    EXPECT_EQ(prepared("SELECT name FROM pairs%"), 1);
}

// SQLite keeps the statements its statement objects gave back: a sequence
// of some 70 texts run again (one open of the playlist editor) finds every
// one prepared, and the kept ones stay within their memory bound however
// large each is.
TEST_P(LathweyTest, OnSqliteASequenceOfTextsRunAgainFindsThemPrepared)
{
    if (GetParam() != DB_SQLITE)
        GTEST_SKIP() << "SQLite's kept statements";
    createPairs();
    insertPair(db.get(), 1, "one");
    db->commit();
    // The cast is sound only because the test was skipped above for every other backend.
    sqlite3 *handle = static_cast<SqliteLathwey &>(*db).handle("test");
    auto run = [&](const std::string &text) {
        int32_t id = 1;
        DbStmtPtr stmt(db->createStmt(text.c_str()));
        stmt->bindParam(&id, IV_INT, 4, 1, nullptr);
        stmt->execute();
    };
    // The prepared statements of the connection whose text starts so, with
    // how often each ran and their memory.
    struct Kept {
        int count = 0;
        // Starts at the largest int so that the first match sets it; with no match it stays there.
        int minRuns = INT_MAX;
        int64_t bytes = 0;
    };
    auto kept = [&](const char *start) {
        Kept k;
        // Asks SQLite for its own list of the connection's statements, so the test sees what is
        // really kept and does not depend on the library's bookkeeping.
        for (sqlite3_stmt *stmt = sqlite3_next_stmt(handle, nullptr); stmt; stmt = sqlite3_next_stmt(handle, stmt)) {
            if (std::strncmp(sqlite3_sql(stmt), start, std::strlen(start)) != 0)
                continue;
            ++k.count;
            // The last argument 0 leaves the counter as it is; resetting it would spoil a later
            // reading.
            k.minRuns = std::min(k.minRuns, sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_RUN, 0));
            k.bytes += sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_MEMUSED, 0);
        }
        return k;
    };

    constexpr int kTexts = 100;
    // All texts run once before any runs again, so keeping just the last few statements would not
    // be enough.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < kTexts; ++i)
            run("SELECT name FROM pairs WHERE id = :1 AND " + std::to_string(i) + " = " + std::to_string(i));
    const Kept small = kept("SELECT name FROM pairs");
    EXPECT_EQ(small.count, kTexts);
    // A new prepare starts its counter at zero, so a text prepared again would show 1 run in place
    // of 2.
    EXPECT_EQ(small.minRuns, 2) << "a text of the second round was prepared again";

    // Large statements, more of them than the bound of 4 MiB holds.
    std::string names = "''";
    // With the empty string in front this makes a list of 3001 values, which makes each statement
    // large while the texts still differ by i only.
    for (int t = 0; t < 3000; ++t)
        names += ", '" + std::to_string(t) + "'";
    for (int i = 0; i < 60; ++i)
        run("SELECT id FROM pairs WHERE id = :1 AND " + std::to_string(i) + " = " + std::to_string(i) +
            " AND name IN (" + names + ")");
    const Kept large = kept("SELECT id FROM pairs");
    EXPECT_GT(large.count, 0);
    // Fewer than the 60 that ran: some were freed to stay within the bound, though not all of
    // them, as the line before checks.
    EXPECT_LT(large.count, 60);
    // Small and large statements share one bound of 4194304 bytes, so both groups are added up.
    EXPECT_LE(large.bytes + kept("SELECT name FROM pairs").bytes, int64_t(4) << 20);
}

TEST_P(LathweyTest, UnboundParameterIsRefused)
{
    createPairs();
    int32_t id = 1;
    DbStmtPtr insert(db->createStmt("INSERT INTO pairs (id, name) VALUES (:1, :2)"));
    insert->bindParam(&id, IV_INT, 4, 1, nullptr);
    const std::string message = expectDbError([&] { insert->execute(); }, 0);
    // The message must name the parameter that is missing, here the second, since the first is
    // bound.
    EXPECT_NE(message.find(":2"), std::string::npos) << message;
}

TEST_P(LathweyTest, BadBufferArgumentsAreRefused)
{
    DbStmtPtr stmt(db->createStmt("SELECT 1"));
    int32_t v = 0;
    // Each call breaks one rule: the size must fit the type, a list is no column type, positions
    // start at 1, and a buffer is required. All are refused when given, before any execute.
    expectDbError([&] { stmt->defineColumn(&v, IV_INT, 3, 1, nullptr); }, 0);
    expectDbError([&] { stmt->defineColumn(&v, IV_LIST, 0, 1, nullptr); }, 0);
    expectDbError([&] { stmt->defineColumn(&v, IV_INT, 4, 0, nullptr); }, 0);
    expectDbError([&] { stmt->bindParam(nullptr, IV_INT, 4, 1, nullptr); }, 0);
}

TEST_P(LathweyTest, LiteralsKeepBackslashesAndLikeEscapesWork)
{
    createPairs();
    // The SQL text ends in a single backslash before the closing quote. MySQL by default would
    // take the two together as an escaped quote and run on past the end of the literal.
    exec("INSERT INTO pairs VALUES (1, 'C:\\temp\\')");
    exec("INSERT INTO pairs VALUES (2, '100%')");
    exec("INSERT INTO pairs VALUES (3, '100 times')");
    std::string name;
    DbStmtPtr select(db->createStmt("SELECT name FROM pairs WHERE id = 1"));
    select->defineColumn(&name, IV_STRING, 0, 1, nullptr);
    select->execute();
    ASSERT_TRUE(select->fetch());
    EXPECT_EQ(name, "C:\\temp\\");

    int32_t id = 0;
    // In SQL this is LIKE '100\%' ESCAPE '\': the percent sign stands for itself, so "100%"
    // matches and "100 times" does not.
    DbStmtPtr like(db->createStmt("SELECT id FROM pairs WHERE name LIKE '100\\%' ESCAPE '\\'"));
    like->defineColumn(&id, IV_INT, 4, 1, nullptr);
    like->execute();
    ASSERT_TRUE(like->fetch());
    EXPECT_EQ(id, 2);
    EXPECT_FALSE(like->fetch());
}

TEST_P(LathweyTest, StatementIsFreedAfterAFailure)
{
    // Under the sanitizer build a leaked statement fails the run.
    for (int i = 0; i < 3; ++i) {
        DbStmtPtr stmt(db->createStmt("INSERT INTO no_such_table VALUES (1)"));
        EXPECT_THROW(stmt->execute(), IException);
        // Clears the failed transaction, so that each round fails for the missing table and not
        // for the error before it.
        db->rollback();
    }
    // Freeing a null pointer is allowed, as with delete.
    DbStmt::deleteDbStmt(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Backends, LathweyTest, testing::ValuesIn(testBackends()), backendName);

TEST(LathweyOracleTest, ConnectFailsAtOnceWithAClearError)
{
    // Making the object works; only connecting is refused, so a configuration that names this kind
    // fails with a message and not with a missing class.
    LathweyPtr db(LathweyFactory::instance()->getLathwey(DB_ORACLE));
    EXPECT_EQ(db->dbType, DB_ORACLE);
    try {
        db->connect("scott", "tiger", "//localhost:1521/orcl");
        FAIL() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), lathweyError);
        EXPECT_EQ(e.message(),
                  "Oracle databases are not supported: no Oracle client library is available on this platform");
        EXPECT_EQ(e.function(), "OracleLathwey::connect");
    }
    // A rollback does nothing here, as on the other kinds without a connection, while a statement
    // cannot be made.
    db->rollback();
    EXPECT_THROW(db->createStmt("SELECT 1 FROM dual"), IException);
}

TEST(LathweyFactoryTest, MakesEachKindAndRefusesOthers)
{
    for (int kind : {DB_ORACLE, DB_SQLITE, DB_MYSQL, DB_POSTGRESQL}) {
        LathweyPtr db(LathweyFactory::instance()->getLathwey(kind));
        EXPECT_EQ(db->dbType, kind);
    }
    expectDbError([] { LathweyFactory::instance()->getLathwey(4); }, 0);
    expectDbError([] { LathweyFactory::instance()->getLathwey(-1); }, 0);
    // The next instance() call must make a new factory and not return the deleted one.
    delete LathweyFactory::instance(); // as at server shut-down
    LathweyPtr again(LathweyFactory::instance()->getLathwey(DB_SQLITE));
    EXPECT_EQ(again->dbType, DB_SQLITE);
}

TEST(LathweySqliteTest, ForeignKeysAreEnforced)
{
    TestDatabase tdb(DB_SQLITE, "");
    LathweyPtr db = tdb.connect();
    execCommit(db.get(), "CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    execCommit(db.get(), "CREATE TABLE child (id INTEGER, parent_id INTEGER REFERENCES parent (id))");
    // The parent table is empty, so 42 refers to nothing. SQLite checks this only on connections
    // that switch foreign keys on, which by default are off, so connecting has to do it.
    DbStmtPtr insert(db->createStmt("INSERT INTO child VALUES (1, 42)"));
    expectDbError([&] { insert->execute(); }, 19); // SQLITE_CONSTRAINT
}

/// The text of a one-row, one-column PRAGMA on `db`.
std::string pragma(Lathwey *db, const std::string &name)
{
    std::string value;
    // Reads a setting as text, so numbers come back as strings such as "2". The caller ends any
    // transaction the read leaves open.
    DbStmtPtr stmt(db->createStmt(("PRAGMA " + name).c_str()));
    stmt->defineColumn(&value, IV_STRING, 0, 1, nullptr);
    stmt->execute();
    EXPECT_TRUE(stmt->fetch());
    return value;
}

// Readers and a writer on the same file: the writer commits while a
// reader's transaction is open (no wait for the reader's lock, which with
// the rollback journal would end in "database is locked" after the busy
// time-out), the reader keeps its snapshot until its transaction ends, and
// every commit is synced to the log.
TEST(LathweySqliteTest, ASaveCommitsWhileAReaderHoldsItsSnapshot)
{
    TestDatabase tdb(DB_SQLITE, "");
    LathweyPtr writer = tdb.connect();
    LathweyPtr reader = tdb.connect();
    EXPECT_EQ(pragma(writer.get(), "journal_mode"), "wal");
    EXPECT_EQ(pragma(reader.get(), "synchronous"), "2"); // FULL
    writer->rollback();
    reader->rollback();
    execCommit(writer.get(), "CREATE TABLE items (id INTEGER PRIMARY KEY)");
    execCommit(writer.get(), "INSERT INTO items VALUES (1)");

    const auto count = [](Lathwey *db) {
        int64_t n = -1;
        DbStmtPtr stmt(db->createStmt("SELECT COUNT(*) FROM items"));
        stmt->defineColumn(&n, IV_INT64, 8, 1, nullptr);
        stmt->execute();
        EXPECT_TRUE(stmt->fetch());
        return n;
    };
    EXPECT_EQ(count(reader.get()), 1); // the reader's transaction stays open
    // Must succeed at once, with the reader's transaction still open from the count before.
    execCommit(writer.get(), "INSERT INTO items VALUES (2)");
    // Still 1 inside the same transaction; only the rollback below lets the reader see the second
    // row.
    EXPECT_EQ(count(reader.get()), 1);
    reader->rollback();
    EXPECT_EQ(count(reader.get()), 2);
    reader->rollback();
}

TEST(SqlStateCodeTest, ReadsFiveCharacterStates)
{
    EXPECT_EQ(sqlStateCode("00000"), 0);
    // The state is read as a base 36 number with A as 10, so P is 25; "42P01" gives 6844177. Five
    // such digits fit into an int.
    EXPECT_EQ(sqlStateCode("42P01"), ((((4 * 36) + 2) * 36 + 25) * 36 + 0) * 36 + 1);
    EXPECT_NE(sqlStateCode("42P01"), sqlStateCode("42P02"));
    // Four characters, six characters and a lower-case letter all give 0, the same result as the
    // success state "00000".
    EXPECT_EQ(sqlStateCode("42P0"), 0);
    EXPECT_EQ(sqlStateCode("42P011"), 0);
    EXPECT_EQ(sqlStateCode("42p01"), 0);
}

} // namespace
