// The meta-table row classes on every backend: insert, update, delete and the
// selections, with NULLs through the indicators, compared row by row with
// every member.
#include "metatables.h"
#include "sommbase/sqlrolerows.h"
#include "sommbase/sqlschemarows.h"
#include "sommbase/sqlscoperows.h"
#include "sommbase/sqlsystemrows.h"
#include "support/dbfixture.h"

#include "ibytebuffer.h"

#include <sstream>

namespace {

/// Prints members separated by '|'; a member whose indicator is -1 prints as
/// NULL, a byte buffer as hex.
class Dump {
public:
    // Returns the object itself so that calls can be chained: Dump()(1)(name, -1).str() gives
    // "1|NULL|". Members without an indicator leave `ind` at 0 and so print their value.
    template <class T>
    Dump &operator()(const T &value, int16_t ind = 0)
    {
        // The value is not looked at when the indicator is -1, so whatever the member still holds
        // cannot disturb a comparison.
        if (ind == -1)
            m_out << "NULL|";
        else
            print(value);
        return *this;
    }
    std::string str() const { return m_out.str(); }

private:
    // Quotes make a char stand out from a one-letter string, and a blank one stays visible. The
    // separator follows the last member too, which is why the expected strings end in '|'.
    template <class T>
    void print(const T &value)
    {
        if constexpr (std::is_same_v<T, char>)
            m_out << "'" << value << "'|";
        else if constexpr (std::is_same_v<T, int16_t>)
            m_out << static_cast<int>(value) << "|";
        else
            m_out << value << "|";
    }
    // This overload and the next win over the template only when the type matches exactly; a type
    // that would need a conversion goes to the template. A null pointer whose indicator is not -1
    // prints as "null" in small letters, apart from the "NULL" of a column.
    void print(const std::shared_ptr<IByteBuffer> &b) { m_out << (b ? "x" + b->toHex() : "null") << "|"; }
    // Milliseconds keep the comparison independent of time zone and date format.
    void print(const IDateTime &dt) { m_out << dt.msec() << "|"; }

    std::ostringstream m_out;
};

// The dump overloads fix the order of members in the expected strings. A member that can be NULL
// has to be passed with its indicator, otherwise a NULL would show up as whatever value the member
// holds.
std::string dump(const SqlPackage &r)
{
    return Dump()(r.package_id)(r.name)(r.parent_id, r.parent_id_ind).str();
}
// Name and not_persistent have their columns in tb_typeex, the members after them in tb_class, so
// one line shows whether both halves were read.
std::string dump(const SqlClass &r)
{
    return Dump()(r.class_id)(r.name, r.name_ind)(r.not_persistent)(r.code, r.code_ind)(r.module)(
               r.package_id, r.package_id_ind)
        .str();
}
std::string dump(const SqlAssociation &r)
{
    return Dump()(r.association_id)(r.name, r.name_ind)(r.not_persistent)(r.typeex1_id)(r.role1)(
               r.multiplicity1_min)(r.multiplicity1_max)(r.on_delete_cascade1)(r.class2_id)(r.role2)(
               r.multiplicity2_min)(r.multiplicity2_max)(r.on_delete_cascade2)(r.with_history)
        .str();
}
std::string dump(const SqlGeneralization &r)
{
    return Dump()(r.generalization_id)(r.name, r.name_ind)(r.parent_id)(r.sub_id).str();
}
std::string dump(const SqlField &r)
{
    return Dump()(r.field_id)(r.name)(r.type)(r.type_size)(r.with_history)(r.typeex_id).str();
}
// The name has its column in tb_role, where it is NOT NULL; hence it has no indicator here, unlike
// the password and the salt.
std::string dump(const SqlUser &r)
{
    return Dump()(r.user_id)(r.name)(r.password, r.password_ind)(r.password_salt, r.password_salt_ind).str();
}
std::string dump(const SqlGroup &r)
{
    return Dump()(r.group_id)(r.name)(r.owner_group_id, r.owner_group_id_ind).str();
}
std::string dump(const SqlGroupUser &r)
{
    return Dump()(r.group_user_id)(r.name, r.name_ind)(r.owner_group_id)(r.sub_user_id).str();
}
std::string dump(const SqlGroupGroup &r)
{
    return Dump()(r.group_group_id)(r.name, r.name_ind)(r.owner_group_id)(r.sub_group_id).str();
}
std::string dump(const SqlSchedTask &r)
{
    return Dump()(r.schedtask_id)(r.name, r.name_ind)(r.method)(r.method_lib)(r.user_id)(r.is_active)(r.cron_str)
        .str();
}
std::string dump(const SqlScope &r)
{
    return Dump()(r.scope_id)(r.name, r.name_ind)(r.class_id)(r.role_id)(r.scope_type, r.scope_type_ind)(
               r.origin_perm_scope_id, r.origin_perm_scope_id_ind)
        .str();
}
std::string dump(const SqlScopeItem &r)
{
    return Dump()(r.scopeitem_id)(r.scope_id)(r.parent_scopeitem_id, r.parent_scopeitem_id_ind)(r.scopeitem_type)(
               r.typeex_id)(r.to_class_pos, r.to_class_pos_ind)(r.select_str, r.select_str_ind)(
               r.order_by_str, r.order_by_str_ind)(r.standard_term, r.standard_term_ind)(r.node_perm, r.node_perm_ind)(
               r.read_limit, r.read_limit_ind)(r.iterate, r.iterate_ind)(r.is_active, r.is_active_ind)(
               r.restricted_to_user_owner)(r.restricted_to_group_owner)
        .str();
}
std::string dump(const SqlScopeItemAttr &r)
{
    return Dump()(r.scopeitem_attr_id)(r.scopeitem_id)(r.parent_scopeitem_attr_id, r.parent_scopeitem_attr_id_ind)(
               r.typeex_id)(r.where_str, r.where_str_ind)(r.is_active, r.is_active_ind)
        .str();
}
std::string dump(const SqlFieldPerm &r)
{
    return Dump()(r.scopeitem_attr_id)(r.field_id)(r.typeex_type, r.typeex_type_ind)(r.field_perm, r.field_perm_ind)(
               r.read_history, r.read_history_ind)
        .str();
}
std::string dump(const SqlSyncEntry &r)
{
    return Dump()(r.syncentry_id)(r.action)(r.object_type)(r.object_name)(r.update_ts)(r.new_schema, r.new_schema_ind)(
               r.old_schema, r.old_schema_ind)(r.system_schema_version)
        .str();
}

// The overload of dump is picked by the row type. It must be declared above this template, since
// ordinary name lookup does not see later ones. The order of the rows is kept, so comparing the
// result checks the sorting as well.
template <class Row>
std::vector<std::string> dumps(const std::vector<Row> &rows)
{
    std::vector<std::string> out;
    for (const Row &r : rows)
        out.push_back(dump(r));
    return out;
}

// Gives each test the meta tables on the backend it runs for, and short ways to read them back or
// to add the rows that foreign keys ask for.
class SqlRowsTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A skip or a fatal failure in the base class ends only that function, not this one.
        // Without the check the tables would be created on a connection that may not have been set
        // up.
        if (IsSkipped() || HasFatalFailure())
            return;
        createMetaTables(db.get());
    }

    // Reads the table back through a fresh row object, so no value left in the inserting object
    // can pass for a stored one. The tests expect ascending ids, whatever the order of insertion.
    template <class Row>
    std::vector<std::string> all()
    {
        std::vector<Row> rows;
        Row(db.get()).selectAll(rows);
        return dumps(rows);
    }

    int64_t count(const std::string &table)
    {
        // Starts at -1 so that a fetch without a result cannot be mistaken for an empty table. The
        // statement writes into this variable, which is declared first and so outlives it.
        int64_t n = -1;
        DbStmtPtr stmt(db->createStmt(("SELECT COUNT(*) FROM " + table).c_str()));
        stmt->defineColumn(&n, IV_INT64, 8, 1, nullptr);
        stmt->execute();
        EXPECT_TRUE(stmt->fetch());
        return n;
    }

    /// A class row under no package, as the scope and association rows need.
    void addClass(int32_t id)
    {
        // Id 1 gives the name "C1". The null code and the package 0 are placeholders: the
        // indicators below turn both into NULL, where a 0 sent as a value would point to a package
        // that does not exist.
        SqlClass c(db.get(), id, "C" + std::to_string(id), 'N', nullptr, 'N', 0);
        c.code_ind = -1;
        c.package_id_ind = -1;
        c.insert();
    }

    // Inserting a user also creates its row in tb_role, so the same id can serve as role_id of a
    // scope.
    void addUser(int32_t id)
    {
        SqlUser u(db.get(), id, "user" + std::to_string(id), "digest", "salt");
        u.insert();
    }
};

using Strings = std::vector<std::string>;

// The 0 given as parent of the root is not stored, as the indicator says NULL.
TEST_P(SqlRowsTest, PackagesWithRootParentAsNull)
{
    SqlPackage root(db.get(), 1, "top", 0);
    root.parent_id_ind = -1;
    root.insert();
    SqlPackage child(db.get(), 2, "sub", 1);
    child.insert();
    EXPECT_EQ(all<SqlPackage>(), (Strings{"1|top|NULL|", "2|sub|1|"}));

    // The two packages change places. The child is detached first, so that at no time do they name
    // each other as parent.
    child.name = "renamed";
    child.parent_id_ind = -1;
    child.updateById();
    root.name = "top2";
    root.parent_id = 2;
    // The indicator was set to -1 for the insert and stays so until it is reset; without this line
    // the new parent 2 would be written as NULL.
    root.parent_id_ind = 0;
    root.updateById();
    EXPECT_EQ(all<SqlPackage>(), (Strings{"1|top2|2|", "2|renamed|NULL|"}));

    // A package that another names as parent cannot go.
    EXPECT_THROW(child.deleteById(), IException);
    // Ends the failed transaction and also drops both packages, which were never committed. The
    // tables remain, because createMetaTables has committed them.
    db->rollback();
    EXPECT_EQ(all<SqlPackage>(), Strings{});
}

TEST_P(SqlRowsTest, ClassSpansTypeAndClassTables)
{
    SqlPackage pkg(db.get(), 1, "pkg", 0);
    pkg.parent_id_ind = -1;
    pkg.insert();
    // The last byte is 0 to show that the length counts and the data is not cut at a zero: it
    // reads back as xcafe00.
    const uint8_t code[] = {0xca, 0xfe, 0};
    SqlClass c(db.get(), 10, "Playlist", 'N', IByteBuffer::Create(code, sizeof code), 'Y', 1);
    c.insert();
    // Inserted second but listed first, since -1 sorts before 10.
    addClass(-1);
    EXPECT_EQ(all<SqlClass>(), (Strings{"-1|C-1|'N'|NULL|'N'|NULL|", "10|Playlist|'N'|xcafe00|'Y'|1|"}));
    EXPECT_EQ(count("tb_typeex"), 2);

    // Two ways to NULL are tried: the name by its indicator while the member still holds
    // "Playlist", and the code by a null pointer with its indicator left alone.
    c.name_ind = -1;
    c.code = nullptr;
    c.not_persistent = 'Y';
    c.package_id_ind = -1;
    c.updateById();
    EXPECT_EQ(all<SqlClass>()[1], "10|NULL|'Y'|NULL|'Y'|NULL|");

    // Both counts must fall to 1: a delete that left the tb_typeex row behind would show in the
    // first of them.
    c.deleteById();
    EXPECT_EQ(count("tb_typeex"), 1);
    EXPECT_EQ(count("tb_class"), 1);
    db->commit();
}

TEST_P(SqlRowsTest, AssociationsGeneralizationsAndFields)
{
    addClass(1);
    addClass(2);
    // Id 3 is used because the classes have already taken 1 and 2 in tb_typeex. UINT32_MAX must
    // come back as 4294967295, neither negative nor cut.
    SqlAssociation a(db.get(), 3, "Has", 'N', 1, "owner", 0, UINT32_MAX, 'Y', 2, "items", 1, 1, 'N', 'Y');
    a.insert();
    EXPECT_EQ(all<SqlAssociation>(), Strings{"3|Has|'N'|1|owner|0|4294967295|'Y'|2|items|1|1|'N'|'Y'|"});
    a.role2 = "parts";
    a.multiplicity2_max = 7;
    a.with_history = 'N';
    a.updateById();
    EXPECT_EQ(all<SqlAssociation>(), Strings{"3|Has|'N'|1|owner|0|4294967295|'Y'|2|parts|1|7|'N'|'N'|"});

    SqlGeneralization g(db.get(), 1, "C1<-C2", 1, 2);
    g.insert();
    // The sub_id 3 is the association, not a class. That is allowed because the column refers to
    // tb_typeex, whereas parent_id must name a row of tb_class.
    SqlGeneralization unnamed(db.get(), 2, "", 1, 3);
    unnamed.name_ind = -1;
    unnamed.insert();
    EXPECT_EQ(all<SqlGeneralization>(), (Strings{"1|C1<-C2|1|2|", "2|NULL|1|3|"}));
    g.deleteById();
    EXPECT_EQ(all<SqlGeneralization>(), Strings{"2|NULL|1|3|"});

    SqlField f(db.get(), -2, "validFrom", 12, 8, 'N', 1);
    f.insert();
    // 5000000000 is more than 32 bits can hold (4294967295 at most), so a size narrowed on its way
    // in or out would be noticed. The field belongs to the association 3.
    SqlField big(db.get(), 4, "text", 9, 5000000000ULL, 'Y', 3);
    big.insert();
    EXPECT_EQ(all<SqlField>(), (Strings{"-2|validFrom|12|8|'N'|1|", "4|text|9|5000000000|'Y'|3|"}));
    big.type = 1;
    big.type_size = 2;
    big.updateById();
    f.deleteById();
    EXPECT_EQ(all<SqlField>(), Strings{"4|text|1|2|'Y'|3|"});
}

// Users and groups share the ids of tb_role, hence users 1 and 3 and groups 2 and 4. The test
// first stores and changes them, then links them, and finally checks what the foreign keys and a
// rollback do to the links.
TEST_P(SqlRowsTest, UsersGroupsAndMemberships)
{
    addUser(1);
    SqlUser noPassword(db.get(), 3, "guest");
    noPassword.password_ind = -1;
    noPassword.password_salt_ind = -1;
    noPassword.insert();
    SqlGroup admins(db.get(), 2, "adminGroup", 0);
    admins.owner_group_id_ind = -1;
    admins.insert();
    SqlGroup sub(db.get(), 4, "editors", 2);
    sub.insert();
    EXPECT_EQ(all<SqlUser>(), (Strings{"1|user1|digest|salt|", "3|guest|NULL|NULL|"}));
    EXPECT_EQ(all<SqlGroup>(), (Strings{"2|adminGroup|NULL|", "4|editors|2|"}));
    // Two users and two groups, each with its own row in tb_role.
    EXPECT_EQ(count("tb_role"), 4);

    // Only the indicator of the password is reset; the one of the salt stays at -1, so the salt
    // must still read back as NULL.
    noPassword.password = "new";
    noPassword.password_ind = 0;
    noPassword.name = "visitor";
    noPassword.updateById();
    EXPECT_EQ(all<SqlUser>()[1], "3|visitor|new|NULL|");
    sub.name = "writers";
    sub.updateById();
    EXPECT_EQ(all<SqlGroup>()[1], "4|writers|2|");

    SqlGroupUser gu(db.get(), 1, "admin in adminGroup", 2, 1);
    gu.insert();
    SqlGroupUser unnamedLink(db.get(), 2, "", 4, 3);
    unnamedLink.name_ind = -1;
    unnamedLink.insert();
    EXPECT_EQ(all<SqlGroupUser>(), (Strings{"1|admin in adminGroup|2|1|", "2|NULL|4|3|"}));
    SqlGroupGroup gg(db.get(), 1, "editors in admins", 2, 4);
    gg.insert();
    EXPECT_EQ(all<SqlGroupGroup>(), Strings{"1|editors in admins|2|4|"});
    // The rollbacks further down return to this state, with both users, both groups and all three
    // links.
    db->commit();

    // The same user twice in one group breaks uq_group_user.
    SqlGroupUser twice(db.get(), 3, "again", 2, 1);
    // The exception is caught by hand because its type and error code are checked too. The code is
    // compared only with 0, as each database has its own numbers.
    try {
        twice.insert();
        FAIL() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), lathweyError);
        EXPECT_NE(lathweyErrorCode(e), 0);
    }
    // Some databases, PostgreSQL among them, accept no further statement after an error until the
    // transaction is rolled back.
    db->rollback();

    // These two deletes are not committed, so the rollback after the refused delete of user 3
    // brings both links back.
    gu.deleteById();
    gg.deleteById();
    EXPECT_EQ(all<SqlGroupUser>(), Strings{"2|NULL|4|3|"});
    EXPECT_EQ(all<SqlGroupGroup>(), Strings{});
    // User 3 is still in group 4.
    EXPECT_THROW(noPassword.deleteById(), IException);
    db->rollback();
    EXPECT_EQ(all<SqlGroupGroup>(), Strings{"1|editors in admins|2|4|"});
    // The link has to go before the user, because fk2_group_user would refuse the delete
    // otherwise.
    unnamedLink.deleteById();
    noPassword.deleteById();
    EXPECT_EQ(all<SqlUser>(), Strings{"1|user1|digest|salt|"});
    EXPECT_EQ(all<SqlGroupUser>(), Strings{"1|admin in adminGroup|2|1|"});
    // Deleting the user has removed its tb_role row as well, so 3 of the 4 are left.
    EXPECT_EQ(count("tb_role"), 3);
}

// The user comes first because fk_schedtask requires one. The cron strings are merely stored and
// read back here; nothing runs the tasks.
TEST_P(SqlRowsTest, ScheduledTasks)
{
    addUser(1);
    SqlSchedTask t(db.get(), 1, "nightly", "cleanup", "vktasks", 1, 'Y', "0 0 3 * * *");
    t.insert();
    SqlSchedTask unnamed(db.get(), 2, "", "report", "vktasks", 1, 'N', "*/5 * * * * *");
    unnamed.name_ind = -1;
    unnamed.insert();
    EXPECT_EQ(all<SqlSchedTask>(),
              (Strings{"1|nightly|cleanup|vktasks|1|'Y'|0 0 3 * * *|", "2|NULL|report|vktasks|1|'N'|*/5 * * * * *|"}));
    t.is_active = 'N';
    t.cron_str = "0 30 4 * * *";
    t.updateById();
    unnamed.deleteById();
    EXPECT_EQ(all<SqlSchedTask>(), Strings{"1|nightly|cleanup|vktasks|1|'N'|0 30 4 * * *|"});
}

TEST_P(SqlRowsTest, ScopesAndTheirSelections)
{
    addClass(1);
    addUser(1);
    addUser(2);
    struct S {
        int32_t id;
        int32_t role;
        char type;
        int32_t origin; ///< 0: NULL
    };
    // Chosen so that the three selections differ: role 1 has the scopes 1, 2 and 5, type 'F' has
    // 2, 3 and 5, and both together leave 2 and 5. Scope 1 must be inserted before 2 and 3, which
    // name it as origin.
    const S scopes[] = {{1, 1, 'P', 0}, {2, 1, 'F', 1}, {3, 2, 'F', 1}, {4, 2, 'P', 0}, {5, 1, 'F', 0}};
    for (const S &s : scopes) {
        SqlScope row(db.get(), s.id, "scope" + std::to_string(s.id), 1, s.role, s.type, s.origin);
        row.origin_perm_scope_id_ind = s.origin ? 0 : -1;
        row.insert();
    }
    // The blank type and the origin 0 are placeholders that the indicators replace by NULL. With
    // type NULL this scope must not turn up in a selection by type.
    SqlScope unnamed(db.get(), 6, "", 1, 2, ' ', 0);
    unnamed.name_ind = -1;
    unnamed.scope_type_ind = -1;
    unnamed.origin_perm_scope_id_ind = -1;
    unnamed.insert();

    auto ids = [](const std::vector<SqlScope> &rows) {
        std::vector<int32_t> out;
        for (const SqlScope &r : rows)
            out.push_back(r.scope_id);
        return out;
    };
    // Serves as search key: role 1 and type 'F' are what the selections below compare with, and
    // the remaining values play no part in the expected results.
    SqlScope key(db.get(), 0, "", 0, 1, 'F', 0);
    std::vector<SqlScope> rows;
    key.selectByRoleId(rows);
    EXPECT_EQ(ids(rows), (std::vector<int32_t>{1, 2, 5}));
    // Emptied before each selection so that the ids checked next come from that selection alone.
    rows.clear();
    key.selectByScopeType(rows);
    EXPECT_EQ(ids(rows), (std::vector<int32_t>{2, 3, 5}));
    rows.clear();
    key.selectByRoleIdScopeType(rows);
    EXPECT_EQ(ids(rows), (std::vector<int32_t>{2, 5}));
    // Stops the test here if the count is wrong, since rows[0] would otherwise reach into an empty
    // vector.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(dump(rows[0]), "2|scope2|1|1|'F'|1|");
    rows.clear();
    key.selectAll(rows);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(dump(rows[5]), "6|NULL|1|2|NULL|NULL|");

    // Scope 1 is about to go: the scopes that came from it forget it.
    SqlScope origin(db.get(), 0, "", 0, 0, ' ', 1);
    // Looks for scopes whose origin is 1, the last constructor argument, which are scopes 2 and 3.
    // Without this step fk3_scope would refuse the delete that follows.
    origin.updateOriginScopeIdToNull();
    SqlScope first(db.get(), 1);
    first.deleteById();
    rows.clear();
    key.selectAll(rows);
    EXPECT_EQ(dumps(rows), (Strings{"2|scope2|1|1|'F'|NULL|", "3|scope3|1|2|'F'|NULL|", "4|scope4|1|2|'P'|NULL|",
                                    "5|scope5|1|1|'F'|NULL|", "6|NULL|1|2|NULL|NULL|"}));
    // The row is built afresh rather than read first: updateById finds scope 5 by its id and
    // overwrites the rest, including the origin that was NULL before.
    SqlScope changed(db.get(), 5, "renamed", 1, 2, 'P', 4);
    changed.updateById();
    rows.clear();
    // Scope 5 has moved from role 1 to role 2 and now appears between 4 and 6.
    SqlScope(db.get(), 0, "", 0, 2).selectByRoleId(rows);
    EXPECT_EQ(ids(rows), (std::vector<int32_t>{3, 4, 5, 6}));
    EXPECT_EQ(dump(rows[2]), "5|renamed|1|2|'P'|4|");
}

// Builds the chain from scope to item to attribute to field permission from the top down, as the
// foreign keys require, and checks each level with the selection by its parent.
TEST_P(SqlRowsTest, ScopeItemsAttributesAndFieldPermissions)
{
    addClass(1);
    addUser(1);
    SqlScope scope(db.get(), 1, "s", 1, 1, 'F', 0);
    scope.origin_perm_scope_id_ind = -1;
    scope.insert();
    // The permissions further down name the fields 7 and 8, which must exist on databases that
    // have fk_field_field_perm.
    SqlField(db.get(), 7, "title", 9, 20000, 'N', 1).insert();
    SqlField(db.get(), 8, "size", 2, 4, 'N', 1).insert();

    SqlScopeItem rootItem(db.get(), 1, 1, 0, 2, 1, 0, "title", "title DESC", 3, 15, 100, 'Y', 'Y', 'N', 'Y');
    rootItem.parent_scopeitem_id_ind = -1;
    rootItem.to_class_pos_ind = -1;
    rootItem.insert();
    // The counterpart of rootItem: its optional columns are NULL except the parent and
    // to_class_pos, which are just the two that rootItem leaves NULL. Between them, each nullable
    // column is tested both with and without a value.
    SqlScopeItem bare(db.get(), 2, 1, 1, 4, 1, 1);
    for (int16_t *ind : {&bare.select_str_ind, &bare.order_by_str_ind, &bare.standard_term_ind, &bare.node_perm_ind,
                         &bare.read_limit_ind, &bare.iterate_ind, &bare.is_active_ind})
        *ind = -1;
    bare.insert();
    std::vector<SqlScopeItem> items;
    SqlScopeItem(db.get(), 0, 1).selectByScopeId(items);
    EXPECT_EQ(dumps(items), (Strings{"1|1|NULL|2|1|NULL|title|title DESC|3|15|100|'Y'|'Y'|'N'|'Y'|",
                                     "2|1|1|4|1|1|NULL|NULL|NULL|NULL|NULL|NULL|NULL|'N'|'N'|"}));
    // Turns two NULL columns into values and leaves the other five alone. The column iterate also
    // shows that the update copes with the reserved word of MySQL.
    bare.iterate = 'N';
    bare.iterate_ind = 0;
    bare.read_limit = 5;
    bare.read_limit_ind = 0;
    bare.updateById();
    items.clear();
    SqlScopeItem(db.get(), 0, 1).selectByScopeId(items);
    EXPECT_EQ(dump(items[1]), "2|1|1|4|1|1|NULL|NULL|NULL|NULL|5|'N'|NULL|'N'|'N'|");

    SqlScopeItemAttr attr(db.get(), 1, 1, 0, 1, "size > 10", 'Y');
    attr.parent_scopeitem_attr_id_ind = -1;
    attr.insert();
    SqlScopeItemAttr child(db.get(), 2, 1, 1, 1, "", 'N');
    child.where_str_ind = -1;
    child.insert();
    // Belongs to item 2, so the selection for item 1 must leave it out.
    SqlScopeItemAttr elsewhere(db.get(), 3, 2, 0, 1, "x", 'Y');
    elsewhere.parent_scopeitem_attr_id_ind = -1;
    elsewhere.insert();
    std::vector<SqlScopeItemAttr> attrs;
    SqlScopeItemAttr(db.get(), 0, 1).selectByScopeItemId(attrs);
    EXPECT_EQ(dumps(attrs), (Strings{"1|1|NULL|1|size > 10|'Y'|", "2|1|1|1|NULL|'N'|"}));
    child.where_str = "size < 3";
    child.where_str_ind = 0;
    child.updateById();
    elsewhere.deleteById();
    attrs.clear();
    SqlScopeItemAttr(db.get(), 0, 1).selectByScopeItemId(attrs);
    EXPECT_EQ(dump(attrs[1]), "2|1|1|1|size < 3|'N'|");

    // Field 8 is inserted before field 7, yet 7 is expected first in the result.
    SqlFieldPerm(db.get(), 1, 8, 2, 1, 'N').insert();
    SqlFieldPerm(db.get(), 1, 7, 2, 3, 'Y').insert();
    SqlFieldPerm noValues(db.get(), 2, 7);
    noValues.typeex_type_ind = -1;
    noValues.field_perm_ind = -1;
    noValues.read_history_ind = -1;
    noValues.insert();
    std::vector<SqlFieldPerm> perms;
    SqlFieldPerm(db.get(), 1).selectByScopeItemAttrId(perms);
    EXPECT_EQ(dumps(perms), (Strings{"1|7|2|3|'Y'|", "1|8|2|1|'N'|"}));

    // The attribute 1 and the field 8 identify the row; the permission goes from 1 to 0 and the
    // history flag from 'N' to 'Y'.
    SqlFieldPerm change(db.get(), 1, 8, 2, 0, 'Y');
    change.updateByScopeItemAttrAndField();
    // Must hit the pair of attribute 1 and field 7 only. Attribute 2 has a permission for field 7
    // too, and the last selection shows that it is still there.
    SqlFieldPerm(db.get(), 1, 7).deleteByScopeItemAttrAndField();
    perms.clear();
    SqlFieldPerm(db.get(), 1).selectByScopeItemAttrId(perms);
    EXPECT_EQ(dumps(perms), Strings{"1|8|2|0|'Y'|"});
    perms.clear();
    SqlFieldPerm(db.get(), 2).selectByScopeItemAttrId(perms);
    EXPECT_EQ(dumps(perms), Strings{"2|7|NULL|NULL|NULL|"});

    // Deleting a scope item that attributes still name fails.
    EXPECT_THROW(rootItem.deleteById(), IException);
}

TEST_P(SqlRowsTest, SyncEntriesThroughTheCallersStatement)
{
    // The 123 at the end are milliseconds, so a backend that stored whole seconds would fail the
    // comparison.
    const IDateTime when = IDateTime::fromMsec(1700000000123);
    SqlSyncEntry e(db.get());
    e.syncentry_id = 1;
    e.action = 'N';
    e.object_type = 2;
    e.object_name = "/media/Playlist";
    e.update_ts = when;
    // Zero bytes in the middle and 0xff at the end would reveal data treated as text.
    const uint8_t record[] = {9, 0, 0, 0, 'a', 0xff};
    e.new_schema = IByteBuffer::Create(record, sizeof record);
    e.old_schema_ind = -1;
    e.system_schema_version = 1;
    e.insert();
    // The same object is inserted again, so members not set here keep their values from the first
    // entry, among them the object name and the time.
    e.syncentry_id = 2;
    e.action = 'D';
    // The buffer from the first entry is still in place; the indicator alone makes the column
    // NULL.
    e.new_schema_ind = -1;
    e.old_schema_ind = 0;
    // Takes just the first two bytes of the record, 9 and 0, which read back as x0900.
    e.old_schema = IByteBuffer::Create(record, 2);
    e.insert();

    // The statement delivers its columns into the members of this row. It is declared before the
    // statement so that it outlives it, and it must be dumped before the next fetch overwrites it.
    SqlSyncEntry row(db.get());
    DbStmtPtr stmt(row.stmtSelectAll());
    stmt->execute();
    std::vector<std::string> got;
    while (stmt->fetch())
        got.push_back(dump(row));
    EXPECT_EQ(got, (Strings{"1|'N'|2|/media/Playlist|1700000000123|x0900000061ff|NULL|1|",
                            "2|'D'|2|/media/Playlist|1700000000123|NULL|x0900|1|"}));
}

TEST_P(SqlRowsTest, InfoRowOfSchemaVersions)
{
    // The same object is used for the failing and the successful select, so an earlier failure
    // must not spoil a later read.
    SqlInfo info(db.get());
    try {
        info.select();
        FAIL() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), lathweyError);
        EXPECT_EQ(e.message(), "TB_INFO holds no row");
    }
    // Three different numbers, so that swapped columns would be noticed.
    SqlInfo(db.get(), 1, 2, 3).insert();
    db->commit();
    info.select();
    EXPECT_EQ(info.system_schema_version, 1);
    EXPECT_EQ(info.object_schema_version, 2);
    EXPECT_EQ(info.user_schema_version, 3);
}

// Runs each test above once for every backend that testBackends returns, with the name of the test
// completed by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, SqlRowsTest, testing::ValuesIn(testBackends()), backendName);

} // namespace
