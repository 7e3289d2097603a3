// FwSyncEntries: an ordered list of change records that owns its entries.
//
// Editors collect the changes of one edit into such a list and fold several
// changes of the same element into one with merge(), so that the receiver
// applies each element's net change once. Lists travel between client and
// server and are kept in exchange files. Typical lists hold a handful of
// entries; a whole-schema export holds one per element. The merge scans are
// linear.
#pragma once

#include "tessary/core/tessary_export.h"

#include <vector>

class FwSyncEntry;
class IServerTask;

/// An ordered list of FwSyncEntry, owning them.
///
/// Not thread-safe: a list and its entries belong to one thread at a time.
class TESSARY_EXPORT FwSyncEntries {
public:
    FwSyncEntries();
    /// A deep copy: each entry copied in order.
    FwSyncEntries(const FwSyncEntries &other);
    /// clear(), then a deep copy of `other`.
    FwSyncEntries &operator=(const FwSyncEntries &other);
    virtual ~FwSyncEntries();

    /// Appends `entry` and takes ownership (no copy).
    void add(FwSyncEntry *entry);
    /// Inserts `entry` before `position` (at the end when it equals the
    /// count) and takes ownership. Throws std::out_of_range for a position
    /// outside 0 to syncEntryCount(); ownership then stays with the caller.
    void insert(int position, FwSyncEntry *entry);
    /// Appends copies of the entries of `other` in order; `other` is
    /// unchanged.
    void append(const FwSyncEntries &other);
    /// Deletes the entry at `index` and closes the gap. Throws
    /// std::out_of_range for an index outside the list.
    void remove(int index);
    /// Deletes every entry.
    void clear();
    /// Reverses the order of the entries.
    void reverse();
    /// The entry at `index`, still owned by the list. Throws
    /// std::out_of_range for an index outside the list.
    FwSyncEntry *syncEntry(int index) const;
    int syncEntryCount() const { return static_cast<int>(m_entries.size()); }

    /// Folds `entry` into the list: a new element is appended, a change of a
    /// pending new or changed element updates that entry, a deletion cancels
    /// a pending creation (with the pending generalizations of a cancelled or
    /// deleted class or association) or replaces a pending change, and moves
    /// are ignored (they are recorded with add). The list keeps copies only;
    /// the caller still owns and deletes `entry`.
    void merge(const FwSyncEntry *entry);
    /// merge() of every entry of `other`, in order; `other` keeps its entries.
    void merge(const FwSyncEntries &other);

    /// True when some entry changes the object tables: a class, field,
    /// association or generalization entry. False for an empty list.
    bool hasDDL() const;

    /// Writes the list record: the count, then every entry record in order.
    /// Stream failures pass through.
    void serialize(IServerTask *task) const;
    /// Reads a list record; the caller owns the result. Nothing is handed out
    /// when an entry fails to read; the exception passes through.
    static FwSyncEntries *deserialize(IServerTask *task);

private:
    /// Index of the last entry of the same kind whose schemaId is `id`; -1
    /// when none.
    int findLast(int fwType, int id) const;
    /// Removes and deletes every 'N' entry of a generalization whose sub type
    /// has the id `subId`.
    void dropNewGeneralizationsOf(int subId);

    std::vector<FwSyncEntry *> m_entries; // owned, in list order
};
