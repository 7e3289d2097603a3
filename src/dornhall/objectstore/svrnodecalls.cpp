#include "dornhall/objectstore/svrnodecalls.h"

#include "dornhall/objectstore/svrobject.h"
#include "dornhall/service/svrservicedb.h"

#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopev.h"

#include "iexception.h"

namespace {

const char *const sourceFile = "src/dornhall/svrservicedb";

void require(bool present, const char *function, const char *message)
{
    if (!present)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, function, message);
}

/// The engine of one call of `record`'s session on `call`'s connection.
std::unique_ptr<SvrObject> makeEngine(SvrServiceDb &serviceDb, const SvrSession &record,
                                      const SvrCallConnection &call, const IDateTime &validityPoint)
{
    auto engine = std::make_unique<SvrObject>(serviceDb, call.db(), dynamic_cast<FwUser *>(record.session->user()),
                                              validityPoint);
    engine->setSession(record.session.get());
    return engine;
}

} // namespace

void SvrNodeCalls::readNode(SvrServiceDb &serviceDb, const std::shared_ptr<FwSession> &session,
                            const std::shared_ptr<FwNode> &node, const std::shared_ptr<FwScope> &scope)
{
    require(scope != nullptr, "SvrServiceDb::readNode", "Scope is null");
    require(node != nullptr, "SvrServiceDb::readNode", "Node is null");
    const SvrSession record = serviceDb.getSvrSession(session);
    SvrCallConnection call(serviceDb, record);
    makeEngine(serviceDb, record, call, scope->dateTime())->readNode(node, scope);
}

void SvrNodeCalls::readNodes(SvrServiceDb &serviceDb, const std::shared_ptr<FwSession> &session,
                             const std::shared_ptr<FwNodeV> &nodes, const std::shared_ptr<FwScopeV> &scopes)
{
    require(scopes != nullptr, "SvrServiceDb::readNodes", "Scope is null");
    require(nodes != nullptr, "SvrServiceDb::readNodes", "Node is null");
    const SvrSession record = serviceDb.getSvrSession(session);
    SvrCallConnection call(serviceDb, record);
    const IDateTime point = scopes->scopeCount() > 0 ? scopes->fwScope(0)->dateTime() : IDateTime::fromMsec(0);
    makeEngine(serviceDb, record, call, point)->readNodes(nodes, scopes);
}
