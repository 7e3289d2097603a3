// FwSyncEntry: the change record of one schema element.
//
// Every change to a service's schema, roles or scheduled tasks travels as
// such records: the element before the change (old), the element after it
// (new), the action and a time stamp. The elements are always detached local
// copies, so a record never refers into a live tree. Records are written to
// and read from a request object's stream; the server stores them and hands
// them back, and the administration program keeps them in exchange files.
#pragma once

#include "tessary/core/tessary_export.h"

#include "idatetime.h"
#include "tessary/schema/ischema.h"

#include <string>

class FwSchema;
class IServerTask;

/// One change of one schema element.
///
/// Action codes: 'N' new (only the new element is set), 'U' changed (both
/// set), 'D' deleted (only the old element is set), 'M' a package or class
/// moved to another package, or a group below another owner group (both set;
/// the new element carries the new owner).
///
/// Ownership: the entry owns both elements and deletes them. Copying gives
/// the copy its own local copies of the elements. Not thread-safe: an entry
/// belongs to one thread at a time.
class TESSARY_EXPORT FwSyncEntry {
public:
    /// An entry of `action` over `oldSchema` and `newSchema` (either may be
    /// null, not both), taking ownership of both as they are. The kind is the
    /// new element's, else the old one's; id 0; default time stamp. Throws
    /// IException kind 0 "neither old_object nor new_object are set" when
    /// both are null.
    FwSyncEntry(FwSchema *oldSchema, FwSchema *newSchema, char action, int systemSchemaVersion);
    /// Copies id, action, kind, version and time stamp; each element is
    /// replaced by its cloneLocal carrying the source element's type id.
    FwSyncEntry(const FwSyncEntry &other);
    /// Deletes this entry's elements, then copies as the copy constructor
    /// does. Self-assignment leaves the entry unchanged.
    FwSyncEntry &operator=(const FwSyncEntry &other);
    virtual ~FwSyncEntry();

    char action() const { return m_action; }
    void setAction(char action) { m_action = action; }
    /// The element kind, fixed at construction (setters do not change it).
    ISchemaType fwType() const { return m_fwType; }
    /// The element before the change, owned by the entry; may be null.
    FwSchema *oldSchema() const { return m_oldSchema; }
    /// The element after the change, owned by the entry; may be null.
    FwSchema *newSchema() const { return m_newSchema; }
    /// Deletes the current old element and stores a local copy of `schema`
    /// (null when `schema` is null). The caller keeps `schema`.
    void setOldSchema(const FwSchema *schema);
    /// Deletes the current new element and stores a local copy of `schema`
    /// (null when `schema` is null). The caller keeps `schema`.
    void setNewSchema(const FwSchema *schema);
    /// 0 until the server numbers the stored entry.
    int syncEntryID() const { return m_syncEntryID; }
    void setSyncEntryID(int id) { m_syncEntryID = id; }
    /// The version of the system schema the entry was made under (1).
    int systemSchemaVersion() const { return m_systemSchemaVersion; }
    void setSystemSchemaVersion(int version) { m_systemSchemaVersion = version; }
    /// The time of the change; the default (invalid) date-time until the
    /// server stores the entry.
    IDateTime updateTS() const { return m_updateTS; }
    void setUpdateTS(const IDateTime &ts) { m_updateTS = ts; }

    /// The id of the new element when set, else of the old one.
    int schemaId() const;
    /// The name of the new element when set, else of the old one.
    std::string objectName() const;

    /// Turns the entry into its inverse: 'D' becomes 'N' (old becomes new),
    /// 'N' becomes 'D' (new becomes old), 'U' swaps the elements; other
    /// actions leave the entry as it is.
    void undo();

    /// Writes the entry record: version, id, old-element flag and whole
    /// element record, new-element flag and record, action, time stamp.
    /// Stream failures (IException) pass through.
    void serialize(IServerTask *task) const;
    /// Reads an entry record; the caller owns the result. Hands the version
    /// read to the task (setRemoteSystemSchemaVersion) and leaves the task's
    /// root package as it was. Throws IException kind 0 "neither old_object
    /// nor new_object are set" when the record carries no element; stream
    /// failures pass through.
    static FwSyncEntry *deserialize(IServerTask *task);

private:
    void copyFrom(const FwSyncEntry &other);

    int m_syncEntryID = 0;           // stored entry number; 0 while unsaved
    FwSchema *m_oldSchema = nullptr; // element before the change, owned
    FwSchema *m_newSchema = nullptr; // element after the change, owned
    int m_systemSchemaVersion = 1;   // system schema version of the maker
    char m_action = ' ';             // 'N', 'U', 'D' or 'M'
    ISchemaType m_fwType{};          // kind of the element
    IDateTime m_updateTS;            // time of the change
};
