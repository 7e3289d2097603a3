#include "dornhall/objectstore/svrobject.h"

#include "tessary/graph/fwobjcorev.h"

SvrObject::SvrObject(SvrServiceDb &serviceDb, Lathwey *db, FwUser *sessionUser, const IDateTime &validityPoint)
    : m_serviceDb(serviceDb),
      m_sessionUser(sessionUser),
      m_db(db),
      m_validityPoint(validityPoint),
      m_readCores(std::make_shared<FwObjCoreV>())
{
}

SvrObject::~SvrObject() = default;
