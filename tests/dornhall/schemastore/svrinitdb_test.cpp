// The layout of a new service database on every backend: what a first start
// creates, how a prepared database is recognised, the exact statement texts,
// and the id sequences drawn from it.
#include "storefixture.h"

#include "sommbase/sqlschemarows.h"
#include "sommbase/sqlsystemrows.h"

using namespace storefixture;
using vktest::thrown;

namespace {

// Adds nothing to DbTest; the separate name gives these tests their own suite, which is
// instantiated once for the backends below.
class InitDbTest : public DbTest {};

TEST_P(InitDbTest, FirstStartCreatesTheLayoutOnce)
{
    SvrInitDb init(db.get());
    // The probe has to say no on an empty database first, or the yes after initDB would prove
    // nothing.
    EXPECT_FALSE(init.initializedDB());
    init.initDB();
    EXPECT_TRUE(init.initializedDB());
    // A second start on another connection sees the prepared database.
    LathweyPtr second = tdb->connect();
    // This SvrInitDb is new and sits on its own connection, so a yes can only come from what
    // initDB left visible in the database, not from state kept in init.
    EXPECT_TRUE(SvrInitDb(second.get()).initializedDB());

    std::string sequences;
    {
        int16_t id = 0;
        std::string name;
        // Starts at -1, a value no row is expected to hold, so a column that was not written
        // cannot pass for the expected 0.
        int64_t value = -1;
        DbStmtPtr stmt(db->createStmt("SELECT sequence_id, sequence_str, value FROM tb_sequence ORDER BY sequence_id"));
        stmt->defineColumn(&id, IV_SHORT, sizeof id, 1, nullptr);
        stmt->defineColumn(&name, IV_STRING, 0, 2, nullptr);
        stmt->defineColumn(&value, IV_INT64, sizeof value, 3, nullptr);
        stmt->execute();
        // The three variables were bound once, by position from 1, and every fetch overwrites
        // them. They therefore have to outlive the loop, and each row must be copied into the text
        // before the next fetch.
        while (stmt->fetch())
            sequences += std::to_string(id) + " " + name + " " + std::to_string(value) + "|";
    }
    // A stored 0 means that nothing has been drawn yet: the first draw gives 1, as
    // SequencesCountFromOne checks. The numbers matter as much as the names, because callers draw
    // by number, for instance 13 for SQ_OBJECT and 8 for SQ_ROLE.
    EXPECT_EQ(sequences, "1 SQ_PACKAGE 0|2 SQ_TYPEEX 0|3 SQ_GENERALIZATION 0|4 SQ_FIELD 0|5 SQ_SCOPE 0|"
                         "6 SQ_SCOPEITEM 0|7 SQ_SCOPEITEM_ATTR 0|8 SQ_ROLE 0|9 SQ_GROUPUSER 0|10 SQ_GROUPGROUP 0|"
                         "11 SQ_SCHEDTASK 0|12 SQ_PERMISSION 0|13 SQ_OBJECT 0|14 SQ_SYNCENTRY 0|");

    SqlInfo info(db.get());
    info.select();
    // The three versions are joined without a separator, so a fresh database with 1, 1 and 1 reads
    // "111".
    EXPECT_EQ(std::to_string(info.system_schema_version) + std::to_string(info.object_schema_version) +
                  std::to_string(info.user_schema_version),
              "111");

    std::vector<SqlClass> classes;
    SqlClass(db.get()).selectAll(classes);
    std::string classText;
    for (const SqlClass &c : classes)
        classText += std::to_string(c.class_id) + " " + c.name + " " + c.not_persistent + c.module + " " +
                     std::to_string(c.code_ind) + std::to_string(c.package_id_ind) + "|";
    // In "-4 IScopeProxy NN -1-1" the two letters are not_persistent and module, and the two -1
    // are the indicators of code and package_id, which mark both columns as NULL. Built-in classes
    // use negative ids.
    EXPECT_EQ(classText, "-4 IScopeProxy NN -1-1|-3 IAssocObject NN -1-1|-2 IClassObject NN -1-1|"
                         "-1 IObject NN -1-1|");

    std::vector<SqlField> fields;
    SqlField(db.get()).selectAll(fields);
    std::string fieldText;
    for (const SqlField &f : fields)
        fieldText += std::to_string(f.field_id) + " " + f.name + " " + std::to_string(f.type) + " " +
                     std::to_string(f.type_size) + f.with_history + " " + std::to_string(f.typeex_id) + "|";
    // The last number ties a field to its class: scopeID belongs to -4, IScopeProxy, and the three
    // time stamps to -1, IObject. There is no field row for class -2 or -3.
    EXPECT_EQ(fieldText, "-5 scopeID 2 4N -4|-4 updateTS 12 8N -1|-3 validUntil 12 8N -1|-2 validFrom 12 8N -1|");

    std::vector<SqlGeneralization> generalizations;
    SqlGeneralization(db.get()).selectAll(generalizations);
    std::string generalizationText;
    for (const SqlGeneralization &g : generalizations)
        generalizationText += std::to_string(g.generalization_id) + " " + g.name + " " + std::to_string(g.parent_id) +
                              " " + std::to_string(g.sub_id) + "|";
    // The name reads parent, arrow, child, and the two ids after it follow the same order:
    // "IClassObject<-IScopeProxy -2 -4" has class -2 as parent and class -4 as child.
    EXPECT_EQ(generalizationText, "-3 IClassObject<-IScopeProxy -2 -4|-2 IObject<-IAssocObject -1 -3|"
                                  "-1 IObject<-IClassObject -1 -2|");

    // A COUNT query needs an existing table or view, so a result of 0 shows both that the object
    // is there and that it holds no rows.
    for (int id = -1; id >= -4; --id) {
        EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM " + dbObjectName(id, "TB_OBJECT")), 0);
        EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM " + dbObjectName(id, "VI_OBJECT")), 0);
    }
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM vi_class"), 4);
}

TEST_P(InitDbTest, BuiltInViewsJoinTheChain)
{
    SvrInitDb(db.get()).initDB();
    // Object 7 is of class -4, whose chain runs through the tables of -1, -2 and -4; object 8
    // stops at class -2. Views 1 and 2 should therefore show both objects, view 4 only object 7,
    // and view 3 none.
    insertObject(db.get(), 7, -4, {"TB_OBJECT_2", "TB_OBJECT_4"});
    insertObject(db.get(), 8, -2, {"TB_OBJECT_2"});
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM VI_OBJECT_1"), 2);
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM VI_OBJECT_2"), 2);
    // Selecting on SCOPE_ID also proves that the view offers the column its own table adds to the
    // chain. The inserted row left it NULL.
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM VI_OBJECT_4 WHERE SCOPE_ID IS NULL"), 1);
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM VI_OBJECT_3"), 0);
}

TEST_P(InitDbTest, ScopeItemKeysExistExceptOnSqlite)
{
    SvrInitDb init(db.get());
    init.initDB();
    const std::vector<std::string> statements = init.metaTableStatements();
    // An assertion rather than an expectation, because the lines below index up to 19 and a
    // shorter list would be read out of bounds.
    ASSERT_EQ(statements.size(), 22u);
    const bool sqlite = GetParam() == DB_SQLITE;
    // Compares "the key is absent" with "this is SQLite", so one line checks both directions:
    // SQLite must lack the key, and every other backend must have it.
    EXPECT_EQ(statements[17].find("fk_typeex_scopeitem") == std::string::npos, sqlite);
    EXPECT_EQ(statements[18].find("fk_typeex_scopeitem_attr") == std::string::npos, sqlite);
    EXPECT_EQ(statements[19].find("fk_field_field_perm") == std::string::npos, sqlite);
    if (sqlite)
        return;
    // The keys exist: dropping them works, and so does adding them again,
    // twice over, as around every schema change.
    for (int round = 0; round < 2; ++round) {
        init.dropScopeItemTypeExConstraints();
        init.addScopeItemTypeExConstraints();
    }
    db->commit();
}

TEST_P(InitDbTest, ScopeItemKeysMayBeDroppedAndAddedTwice)
{
    if (GetParam() == DB_SQLITE)
        GTEST_SKIP() << "SQLite has no such keys";
    SvrInitDb init(db.get());
    init.initDB();
    db->commit();
    // A schema change that failed after the drop on a database that
    // committed it leaves the keys missing; one that failed after the add,
    // present. Either way the next change drops and adds them.
    init.dropScopeItemTypeExConstraints();
    db->commit();
    // The keys are already gone and that is committed, so this drop has to succeed with nothing to
    // remove.
    init.dropScopeItemTypeExConstraints();
    init.addScopeItemTypeExConstraints();
    db->commit();
    // Here the keys are present, so the second add has to cope with that and must not leave
    // duplicates behind.
    init.addScopeItemTypeExConstraints();
    db->commit();
    // MySQL treats the database as the schema, while PostgreSQL keeps schemas inside a database,
    // so the filter needs a different function on each.
    const std::string schema = GetParam() == DB_MYSQL ? "DATABASE()" : "current_schema()";
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM information_schema.table_constraints WHERE table_schema = " +
                                  schema + " AND constraint_name IN ('fk_typeex_scopeitem', "
                                  "'fk_typeex_scopeitem_attr', 'fk_field_field_perm')"),
              3);
}

TEST_P(InitDbTest, ProbeLeavesTheTransactionUsable)
{
    runSql(db.get(), "CREATE TABLE t (x INT)");
    db->commit();
    // This insert is left uncommitted on purpose, so that the probe runs in the middle of a
    // transaction with work to lose.
    runSql(db.get(), "INSERT INTO t VALUES (1)");
    EXPECT_FALSE(SvrInitDb(db.get()).initializedDB());
    // On PostgreSQL a failed statement blocks the rest of its transaction until a rollback. The
    // probe for a missing table must not leave that state behind, nor roll back row 1; the count
    // of 2 checks both.
    runSql(db.get(), "INSERT INTO t VALUES (2)");
    db->commit();
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM t"), 2);
}

TEST_P(InitDbTest, ProbeThrowsOnOtherFailures)
{
    // A TB_INFO that exists but cannot be read.
    switch (GetParam()) {
    case DB_POSTGRESQL:
        // PostgreSQL accepts this definition and fails with a division by zero when the view is
        // read, which is a different error from a missing table.
        runSql(db.get(), "CREATE VIEW TB_INFO AS SELECT 1 / 0 AS x");
        break;
    case DB_MYSQL:
        runSql(db.get(), "CREATE TABLE t (x INT)");
        runSql(db.get(), "CREATE VIEW TB_INFO AS SELECT x FROM t");
        // MySQL keeps the view when its base table is dropped, and reading it then fails because
        // the view is invalid.
        runSql(db.get(), "DROP TABLE t");
        break;
    default:
        GTEST_SKIP() << "SQLite reports every failure of this probe with the missing-table code";
    }
    db->commit();
    const IException e = thrown([&] { SvrInitDb(db.get()).initializedDB(); });
    EXPECT_EQ(e.type(), IEX_DATABASE);
    EXPECT_EQ(e.function(), "SvrInitDb::initializedDB");
    // The outer exception names the method and the inner one carries the database's own error. The
    // assertion stops the test before a null inner exception would be dereferenced.
    ASSERT_NE(e.other(), nullptr);
    EXPECT_EQ(e.other()->type(), lathweyError);
}

TEST_P(InitDbTest, FailedStatementStopsTheSetUp)
{
    // tb_scope cannot be made: later tables never come.
    runSql(db.get(), "CREATE TABLE tb_scope (x INT)");
    db->commit();
    const IException e = thrown([&] { SvrInitDb(db.get()).initDB(); });
    EXPECT_EQ(e.type(), IEX_DATABASE);
    EXPECT_EQ(e.message(), "");
    EXPECT_EQ(e.function(), "SvrInitDb::execStmt");
    ASSERT_NE(e.other(), nullptr);
    EXPECT_EQ(e.other()->type(), lathweyError);
    // MySQL commits each CREATE TABLE by itself, so tables made before the failure may remain. A
    // half-made layout must still not count as a prepared database.
    EXPECT_FALSE(SvrInitDb(db.get()).initializedDB());
}

TEST_P(InitDbTest, SequencesCountFromOne)
{
    SvrInitDb(db.get()).initDB();
    ServiceScope service;
    EXPECT_EQ(service.serviceDb.getNextSequenceId(db.get(), 13), 1);
    EXPECT_EQ(service.serviceDb.getNextSequenceId(db.get(), 13), 2);
    // Sequence 8 starts at 1 although 13 was already drawn twice, so the counters are independent.
    EXPECT_EQ(service.serviceDb.getNextSequenceId(db.get(), 8), 1);
    // The layout holds the sequences 1 to 14, so 15 is the first number without a row.
    const IException e = thrown([&] { service.serviceDb.getNextSequenceId(db.get(), 15); });
    EXPECT_EQ(e.type(), IEX_DATABASE);
    EXPECT_EQ(e.function(), "SvrServiceDb::getNextSequenceId");
    ASSERT_NE(e.other(), nullptr);
    EXPECT_EQ(e.other()->message(), "sequence not exists");
}

TEST_P(InitDbTest, LinkEndsAreIndexed)
{
    SvrInitDb(db.get()).initDB();
    const std::string names = "('ix1_object_3', 'ix2_object_3')";
    std::string sql;
    switch (GetParam()) {
    case DB_SQLITE:
        // The name comparison in sqlite_master is case-sensitive, so the table name is given in
        // the case it was created with.
        sql = "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'TB_OBJECT_3' AND name IN " +
              names;
        break;
    case DB_POSTGRESQL:
        // PostgreSQL folds unquoted names to lower case, so the table is looked up as tb_object_3.
        sql = "SELECT COUNT(*) FROM pg_indexes WHERE schemaname = current_schema() AND tablename = 'tb_object_3' "
              "AND indexname IN " + names;
        break;
    default:
        // The statistics table has a row for each column of an index, hence DISTINCT. LOWER makes
        // the check independent of how the server stores the case of names.
        sql = "SELECT COUNT(DISTINCT index_name) FROM information_schema.statistics WHERE table_schema = DATABASE() "
              "AND LOWER(table_name) = 'tb_object_3' AND LOWER(index_name) IN " + names;
        break;
    }
    EXPECT_EQ(count(db.get(), sql), 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, InitDbTest, testing::ValuesIn(testBackends()), backendName);

/// The statement texts of every kind, Oracle included, which has no
/// connection here: an unconnected Oracle connection only names the kind.
struct TextCase {
    int dbType;
    const char *package;
};

TEST(InitDbText, PackageTableOfEveryKind)
{
    const TextCase cases[] = {
        {DB_ORACLE, "CREATE TABLE tb_package (package_id NUMBER NOT NULL, name VARCHAR2(4000) NOT NULL, parent_id "
                    "NUMBER, CONSTRAINT pk_package PRIMARY KEY (package_id), CONSTRAINT fk_package FOREIGN KEY "
                    "(parent_id) REFERENCES tb_package (package_id))"},
        {DB_SQLITE, "CREATE TABLE tb_package (package_id INTEGER NOT NULL, name TEXT NOT NULL, parent_id INTEGER, "
                    "CONSTRAINT pk_package PRIMARY KEY (package_id), CONSTRAINT fk_package FOREIGN KEY (parent_id) "
                    "REFERENCES tb_package (package_id))"},
        {DB_POSTGRESQL, "CREATE TABLE tb_package (package_id INT NOT NULL, name TEXT NOT NULL, parent_id INT, "
                        "CONSTRAINT pk_package PRIMARY KEY (package_id), CONSTRAINT fk_package FOREIGN KEY "
                        "(parent_id) REFERENCES tb_package (package_id))"},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.dbType);
        // No connect call follows: building the texts needs the kind of database and no server.
        LathweyPtr db(LathweyFactory::instance()->getLathwey(c.dbType));
        SvrInitDb init(db.get());
        EXPECT_EQ(init.metaTableStatements().at(0), c.package);
    }
}

TEST(InitDbText, BuiltInTablesOnOracle)
{
    LathweyPtr db(LathweyFactory::instance()->getLathwey(DB_ORACLE));
    SvrInitDb init(db.get());
    EXPECT_EQ(init.builtInTableStatement(-1),
              "CREATE TABLE TB_OBJECT_1( ID NUMBER NOT NULL, TYPEEX_ID NUMBER NOT NULL, USER_OWNER_ID NUMBER NOT "
              "NULL, GROUP_OWNER_ID NUMBER, VALID_FROM TIMESTAMP NOT NULL, VALID_UNTIL TIMESTAMP NOT NULL, UPDATE_TS "
              "TIMESTAMP NOT NULL, CONSTRAINT pk_object_1 PRIMARY KEY(ID),  CONSTRAINT fk_object_1 FOREIGN KEY "
              "(TYPEEX_ID) REFERENCES tb_typeex(typeex_id))");
    // ID occurs in every joined table and has to be qualified, while the other columns occur in
    // one table and stand alone. The joins follow the class chain -1, -2, -4, and SCOPE_ID comes
    // last because class -4 adds it.
    EXPECT_EQ(init.builtInViewStatement(-4),
              "CREATE VIEW VI_OBJECT_4(ID, TYPEEX_ID, USER_OWNER_ID, GROUP_OWNER_ID, VALID_FROM, VALID_UNTIL, "
              "UPDATE_TS, SCOPE_ID) AS SELECT TB_OBJECT_1.ID, TYPEEX_ID, USER_OWNER_ID, GROUP_OWNER_ID, VALID_FROM, "
              "VALID_UNTIL, UPDATE_TS, SCOPE_ID FROM TB_OBJECT_1 JOIN TB_OBJECT_2 ON TB_OBJECT_1.ID = TB_OBJECT_2.ID "
              "JOIN TB_OBJECT_4 ON TB_OBJECT_1.ID = TB_OBJECT_4.ID");
    EXPECT_EQ(init.infoTableStatement(), "CREATE TABLE TB_INFO(SYSTEM_SCHEMA_VERSION NUMBER NOT NULL,"
                                         "OBJECT_SCHEMA_VERSION NUMBER NOT NULL,USER_SCHEMA_VERSION NUMBER NOT NULL)");
    // The built-in classes end at -4; for an id outside them the method returns an empty text
    // instead of throwing.
    EXPECT_EQ(init.builtInTableStatement(-5), "");
    const std::vector<std::string> statements = init.metaTableStatements();
    EXPECT_NE(statements[17].find(", CONSTRAINT fk_typeex_scopeitem FOREIGN KEY"), std::string::npos);
}

} // namespace
