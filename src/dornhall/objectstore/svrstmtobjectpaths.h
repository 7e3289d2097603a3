// The statements one scope item of a read needs: one SvrStmtObjectPath per
// active type of the item's attribute tree, since every query reads the rows
// of exactly one concrete type.
#pragma once

#include "dornhall/dornhall_export.h"
#include "dornhall/objectstore/svrstmt.h"

#include <vector>

class FwScopeItem;
class SvrObject;
class SvrServiceDb;
class SvrStmtObjectPath;

/// The list of path statements of one scope item. Owner thread only (the
/// engine's); not copyable. The statements belong to the engine, which
/// outlives the list.
class DORNHALL_EXPORT SvrStmtObjectPaths : public SvrStmt {
public:
    /// Walks the attribute tree of `scopeItem` from its root attribute
    /// depth-first (a stack; among sibling sub types the last comes first)
    /// and takes the engine's statement of the type of every active
    /// attribute, with its scope item set to `scopeItem`. The sub
    /// attributes of an inactive attribute are still visited.
    SvrStmtObjectPaths(SvrServiceDb &serviceDb, SvrObject &engine, FwScopeItem *scopeItem);
    ~SvrStmtObjectPaths() override;

    /// Forgets the statements.
    void reset() override;

    FwScopeItem *scopeItem() const { return m_scopeItem; }
    /// The statements in walk order.
    const std::vector<SvrStmtObjectPath *> &paths() const { return m_paths; }

private:
    SvrServiceDb &m_serviceDb;
    SvrObject &m_engine;
    FwScopeItem *m_scopeItem;                 // not owned
    std::vector<SvrStmtObjectPath *> m_paths; // owned by the engine
};
