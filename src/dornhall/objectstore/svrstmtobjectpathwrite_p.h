// Not part of the library's interface: the writes of one object through the
// row statements of its generalization chain, which SvrStmtObjectPath runs
// for its type. Included by the object store's sources and tests only.
#pragma once

#include "dornhall/dornhall_export.h"

#include <cstdint>
#include <memory>
#include <vector>

class FwObjCore;
class FwTypeEx;
class SvrObject;
class SvrServiceDb;
class SvrStmtObject;

/// The row statements that write objects of one type. Plain aggregate;
/// nothing owned.
struct DORNHALL_EXPORT SvrWriteChain {
    SvrServiceDb &serviceDb;           ///< id sequences, files, the scope store
    SvrObject &engine;                 ///< the call: connection, session user, caches
    FwTypeEx *typeEx;                  ///< the objects' type
    std::vector<SvrStmtObject *> items; ///< row statements from "IObject" down to typeEx

    /// The chain of `typeEx` from the engine's row statement caches.
    static SvrWriteChain of(SvrServiceDb &serviceDb, SvrObject &engine, FwTypeEx *typeEx);

    /// The statement of "IAssocObject" in items, or null.
    SvrStmtObject *assocObjectStatement() const;
    /// True when typeEx is "IScopeProxy" or one of its sub classes.
    bool isScopeProxyType() const;

    /// Stores the new object `core` (its id the stored id): the scope of a
    /// scope proxy first, then one row per statement, root first. Throws
    /// IException kind 3 (function "SvrStmtObjectPath::insert") with the
    /// cause attached: "valid from >= valid until" for an empty validity,
    /// or what a row statement or the scope store threw.
    void insert(const std::shared_ptr<FwObjCore> &core) const;
    /// Stores the changed parts of the stored object `core`: field
    /// histories fitted to a changed validity, then the rows whose fields
    /// changed, then the scope of a scope proxy. Throws as insert (function
    /// "SvrStmtObjectPath::update").
    void update(const std::shared_ptr<FwObjCore> &core) const;
    /// Removes `core`: its cascading links (see cascadeDeleteLinks), its
    /// rows from the most derived up, then the scope of a scope proxy.
    /// Throws as insert (function "SvrStmtObjectPath::Delete"); a link
    /// still stored at `core` (at either end) is refused with the cause
    /// "The object <id> is still linked through <association>; nothing was
    /// deleted" (another session may have linked it since it was read).
    void Delete(const std::shared_ptr<FwObjCore> &core) const;
    /// Throws that refusal when a stored link still has `core` at one of
    /// its ends; the links the save deletes are gone by the time it runs.
    void refuseIfStillLinked(const FwObjCore &core) const;
    /// Deletes every link at `core` of an association that cascades deletes
    /// from the end where typeEx (or an ancestor) stands, links of its sub
    /// associations included, each with its own cascading links.
    void cascadeDeleteLinks(const std::shared_ptr<FwObjCore> &core) const;
    /// Save, update or delete the scope of the scope proxy core `core`
    /// through the scope store and hand the core the id map (and, after an
    /// insert, the scope's id). Throw kind 3 when the core carries no scope.
    void insertBuiltIn(FwObjCore &core) const;
    void updateBuiltIn(FwObjCore &core) const;
    void deleteBuiltIn(FwObjCore &core) const;
};
