// FwObject: the common base of the two node kinds that stand for one object,
// class objects and association objects. It binds the node to the object
// core that holds the object's data and answers the questions programs ask
// of an object: id, owners, validity, field values by position or by type
// id, sub-association nodes and field permissions.
//
// A node reaches its data through its active core: its own core when it has
// one; otherwise a core that another node of the graph owns, referred to
// weakly (a weak reference, which is how a graph points back to an object
// above it); otherwise none (a null object). A backup core keeps a stored
// core from before a change (a deleted object, a cut link) for saving and
// rollback.
#pragma once

#include "tessary/graph/fwnode.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/core/tessary_export.h"

#include "idatetime.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class FwObjCore;
class IAttrHistList;

/// The object part of class objects and association objects. Owner thread
/// only; held by shared pointers like every node.
///
/// Operations that use the active core (values, owners, validity, history,
/// sub-association nodes, mainReferencer) expect one: on a null object they
/// throw IException kind 0 "Object is null" (function of the operation,
/// source "src/tessary/fwobject"). Callers check isNull first.
class TESSARY_EXPORT FwObject : public FwNode {
public:
    /// No cores.
    FwObject(IServiceCtx *serviceCtx, char nodeType, FwTypeEx *typeEx);
    /// Releases the backup core, the weak core and the own core.
    ~FwObject() override;

    /// The own core; empty when the node owns none.
    const std::shared_ptr<FwObjCore> &objCore() const { return m_objCore; }
    /// The weakly referred core while it lives, else empty.
    std::shared_ptr<FwObjCore> weakObjCore() const { return m_weakObjCore.lock(); }
    std::shared_ptr<FwObjCore> backupObjCore() const { return m_backups ? m_backups->objCore : nullptr; }
    /// The own core, else the live weak core, else empty.
    std::shared_ptr<FwObjCore> activeObjCore() const;

    /// Makes `core` the own core (empty unbinds; the weak and backup cores
    /// stay). A core's sub-association nodes take its id as their parent id
    /// and this node becomes its main referencer. Throws std::bad_weak_ptr
    /// when the node is not held by a shared pointer (the core is then
    /// already bound).
    void setObjCore(const std::shared_ptr<FwObjCore> &core);
    /// Refers to `core` weakly (empty clears the weak reference).
    void setWeakObjCore(const std::shared_ptr<FwObjCore> &core);

    /// A number that moves whenever setObjCore or setWeakObjCore is called
    /// on an object that some node view shows: node views keep a look-up of
    /// the cores they show and rebuild it when this number has moved.
    /// Thread-safe.
    static uint64_t shownBindingStamp() { return s_shownBindingStamp.load(std::memory_order_relaxed); }

    /// A number that moves whenever setWeakObjCore is called on an object
    /// that a collection lists: collections keep a count of their reverse
    /// items and count again when this number has moved. Thread-safe.
    static uint64_t listedWeakStamp() { return s_listedWeakStamp.load(std::memory_order_relaxed); }
    /// Keeps `core` as backup (may be empty); a core's sub-association nodes
    /// take its id as their parent id.
    void setBackupObjCore(const std::shared_ptr<FwObjCore> &core);

    /// True when there is no active core.
    bool isNull() const;
    /// True when the weak core is set and still lives.
    bool isWeakRef() const;
    /// True when the node refers weakly to `core`, which lives (it is held
    /// here): the two share their owner. Unlike comparing weakObjCore(), it
    /// takes no reference and reads nothing of the core.
    bool refersWeaklyTo(const std::shared_ptr<FwObjCore> &core) const
    {
        return core && !m_weakObjCore.owner_before(core) && !core.owner_before(m_weakObjCore);
    }
    /// The object node that owns the active core strongly; empty when it no
    /// longer lives or was never set.
    std::shared_ptr<FwNode> mainReferencer() const;

    int64_t id() const;
    int userOwnerId() const;
    int groupOwnerId() const;
    void setGroupOwnerId(int groupOwnerId);
    IVariantEx userData() const;
    /// As FwObjCore::setUserData, on this object's core.
    void setUserData(const IVariantEx &userData, std::shared_ptr<void> owner = nullptr);

    IDateTime validFrom() const;
    IDateTime validUntil() const;
    IDateTime updateTS() const;
    /// Set attribute 0 or 1 of the active core; true when the value changed,
    /// which also raises the core's changed event.
    bool setValidFrom(IDateTime validFrom);
    bool setValidUntil(IDateTime validUntil);

    /// The value at an attribute position of the active core. A position
    /// outside the attribute list throws IException kind 5.
    const IVariantEx &valueByPos(int pos) const;
    /// Sets the value at a position; true when it changed (and the changed
    /// event was raised). Position 2 (update time) throws IException kind 0
    /// "Field UpdateTS cannot be changed"; a bad position kind 5.
    bool setValueByPos(int pos, const IVariantEx &value);
    /// The same with the field looked up by type id among all fields of the
    /// active core's type (inherited ones included). No permission check.
    /// A type id that names no field throws IException kind 0 "Field with
    /// type id <id> was not found".
    const IVariantEx &valueByTypeId(int64_t typeId) const;
    bool setValueByTypeId(int64_t typeId, const IVariantEx &value);
    /// The history list of the attribute at `pos`; empty when it has none.
    /// A bad position throws IException kind 5.
    std::shared_ptr<IAttrHistList> attrHistList(int pos) const;

    int subAssocNodeCount() const;
    /// The sub-association node at `index`; a bad index throws IException
    /// kind 5.
    std::shared_ptr<FwNode> subAssocNodeByPos(int index) const;
    /// The sub-association node that leads from an object at `end` of the
    /// association with that type id to the objects at the other end. An
    /// association the active core's type does not take part in gives an
    /// empty pointer.
    std::shared_ptr<FwNode> subAssocNodeByTypeId(int64_t typeId, short end) const;

    /// Whether a permission scope item of this node grants `perm` on the
    /// field with that type id (looked up in the instance class of a class
    /// object, the association of an association object). False without
    /// permission scope items and for a type id that names no field. Throws
    /// std::bad_weak_ptr for a class object not held by a shared pointer.
    bool hasFieldPerm(int64_t typeId, IFieldPerm perm) const;

    /// Passes the entries of `items` down one level: for each entry, the
    /// candidates are the entry itself when it iterates, its parent when it
    /// is an end-class item whose parent iterates, then its sub items; each
    /// candidate whose association and end match a sub-association node of
    /// the active core is appended to that node's list unless an entry with
    /// its id is there. No active core: nothing.
    void forwardPermissionsToSubNodesLoc(std::span<IScopeItem *const> items);
    /// forwardPermissionsToSubNodesLoc to the sub-association nodes of
    /// `core` (this object's backup core, say) instead of the active core's.
    void forwardPermissionsToSubNodesOf(const FwObjCore &core, std::span<IScopeItem *const> items);
    /// Undoes forwardPermissionsToSubNodesLoc for `items`: each matching sub
    /// node loses the first entry with the candidate's id. This node's own
    /// list does not change.
    void removePermissionsFromSubNodesLoc(std::span<IScopeItem *const> items);

    /// True when the node owns a core that is new (negative id) or has an
    /// updated attribute; otherwise true exactly when it keeps a backup core.
    bool updated() const override;
    /// The own core's dataSize; 0 without own core (a weak reference counts
    /// at its owner).
    uint64_t dataSize() const override;

protected:
    /// The active core; throws IException kind 0 "Object is null" with
    /// `function` when there is none.
    FwObjCore *requireCore(const char *function) const;

    /// What few nodes hold: the cores kept from before a change. It takes
    /// its room only while one of them is set.
    struct Backups {
        std::shared_ptr<FwObjCore> objCore;        // this node's core before a change
        std::shared_ptr<FwObjCore> classObjCore;   // a link's target core before a cut or re-point
        std::weak_ptr<FwObjCore> weakClassObjCore; // a link's weak target core before that change
    };
    /// Whether an association collection lists this object (only
    /// association objects are listed).
    virtual bool listed() const { return false; }

    /// The backups, null while none is kept.
    const Backups *backups() const { return m_backups.get(); }
    /// The backups for writing, made when missing.
    Backups &backupsForWriting();
    /// Gives the room of the backups back once none is kept (an expired
    /// weak core counts as none).
    void dropEmptyBackups();

private:
    std::shared_ptr<FwObjCore> m_objCore;       // own core; empty when none
    std::weak_ptr<FwObjCore> m_weakObjCore;     // core owned by another node
    std::unique_ptr<Backups> m_backups;         // cores kept from before a change; null while none

    // Moves when a shown object's active core may have changed.
    static std::atomic<uint64_t> s_shownBindingStamp;
    // Moves when a listed object's weak core was set.
    static std::atomic<uint64_t> s_listedWeakStamp;
    void noteBindingChange()
    {
        if (shownByViews())
            s_shownBindingStamp.fetch_add(1, std::memory_order_relaxed);
    }
};
