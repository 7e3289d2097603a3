// The SELECT of a scope read, compared whole, over the media schema of the
// schema fixture: Folder 23 (no own fields), Asset 20 (title 30, size 31 with
// history) and FolderAsset 50 (Folder at end 0, Asset at end 1, sortKey 35).
#include "dornhall/objectstore/svrstmtobjectpath.h"

#include "support/schemafixture.h"

#include "tessary/roles/fwuser.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "lathwey/lathwey.h"

#include "idatetime.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using schemafixture::SchemaFixture;

const std::string objectColumns = "C_1.ID CLASSOBJECT_ID, C_1.USER_OWNER_ID CLASSOBJECT_USER_OWNER_ID, "
                                  "C_1.GROUP_OWNER_ID CLASSOBJECT_GROUP_OWNER_ID, "
                                  "C_1.VALID_FROM CLASSOBJECT_VALID_FROM, C_1.VALID_UNTIL CLASSOBJECT_VALID_UNTIL, "
                                  "C_1.UPDATE_TS CLASSOBJECT_UPDATE_TS";

// The rows of a type as a read on SQLite and PostgreSQL names them: the
// view's columns from the tables that hold columns alone (a folder's are all
// IObject's; IClassObject's table holds nothing but the id, as does the
// asset's parent type's). The read asks TYPEEX_ID for the class, and for the
// link when no association lies below its own.
const std::string objectRows = "SELECT TB_OBJECT_1.ID, TYPEEX_ID, USER_OWNER_ID, GROUP_OWNER_ID, "
                               "TB_OBJECT_1.VALID_FROM, TB_OBJECT_1.VALID_UNTIL, TB_OBJECT_1.UPDATE_TS";
const std::string folderRows = "(" + objectRows + " FROM TB_OBJECT_1)";
const std::string assetSelect = objectRows +
                                ", TB_FIELD31.VALID_FROM VALID_FROM_FIELD31, TB_FIELD31.VALID_UNTIL VALID_UNTIL_FIELD31,"
                                " FIELD31, FIELD30 FROM TB_OBJECT_1 JOIN TB_OBJECT20 ON TB_OBJECT_1.ID = TB_OBJECT20.ID"
                                " JOIN TB_FIELD31 ON TB_OBJECT20.ID = TB_FIELD31.ID";
const std::string folderAssetRows =
    "(SELECT TB_OBJECT_1.ID, TYPEEX_ID, USER_OWNER_ID, GROUP_OWNER_ID, ID1, ID2, TB_OBJECT_1.VALID_FROM, "
    "TB_OBJECT_1.VALID_UNTIL, TB_OBJECT_1.UPDATE_TS, FIELD35 FROM TB_OBJECT_1 JOIN TB_OBJECT_3 ON TB_OBJECT_1.ID = "
    "TB_OBJECT_3.ID JOIN TB_OBJECT50 ON TB_OBJECT_1.ID = TB_OBJECT50.ID)";
const std::string assetJoin = " FROM (" + assetSelect + ") C_1 JOIN " + folderAssetRows + " A_1 ON A_1.ID2=C_1.ID";

class ScopeQueryTest : public ::testing::Test {
protected:
    SchemaFixture s;
    std::unique_ptr<FwUser> admin = std::make_unique<FwUser>(nullptr, 1, "admin", "", "", false);
    std::unique_ptr<FwUser> user = std::make_unique<FwUser>(nullptr, 5, "user", "", "", false);
    std::shared_ptr<FwScopeItem> folders = std::make_shared<FwScopeItem>(3, SIT_CLASS, s.folder, -1, nullptr);
};

} // namespace

// An administrator reads without scope columns; a user gets one column per
// permission scope item, in their order (the item's id when the row lies in
// its scope), and reads only rows in the scope of an item that admits rows
// into the page, before ORDER BY and LIMIT.
TEST_F(ScopeQueryTest, WritesPermissionScopesForNonAdministrators)
{
    SvrStmtObjectPath path(DB_SQLITE, IDateTime(), s.folder);
    path.setScopeItem(folders.get());
    // A root read starts from the type's own table.
    const std::string from =
        " FROM TB_OBJECT23 T_1 CROSS JOIN " + folderRows + " C_1 ON C_1.ID=T_1.ID WHERE C_1.TYPEEX_ID = 23";
    const std::string main = "WITH MAIN AS (SELECT " + objectColumns + from + ")";

    path.setUser(admin.get());
    auto mine = std::make_shared<FwScopeItem>(7, SIT_CLASS, s.folder, -1, nullptr);
    mine->setRestrictedToUserOwner(true);
    auto all = std::make_shared<FwScopeItem>(8, SIT_CLASS, s.folder, -1, nullptr);
    EXPECT_EQ(path.scopeQueryText({mine.get(), all.get()}, 0),
              main + " SELECT MAIN.* FROM MAIN ORDER BY MAIN.CLASSOBJECT_ID");

    path.setUser(user.get());
    const std::string columns = "WITH MAIN AS (SELECT " + objectColumns +
                                ", CASE WHEN C_1.user_owner_id = 5 THEN 7 END IN_SCOPE1, 8 IN_SCOPE2" + from;
    const std::string order = ") SELECT MAIN.* FROM MAIN ORDER BY MAIN.CLASSOBJECT_ID";
    struct Case {
        const char *name;
        std::vector<bool> pageScopes;
        std::string page;
    };
    const Case cases[] = {
        {"every item admits rows: one admits all", {}, ""},
        {"the item of all rows admits", {false, true}, ""},
        {"only the owner's item admits", {true, false}, " AND (C_1.user_owner_id = 5)"},
        {"no item admits", {false, false}, " AND (1=0)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(path.scopeQueryText({mine.get(), all.get()}, 0, c.pageScopes), columns + c.page + order);
    }
    EXPECT_EQ(path.scopeQueryText({mine.get()}, 0),
              "WITH MAIN AS (SELECT " + objectColumns + ", CASE WHEN C_1.user_owner_id = 5 THEN 7 END IN_SCOPE1" +
                  from + " AND (C_1.user_owner_id = 5)" + order);

    // One object: its id in the condition, and no ORDER BY.
    EXPECT_EQ(path.scopeQueryText({all.get()}, 42),
              "WITH MAIN AS (SELECT " + objectColumns + ", 8 IN_SCOPE1" + from + " AND C_1.ID = 42)"
                  " SELECT MAIN.* FROM MAIN");

    // A page: the scope condition comes before the LIMIT.
    auto paged = std::make_shared<FwScopeItem>(3, SIT_CLASS, s.folder, -1, nullptr);
    paged->setReadLimit(1);
    path.setScopeItem(paged.get());
    EXPECT_EQ(path.scopeQueryText({mine.get()}, 0),
              "WITH MAIN AS (SELECT " + objectColumns + ", CASE WHEN C_1.user_owner_id = 5 THEN 7 END IN_SCOPE1" +
                  from + " AND (C_1.user_owner_id = 5)" + order + " LIMIT 1");
}

// Objects read through an association: the association's columns follow
// the object's (both in fieldAll order), its view is joined at the end read,
// and the parent id is the last parameter.
TEST_F(ScopeQueryTest, JoinsTheAssociationPath)
{
    auto assets = std::make_shared<FwScopeItem>(4, SIT_ASSOCEND, s.folderAsset, 1, nullptr);
    const std::string columns =
        "WITH MAIN AS (SELECT " + objectColumns +
        ", C_1.FIELD31, C_1.FIELD30, A_1.ID ASSOCOBJECT_ID, A_1.USER_OWNER_ID ASSOCOBJECT_USER_OWNER_ID, "
        "A_1.GROUP_OWNER_ID ASSOCOBJECT_GROUP_OWNER_ID, A_1.ID1, A_1.ID2, "
        "A_1.VALID_FROM ASSOCOBJECT_VALID_FROM, A_1.VALID_UNTIL ASSOCOBJECT_VALID_UNTIL, "
        "A_1.UPDATE_TS ASSOCOBJECT_UPDATE_TS, A_1.FIELD35" + assetJoin;
    struct Case {
        const char *name;
        IDateTime point;
        std::string where;
    };
    const Case cases[] = {
        {"without a validity point", IDateTime(),
         " WHERE C_1.TYPEEX_ID = 20 AND A_1.TYPEEX_ID = 50"
         " AND C_1.VALID_UNTIL BETWEEN C_1.VALID_FROM_FIELD31 AND C_1.VALID_UNTIL_FIELD31 AND ID1 = :1"},
        {"at a validity point", IDateTime::fromMsec(1000),
         " WHERE C_1.TYPEEX_ID = 20 AND A_1.TYPEEX_ID = 50 AND :1 BETWEEN C_1.VALID_FROM AND C_1.VALID_UNTIL"
         " AND :1 BETWEEN C_1.VALID_FROM_FIELD31 AND C_1.VALID_UNTIL_FIELD31"
         " AND :1 BETWEEN A_1.VALID_FROM AND A_1.VALID_UNTIL AND ID1 = :2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SvrStmtObjectPath link(DB_SQLITE, c.point, s.folderAsset);
        SvrStmtObjectPath path(DB_SQLITE, c.point, s.asset);
        path.setUser(admin.get());
        path.setScopeItem(assets.get());
        path.setAssocPath(&link);
        EXPECT_EQ(path.scopeQueryText({}, 0), columns + c.where + ") SELECT MAIN.* FROM MAIN ORDER BY MAIN.CLASSOBJECT_ID");
    }
}

// A path keeps the parts of its text that follow from the types (its SELECT
// list, as a class and as a link, and its FROM per association read
// through): read in turn from the root, through an association and from
// the root again, and the link's path read itself before it serves as an
// association, each text is the one a path made afresh writes.
TEST_F(ScopeQueryTest, APathReadInTurnWritesWhatAFreshPathWrites)
{
    auto assets = std::make_shared<FwScopeItem>(4, SIT_ASSOCEND, s.folderAsset, 1, nullptr);
    auto assetRoots = std::make_shared<FwScopeItem>(5, SIT_CLASS, s.asset, -1, nullptr);
    auto links = std::make_shared<FwScopeItem>(6, SIT_ASSOCOBJECT, s.folderAsset, -1, nullptr);
    // The text of a path made for this one read alone.
    auto fresh = [&](FwTypeEx *type, FwScopeItem *item, FwTypeEx *through) {
        SvrStmtObjectPath link(DB_SQLITE, IDateTime(), through ? through : s.folderAsset);
        SvrStmtObjectPath path(DB_SQLITE, IDateTime(), type);
        path.setUser(admin.get());
        path.setScopeItem(item);
        path.setAssocPath(through ? &link : nullptr);
        return path.scopeQueryText({}, 0);
    };
    SvrStmtObjectPath link(DB_SQLITE, IDateTime(), s.folderAsset);
    SvrStmtObjectPath path(DB_SQLITE, IDateTime(), s.asset);
    link.setUser(admin.get());
    path.setUser(admin.get());

    link.setScopeItem(links.get());
    EXPECT_EQ(link.scopeQueryText({}, 0), fresh(s.folderAsset, links.get(), nullptr));
    struct Step {
        const char *name;
        FwScopeItem *item;
        bool throughLink;
    };
    const Step steps[] = {
        {"from the root", assetRoots.get(), false},
        {"through the association", assets.get(), true},
        {"from the root again", assetRoots.get(), false},
        {"through the association again", assets.get(), true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        path.setScopeItem(step.item);
        path.setAssocPath(step.throughLink ? &link : nullptr);
        EXPECT_EQ(path.scopeQueryText({}, 0), fresh(s.asset, step.item, step.throughLink ? s.folderAsset : nullptr));
    }
}

// A user's read through an association: the owner conditions of the
// permission item on the link and on the object decide its scope column and
// which rows are read.
TEST_F(ScopeQueryTest, PermissionScopesOnTheAssociationPath)
{
    auto assets = std::make_shared<FwScopeItem>(4, SIT_ASSOCEND, s.folderAsset, 1, nullptr);
    auto mine = std::make_shared<FwScopeItem>(9, SIT_ASSOCEND, s.folderAsset, 1, nullptr);
    mine->setRestrictedToUserOwner(true);
    SvrStmtObjectPath link(DB_SQLITE, IDateTime(), s.folderAsset);
    SvrStmtObjectPath path(DB_SQLITE, IDateTime(), s.asset);
    path.setUser(user.get());
    path.setScopeItem(assets.get());
    path.setAssocPath(&link);
    const std::string from = assetJoin + " WHERE C_1.TYPEEX_ID = 20 AND A_1.TYPEEX_ID = 50"
                             " AND C_1.VALID_UNTIL BETWEEN C_1.VALID_FROM_FIELD31 AND C_1.VALID_UNTIL_FIELD31"
                             " AND ID1 = :1";
    const std::string owners = "A_1.user_owner_id = 5 AND C_1.user_owner_id = 5";
    const std::string tail = "A_1.FIELD35, CASE WHEN " + owners + " THEN 9 END IN_SCOPE1" + from + " AND (" +
                             owners + ")) SELECT MAIN.* FROM MAIN ORDER BY MAIN.CLASSOBJECT_ID";
    const std::string text = path.scopeQueryText({mine.get()}, 0);
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    // Read for several parents at once: the parent condition is an IN list
    // of parameters (four for three ids: a power of two, so that batches
    // share their statement). Each row is one link, so one asset hanging
    // from two of the folders has the scope of each of its links. The
    // reader orders each parent's rows by id, the statement leaves them.
    path.setParentIds({7, 8, 9});
    EXPECT_TRUE(path.batchSortedByReader());
    const std::string batchFrom =
        from.substr(0, from.size() - std::string("ID1 = :1").size()) + "ID1 IN (:1, :2, :3, :4)";
    const std::string batchTail = "A_1.FIELD35, CASE WHEN " + owners + " THEN 9 END IN_SCOPE1" + batchFrom +
                                  " AND (" + owners + ")) SELECT MAIN.* FROM MAIN";
    const std::string batch = path.scopeQueryText({mine.get()}, 0);
    ASSERT_GE(batch.size(), batchTail.size());
    EXPECT_EQ(batch.substr(batch.size() - batchTail.size()), batchTail);

    // Back to one parent: the text of before.
    path.setParentIds({});
    EXPECT_EQ(path.scopeQueryText({mine.get()}, 0), text);
}

// On PostgreSQL a read through an association starts from the links of its
// parents and looks up each linked object by its id: left to its estimates,
// which take a type's view for a small part of its rows, PostgreSQL started
// from every object of the type instead. Each object is looked up in the
// tables of its class that hold columns, as on SQLite. The conditions stay
// the same, but for the batch's parents, which are one array parameter: an
// IN list of a parameter per parent was planned afresh at every execution.
TEST_F(ScopeQueryTest, OnPostgreSqlTheLinksOfTheParentsLeadToTheirObjects)
{
    auto assets = std::make_shared<FwScopeItem>(4, SIT_ASSOCEND, s.folderAsset, 1, nullptr);
    SvrStmtObjectPath link(DB_POSTGRESQL, IDateTime(), s.folderAsset);
    SvrStmtObjectPath path(DB_POSTGRESQL, IDateTime(), s.asset);
    path.setUser(admin.get());
    path.setScopeItem(assets.get());
    path.setAssocPath(&link);
    path.setParentIds({7, 8, 9});
    const std::string sql = path.scopeQueryText({}, 0);
    const std::string tail =
        " FROM VI_OBJECT50 A_1 CROSS JOIN LATERAL (SELECT * FROM (" + assetSelect + ") R WHERE ID=A_1.ID2 OFFSET 0) C_1"
        " WHERE C_1.TYPEEX_ID = 20 AND C_1.VALID_UNTIL BETWEEN C_1.VALID_FROM_FIELD31 AND C_1.VALID_UNTIL_FIELD31"
        " AND ID1 = ANY(:1)) SELECT MAIN.* FROM MAIN";
    ASSERT_GE(sql.size(), tail.size());
    EXPECT_EQ(sql.substr(sql.size() - tail.size()), tail) << sql;
}

// The scope item's filter for the type read and its order-by terms, written
// over the view and over MAIN.
TEST_F(ScopeQueryTest, WritesFiltersAndOrderByTerms)
{
    auto scope = std::static_pointer_cast<FwScope>(IScope::Create(s.ctx, "Media::Folder{assets}"));
    FwScopeItem *assets = scope->fwRootScopeItem()->subScopeItems()[0].get();
    assets->fwRootScopeItemAttr()->setWhereStr("size > 100 || title ~ \"a*\"");
    assets->setOrderByStr("title DESC, size");

    SvrStmtObjectPath link(DB_SQLITE, IDateTime(), s.folderAsset);
    SvrStmtObjectPath path(DB_SQLITE, IDateTime(), s.asset);
    path.setUser(admin.get());
    path.setScopeItem(assets);
    path.setAssocPath(&link);
    const std::string sql = path.scopeQueryText({}, 0);
    const std::string tail = " AND ID1 = :1 AND (C_1.FIELD31>100 OR C_1.FIELD30 LIKE 'a%' ESCAPE '\\'))"
                             " SELECT MAIN.* FROM MAIN ORDER BY FIELD30 DESC, FIELD31, MAIN.CLASSOBJECT_ID";
    ASSERT_GE(sql.size(), tail.size());
    EXPECT_EQ(sql.substr(sql.size() - tail.size()), tail) << sql;

    // Read for several parents, the terms still order the whole batch.
    path.setParentIds({7, 8});
    EXPECT_FALSE(path.batchSortedByReader());
    const std::string batch = path.scopeQueryText({}, 0);
    EXPECT_TRUE(batch.ends_with(" ORDER BY FIELD30 DESC, FIELD31, MAIN.CLASSOBJECT_ID")) << batch;
}

// Paging: LIMIT with the read limit, OFFSET only from a later page; reading
// backwards moves back two pages and never below the first row. Oracle,
// which has no LIMIT, names offset and page size in its row-limiting clause.
TEST_F(ScopeQueryTest, PagesForwardAndBackward)
{
    struct Case {
        int dbType;
        int limit;
        uint64_t offset;
        int32_t direction;
        const char *tail;
        uint64_t offsetAfter;
    };
    const Case cases[] = {
        {DB_SQLITE, 0, 60, 1, " ORDER BY MAIN.CLASSOBJECT_ID", 60},
        {DB_SQLITE, 20, 0, 0, " ORDER BY MAIN.CLASSOBJECT_ID LIMIT 20", 0},
        {DB_SQLITE, 20, 60, 0, " ORDER BY MAIN.CLASSOBJECT_ID LIMIT 20 OFFSET 60", 60},
        {DB_SQLITE, 20, 60, 1, " ORDER BY MAIN.CLASSOBJECT_ID LIMIT 20 OFFSET 20", 20},
        {DB_SQLITE, 20, 40, 1, " ORDER BY MAIN.CLASSOBJECT_ID LIMIT 20 OFFSET 0", 0},
        {DB_SQLITE, 20, 10, 1, " ORDER BY MAIN.CLASSOBJECT_ID LIMIT 20 OFFSET 0", 0},
        {DB_POSTGRESQL, 20, 60, 0, " ORDER BY MAIN.CLASSOBJECT_ID LIMIT 20 OFFSET 60", 60},
        {DB_ORACLE, 0, 60, 1, " ORDER BY MAIN.CLASSOBJECT_ID", 60},
        {DB_ORACLE, 20, 0, 0, " ORDER BY MAIN.CLASSOBJECT_ID OFFSET 0 ROWS FETCH NEXT 20 ROWS ONLY", 0},
        {DB_ORACLE, 20, 60, 0, " ORDER BY MAIN.CLASSOBJECT_ID OFFSET 60 ROWS FETCH NEXT 20 ROWS ONLY", 60},
        {DB_ORACLE, 20, 60, 1, " ORDER BY MAIN.CLASSOBJECT_ID OFFSET 20 ROWS FETCH NEXT 20 ROWS ONLY", 20},
        {DB_ORACLE, 20, 10, 1, " ORDER BY MAIN.CLASSOBJECT_ID OFFSET 0 ROWS FETCH NEXT 20 ROWS ONLY", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.dbType) + ": " + std::to_string(c.limit) + " from " +
                     std::to_string(c.offset));
        SvrStmtObjectPath path(c.dbType, IDateTime(), s.folder);
        path.setUser(admin.get());
        path.setScopeItem(folders.get());
        folders->setReadLimit(c.limit);
        path.setFetch(c.offset, c.direction);
        const std::string sql = path.scopeQueryText({}, 0);
        const std::string tail = c.tail;
        ASSERT_GE(sql.size(), tail.size());
        EXPECT_EQ(sql.substr(sql.size() - tail.size()), tail);
        EXPECT_EQ(path.fetchOffset(), c.offsetAfter);
    }
}
