// CONCAT in the filter and the order-by terms of a scope read, run on every
// backend over the media of the row fixture: the texts of the parameters
// joined, a null parameter adding nothing.
#include "rowfixture.h"
#include "support/testsupport.h"

#include "dornhall/objectstore/svrstmtobjectpath.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/query/fwlogexpr.h"
#include "tessary/roles/fwuser.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"

#include <algorithm>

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

// CONCAT of a value of every stored kind but text filters the same objects
// on the server as in memory: the filter compares the joined text with the
// text the value has in memory, and the objects it keeps are the same both
// ways (and are the one object that holds the value).
TEST_P(ConcatReadTest, EveryKindGivesTheSameTextAsInMemory)
{
    // In UTC the local texts of date-times in memory are the UTC ones the
    // server writes.
    const vktest::ScopedTimeZone utc("UTC");
    const uint8_t bytes[] = {0x00, 0x1f, 0xff};
    struct Case {
        const char *name;
        uint8_t code;
        IVariantEx value;
    };
    const Case cases[] = {
        {"bool true", IV_BOOL, IVariantEx(true)},
        {"bool false", IV_BOOL, IVariantEx(false)},
        {"int16", IV_SHORT, IVariantEx(short(-7))},
        {"int32", IV_INT, IVariantEx(123456)},
        {"int64", IV_INT64, IVariantEx(static_cast<long long>(-9000000000LL))},
        {"uint32", IV_UINT, IVariantEx(4000000000u)},
        {"float with a fraction", IV_FLOAT, IVariantEx(1.5f)},
        {"whole double", IV_DOUBLE, IVariantEx(2.0)},
        {"double with a fraction", IV_DOUBLE, IVariantEx(-0.25)},
        {"double 0.1", IV_DOUBLE, IVariantEx(0.1)},
        {"char", IV_CHAR, IVariantEx('x')},
        {"char as string", IV_CHARSTR, IVariant::charString("\xc3\xa9")},
        {"date", IV_DATE, IVariantEx(IDate(2026, 2, 8))},
        {"time with milliseconds", IV_TIME, IVariantEx(ITime(23, 59, 59, 999))},
        {"time on the second", IV_TIME, IVariantEx(ITime(7, 5, 0, 0))},
        {"date-time", IV_DATETIME, IVariantEx(at(point + 7))},
        {"date-time on the second", IV_DATETIME, IVariantEx(at(point))},
        {"date-time before 1970", IV_DATETIME, IVariantEx(at(-86400000LL * 400 + 3723004))},
        {"byte buffer", IV_BYTEBUFFER, IVariantEx(IByteBuffer::Create(bytes, sizeof bytes))},
    };
    // Object i + 1 holds the value of case i; its other fields are null.
    std::vector<std::shared_ptr<FwClassObject>> objects;
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto core = newCore(sampleType, int64_t(i + 1), at(point - 1000), IDateTime::max_datetime());
        attr(*core, sampleType, "f" + std::to_string(cases[i].code))->setValue(cases[i].value);
        insertChain(*core);
        auto object = FwClassObject::CreateRef(service->ctx, sampleType);
        object->setObjCore(core);
        objects.push_back(object);
    }
    db->commit();

    FwUser admin(ctx(), 1, "admin", "", "", false);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const std::string text = c.value.toString();
        ASSERT_EQ(text.find('"'), std::string::npos);
        const std::string where =
            "CONCAT(\"<\", f" + std::to_string(c.code) + ", \">\") == \"<" + text + ">\"";
        SCOPED_TRACE(std::string(c.name) + ": " + where);
        auto scope = std::static_pointer_cast<FwScope>(IScope::Create(service->ctx, "Signage::Sample"));
        FwScopeItem *item = scope->fwRootScopeItem().get();
        item->fwRootScopeItemAttr()->setWhereStr(where);
        const FwLogExpr *filter = item->fwRootScopeItemAttr()->logExprAll();
        ASSERT_NE(filter, nullptr);

        std::vector<int64_t> inMemory;
        for (const auto &object : objects) {
            if (filter->evaluate(object))
                inMemory.push_back(object->objCore()->id());
        }
        SvrStmtObjectPath *path = engine->stmtObjectPath(sampleType);
        path->setUser(&admin);
        path->setScopeItem(item);
        path->setFetch(0, 0);
        path->buildScopeQuery({}, 0);
        path->executeQuery();
        std::vector<int64_t> onServer;
        while (path->fetch())
            onServer.push_back(path->rowObjectId());
        std::sort(onServer.begin(), onServer.end());
        EXPECT_EQ(inMemory, std::vector<int64_t>{int64_t(i + 1)});
        EXPECT_EQ(onServer, inMemory) << path->scopeQueryText({}, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ConcatReadTest, testing::ValuesIn(testBackends()), backendName);
