// SvrStmtObject: the row statements of one per-type object table within one
// server call.
//
// An object is stored as one row in the table of every type of its
// generalization chain: TB_OBJECT_1 (IObject) holds the id, the concrete
// type, the owners and the validity columns, TB_OBJECT_3 (IAssocObject) the
// two linked object ids of an association object, and the table of every
// further type that type's own fields. A field with history has no column:
// its values live in its history table (SvrStmtField). The engine makes one
// set per type on first use and the query paths call the sets of an
// object's chain per object, inserts from the base table up, deletes from the
// most derived table down. INSERT, DELETE and SELECT are prepared once per
// call and reused for every object; UPDATE is built per object because it
// names only the changed columns.
//
// Attached files (file-typed fields) are written beside the table in the
// service's files directory: new content goes to a temporary file under the
// file lock of the session, and the session's commit or rollback makes it the
// stored file or throws it away.
#pragma once

#include "dornhall/objectstore/svrstmt.h"

#include "lathwey/lathwey.h"

#include "idatetime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FwAssociation;
class FwClass;
class FwField;
class FwFileInfo;
class IFileInfo;
class FwObjCore;
class FwTypeEx;
class SvrObject;
class SvrServiceDb;
class SvrFileLockerEntry;
class SvrStmtField;

/// The statement set of one type's table. Owner thread only; owned by the
/// engine (SvrObject) for one call, or by whoever made it. Throws IException
/// for every failure and never commits or rolls back: the caller's
/// transaction and the session's file commit decide.
class DORNHALL_EXPORT SvrStmtObject : public SvrStmt {
public:
    /// The set of `typeEx`'s table (not owned) for `operation` (not owned;
    /// connection and validity point are taken now), using `serviceDb` (not
    /// owned) for the files directory and the file locker. One SvrStmtField
    /// per own field of the type, in field order.
    SvrStmtObject(SvrServiceDb &serviceDb, SvrObject &operation, FwTypeEx *typeEx);
    ~SvrStmtObject() override;

    /// Resets every field statement.
    void reset() override;

    FwTypeEx *typeEx() const { return m_typeEx; }
    /// The type as a class (schema kind 2) or association (kind 4), else null.
    FwClass *fwClass() const { return m_class; }
    FwAssociation *fwAssociation() const { return m_association; }
    /// "TB_OBJECT" and the type id: TB_OBJECT12, TB_OBJECT_1.
    const std::string &tableName() const { return m_tableName; }
    /// The table of IObject (id, concrete type, owners, validity) or of
    /// IAssocObject (the two linked ids).
    bool isBaseTable() const;
    bool isAssocBaseTable() const;

    /// The own fields' statements, in field order.
    int fieldCount() const { return static_cast<int>(m_fields.size()); }
    SvrStmtField *field(int index) const { return m_fields[static_cast<size_t>(index)].get(); }

    /// What the caller sets per object: the id always; on the base table the
    /// concrete type id, user owner and group owner before insert (a group
    /// owner of 0 is stored as NULL) and the group owner before update; on
    /// the association base table the linked ids before insert and update.
    void setObjectId(int64_t id) { m_objectId = id; }
    int64_t objectId() const { return m_objectId; }
    void setTypeExId(int32_t id) { m_typeExId = id; }
    int32_t typeExId() const { return m_typeExId; }
    void setUserOwnerId(int32_t id) { m_userOwnerId = id; }
    int32_t userOwnerId() const { return m_userOwnerId; }
    void setGroupOwnerId(int32_t id);
    /// The group owner, 0 for NULL.
    int32_t groupOwnerId() const { return m_groupOwnerIndicator == -1 ? 0 : m_groupOwnerId; }
    void setLinkedIds(int64_t id1, int64_t id2)
    {
        m_id1 = id1;
        m_id2 = id2;
    }
    int64_t id1() const { return m_id1; }
    int64_t id2() const { return m_id2; }

    /// Buffers of the fixed columns, for readers that define result columns
    /// on them: ID, TYPEEX_ID, USER_OWNER_ID, GROUP_OWNER_ID (with its
    /// indicator), ID1 and ID2. Valid while this set lives.
    int64_t *objectIdBuffer() { return &m_objectId; }
    int32_t *typeExIdBuffer() { return &m_typeExId; }
    int32_t *userOwnerIdBuffer() { return &m_userOwnerId; }
    int32_t *groupOwnerIdBuffer() { return &m_groupOwnerId; }
    int16_t *groupOwnerIndicator() { return &m_groupOwnerIndicator; }
    int64_t *id1Buffer() { return &m_id1; }
    int64_t *id2Buffer() { return &m_id2; }

    /// Moves `core`'s values of every own field into the field buffers (each
    /// field statement gets this set's object id) and stores new and changed
    /// attached files (handleFileSave). Call before insert (`inserting`) and
    /// update. A file column changes only through the file handling: a file
    /// info that the row would take with another name or signature than the
    /// row holds (none for a new row) and whose action is neither 'N' nor
    /// 'U' is refused with IException kind 0 "File changed without its
    /// content: " and the field's name.
    void setValues(FwObjCore &core, bool inserting);
    /// Inserts the row, then per history field one history row of the
    /// current value over [validFrom, validUntil] (validFrom replaced by the
    /// validity point when it is IDateTime::min_datetime) and one per entry
    /// of the attribute's history list with the entry's own interval.
    void insert(FwObjCore &core);
    /// Updates the row when an own row field changed (on the association
    /// base table also when the core's built-in fields changed); then, for
    /// each changed history field, cuts its history at the validity point T
    /// (the row valid at T ends at T - 1 ms, rows from T on go) and writes
    /// the new value from T to validUntil; an attribute with a history list
    /// gets the stored rows that ended before T. Throws IException kind 3
    /// "The change valuta is outside of the validity of the owner object"
    /// when T is not in [validFrom, validUntil) of the core.
    void update(FwObjCore &core);
    /// Trims every history field to the core's validity [validFrom,
    /// validUntil]: rows outside go, the first and last rows are stretched
    /// or cut to the bounds. Call before update when the validity changed.
    /// Throws "No field history entries available" when a field has no row.
    void fitHistory(FwObjCore &core);
    /// Deletes the row of the object id; an attached file is marked for
    /// removal at the session's commit (it stays until then).
    void Delete();
    /// Runs the read of the row of the object id with the result columns on
    /// the buffers (ID, then ID1 and ID2 on the association base table, then
    /// the row fields); the caller fetches.
    void select();
    /// The next row of select into the buffers; false when there is none.
    bool fetch();
    /// Stores ('N', 'U') or drops ('D') the content of one attached file of
    /// this type under the session's file lock. New content (a file path)
    /// must match its signature: IException kind 0 "File content doesn't
    /// match signature " otherwise, with the computed digest only in the
    /// log. A rename without new content moves the pending upload, or copies
    /// the stored file, to the new name. In a peer's save (upload paths
    /// restricted) a named file with neither new content nor a stored file
    /// to carry over is refused: IException kind 0 "File content not
    /// received: " and the name (setValues refuses a peer's new file info
    /// without content the same way, before the row is written).
    /// Clears the file info's path.
    void handleFileSave(const std::shared_ptr<FwFileInfo> &fileInfo, char action);
    /// The file info that the stored row of `objectId` holds in `field`
    /// (a field of this type chain); null when there is no row or no file.
    std::shared_ptr<IFileInfo> storedFile(FwField *field, int64_t objectId);

    /// The SQL texts of the statements, for the tests of their form. The
    /// UPDATE names the changed columns of `core`; the empty text when the
    /// row needs no update.
    std::string insertText() const;
    std::string updateText(const FwObjCore &core) const;
    std::string deleteText() const;
    std::string selectText() const;

private:
    /// True when the row needs an UPDATE for `core`.
    bool rowUpdated(const FwObjCore &core) const;
    /// The stored file of another object that a copied file info names
    /// (action 'N', no path, that object's id): the path of that object's
    /// file of `field`. Only a file that object's row holds under the same
    /// name is taken; IException kind 0 otherwise.
    std::string copiedFilePath(SvrStmtField &field, const FwFileInfo &info);
    /// Takes the locker entry of `fileInfo` for the call's session (counted
    /// once per session) and makes it keep `fileInfo`.
    SvrFileLockerEntry *lockEntry(const std::shared_ptr<FwFileInfo> &fileInfo);

    SvrServiceDb &m_serviceDb;        // not owned; files directory, file locker
    SvrObject &m_operation;           // not owned; connection, session
    Lathwey *m_db;                    // not owned; the operation's connection
    IDateTime m_validityPoint;        // the moment from which a change is valid
    FwTypeEx *m_typeEx;               // not owned
    FwClass *m_class = nullptr;       // m_typeEx when a class
    FwAssociation *m_association = nullptr; // m_typeEx when an association
    int32_t m_typeExId = 0;           // TYPEEX_ID: the object's most derived type
    int64_t m_objectId = 0;           // ID
    std::string m_tableName;          // "TB_OBJECT<id>"
    DbStmtPtr m_select;               // prepared on first use, reused
    DbStmtPtr m_insert;
    DbStmtPtr m_delete;
    std::vector<std::unique_ptr<SvrStmtField>> m_fields; // one per own field, field order
    int32_t m_userOwnerId = 0;        // USER_OWNER_ID
    int32_t m_groupOwnerId = 0;       // GROUP_OWNER_ID
    int16_t m_groupOwnerIndicator = -1; // -1 stores NULL
    int64_t m_id1 = 0;                // ID1 of an association object
    int64_t m_id2 = 0;                // ID2
};
