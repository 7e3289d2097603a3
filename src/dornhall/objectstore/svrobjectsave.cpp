// The writing half of the engine: the row statement caches and the save of
// node graphs with its permission checks.
#include "dornhall/objectstore/svrobject.h"

#include "dornhall/objectstore/svrstmtobject.h"

#include "tessary/schema/fwtypeex.h"

namespace {

/// The statement of `typeEx` in `cache`, made on first request.
SvrStmtObject *cachedStmt(std::map<FwTypeEx *, std::unique_ptr<SvrStmt>> &cache, SvrServiceDb &serviceDb,
                          SvrObject &engine, FwTypeEx *typeEx)
{
    std::unique_ptr<SvrStmt> &slot = cache[typeEx];
    if (!slot)
        slot = std::make_unique<SvrStmtObject>(serviceDb, engine, typeEx);
    return static_cast<SvrStmtObject *>(slot.get());
}

} // namespace

SvrStmtObject *SvrObject::classStmtObject(FwTypeEx *typeEx)
{
    return cachedStmt(m_classStatements, m_serviceDb, *this, typeEx);
}

SvrStmtObject *SvrObject::assocStmtObject(FwTypeEx *typeEx)
{
    return cachedStmt(m_assocStatements, m_serviceDb, *this, typeEx);
}
