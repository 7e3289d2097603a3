// FwAssocObject: the node of one link of an association in an object graph
// (node kind 3).
//
// An association object sits below the object that owns the link (its parent
// core), as the sub-association node of one association end or as an item of
// an association collection, and links one class object at the other end
// (toClassPos). It is an object itself: its own core, the link core, holds
// the association's fields and is stored as the link's row.
//
// Each link is seen from both of its objects: attaching gives the target's
// core a reverse association object for the same association at the other
// end, a weak reference to the same link core whose linked class object
// refers weakly to the parent core. Reverse association objects are made and
// removed only by the link's own association object; attaching and
// detaching refuse them.
#pragma once

#include "tessary/graph/fwobject.h"
#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <memory>

class FwAssociation;
class FwClassObject;

/// An association object. Owner thread only; always made with makeShared
/// and held by shared pointers (by its parent core's sub-node slot or by an
/// association collection). Owns its linked class object, which refers back
/// weakly. The linked class object is made on first use: most ends a read
/// makes stay empty and are never asked for it.
///
/// Change events go through FwMain after each change, in this order:
/// attaching a new link raises the detach events of a former link, then the
/// reverse association object's attach event, then this node's; detaching
/// raises the events of the link core's own links, the reverse object's
/// detach event, then this node's.
class TESSARY_EXPORT FwAssocObject : public FwObject {
public:
    /// Node kind 3, parent id 0; the linked class object, a null one of the
    /// class at end `toClassPos`, comes with the first call of classObject.
    /// Use makeShared.
    FwAssocObject(IServiceCtx *serviceCtx, FwAssociation *association, short toClassPos);
    ~FwAssocObject() override;

    /// Makes the node with std::make_shared.
    static std::shared_ptr<FwAssocObject> makeShared(IServiceCtx *serviceCtx,
                                                     FwAssociation *association, short toClassPos);

    /// Links `classObject` (not empty) with link core `linkCore` (empty makes
    /// a new link core with a temporary id). Passing the link core this node
    /// holds re-points the link; the first change of a stored link keeps its
    /// target as read for rollback, later changes leave that backup alone.
    /// Attaching the node's own linked class object changes nothing. The
    /// linked class object refers to the target core weakly when that core
    /// belongs to the parent object or an ancestor. Returns this node. Throws IException kind 0 before any
    /// change: "Nodes must have same service contexts", "This is a weak
    /// association reference that doesn't support changing operations.",
    /// "attaching Object must have the same type or a sub type of this
    /// Object".
    std::shared_ptr<FwAssocObject> Attach(const std::shared_ptr<FwClassObject> &classObject,
                                          const std::shared_ptr<FwObjCore> &linkCore);
    /// Cuts the link (with `recursive`, first the links of the link core
    /// itself). A stored link core stays as the backup core, together with
    /// the target as read unless an earlier re-point kept it. The node stays
    /// where it is as an empty link. No link: nothing. A reverse association
    /// object throws IException kind 0 "This is a reverse association object
    /// that doesn't support changing operations.".
    void Detach(bool recursive);

    /// Makes the reverse association object in the target core (the linked
    /// class object's active core) and raises its attach event; nothing when
    /// the parent core is gone, the target is null or has no node for the
    /// association.
    void addInverseAssocObject();
    /// Removes the reverse association object from the target core and
    /// raises its detach event; nothing when the target is null.
    void removeInverseAssocObject();

    /// Association collections keep count of the collections that list
    /// this object (+1 when one takes it in, -1 when it lets go). Owner
    /// thread only.
    void addListing(int delta) { listings() = static_cast<short>(listings() + delta); }

    /// The end at which the linked class object sits.
    short toClassPos() const { return assocEnd(this); }
    /// The id of the parent core; 0 until set.
    int64_t parentId() const { return m_parentId; }
    void setParentId(int64_t parentId) { m_parentId = parentId; }
    /// The linked class object, never null: made (null, of the class at end
    /// `toClassPos`, with this node as its parent association) on first use.
    const std::shared_ptr<FwClassObject> &classObject() const
    {
        if (!m_classObject)
            makeClassObject();
        return m_classObject;
    }
    /// The linked class object if made already, else null; one not made yet
    /// has no cores, permission scope items or backups.
    FwClassObject *madeClassObject() const { return m_classObject.get(); }
    std::shared_ptr<FwObjCore> parentObjCore() const { return m_parentObjCore.lock(); }
    void setParentObjCore(const std::shared_ptr<FwObjCore> &core) { m_parentObjCore = core; }
    std::shared_ptr<FwObjCore> backupClassObjCore() const { return backups() ? backups()->classObjCore : nullptr; }
    void setBackupClassObjCore(const std::shared_ptr<FwObjCore> &core);
    std::shared_ptr<FwObjCore> backupWeakClassObjCore() const
    {
        return backups() ? backups()->weakClassObjCore.lock() : nullptr;
    }
    void setBackupWeakClassObjCore(const std::shared_ptr<FwObjCore> &core);
    /// The node's association.
    FwAssociation *association() const;

    /// 0 for a reverse association object; else the link core's dataSize
    /// plus that of the linked class object's own core, each core counted
    /// once (FwObjCore::dataSizeBelow).
    uint64_t dataSize() const override;

protected:
    bool listed() const override { return listings() > 0; }

private:
    friend class FwAssocObjectV;

    /// Attach without taking a share of this node, which the caller holds
    /// by a shared pointer. Checks and throws as Attach.
    void attach(const std::shared_ptr<FwClassObject> &classObject, const std::shared_ptr<FwObjCore> &linkCore);
    /// addInverseAssocObject with the parent core and the linked class
    /// object's active core at hand.
    void addInverseAssocObject(const std::shared_ptr<FwObjCore> &parentCore,
                               const std::shared_ptr<FwObjCore> &target);
    /// Keeps the linked class object's cores as backup when the link core is
    /// stored and its update time unchanged, unless a backup is kept already
    /// (the link was changed before).
    void keepClassObjCoreBackup(const FwObjCore *linkCore);
    /// Makes the linked class object (classObject).
    void makeClassObject() const;
    /// The active core of the linked class object; null when not made yet.
    std::shared_ptr<FwObjCore> linkedActiveObjCore() const;

    int64_t m_parentId = 0;                             // id of the parent core
    mutable std::shared_ptr<FwClassObject> m_classObject; // linked class object, made once, never replaced
    std::weak_ptr<FwObjCore> m_parentObjCore;           // core owning this node
};
