/*
 * Keeps an owning, ordered list of change records and reduces it to net changes. merge looks up
 * the last entry with the same kind and element id through findLast, and the two actions together
 * decide whether to append a copy, update the pending entry or remove it. Classes and associations
 * also affect pending generalizations, which are matched by the id of their sub type. The list
 * stores raw pointers, so the order of copying, removing and deleting matters throughout.
 */
#include "tessary/schema/fwsyncentries.h"

#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwschema.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// Compared with fwType() cast to int, so these must equal the ISchemaType values.
constexpr int kindClass = 2;
constexpr int kindField = 3;
constexpr int kindAssociation = 4;
constexpr int kindGeneralization = 5;

bool isTypeKind(int kind)
{
    return kind == kindClass || kind == kindAssociation;
}

/// The id of the sub type of a generalization element; 0 when it has none.
int subTypeId(const FwSchema *schema)
{
    // The cast yields null for a null schema as well as for another kind, so both give 0.
    const auto *generalization = dynamic_cast<const FwGeneralization *>(schema);
    if (!generalization || !generalization->sub())
        return 0;
    return generalization->sub()->id();
}

} // namespace

FwSyncEntries::FwSyncEntries() = default;

FwSyncEntries::FwSyncEntries(const FwSyncEntries &other)
{
    append(other);
}

FwSyncEntries &FwSyncEntries::operator=(const FwSyncEntries &other)
{
    // Without this test, clear would delete the very entries that append is about to copy.
    if (this == &other)
        return *this;
    clear();
    append(other);
    return *this;
}

FwSyncEntries::~FwSyncEntries()
{
    clear();
}

void FwSyncEntries::add(FwSyncEntry *entry)
{
    // If growing the vector throws, the caller still owns the entry; deserialize relies on this.
    // The entry must not be null, since the scans dereference it unchecked.
    m_entries.push_back(entry);
}

void FwSyncEntries::insert(int position, FwSyncEntry *entry)
{
    if (position < 0 || position > syncEntryCount())
        throw std::out_of_range("invalid vector subscript");
    m_entries.insert(m_entries.begin() + position, entry);
}

void FwSyncEntries::append(const FwSyncEntries &other)
{
    // With the room reserved, push_back cannot reallocate and fail, which would leak the copy just
    // made.
    m_entries.reserve(m_entries.size() + other.m_entries.size());
    for (const FwSyncEntry *entry : other.m_entries)
        m_entries.push_back(new FwSyncEntry(*entry));
}

void FwSyncEntries::remove(int index)
{
    if (index < 0 || index >= syncEntryCount())
        throw std::out_of_range("invalid vector subscript");
    FwSyncEntry *entry = m_entries[static_cast<size_t>(index)];
    m_entries.erase(m_entries.begin() + index);
    delete entry;
}

void FwSyncEntries::clear()
{
    std::vector<FwSyncEntry *> entries;
    // The list is already empty when the deletions start, so it never holds a pointer to a deleted
    // entry.
    entries.swap(m_entries);
    for (FwSyncEntry *entry : entries)
        delete entry;
}

void FwSyncEntries::reverse()
{
    std::reverse(m_entries.begin(), m_entries.end());
}

FwSyncEntry *FwSyncEntries::syncEntry(int index) const
{
    if (index < 0 || index >= syncEntryCount())
        throw std::out_of_range("invalid vector subscript");
    return m_entries[static_cast<size_t>(index)];
}

int FwSyncEntries::findLast(int fwType, int id) const
{
    for (int i = syncEntryCount() - 1; i >= 0; --i) {
        const FwSyncEntry *x = m_entries[static_cast<size_t>(i)];
        if (static_cast<int>(x->fwType()) == fwType && x->schemaId() == id)
            return i;
    }
    return -1;
}

void FwSyncEntries::dropNewGeneralizationsOf(int subId)
{
    // Walking backwards keeps the index valid: removing entry 3 shifts only later entries, which
    // have been visited, and 2 is still next.
    for (int i = syncEntryCount() - 1; i >= 0; --i) {
        const FwSyncEntry *x = m_entries[static_cast<size_t>(i)];
        if (static_cast<int>(x->fwType()) == kindGeneralization && x->action() == 'N'
            && subTypeId(x->newSchema()) == subId)
            remove(i);
    }
}

void FwSyncEntries::merge(const FwSyncEntry *entry)
{
    if (!entry)
        return;
    const int kind = static_cast<int>(entry->fwType());

    switch (entry->action()) {
    case 'N': {
        // A generalization is pointless once its sub type is gone: with a 'D' of class 7 pending,
        // a new generalization whose sub type is 7 is not recorded.
        if (kind == kindGeneralization) {
            const int subId = subTypeId(entry->newSchema());
            for (int i = syncEntryCount() - 1; i >= 0; --i) {
                const FwSyncEntry *x = m_entries[static_cast<size_t>(i)];
                if (x->action() == 'D' && isTypeKind(static_cast<int>(x->fwType()))
                    && x->oldSchema() && x->oldSchema()->id() == subId)
                    return;
            }
        }
        // Appended without a search, so a deletion followed by a creation with the same id stays
        // as two entries, in that order.
        m_entries.push_back(new FwSyncEntry(*entry));
        return;
    }
    case 'U': {
        const int id = entry->newSchema() ? entry->newSchema()->id() : entry->schemaId();
        const int last = findLast(kind, id);
        if (last < 0) {
            m_entries.push_back(new FwSyncEntry(*entry));
            return;
        }
        FwSyncEntry *x = m_entries[static_cast<size_t>(last)];
        // Only the new element is replaced. A pending 'N' stays a creation with the latest state,
        // and a 'U' keeps its first old element: A to B, then B to C, becomes A to C.
        if (x->action() == 'N' || x->action() == 'U')
            x->setNewSchema(entry->newSchema());
        return;
    }
    case 'D': {
        const int id = entry->schemaId();
        const int last = findLast(kind, id);
        if (last < 0) {
            // Copied before anything is dropped, so a failing copy leaves the list as it was.
            auto copy = std::make_unique<FwSyncEntry>(*entry);
            if (isTypeKind(kind))
                dropNewGeneralizationsOf(id);
            m_entries.push_back(copy.release());
            return;
        }
        const char lastAction = m_entries[static_cast<size_t>(last)]->action();
        // Creation and deletion cancel out, so neither is kept. A repeated deletion finds 'D' here
        // and changes nothing.
        if (lastAction == 'N') {
            remove(last);
            if (isTypeKind(kind))
                dropNewGeneralizationsOf(id);
        } else if (lastAction == 'U') {
            // The copy comes first so that the pending change survives if copying fails. The
            // deletion goes to the end of the list, not into the removed entry's place.
            auto copy = std::make_unique<FwSyncEntry>(*entry);
            remove(last);
            m_entries.push_back(copy.release());
        }
        return;
    }
    default:
        return;
    }
}

void FwSyncEntries::merge(const FwSyncEntries &other)
{
    if (&other == this) {
        // Merging can grow or shrink m_entries, which would invalidate a loop running over the
        // same vector; the snapshot is a separate list, so the nested call takes the normal path.
        const FwSyncEntries snapshot(other);
        merge(snapshot);
        return;
    }
    for (const FwSyncEntry *entry : other.m_entries)
        merge(entry);
}

bool FwSyncEntries::hasDDL() const
{
    for (const FwSyncEntry *entry : m_entries) {
        const int kind = static_cast<int>(entry->fwType());
        // The action plays no part, so a moved class counts as well.
        if (kind == kindClass || kind == kindField || kind == kindAssociation
            || kind == kindGeneralization)
            return true;
    }
    return false;
}

void FwSyncEntries::serialize(IServerTask *task) const
{
    IVariant(syncEntryCount()).serialize(task->p()->istream());
    for (const FwSyncEntry *entry : m_entries)
        entry->serialize(task);
}

FwSyncEntries *FwSyncEntries::deserialize(IServerTask *task)
{
    const int count = IVariant::deserialize(task->p()->istream()).toInt();
    auto list = std::make_unique<FwSyncEntries>();
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<FwSyncEntry> entry(FwSyncEntry::deserialize(task));
        // The smart pointer lets go only after add has succeeded: if add throws, the entry is
        // freed here, and afterwards the list alone owns it.
        list->add(entry.get());
        entry.release();
    }
    return list.release();
}
