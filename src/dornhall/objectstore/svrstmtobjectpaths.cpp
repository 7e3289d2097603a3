/*
 * Flattens a scope item's attribute tree into a list of the engine's path statements, each told
 * which scope item it reads for. The constructor alone fills the list, so it stays empty after a
 * reset.
 */
#include "dornhall/objectstore/svrstmtobjectpaths.h"

#include "dornhall/objectstore/svrobject.h"
#include "dornhall/objectstore/svrstmtobjectpath.h"

#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"

SvrStmtObjectPaths::SvrStmtObjectPaths(SvrServiceDb &serviceDb, SvrObject &engine, FwScopeItem *scopeItem)
    : m_serviceDb(serviceDb), m_engine(engine), m_scopeItem(scopeItem)
{
    std::vector<FwScopeItemAttr *> stack{scopeItem->fwRootScopeItemAttr().get()};
    // A root A with sub attributes B and C, all active, gives A, C, B.
    while (!stack.empty()) {
        FwScopeItemAttr *attr = stack.back();
        stack.pop_back();
        if (attr->isActive() && attr->typeEx()) {
            SvrStmtObjectPath *path = m_engine.stmtObjectPath(attr->typeEx());
            path->setScopeItem(scopeItem);
            m_paths.push_back(path);
        }
        for (const std::shared_ptr<FwScopeItemAttr> &sub : attr->subScopeItemAttrs())
            stack.push_back(sub.get());
    }
}

SvrStmtObjectPaths::~SvrStmtObjectPaths() = default;

void SvrStmtObjectPaths::reset()
{
    m_paths.clear();
}
