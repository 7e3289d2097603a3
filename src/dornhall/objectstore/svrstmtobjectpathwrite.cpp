// The writes of object cores through the row statements of their chain:
// insert root first, delete most derived first, updates of the changed rows
// only, the links that cascade from a deleted object, and the scopes behind
// scope proxy objects.
#include "dornhall/objectstore/svrstmtobjectpathwrite_p.h"

#include "dornhall/objectstore/svrobject.h"
#include "dornhall/objectstore/svrstmtobject.h"
#include "dornhall/objectstore/svrstmtobjectpath.h"
#include "dornhall/schemastore/svrscopestore.h"

#include "tessary/graph/fwattribute.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/fwobjscopeproxy.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwtypeex.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopev.h"

#include "lathwey/lathwey.h"
#include "lathwey/sqlnames.h"

#include "iexception.h"

#include <functional>

namespace {

const char *const sourceFile = "svrstmtobjectpath";

/// Runs `write`; an IException becomes kind 3 of `function` with it attached.
void wrapped(const char *function, int line, const std::function<void()> &write)
{
    try {
        write();
    } catch (const IException &e) {
        // The outer exception has no text of its own, since setOther attaches the cause that
        // carries it. Only an IException is caught here, so another exception type passes through
        // unwrapped.
        IException outer(IEX_DATABASE, sourceFile, line, function, std::string());
        outer.setOther(e);
        throw outer;
    }
}

void checkValidity(const FwObjCore &core, const char *function)
{
    // Written as a negated "less than" so that equal bounds are refused too: from 10 until 10
    // throws, from 10 until 11 passes.
    if (!(core.validFrom() < core.validUntil()))
        throw IException(IEX_DATABASE, sourceFile, __LINE__, function, "valid from >= valid until");
}

/// `association` and every association below it in the generalization tree.
std::vector<FwTypeEx *> withSubTypes(FwTypeEx *association)
{
    std::vector<FwTypeEx *> types{association};
    // The vector is both the result and the work list, so it grows while the loop runs. The index
    // stays usable when push_back moves the storage, where an iterator would not. With B and C
    // below A and D below B, it ends as A, B, C, D.
    for (size_t i = 0; i < types.size(); ++i)
        for (const FwGeneralization *g : types[i]->specializations())
            if (g->subTypeEx())
                types.push_back(g->subTypeEx());
    return types;
}

/// The core of a scope proxy type, which the graph makes as FwObjScopeProxy.
FwObjScopeProxy *scopeProxy(FwObjCore &core, const char *message, const char *function)
{
    // The cast is unchecked, so a caller must have established isScopeProxyType for the core's
    // type, as insert, update and Delete do before they call the built-in steps.
    auto *proxy = static_cast<FwObjScopeProxy *>(&core);
    if (!proxy->scope())
        throw IException(IEX_DATABASE, sourceFile, __LINE__, function, message);
    return proxy;
}

/// Saves `proxy`'s scope as the session user and gives the proxy the id map.
void saveScope(const SvrWriteChain &chain, FwObjScopeProxy &proxy)
{
    // The session may have no user; the scope is then saved under the user id 0.
    FwUser *user = chain.engine.sessionUser();
    FwScopeV scopes;
    scopes.addScope(proxy.scope());
    FwScopeIdMap map;
    SvrScopeStore store(&chain.serviceDb, chain.engine.db(), user);
    store.saveScopes(&scopes, map, user ? user->id() : 0);
    // insertBuiltIn reads this map right after the call to find the scope's stored id, so it has
    // to be set before returning.
    proxy.setScopeIdMap(map);
}

} // namespace

SvrWriteChain SvrWriteChain::of(SvrServiceDb &serviceDb, SvrObject &engine, FwTypeEx *typeEx)
{
    return SvrWriteChain{serviceDb, engine, typeEx, engine.stmtObjectPath(typeEx)->items()};
}

SvrStmtObject *SvrWriteChain::assocObjectStatement() const
{
    return engine.stmtObjectPath(typeEx)->assocObjectStatement();
}

bool SvrWriteChain::isScopeProxyType() const
{
    // A type without a service context, a root package or the class looked up counts as no scope
    // proxy, and its writes then skip the scope steps.
    IServiceCtx *ctx = typeEx->serviceCtx();
    IPackage *root = ctx ? ctx->rootPackage() : nullptr;
    const IClass *proxy = root ? root->findClassById(-4) : nullptr;
    return proxy && proxy->parentFrom(typeEx) >= 0;
}

void SvrWriteChain::insert(const std::shared_ptr<FwObjCore> &core) const
{
    static constexpr const char *function = "SvrStmtObjectPath::insert";
    wrapped(function, __LINE__, [&] {
        checkValidity(*core, function);
        // Must precede the rows: insertBuiltIn sets the scope id on the core, and setValues below
        // takes the row values from that core.
        if (isScopeProxyType())
            insertBuiltIn(*core);
        for (SvrStmtObject *item : items) {
            item->setObjectId(core->id());
            // Type and owners are handed only to the base table's statement; the other rows of the
            // chain get the object id and their own values.
            if (item->isBaseTable()) {
                item->setTypeExId(core->typeEx()->id());
                item->setUserOwnerId(core->userOwnerId());
                item->setGroupOwnerId(core->groupOwnerId());
            }
            item->setValues(*core, /*inserting=*/true);
            item->insert(*core);
        }
    });
}

void SvrWriteChain::update(const std::shared_ptr<FwObjCore> &core) const
{
    static constexpr const char *function = "SvrStmtObjectPath::update";
    wrapped(function, __LINE__, [&] {
        checkValidity(*core, function);
        // A changed validity shows as action 'U' on attribute 0 or 1. The histories are then
        // fitted for each statement of the chain, including those whose own row needs no update
        // below.
        if (core->attribute(0)->action() == 'U' || core->attribute(1)->action() == 'U')
            for (SvrStmtObject *item : items)
                item->fitHistory(*core);
        // Index of the statement's first field in the core, whose fields are numbered through the
        // whole chain from the root. Field counts of 3, 0 and 2 give the ranges 0 to 2, none, and
        // 3 to 4.
        int first = 0;
        for (SvrStmtObject *item : items) {
            const int count = item->fieldCount();
            // Changed built-in fields force these two kinds of row to be written even when none of
            // their own fields changed. The count check below keeps a statement without fields
            // from asking for the reversed range first to first - 1.
            const bool builtIn = (item->isBaseTable() || item->isAssocBaseTable()) && core->builtInFieldsUpdated();
            if (builtIn || (count > 0 && core->fieldsUpdated(first, first + count - 1))) {
                item->setObjectId(core->id());
                // Only the group owner is passed on by an update; the user owner is set at the
                // insert alone.
                if (item->isBaseTable())
                    item->setGroupOwnerId(core->groupOwnerId());
                item->setValues(*core, /*inserting=*/false);
                item->update(*core);
            }
            // Has to run for skipped rows as well, or the ranges of the statements after them
            // would point at the wrong fields.
            first += count;
        }
        if (isScopeProxyType())
            updateBuiltIn(*core);
    });
}

void SvrWriteChain::Delete(const std::shared_ptr<FwObjCore> &core) const
{
    wrapped("SvrStmtObjectPath::Delete", __LINE__, [&] {
        // The links go before the check, because refuseIfStillLinked counts any link left at the
        // object and would otherwise stop on those that the cascade is meant to remove.
        cascadeDeleteLinks(core);
        refuseIfStillLinked(*core);
        // Reverse of the insert order, so that no row of a derived class is left without the row
        // of its parent. The id is set right before each statement runs, after the cascade has
        // done its own deletes.
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            (*it)->setObjectId(core->id());
            (*it)->Delete();
        }
        if (isScopeProxyType())
            deleteBuiltIn(*core);
    });
}

void SvrWriteChain::cascadeDeleteLinks(const std::shared_ptr<FwObjCore> &core) const
{
    Lathwey *db = engine.db();
    for (const auto &[association, end] : typeEx->associationEndsAll()) {
        if (!association->onDeleteCascade(end))
            continue;
        // The end selects the column: end 0 reads ID1 and end 1 reads ID2.
        const std::string sql = "SELECT ID FROM " + dbObjectName(-3, "VI_OBJECT") + " WHERE ID" +
                                std::to_string(end + 1) + " = :1 AND TYPEEX_ID = :2";
        // TYPEEX_ID is compared for equality, so links of a sub association are found only by a
        // query of their own.
        for (FwTypeEx *linkType : withSubTypes(association)) {
            int64_t objectId = core->id();
            int32_t linkTypeId = linkType->id();
            int64_t linkId = 0;
            std::vector<int64_t> links;
            {
                DbStmtPtr query(db->createStmt(sql.c_str()));
                query->defineColumn(&linkId, IV_INT64, 8, 1, nullptr);
                query->bindParam(&objectId, IV_INT64, 8, 1, nullptr);
                query->bindParam(&linkTypeId, IV_INT, 4, 2, nullptr);
                query->execute();
                while (query->fetch())
                    links.push_back(linkId);
            }
            // The links are collected before any is deleted, so that no
            // read stays open on the rows being removed.
            SvrStmtObjectPath *linkPath = engine.stmtObjectPath(linkType);
            // This enters the full Delete for the link's type, so a link that is itself linked
            // cascades further before its rows go. A core made from id and type is enough, as the
            // delete path reads no field values.
            for (const int64_t id : links)
                linkPath->Delete(FwObjCore::makeShared(id, linkType));
        }
    }
}

void SvrWriteChain::refuseIfStillLinked(const FwObjCore &core) const
{
    // The database's keys would refuse the delete too, but with a text that
    // names neither the object nor the link.
    const std::string sql =
        "SELECT TYPEEX_ID FROM " + dbObjectName(-3, "VI_OBJECT") + " WHERE ID1 = :1 OR ID2 = :2";
    // The same id is bound twice, once for each placeholder, so that a link is found whichever end
    // the object stands at.
    int64_t atEnd0 = core.id();
    int64_t atEnd1 = core.id();
    int32_t linkTypeId = 0;
    DbStmtPtr query(engine.db()->createStmt(sql.c_str()));
    query->defineColumn(&linkTypeId, IV_INT, 4, 1, nullptr);
    query->bindParam(&atEnd0, IV_INT64, 8, 1, nullptr);
    query->bindParam(&atEnd1, IV_INT64, 8, 2, nullptr);
    query->execute();
    if (!query->fetch())
        return;
    // Kept aside because each further fetch overwrites linkTypeId: with rows of types 70 and 71,
    // the message names 70.
    const int32_t found = linkTypeId;
    while (query->fetch()) {
    }
    IServiceCtx *ctx = typeEx->serviceCtx();
    IPackage *root = ctx ? ctx->rootPackage() : nullptr;
    const ITypeEx *link = root ? root->findTypeExById(found) : nullptr;
    // When the type cannot be found in the schema, the message falls back to its number, as in
    // "the association 70".
    const std::string name = link ? link->qualifiedName() : "the association " + std::to_string(found);
    throw IException(IEX_DATABASE, sourceFile, __LINE__, "SvrStmtObjectPath::Delete",
                     "The object " + std::to_string(core.id()) + " is still linked through " + name +
                         "; nothing was deleted");
}

void SvrWriteChain::insertBuiltIn(FwObjCore &core) const
{
    FwObjScopeProxy *proxy =
        scopeProxy(core, "Object of type IScopeProxy doesn't have a valid scope object", "SvrStmtObjectPath::insertBuiltIn");
    auto *scope = dynamic_cast<FwScope *>(proxy->scope().get());
    // The scope is stored for the first time together with its object, so it is marked 'N' before
    // saveScope hands it to the store.
    if (scope && scope->action() != 'N')
        scope->setActionRec('N');
    saveScope(*this, *proxy);
    // The object names the scope by its stored id; the scope in memory keeps
    // its temporary one until the client applies the id map.
    const std::map<int, int> &stored = proxy->scopeIdMap().scopeIds;
    // With scope id -5 and a map entry from -5 to 120, the proxy gets 120. Without an entry it
    // gets the scope's own id, and 0 when the scope is no FwScope.
    const auto id = scope ? stored.find(scope->id()) : stored.end();
    proxy->setScopeId(id != stored.end() ? id->second : (scope ? scope->id() : 0));
}

void SvrWriteChain::updateBuiltIn(FwObjCore &core) const
{
    FwObjScopeProxy *proxy = scopeProxy(core, "Object of type IScopeItemProxy doesn't have a valid scopeitem object",
                                        "SvrStmtObjectPath::updateBuiltIn");
    // Unlike the insert, this leaves the proxy's scope id alone and only refreshes its id map.
    saveScope(*this, *proxy);
}

void SvrWriteChain::deleteBuiltIn(FwObjCore &core) const
{
    FwObjScopeProxy *proxy =
        scopeProxy(core, "A valid scopeitem for deleting was expected", "SvrStmtObjectPath::deleteBuiltIn");
    // The deletion is first made on the scope in memory; the save that follows carries it to the
    // store.
    proxy->scope()->Delete();
    saveScope(*this, *proxy);
}

// ---- The path's writes -------------------------------------------------------------

void SvrStmtObjectPath::insert(const std::shared_ptr<FwObjCore> &core)
{
    // The path keeps the ids of the object last inserted; update renews only the object id, and
    // Delete leaves all three as they were.
    m_objectId = core->id();
    m_userOwnerId = core->userOwnerId();
    m_groupOwnerId = core->groupOwnerId();
    SvrWriteChain{*m_serviceDb, *m_engine, m_typeEx, m_items}.insert(core);
}

void SvrStmtObjectPath::update(const std::shared_ptr<FwObjCore> &core)
{
    m_objectId = core->id();
    SvrWriteChain{*m_serviceDb, *m_engine, m_typeEx, m_items}.update(core);
}

void SvrStmtObjectPath::Delete(const std::shared_ptr<FwObjCore> &core)
{
    SvrWriteChain{*m_serviceDb, *m_engine, m_typeEx, m_items}.Delete(core);
}

SvrStmtObject *SvrStmtObjectPath::assocObjectStatement() const
{
    for (SvrStmtObject *item : m_items)
        if (item->isAssocBaseTable())
            return item;
    return nullptr;
}
