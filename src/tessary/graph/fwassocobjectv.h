// FwAssocObjectV: an ordered collection of association objects (node kind 4),
// the sub-association node of an object core for an association end whose
// far end has no upper bound.
//
// It owns a class-object cache (an FwClassObjectV) whose item i is the
// linked class object of its item i, so both lists have the same size and
// order once the cache is made: it is made on first use, since most
// collections a read makes are never looked at through their cache. Beside
// its items it keeps a backup list of association objects that were
// detached while they kept a stored link core, and the paging state of
// reading in pages.
#pragma once

#include "tessary/graph/fwnode.h"
#include "tessary/core/fwvector"
#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <memory>
#include <string>

class FwAssocObject;
class FwAssociation;
class FwClassObject;
class FwClassObjectV;

/// An association collection. Owner thread only; made with makeShared and
/// held by shared pointers. Owns its items, backups and cache; the cache and
/// the items refer back weakly.
///
/// Index errors throw IException kind 5 with an empty message (source
/// "src/tessary/fwassocobjectv", function "FwAssocObjectV::<operation>");
/// nothing changes then.
class TESSARY_EXPORT FwAssocObjectV : public FwNode {
public:
    using Items = fwvector<std::shared_ptr<FwAssocObject>, uint64_t>;
    /// The value indexOf gives when nothing matches.
    static constexpr uint64_t npos = ~uint64_t(0);

    /// Node kind 4, parent id 0, empty lists, offset 0, Forward; the cache,
    /// of the class at end `toClassPos`, comes with the first call of
    /// classObjectV. Use makeShared.
    FwAssocObjectV(IServiceCtx *serviceCtx, FwAssociation *association, short toClassPos);
    /// With items left: empties them, clears the cache locally (a stand-in
    /// for one not made, so that listeners hear the same events) and raises
    /// the cleared event for this collection.
    ~FwAssocObjectV() override;

    /// Makes the collection with std::make_shared.
    static std::shared_ptr<FwAssocObjectV> makeShared(IServiceCtx *serviceCtx,
                                                      FwAssociation *association, short toClassPos);

    /// AttachAt at the end.
    std::shared_ptr<FwAssocObject> Attach(const std::shared_ptr<FwClassObject> &classObject,
                                          const std::shared_ptr<FwObjCore> &linkCore);
    /// Makes a new association object at `index` linking `classObject` with
    /// `linkCore` (empty: a new link core) and returns it. Raises the
    /// attach events of the link (reverse object first, then the new
    /// object's) and then the collection's attached event. Every check comes
    /// before any change or event: an index above the size throws the
    /// array's "bad index" (kind 0); IException kind 0 "IAssocObjectV and
    /// ICLassObject must have the same service context", "attached Object
    /// must have the same type or a sub type of the IAssocObjectV"; and the
    /// refusals of FwAssocObject::Attach.
    std::shared_ptr<FwAssocObject> AttachAt(uint64_t index,
                                            const std::shared_ptr<FwClassObject> &classObject,
                                            const std::shared_ptr<FwObjCore> &linkCore);
    /// Detaches the item at `index` (with its link core's links), raises the
    /// collection's detached event while the item is still listed, removes
    /// it from both lists and keeps a stored link in the backups. A reverse
    /// association object is left alone. Kind 5 for an index not below size.
    void Detach(uint64_t index);

    /// Appends `assocObject` and its linked class object (to a cache made
    /// already), giving it the collection's parent id and parent core. No
    /// event.
    void add(const std::shared_ptr<FwAssocObject> &assocObject);
    /// Appends to the backups and sets the parent id. No event.
    void addBackup(const std::shared_ptr<FwAssocObject> &assocObject);

    /// The item at `index`; kind 5 when not below size.
    std::shared_ptr<FwAssocObject> at(uint64_t index) const;
    /// The backup at `index`, without check.
    std::shared_ptr<FwAssocObject> backupAt(uint64_t index) const { return m_backups[index]; }
    uint64_t size() const { return m_items.count(); }
    uint64_t backupSize() const { return m_backups.count(); }
    /// The first index whose item has the same active link core as
    /// `assocObject`; npos for an empty pointer or no match.
    uint64_t indexOf(const std::shared_ptr<FwAssocObject> &assocObject) const;

    /// Remove without event (removeAt also from a made cache); kind 5 for an
    /// index below 0 or not below the list's size.
    void removeAt(int index);
    void removeBackupAt(int index);

    /// Empties the items and the cache (cleared event of the cache, made
    /// here if need be, then of this collection). Backups stay.
    void clear();
    /// Empties the backups; no event.
    void clearBackup() { m_backups.clear(); }

    /// Exchanges two items; with `both` a made cache exchanges the same
    /// positions. No bound check, no event.
    void swap(uint64_t first, uint64_t second, bool both);
    /// Puts the items in order by `orderBy`, a comma-separated list of
    /// terms of the query language read relative to the items (each may be
    /// followed by ASC or DESC), compared on upper-cased texts, as a stable
    /// lexicographic sort over all terms. Items exchange places with swap
    /// (the partner collection follows); nothing else changes and no event
    /// is raised. An empty text moves nothing; a text that does not parse
    /// throws IException kind 2 before anything moves; an element on which
    /// a term throws an IException takes the empty value for that term.
    void sortByTerms(const std::string &orderBy);

    /// Sets the parent id of the collection and of every item (not of the
    /// backups). Setting the id the collection and its items already carry
    /// costs nothing: every attach to an object sets it again on each of the
    /// object's collections.
    void setParentId(int64_t parentId);
    int64_t parentId() const { return m_parentId; }
    /// Stored weakly; the items keep theirs.
    void setParentObjCore(const std::shared_ptr<FwObjCore> &core) { m_parentObjCore = core; }
    std::shared_ptr<FwObjCore> parentObjCore() const { return m_parentObjCore.lock(); }

    short toClassPos() const { return assocEnd(this); }
    /// The cache of linked class objects, never null: made on first use
    /// (with the items' linked class objects, and this collection as its
    /// association collection when held by a shared pointer), then kept in
    /// step with the items.
    std::shared_ptr<FwClassObjectV> classObjectV() const
    {
        if (!m_classObjectV)
            makeClassObjectV();
        return m_classObjectV;
    }
    /// The cache if made already, else null: one not made yet is shown by
    /// no view and holds nothing but the items' linked class objects.
    FwClassObjectV *madeClassObjectV() const { return m_classObjectV.get(); }
    FwAssociation *association() const;
    void setAssociation(FwAssociation *association);

    uint64_t fetchOffset() const { return m_fetchOffset; }
    void setFetchOffset(uint64_t fetchOffset) { m_fetchOffset = fetchOffset; }
    IFetchDirection fetchDirection() const { return m_fetchDirection; }
    void setFetchDirection(IFetchDirection fetchDirection) { m_fetchDirection = fetchDirection; }

    /// The items (read only), for walks of the graph.
    const Items &items() const { return m_items; }
    /// False when no item is a reverse association object (a weak
    /// reference), so that walks along reverse links can pass the
    /// collection over; true when one may be. The collection counts its
    /// reverse items as they come and go and counts them again when
    /// FwObject::listedWeakStamp has moved.
    bool mayHoldReverseItems() const;
    /// False when every item is a reverse association object; true when
    /// one may be a link of the collection's own (counted as above).
    bool mayHoldForwardItems() const;
    const Items &backups() const { return m_backups; }

    // Node-graph stream record (fwnoderecord.cpp).
    /// Appends `objects` in order as add does (with their linked class
    /// objects to a made cache, the collection's parent id and parent core),
    /// or with `backups` as addBackup does, in one step instead of one block per
    /// element, so that reading a large collection stays linear. No check,
    /// no event. Throws IException kind 0 "Cannot allocate memory" with the
    /// lists unchanged.
    void addAll(const std::vector<std::shared_ptr<FwAssocObject>> &objects, bool backups);

    /// The sum of the items' dataSize, each core counted once
    /// (FwObjCore::dataSizeBelow).
    uint64_t dataSize() const override;
    /// True when there are backups or an item is updated.
    bool updated() const override;

private:
    static void checkIndex(uint64_t index, uint64_t count, const char *function, int line);
    /// Makes the cache (classObjectV).
    void makeClassObjectV() const;
    /// Tells `item` that the items take it in (+1) or let it go (-1) and
    /// keeps the count of reverse items.
    void listed(FwAssocObject &item, int delta);
    /// Lets every item go (before the items are emptied).
    void unlistAll();

    int64_t m_parentId = 0;                                // id of the parent core
    bool m_itemsCarryParentId = true;                      // every item's parent id is m_parentId
    IFetchDirection m_fetchDirection = IFetchDirection::Forward; // paging direction
    Items m_items;                                         // in list order
    Items m_backups;                                       // detached stored links
    mutable std::shared_ptr<FwClassObjectV> m_classObjectV; // cache of linked class objects, made once
    std::weak_ptr<FwObjCore> m_parentObjCore;              // core owning the collection
    uint64_t m_fetchOffset = 0;                            // paging offset
    // Items that were reverse association objects when they came, less those
    // that were when they went: never fewer than the reverse items, exact
    // after a count. Current while m_reverseStamp equals
    // FwObject::listedWeakStamp().
    mutable uint64_t m_reverseItems = 0;
    mutable uint64_t m_reverseStamp = 0;
};
