// Writes of whole objects through the row statements of their chain: rows
// root first and back, updates of the changed rows only, refused empty
// validities, the links that cascade from a deleted object and scope proxies
// without a scope, on every backend.
#include "rowfixture.h"

#include "dornhall/objectstore/svrstmtobjectpathwrite_p.h"

#include "tessary/graph/fwobjscopeproxy.h"

#include <functional>

using namespace rowfixture;
using vktest::exceptionText;
using vktest::thrown;

namespace {

// These tests drive the write chain directly, without the path around it, although the exceptions
// it raises carry the function names of SvrStmtObjectPath.
class ChainWriteTest : public RowTest {
protected:
    SvrWriteChain chainOf(FwTypeEx *type) { return SvrWriteChain::of(service->serviceDb, *engine, type); }
    /// A link of `association` from `id1` to `id2`, inserted.
    std::shared_ptr<FwObjCore> link(FwAssociation *association, int64_t id, int64_t id1, int64_t id2)
    {
        auto core = newCore(association, id, at(point), IDateTime::max_datetime());
        const SvrWriteChain chain = chainOf(association);
        // The ends of a link are no part of its core: they reach the database through the
        // association row statement, so they must be set before the insert that writes them. Only
        // chains of associations have that statement; for a class the pointer is null.
        chain.assocObjectStatement()->setLinkedIds(id1, id2);
        chain.insert(core);
        return core;
    }
    std::shared_ptr<FwObjCore> object(FwTypeEx *type, int64_t id)
    {
        auto core = newCore(type, id, at(point), IDateTime::max_datetime());
        chainOf(type).insert(core);
        return core;
    }
    /// The ids in TB_OBJECT_1, ascending, as "1 2 3".
    std::string storedIds()
    {
        DbStmtPtr q(db->createStmt("SELECT ID FROM TB_OBJECT_1 ORDER BY ID"));
        int64_t id = 0;
        // Every fetch writes the next id into this variable, so the loop below reads it afresh for
        // each row.
        q->defineColumn(&id, IV_INT64, 8, 1, nullptr);
        q->execute();
        std::string out;
        while (q->fetch())
            out += (out.empty() ? "" : " ") + std::to_string(id);
        return out;
    }
    int rows(const std::string &table, int64_t id)
    {
        // An id has at most one row in a table of the chain, so the result serves as a yes or no
        // for that table.
        return count(db.get(), "SELECT COUNT(*) FROM " + table + " WHERE ID = " + std::to_string(id));
    }
};

// A chain holds one row statement per table an object is spread over. A Clip has four: the base
// row, the row common to classes, then Media and Clip. An Entry has three, with the association
// row in second place, and that same statement is the one assocObjectStatement hands out.
TEST_P(ChainWriteTest, ChainHasTheRowStatementsRootFirst)
{
    const SvrWriteChain clip = chainOf(clipType);
    // This has to be an ASSERT, as the lines below index into the items and must not run on a
    // shorter chain.
    ASSERT_EQ(clip.items.size(), 4u);
    EXPECT_EQ(clip.items[0]->tableName(), "TB_OBJECT_1");
    EXPECT_EQ(clip.items[1]->tableName(), "TB_OBJECT_2");
    EXPECT_EQ(clip.items[3]->typeEx(), clipType);
    EXPECT_EQ(clip.assocObjectStatement(), nullptr);
    const SvrWriteChain entry = chainOf(entryType);
    ASSERT_EQ(entry.items.size(), 3u);
    EXPECT_EQ(entry.assocObjectStatement(), entry.items[1]);
    EXPECT_EQ(entry.items[1]->tableName(), "TB_OBJECT_3");
    EXPECT_FALSE(clip.isScopeProxyType());
    EXPECT_TRUE(chainOf(builtIn(-4)).isScopeProxyType());
}

TEST_P(ChainWriteTest, InsertAndDeleteEveryRowOfTheChain)
{
    auto core = newCore(clipType, 5, at(point), IDateTime::max_datetime());
    attr(*core, clipType, "length")->setValue(IVariantEx(90));
    const SvrWriteChain chain = chainOf(clipType);
    chain.insert(core);
    const std::vector<std::string> tables = {"TB_OBJECT_1", "TB_OBJECT_2", dbObjectName(mediaType->id(), "TB_OBJECT"),
                                             dbObjectName(clipType->id(), "TB_OBJECT")};
    for (const std::string &table : tables)
        EXPECT_EQ(rows(table, 5), 1) << table;
    // The base row records the class the object was created as, Clip, and not its parent Media.
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM TB_OBJECT_1 WHERE TYPEEX_ID = " + std::to_string(clipType->id())),
              1);
    chain.Delete(core);
    for (const std::string &table : tables)
        EXPECT_EQ(rows(table, 5), 0) << table;
}

TEST_P(ChainWriteTest, EmptyValidityIsRefused)
{
    // Start and end are equal here, the smallest validity that is refused; the update further down
    // covers an end before the start.
    auto core = newCore(mediaType, 5, at(point), at(point));
    const SvrWriteChain chain = chainOf(mediaType);
    IException e = thrown([&] { chain.insert(core); });
    EXPECT_EQ(exceptionText(e), "3||SvrStmtObjectPath::insert|svrstmtobjectpath|");
    // The outer exception has no message of its own and only names the operation. The reason is in
    // the wrapped one, which must exist before it is dereferenced.
    ASSERT_NE(e.other(), nullptr);
    EXPECT_EQ(exceptionText(*e.other()), "3|valid from >= valid until|SvrStmtObjectPath::insert|svrstmtobjectpath|");
    // The refusal leaves no row behind, not even the base row that comes first in the chain.
    EXPECT_EQ(storedIds(), "");

    // One step of validity is enough to be accepted, and the update below needs a stored object.
    core->setValidUntil(at(point + 1));
    chain.insert(core);
    // Without this the core would not be known as read from the database, and the new end would
    // not stand out as a change to it.
    markRead(*core);
    core->setValidUntil(at(point - 1));
    e = thrown([&] { chain.update(core); });
    EXPECT_EQ(exceptionText(e), "3||SvrStmtObjectPath::update|svrstmtobjectpath|");
    ASSERT_NE(e.other(), nullptr);
    EXPECT_EQ(e.other()->message(), "valid from >= valid until");
}

TEST_P(ChainWriteTest, UpdateWritesTheChangedRowsOnly)
{
    auto core = newCore(clipType, 5, at(point - 1000), IDateTime::max_datetime());
    attr(*core, mediaType, "title")->setValue(IVariantEx("Intro"));
    attr(*core, mediaType, "plays")->setValue(IVariantEx(3));
    const SvrWriteChain chain = chainOf(clipType);
    chain.insert(core);
    const std::string media = dbObjectName(mediaType->id(), "TB_OBJECT");
    const std::string titleColumn = dbColumnName(field(mediaType, "title")->id());
    // Values changed behind the writer's back show which rows it rewrites.
    runSql(db.get(), "UPDATE " + media + " SET " + titleColumn + " = 'behind'");
    // No condition is needed, since the object just inserted is the only one.
    runSql(db.get(), "UPDATE TB_OBJECT_1 SET GROUP_OWNER_ID = 8");

    // The inserted values become the state to compare with, which leaves the length as the single
    // change. The core still holds "Intro", so if the Media row were rewritten as well, "behind"
    // would be lost.
    markRead(*core);
    attr(*core, clipType, "length")->setValue(IVariantEx(42));
    chain.update(core);
    EXPECT_EQ(text("SELECT " + dbColumnName(field(clipType, "length")->id()) + " FROM " +
                   dbObjectName(clipType->id(), "TB_OBJECT")),
              "42");
    EXPECT_EQ(text("SELECT " + titleColumn + " FROM " + media), "behind");
    EXPECT_EQ(text("SELECT GROUP_OWNER_ID FROM TB_OBJECT_1"), "8");

    // A changed owner group rewrites the base row (0 as NULL) and no other.
    for (const int group : {6, 0}) {
        // Marking again in each round makes the previous group the known one: the second round
        // goes from 6 to 0, which counts as a change and is stored as NULL.
        markRead(*core);
        core->setGroupOwnerId(group);
        chain.update(core);
        EXPECT_EQ(text("SELECT GROUP_OWNER_ID FROM TB_OBJECT_1"), group ? "6" : "NULL");
        EXPECT_EQ(text("SELECT " + titleColumn + " FROM " + media), "behind");
    }

    // A changed validity fits the field histories to it.
    markRead(*core);
    // The object was valid from point - 1000 without an end and is now cut on both sides. The
    // history of `plays` has to follow, so its single value 3 ends up with exactly the new limits,
    // where T is the point.
    core->setValidFrom(at(point - 500));
    core->setValidUntil(at(point + 500));
    chain.update(core);
    EXPECT_EQ(history(field(mediaType, "plays"), 5), "3@T-500..T+500|");
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM TB_OBJECT_1 WHERE VALID_FROM = VALID_UNTIL"), 0);
}

// Deleting playlist 1 takes entries 20 and 21, and remark 30 with them because it starts at entry
// 20. Entry 22 belongs to playlist 2 and stays, although it shares medium 10 with entry 20.
TEST_P(ChainWriteTest, DeleteTakesTheCascadingLinksAndTheirLinks)
{
    object(playlistType, 1);
    object(playlistType, 2);
    object(mediaType, 10);
    object(mediaType, 11);
    link(entryType, 20, 1, 10);
    link(entryType, 21, 1, 11);
    link(entryType, 22, 2, 10);
    // This link starts at another link, so the deletion has to go on from the entries it removes
    // and cannot stop at the first level.
    link(remarkType, 30, 20, 11);
    // Cover does not cascade. This link is what later makes the deletion of playlist 2 fail with a
    // database error, even though entry 22 could go.
    link(coverType, 40, 2, 11);
    EXPECT_EQ(storedIds(), "1 2 10 11 20 21 22 30 40");

    // Entry cascades from the playlist, Remark from the entry; a link at the
    // media end of Entry is no reason to delete it.
    chainOf(playlistType).Delete(FwObjCore::makeShared(1, playlistType));
    EXPECT_EQ(storedIds(), "2 10 11 22 40");
    // The rows further down the chain must go too, not just the base rows that storedIds reads.
    EXPECT_EQ(rows(dbObjectName(entryType->id(), "TB_OBJECT"), 20), 0);
    EXPECT_EQ(rows("TB_OBJECT_3", 30), 0);
    // Without cascade, a link at the object keeps it from going.
    EXPECT_EQ(thrown([&] { chainOf(playlistType).Delete(FwObjCore::makeShared(2, playlistType)); }).type(),
              IEX_DATABASE);
}

TEST_P(ChainWriteTest, DeleteTakesTheLinksThatCascadeFromTheParentClass)
{
    // Credit cascades from Media; a Clip is a Media.
    SvrSchema s = store();
    const FwMultiplicity many(0, FwMultiplicity::UNBOUNDED);
    FwAssociation *creditType =
        addAssociation(s, -35, "Credit", mediaType, "work", many, true, playlistType, "credited", many);
    // The new association is committed by itself, before any object is written.
    db->commit();
    object(playlistType, 1);
    object(clipType, 10);
    // The clip stands at the "work" end, which is declared for Media. The deletion finds this link
    // only if it also looks at associations of the parent classes, not just those of Clip.
    link(creditType, 20, 10, 1);
    EXPECT_EQ(storedIds(), "1 10 20");
    chainOf(clipType).Delete(FwObjCore::makeShared(10, clipType));
    EXPECT_EQ(storedIds(), "1");
    EXPECT_EQ(rows(dbObjectName(creditType->id(), "TB_OBJECT"), 20), 0);
}

TEST_P(ChainWriteTest, ScopeProxyWithoutScopeIsRefused)
{
    FwTypeEx *proxyType = builtIn(-4);
    auto core = std::make_shared<FwObjScopeProxy>(5, proxyType);
    // The validity is a proper one, so that the missing scope is the only reason left for a
    // refusal.
    core->attribute(0)->setValue(at(point));
    core->attribute(1)->setValue(IDateTime::max_datetime());
    const SvrWriteChain chain = chainOf(proxyType);
    struct Case {
        const char *function;
        std::function<void()> write;
        const char *inner;
    };
    // The three writes refuse with different texts, each raised in a built-in step and wrapped by
    // the operation. Update and Delete run although nothing was ever stored, so their refusal
    // rests on the core alone.
    const Case cases[] = {
        {"SvrStmtObjectPath::insert", [&] { chain.insert(core); },
         "3|Object of type IScopeProxy doesn't have a valid scope object|SvrStmtObjectPath::insertBuiltIn|"
         "svrstmtobjectpath|"},
        {"SvrStmtObjectPath::update", [&] { chain.update(core); },
         "3|Object of type IScopeItemProxy doesn't have a valid scopeitem object|SvrStmtObjectPath::updateBuiltIn|"
         "svrstmtobjectpath|"},
        {"SvrStmtObjectPath::Delete", [&] { chain.Delete(core); },
         "3|A valid scopeitem for deleting was expected|SvrStmtObjectPath::deleteBuiltIn|svrstmtobjectpath|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.function);
        const IException e = thrown(c.write);
        EXPECT_EQ(e.function(), c.function);
        ASSERT_NE(e.other(), nullptr);
        EXPECT_EQ(exceptionText(*e.other()), c.inner);
    }
    // The refused insert did not leave a base row either.
    EXPECT_EQ(storedIds(), "");
}

INSTANTIATE_TEST_SUITE_P(Backends, ChainWriteTest, testing::ValuesIn(testBackends()), backendName);

} // namespace
