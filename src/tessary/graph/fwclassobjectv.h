// FwClassObjectV: an ordered collection of class objects (node kind 2): the
// root of a read (all devices, all playlists) or the class-object cache of
// an association collection, which holds the linked class object of each of
// its association objects in the same order.
//
// Beside its items it keeps a backup list of the class objects that were
// deleted while they kept a stored core, and the paging state (fetch offset
// and direction) of reading in pages. Changing operations on a cache are
// carried out through its association collection.
#pragma once

#include "tessary/graph/fwnode.h"
#include "tessary/core/fwvector"
#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <memory>
#include <string>

class FwAssocObjectV;
class FwClass;
class FwClassObject;
class IScope;

/// A class-object collection. Owner thread only; made with std::make_shared
/// and held by shared pointers. Holds its items and backups by shared
/// pointer; a cache refers to its association collection weakly.
///
/// Index errors throw IException kind 5 with an empty message (source
/// "src/tessary/fwclassobjectv", function "FwClassObjectV::<operation>");
/// nothing changes then.
class TESSARY_EXPORT FwClassObjectV : public FwNode {
public:
    using Items = fwvector<std::shared_ptr<FwClassObject>, uint64_t>;
    /// The value indexOf gives when nothing matches.
    static constexpr uint64_t npos = ~uint64_t(0);

    /// Node kind 2, empty lists, no parent, offset 0, Forward.
    FwClassObjectV(IServiceCtx *serviceCtx, FwClass *clazz);
    /// Empties the items and raises the cleared event for this collection.
    ~FwClassObjectV() override;

    /// An empty collection that stands alone.
    static std::shared_ptr<FwClassObjectV> Create(const std::shared_ptr<IServiceCtx> &serviceCtx,
                                                  FwClass *clazz);
    /// The same for the class with that type id in the service's root
    /// package; none throws IException kind 0 "Class with type id <id> was
    /// not found".
    static std::shared_ptr<FwClassObjectV> Create(const std::shared_ptr<IServiceCtx> &serviceCtx,
                                                  int64_t typeId);

    /// Insert at the end.
    std::shared_ptr<FwClassObject> Add(const std::shared_ptr<FwClassObject> &classObject);
    /// Puts a new class object of the collection's class, bound to the own
    /// core of `classObject`, at `index`, and returns it; `classObject`
    /// itself does not enter the collection, so callers go on with the
    /// result. A cache makes a new link at `index` of its association
    /// collection instead and returns the new linked class object. Throws
    /// IException kind 0 "<collection class> must be at least a parent class
    /// of <object class>" for a class that does not fit, and the array's
    /// "bad index" (kind 0) for an index above the size; both before any
    /// change or event.
    std::shared_ptr<FwClassObject> Insert(uint64_t index,
                                          const std::shared_ptr<FwClassObject> &classObject);
    /// Deletes the item at `index`. A cache cuts the link only (the object
    /// keeps its core, which the removed class object keeps as backup when
    /// stored); otherwise the object is deleted, removed, the deleted event
    /// raised, and a stored one moved to the backups. Throws kind 5 for an
    /// index not below size, and the exceptions of FwClassObject::Delete.
    void Delete(uint64_t index);
    /// Deletes the tree of the item at `index` under `scope` (may be empty),
    /// then the item as Delete does. Throws kind 5 for a bad index; a scope
    /// that does not fit the collection throws before any change.
    void DeleteTree(uint64_t index, const std::shared_ptr<IScope> &scope);

    /// Plain list operations: no check, no event.
    void add(const std::shared_ptr<FwClassObject> &classObject);
    void addBackup(const std::shared_ptr<FwClassObject> &classObject);
    /// Inserts at `index`; an index above the size throws the array's "bad
    /// index" (kind 0).
    void insert(uint64_t index, const std::shared_ptr<FwClassObject> &classObject);

    /// The item at `index`; kind 5 when not below size.
    std::shared_ptr<FwClassObject> at(uint64_t index) const;
    /// The backup at `index`, without check: the caller keeps the index
    /// below backupSize.
    std::shared_ptr<FwClassObject> backupAt(uint64_t index) const { return m_backups[index]; }
    uint64_t size() const { return m_items.count(); }
    uint64_t backupSize() const { return m_backups.count(); }
    /// The first index whose item has the same active core as `classObject`
    /// (a null object matches the first null item); npos for an empty
    /// pointer or no match.
    uint64_t indexOf(const std::shared_ptr<FwClassObject> &classObject) const;

    /// Remove without event; kind 5 for an index not below the list's size.
    void removeAt(uint64_t index);
    void removeBackupAt(uint64_t index);

    /// Empties the items (for a cache, both lists through its association
    /// collection) and raises the cleared events. Backups stay.
    void clear();
    /// Empties the items and raises the cleared event for this collection
    /// only.
    void clearLocal();
    /// Empties the backups; no event.
    void clearBackup() { m_backups.clear(); }

    /// Exchanges two items; with `both` on a cache the association
    /// collection exchanges the same positions. No bound check (callers keep
    /// both below size), no event.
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

    /// The association collection whose cache this is; empty when none or
    /// gone.
    std::shared_ptr<FwAssocObjectV> parentAssocV() const { return m_parentAssocV.lock(); }
    void setParentAssocV(const std::shared_ptr<FwAssocObjectV> &parentAssocV) { m_parentAssocV = parentAssocV; }

    uint64_t fetchOffset() const { return m_fetchOffset; }
    void setFetchOffset(uint64_t fetchOffset) { m_fetchOffset = fetchOffset; }
    IFetchDirection fetchDirection() const { return m_fetchDirection; }
    void setFetchDirection(IFetchDirection fetchDirection) { m_fetchDirection = fetchDirection; }

    /// The declared class of the items.
    FwClass *clazz() const;
    void setClass(FwClass *clazz);

    /// The items (read only), for walks of the graph.
    const Items &items() const { return m_items; }
    const Items &backups() const { return m_backups; }

    // Node-graph stream record (fwnoderecord.cpp).
    /// Appends `objects` in order to the items, or with `backups` to the
    /// backups, in one step: the same lists as add or addBackup one by one,
    /// without their one block per element, so that reading a large
    /// collection stays linear. No check, no event. Throws IException kind 0
    /// "Cannot allocate memory" with the list unchanged.
    void addAll(const std::vector<std::shared_ptr<FwClassObject>> &objects, bool backups);

    /// The sum of the items' dataSize (backups not counted), each core
    /// counted once (FwObjCore::dataSizeBelow).
    uint64_t dataSize() const override;
    /// True when there are backups or an item is updated.
    bool updated() const override;

private:
    friend class FwAssocObjectV;

    /// Throws the kind-5 exception of `function` when `index` is not below
    /// `count`.
    static void checkIndex(uint64_t index, uint64_t count, const char *function, int line);

    Items m_items;                                         // in list order
    Items m_backups;                                       // deleted objects with stored cores
    std::weak_ptr<FwAssocObjectV> m_parentAssocV;          // association collection of a cache
    uint64_t m_fetchOffset = 0;                            // paging offset
    IFetchDirection m_fetchDirection = IFetchDirection::Forward; // paging direction
};
