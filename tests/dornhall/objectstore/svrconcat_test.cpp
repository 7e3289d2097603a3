// CONCAT in the filter and the order-by terms of a scope read, run on every
// backend over the media of the row fixture: the texts of the parameters
// joined, a null parameter adding nothing.
#include "rowfixture.h"

#include "dornhall/objectstore/svrstmtobjectpath.h"

#include "tessary/roles/fwuser.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"

using namespace rowfixture;

namespace {

class ConcatReadTest : public RowTest {};

} // namespace

TEST_P(ConcatReadTest, FiltersAndOrdersOnTheJoinedTexts)
{
    // Media 1 "b", 2 "a", 3 "c"; "plays" is null for all of them.
    const std::pair<int64_t, const char *> media[] = {{1, "b"}, {2, "a"}, {3, "c"}};
    for (const auto &[id, title] : media) {
        auto core = newCore(mediaType, id, at(point - 1000), IDateTime::max_datetime());
        attr(*core, mediaType, "title")->setValue(IVariantEx(std::string(title)));
        insertChain(*core);
    }
    db->commit();

    FwUser admin(ctx(), 1, "admin", "", "", false);
    struct Case {
        const char *where, *orderBy;
        std::vector<int64_t> ids;
    };
    const Case cases[] = {
        {"CONCAT(title, \"!\") == \"b!\"", "", {1}},
        {"CONCAT(\"x\", title, \"y\") == \"xcy\"", "", {3}},
        {"CONCAT(\"<\", title) ~ \"<a*\"", "", {2}},
        {"CONCAT(title, plays) == \"a\"", "", {2}},
        {"", "CONCAT(\"-\", title) DESC", {3, 1, 2}},
        {"CONCAT(title, \"\") != \"b\"", "CONCAT(title, \"z\")", {2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.where) + " / " + c.orderBy);
        auto scope = std::static_pointer_cast<FwScope>(IScope::Create(service->ctx, "Signage::Media"));
        FwScopeItem *item = scope->fwRootScopeItem().get();
        if (*c.where)
            item->fwRootScopeItemAttr()->setWhereStr(c.where);
        if (*c.orderBy)
            item->setOrderByStr(c.orderBy);
        SvrStmtObjectPath *path = engine->stmtObjectPath(mediaType);
        path->setUser(&admin);
        path->setScopeItem(item);
        path->setFetch(0, 0);
        path->buildScopeQuery({}, 0);
        path->executeQuery();
        std::vector<int64_t> ids;
        while (path->fetch())
            ids.push_back(path->rowObjectId());
        EXPECT_EQ(ids, c.ids) << path->scopeQueryText({}, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ConcatReadTest, testing::ValuesIn(testBackends()), backendName);
