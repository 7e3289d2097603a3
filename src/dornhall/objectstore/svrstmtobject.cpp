/*
 * Writes, reads and deletes one object's row in the table of one type, along with the history rows
 * and attached files of its fields. The prepared statements are bound to members, so setValues
 * must fill the buffers before insert or update executes, and select and fetch write into those
 * same buffers. Fields with history stay out of the row statements and go through their own
 * SvrStmtField. File content is gathered in a temp file under an entry locked by the session. The
 * file steps look up the stored name in the row itself, so they must run before that row is
 * changed or deleted.
 */
#include "dornhall/objectstore/svrstmtobject.h"

#include "dornhall/objectstore/svrobject.h"
#include "dornhall/objectstore/svrstmtfield.h"
#include "dornhall/schemastore/svrhelper.h"
#include "dornhall/service/svrfilelocker.h"
#include "dornhall/service/svrservicedb.h"

#include "tessary/graph/fwattribute.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwtypeex.h"

#include "lathwey/sqlnames.h"

#include "cmfile.h"
#include "cmhash.h"
#include "iexception.h"
#include "ilogger.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const sourceFile = "src/dornhall/svrstmtobject";

/// The refusal of a file info that names a file whose content the save does
/// not have: neither received in the call nor stored before.
IException contentMissing(const std::string &fileName)
{
    return IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrStmtObject::handleFileSave",
                      "File content not received: " + fileName);
}

// Takes the line from the caller so that the exception points at the failing step. The text
// includes the last system error, so nothing that could replace that error may run between the
// failure and this call.
IException fileError(int line, const std::string &what, const std::string &path)
{
    return IException(IEX_FILE, sourceFile, line, "SvrStmtObject::handleFileSave",
                      what + " " + path + ": " + getLastErrorStr(), {IVariant(path)});
}

/// Opens `file` on `path` for reading (`mode` "rb") or for reading and
/// writing, created when missing ("w+b" keeps nothing, "r+b" an existing
/// file's bytes).
void openInto(SvrOpenFile &file, const std::string &path, const char *mode, int line)
{
    // Whatever the entry held is closed first. The path is set only after a successful open, so
    // after a failure it still names the previous file.
    file.close();
    if (mode[0] == 'w') {
        // A file this store writes is its owner's alone, like the database,
        // from the moment it exists (also one left by an earlier call).
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        // O_TRUNC does the emptying, because fdopen does not truncate even with a "w" mode. The
        // 0600 given to open counts only for a newly created file, hence the fchmod for one that
        // already exists. O_NOFOLLOW makes the open fail when the last part of the path is a
        // symbolic link.
        if (fd < 0 || ::fchmod(fd, 0600) != 0 || !(file.handle = ::fdopen(fd, mode))) {
            // close may overwrite errno, so it is saved here and restored before fileError builds
            // its message.
            const int err = errno;
            if (fd >= 0)
                ::close(fd);
            errno = err;
            throw fileError(line, "File could not be opened:", path);
        }
    } else {
        file.handle = fopen_port(path, mode);
    }
    if (!file.handle)
        throw fileError(line, "File could not be opened:", path);
    file.path = path;
}

/// Copies everything of `from` (from its start) over `to` from its start and
/// cuts `to` after the copy, so that no byte of an earlier, longer content
/// stays behind.
void copyContent(FILE *from, FILE *to, const std::string &toPath)
{
    // Both handles may have been used by an earlier copy in the same transaction and stand at
    // their end, so both are rewound. Without this a second copy from the kept stored file would
    // read nothing.
    if (fseek(from, 0, SEEK_SET) != 0 || fseek(to, 0, SEEK_SET) != 0)
        throw fileError(__LINE__, "cannot seek", toPath);
    char block[8192];
    size_t n;
    // A source of 20000 bytes passes as blocks of 8192, 8192 and 3616. fread returns 0 at the end
    // as well as on an error, which is why ferror is asked after the loop.
    while ((n = fread(block, 1, sizeof block, from)) > 0)
        if (fwrite(block, 1, n, to) != n)
            throw fileError(__LINE__, "cannot write", toPath);
    if (ferror(from))
        throw fileError(__LINE__, "cannot read for", toPath);
    // ftruncate works on the descriptor beneath the stream, so the buffered bytes are flushed to
    // the file first. ftell is then the number of bytes copied: 20000 bytes written over a file of
    // 50000 leave a file of 20000.
    if (fflush(to) != 0 || ftruncate(fileno(to), ftell(to)) != 0)
        throw fileError(__LINE__, "cannot write", toPath);
}

} // namespace

// m_fields keeps the order of typeEx->fields(). The SQL text builders and the loops that bind or
// define columns all walk this one list, which is what keeps placeholder numbers and buffers in
// step.
SvrStmtObject::SvrStmtObject(SvrServiceDb &serviceDb, SvrObject &operation, FwTypeEx *typeEx)
    : m_serviceDb(serviceDb), m_operation(operation), m_db(operation.db()),
      m_validityPoint(operation.validityPoint()), m_typeEx(typeEx),
      m_tableName(dbObjectName(typeEx->id(), "TB_OBJECT"))
{
    if (typeEx->fwType() == IST_CLASS)
        m_class = dynamic_cast<FwClass *>(typeEx);
    else if (typeEx->fwType() == IST_ASSOCIATION)
        m_association = dynamic_cast<FwAssociation *>(typeEx);
    try {
        m_fields.reserve(typeEx->fields().size());
        for (FwField *field : typeEx->fields())
            m_fields.push_back(std::make_unique<SvrStmtField>(operation, field));
    } catch (const std::bad_alloc &) {
        // Running out of memory leaves the constructor as an IException, the same kind of error
        // the rest of the class throws.
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrStmtObject::SvrStmtObject", "malloc()");
    }
}

SvrStmtObject::~SvrStmtObject() = default;

// Clears only the null indicators. The value buffers and the prepared statements with their
// bindings stay as they are.
void SvrStmtObject::reset()
{
    for (const auto &field : m_fields)
        field->reset();
}

bool SvrStmtObject::isBaseTable() const
{
    // Rows of this type carry the type and owner columns ahead of the field columns. insertText
    // and updateText number their placeholders by this test, and insert and update bind by it, so
    // a change to one side needs the same change in the other.
    return m_typeEx->id() == -1;
}

bool SvrStmtObject::isAssocBaseTable() const
{
    // Rows of this type carry the two linked ids ID1 and ID2. They shift the field columns in the
    // insert, update and select statements alike.
    return m_typeEx->id() == -3;
}

// Id 0 stands for no group and is stored as NULL: 0 sets the indicator to -1, while 5 sets it to 0
// and stores 5. Both members are bound by address, so a later execute of a prepared statement
// picks up the change.
void SvrStmtObject::setGroupOwnerId(int32_t id)
{
    m_groupOwnerId = id;
    m_groupOwnerIndicator = id == 0 ? -1 : 0;
}

// ---- SQL texts -----------------------------------------------------------------

std::string SvrStmtObject::insertText() const
{
    // Columns and placeholders grow side by side, with n as the last number used. For the base
    // table with two fields without history, the fixed columns take :1 to :4 and the fields :5 and
    // :6.
    std::string columns = "INSERT INTO " + m_tableName + " (ID";
    std::string values = ") VALUES(:1";
    int n = 1;
    if (isBaseTable()) {
        columns += ", TYPEEX_ID, USER_OWNER_ID, GROUP_OWNER_ID";
        values += ", :2, :3, :4";
        n = 4;
    } else if (isAssocBaseTable()) {
        columns += ", ID1, ID2";
        values += ", :2, :3";
        n = 3;
    }
    for (const auto &field : m_fields) {
        if (field->field()->withHistory())
            continue;
        columns += "," + dbColumnName(field->field()->id());
        values += ",:" + std::to_string(++n);
    }
    return columns + values + ")";
}

// Returns the empty text when the row needs no UPDATE, and update then skips the statement. The
// fixed columns are written even if only a field changed, so the linked ids or the group owner
// must be set before every update. With one changed field the association base table gives ID1 =
// :1, ID2 = :2, the field as :3 and WHERE ID = :4.
std::string SvrStmtObject::updateText(const FwObjCore &core) const
{
    if (!rowUpdated(core))
        return std::string();
    std::string sql = "UPDATE " + m_tableName + " SET ";
    int n = 0;
    if (isAssocBaseTable()) {
        sql += " ID1 = :1, ID2 = :2,";
        n = 2;
    } else if (isBaseTable()) {
        sql += "GROUP_OWNER_ID = :1,";
        n = 1;
    }
    for (const auto &field : m_fields) {
        const FwField *f = field->field();
        if (!f->withHistory() && core.attribute(f->positionAll())->updated())
            sql += dbColumnName(f->id()) + " = :" + std::to_string(++n) + ",";
    }
    // Removes the comma after the last assignment. rowUpdated guarantees at least one assignment
    // here; with none, this would cut into the SET keyword's trailing space and leave invalid SQL.
    sql.pop_back();
    return sql + " WHERE ID = :" + std::to_string(n + 1);
}

std::string SvrStmtObject::deleteText() const
{
    return "DELETE FROM " + m_tableName + " WHERE ID = :1";
}

// The column order here is the order in which select defines its buffers. Owner columns are not
// read back, so a fetch leaves the owner members untouched.
std::string SvrStmtObject::selectText() const
{
    std::string sql = "SELECT ID";
    if (isAssocBaseTable())
        sql += ", ID1, ID2";
    for (const auto &field : m_fields)
        if (!field->field()->withHistory())
            sql += "," + dbObjectName(field->field()->id(), "FIELD");
    return sql + " FROM " + m_tableName + " WHERE ID = :1";
}

// ---- Row statements --------------------------------------------------------------

bool SvrStmtObject::rowUpdated(const FwObjCore &core) const
{
    // The owners and linked ids live in the base tables; a change of them
    // alone still needs the row written.
    if ((isBaseTable() || isAssocBaseTable()) && core.builtInFieldsUpdated())
        return true;
    for (const auto &field : m_fields) {
        const FwField *f = field->field();
        if (!f->withHistory() && core.attribute(f->positionAll())->updated())
            return true;
    }
    return false;
}

void SvrStmtObject::insert(FwObjCore &core)
{
    // Prepared and bound once, then reused for further objects of this type. Each execute reads
    // the current members, so only the values need setting again.
    if (!m_insert) {
        m_insert.reset(m_db->createStmt(insertText().c_str()));
        m_insert->bindParam(&m_objectId, IV_INT64, 8, 1, nullptr);
        int n = 1;
        if (isBaseTable()) {
            m_insert->bindParam(&m_typeExId, IV_INT, 4, 2, nullptr);
            m_insert->bindParam(&m_userOwnerId, IV_INT, 4, 3, nullptr);
            m_insert->bindParam(&m_groupOwnerId, IV_INT, 4, 4, &m_groupOwnerIndicator);
            n = 4;
        } else if (isAssocBaseTable()) {
            m_insert->bindParam(&m_id1, IV_INT64, 8, 2, nullptr);
            m_insert->bindParam(&m_id2, IV_INT64, 8, 3, nullptr);
            n = 3;
        }
        for (const auto &field : m_fields)
            if (!field->field()->withHistory())
                field->bindParam(*m_insert, ++n);
    }
    m_insert->execute();

    // An object valid from the minimum date has no real start, so its first history row begins at
    // the validity point of the call instead.
    const IDateTime validFrom = core.validFrom();
    for (const auto &field : m_fields) {
        const FwField *f = field->field();
        if (!f->withHistory())
            continue;
        field->setValidFrom(validFrom == IDateTime::min_datetime() ? m_validityPoint : validFrom);
        field->setValidUntil(core.validUntil());
        // The current value is written before the past entries, because the loop below loads each
        // older value into the same buffer. Afterwards the buffer and the interval hold the last
        // entry written, not the current value.
        field->insert();
        const std::shared_ptr<FwAttrHistList> history = core.attribute(f->positionAll())->attrHistList();
        if (!history)
            continue;
        for (int i = 0; i < history->count(); ++i) {
            const std::shared_ptr<IAttrHist> entry = history->attrHist(i);
            field->setValidFrom(entry->validFrom());
            field->setValidUntil(entry->validUntil());
            field->setValue(entry->dhValue());
            field->insert();
        }
    }
}

void SvrStmtObject::update(FwObjCore &core)
{
    const std::string sql = updateText(core);
    if (!sql.empty()) {
        // The column list depends on which attributes changed, so this statement is built for each
        // call and not kept. The loop below must apply the same test as updateText, or values
        // would land on the wrong placeholders.
        DbStmtPtr stmt(m_db->createStmt(sql.c_str()));
        int n = 0;
        if (isAssocBaseTable()) {
            stmt->bindParam(&m_id1, IV_INT64, 8, 1, nullptr);
            stmt->bindParam(&m_id2, IV_INT64, 8, 2, nullptr);
            n = 2;
        } else if (isBaseTable()) {
            stmt->bindParam(&m_groupOwnerId, IV_INT, 4, 1, &m_groupOwnerIndicator);
            n = 1;
        }
        for (const auto &field : m_fields) {
            const FwField *f = field->field();
            if (!f->withHistory() && core.attribute(f->positionAll())->updated())
                field->bindParam(*stmt, ++n);
        }
        stmt->bindParam(&m_objectId, IV_INT64, 8, n + 1, nullptr);
        stmt->execute();
        // An object another session deleted meanwhile has no row left: the
        // change would be lost while the save is reported as done.
        if (stmt->matchedRows() == 0)
            throw IException(IEX_DATABASE, sourceFile, __LINE__, "SvrStmtObject::update",
                             "The object " + std::to_string(m_objectId) +
                                 " no longer exists: another user deleted it. Nothing was saved");
    }

    const IDateTime &point = m_validityPoint;
    for (const auto &field : m_fields) {
        const FwField *f = field->field();
        FwAttribute *attribute = core.attribute(f->positionAll());
        if (!f->withHistory() || !attribute->updated())
            continue;
        // The start of the validity is accepted as a change point, its end is not. The row UPDATE
        // above has already run when this throws, and nothing here takes it back; that is left to
        // the caller's transaction.
        if (!(core.validFrom() <= point && point < core.validUntil()))
            throw IException(IEX_DATABASE, sourceFile, __LINE__, "SvrStmtObject::update",
                             "The change valuta is outside of the validity of the owner object");
        // The row valid at the point ends 1 ms before it and the rows from
        // the point on go; when that leaves no row (a change at the start of
        // the first row), the new value simply starts the history.
        field->setObjectId(core.id());
        // With a change at 12:00:00.000 the bound is 11:59:59.999. deleteAfter drops rows starting
        // at 12:00:00.000 or later, updateRightIfAny ends the latest remaining row at
        // 11:59:59.999, and the new row runs from 12:00:00.000 to the end of the object's
        // validity.
        field->setValidUntil(point.addMilliseconds(-1));
        field->deleteAfter();
        field->updateRightIfAny();
        field->setValidFrom(point);
        field->setValidUntil(core.validUntil());
        field->insert();
        // Only an attribute that already carries a history list gets a fresh one. The read comes
        // after the insert because it overwrites the value buffer and the interval.
        if (attribute->attrHistList()) {
            auto history = std::make_shared<FwAttrHistList>();
            field->setHistoryBound(point);
            field->selectHistory(*history);
            attribute->setAttrHistList(std::move(history));
        }
    }
}

// Trims or stretches the history to the object's validity. Take rows 1-9, 10-19 and 20-30 and a
// validity of 12 to 25: the first row is deleted, the second then starts at 12, and the last ends
// at 25. Each delete must precede its edge update, or the edge of a row about to vanish would be
// moved. A field without history rows makes updateLeft throw.
void SvrStmtObject::fitHistory(FwObjCore &core)
{
    for (const auto &field : m_fields) {
        if (!field->field()->withHistory())
            continue;
        field->setObjectId(core.id());
        field->setValidFrom(core.validFrom());
        field->setValidUntil(core.validUntil());
        field->deleteBefore();
        field->updateLeft();
        field->deleteAfter();
        field->updateRight();
    }
}

// Attached files are handled before the row is deleted, since handleFileSave reads the stored name
// from that row. The row is read at most once, and only if the type has a file field without
// history.
void SvrStmtObject::Delete()
{
    bool rowRead = false;
    bool rowFound = false;
    for (const auto &field : m_fields) {
        if (field->typeCode() != IV_FILEINFO || field->field()->withHistory())
            continue;
        // value() puts this id into the file info as its owner, and handleFileSave derives the
        // file's path and the row to look up from it.
        field->setObjectId(m_objectId);
        if (!rowRead) {
            select();
            rowFound = fetch();
            // Reads the result to its end before other statements run.
            while (rowFound && fetch()) {
            }
            rowRead = true;
        }
        if (!rowFound)
            break;
        auto info = std::dynamic_pointer_cast<FwFileInfo>(field->value().toFileInfo());
        if (!info || info->fileName().empty())
            continue;
        info->setFileName(std::string()); // an empty name removes the stored file at commit
        handleFileSave(info, 'D');
    }
    if (!m_delete) {
        m_delete.reset(m_db->createStmt(deleteText().c_str()));
        m_delete->bindParam(&m_objectId, IV_INT64, 8, 1, nullptr);
    }
    m_delete->execute();
}

void SvrStmtObject::select()
{
    if (!m_select) {
        m_select.reset(m_db->createStmt(selectText().c_str()));
        m_select->defineColumn(&m_objectId, IV_INT64, 8, 1, nullptr);
        int n = 1;
        if (isAssocBaseTable()) {
            m_select->defineColumn(&m_id1, IV_INT64, 8, 2, nullptr);
            m_select->defineColumn(&m_id2, IV_INT64, 8, 3, nullptr);
            n = 3;
        }
        for (const auto &field : m_fields)
            if (!field->field()->withHistory())
                field->defineColumn(*m_select, ++n);
        // m_objectId is both the search parameter and the first result column, so a row that is
        // found writes the same id back.
        m_select->bindParam(&m_objectId, IV_INT64, 8, 1, nullptr);
    }
    m_select->execute();
}

bool SvrStmtObject::fetch()
{
    return m_select && m_select->fetch();
}

// ---- Values and attached files -------------------------------------------------

std::shared_ptr<IFileInfo> SvrStmtObject::storedFile(FwField *field, int64_t objectId)
{
    // A separate statement set does the reading, because a fetch into this object's own buffers
    // would overwrite the values waiting to be saved. It reads the table of the type that owns the
    // field, which need not be the type of this object.
    SvrStmtObject row(m_serviceDb, m_operation, field->ownerType());
    row.setObjectId(objectId);
    row.select();
    std::shared_ptr<IFileInfo> stored;
    if (row.fetch()) {
        for (int i = 0; i < row.fieldCount(); ++i)
            if (row.field(i)->field() == field)
                stored = row.field(i)->value().toFileInfo();
        while (row.fetch()) {
        }
    }
    // No row, a NULL column and a file info without a name all come back as null, so callers need
    // only one test.
    return stored && !stored->fileName().empty() ? stored : nullptr;
}

// Here the info's object id still names the object to copy from. That object's row must hold a
// file of exactly the same name, otherwise the copy is refused. Registering the path lets it pass
// acceptsUploadPath in handleFileSave.
std::string SvrStmtObject::copiedFilePath(SvrStmtField &field, const FwFileInfo &info)
{
    FwField *f = field.field();
    const std::shared_ptr<IFileInfo> stored = storedFile(f, info.objCoreId());
    const std::string storedName = stored ? stored->fileName() : std::string();
    if (storedName.empty() || storedName != info.fileName())
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrStmtObject::setValues",
                         "No stored file to copy: " + info.fileName(), {IVariant(static_cast<long long>(info.objCoreId()))});
    // The store's own file, which the save found the user may read
    // (SvrObject::checkCopiedFiles), is content a peer's save may take.
    const std::string path =
        fieldTypeDir(&m_serviceDb, f) + FwFileInfo::toBackendFilename(storedName, info.objCoreId(), f->id(), "");
    m_operation.addUploadPath(path);
    return path;
}

SvrFileLockerEntry *SvrStmtObject::lockEntry(const std::shared_ptr<FwFileInfo> &fileInfo)
{
    const FwSession *session = m_operation.session();
    if (!session)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrStmtObject::handleFileSave",
                         "attached files need the session of the call");
    SvrFileLocker &locker = m_serviceDb.fileLocker();
    SvrFileLockerEntry *entry = locker.acquireEntry(fileInfo);
    // Must be read before lock, which may make this session the holder. When a transaction saves
    // the same file twice, the second acquire is surplus and is given back below, because the end
    // of the session's transaction releases only one.
    const bool heldAlready = entry->holder() == session;
    try {
        entry->lock(session);
    } catch (const IException &) {
        locker.releaseEntry(entry);
        throw;
    }
    // The session's commit or rollback gives the entry back once.
    if (heldAlready)
        locker.releaseEntry(entry);
    locker.setEntryFileInfo(entry, fileInfo);
    return entry;
}

// Loads every field's buffer, changed or not, and passes attached files on to handleFileSave. Call
// it before update: the checks compare against the name and signature still in the database row.
void SvrStmtObject::setValues(FwObjCore &core, bool inserting)
{
    for (const auto &field : m_fields) {
        FwField *f = field->field();
        field->setObjectId(m_objectId);
        const FwAttribute &attribute = *core.attribute(f->positionAll());
        const IVariantEx &value = attribute.value();
        if (f->type() == IV_FILEINFO) {
            if (auto info = std::dynamic_pointer_cast<FwFileInfo>(value.toFileInfo())) {
                info->setField(f);
                const char action = info->action();
                // Any other action leaves the column as the row holds it: a
                // name or signature of its own would be a row naming a file
                // the server does not hold.
                if (action != 'N' && action != 'U' && (inserting || attribute.updated())) {
                    // A new object has no stored file, so there only an info without a name
                    // passes. For an existing object both name and signature must match: stored
                    // "a.txt" against "b.txt" is refused even with an equal signature.
                    const std::shared_ptr<IFileInfo> stored = inserting ? nullptr : storedFile(f, m_objectId);
                    const bool same = stored ? stored->fileName() == info->fileName() &&
                                                   stored->signature() == info->signature()
                                             : info->fileName().empty();
                    if (!same)
                        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrStmtObject::setValues",
                                         "File changed without its content: " + f->name());
                }
                // No path but an object id means the content is to be copied from that object's
                // stored file. This must happen before setObjCoreId below replaces the source id
                // with the id of the object being saved.
                if (action == 'N' && info->filePath().empty() && info->objCoreId() > 0)
                    info->setFilePathIntern(copiedFilePath(*field, *info));
                // A peer's new file whose content never arrived would be a
                // row naming a file the server does not hold.
                if (action == 'N' && info->filePath().empty() && !info->fileName().empty() &&
                    m_operation.uploadPathsRestricted())
                    throw contentMissing(info->fileName());
                info->setObjCoreId(m_objectId);
                if ((action == 'N' && !info->filePath().empty()) || action == 'U')
                    handleFileSave(info, action);
            }
        }
        field->setValue(value);
    }
}

// Prepares the pending file for one attachment. New content is taken from the info's path; without
// one, a pending temp file is renamed or the stored file is copied under the new name. 'D' only
// discards the pending file.
void SvrStmtObject::handleFileSave(const std::shared_ptr<FwFileInfo> &fileInfo, char action)
{
    FwField *field = fileInfo->field();
    const std::string dir = fieldTypeDir(&m_serviceDb, field);
    const int64_t objectId = fileInfo->objCoreId();
    const std::string tempPath = dir + FwFileInfo::toBackendFilename(fileInfo->fileName(), objectId, field->id(), "tmp");

    SvrFileLockerEntry *entry = lockEntry(fileInfo);

    // The stored file is opened once and its handle stays in the entry, so later saves in the
    // transaction can still copy the original content.
    if (!entry->storedFile.isOpen() && (action == 'U' || action == 'D')) {
        // The name stored before this transaction, from the row as it is.
        const std::shared_ptr<IFileInfo> stored = storedFile(field, objectId);
        const std::string oldName = stored ? stored->fileName() : std::string();
        entry->fileName = oldName;
        // A name stored without content (none arrived for it) has no file.
        const std::string storedPath = dir + FwFileInfo::toBackendFilename(oldName, objectId, field->id(), "");
        if (!oldName.empty() && fileExists(storedPath))
            openInto(entry->storedFile, storedPath, "rb", __LINE__);
    }

    if (action == 'D') {
        if (entry->tempFile.isOpen()) {
            entry->tempFile.close();
            // A failed delete counts as an error only if the file is still there; one that is
            // already gone is the wanted result.
            if (!deleteFile(entry->tempFile.path) && fileExists(entry->tempFile.path))
                throw fileError(__LINE__, "cannot delete", entry->tempFile.path);
            entry->tempFile.path.clear();
        }
    } else {
        if (!dirExists(dir))
            createDirectoryRecursive(dir);
        const std::string source = fileInfo->filePath();
        if (!source.empty()) {
            // The path is checked before any byte is read from it, so a refused path is neither
            // hashed nor copied.
            if (!m_operation.acceptsUploadPath(source))
                throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrStmtObject::handleFileSave",
                                 "File path not accepted: " + source);
            // The signature is the SHA-256 digest of the content. It is compared before the temp
            // file is opened, so a mismatch leaves an earlier pending upload intact.
            const std::string digest = sha256_file(source);
            if (digest != fileInfo->signature()) {
                sysLog(ILOG_ERROR, "SvrStmtObject::handleFileSave: content of " + source + " has the digest " +
                                       digest + ", not " + fileInfo->signature());
                throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrStmtObject::handleFileSave",
                                 "File content doesn't match signature " + fileInfo->signature());
            }
            // A temp file left open by an earlier save of the transaction is reused; copyContent
            // rewinds it and cuts off any longer remains.
            if (!entry->tempFile.isOpen())
                openInto(entry->tempFile, tempPath, "w+b", __LINE__);
            SvrOpenFile from;
            openInto(from, source, "rb", __LINE__);
            copyContent(from.handle, entry->tempFile.handle, entry->tempFile.path);
        } else if (entry->tempFile.isOpen()) {
            // A rename of the attachment: the pending upload follows the name.
            entry->tempFile.close();
            if (entry->tempFile.path != tempPath && !renameFile(entry->tempFile.path, tempPath))
                throw fileError(__LINE__, "cannot rename", entry->tempFile.path);
            // "r+b" keeps the uploaded bytes; "w+b" would empty the file that was just renamed.
            openInto(entry->tempFile, tempPath, "r+b", __LINE__);
        } else if (entry->storedFile.isOpen()) {
            openInto(entry->tempFile, tempPath, "w+b", __LINE__);
            copyContent(entry->storedFile.handle, entry->tempFile.handle, tempPath);
        }
        // Reached without a temp file when there was no path, no pending upload and no stored
        // file. An unrestricted call may still save such a name without content.
        if (!entry->tempFile.isOpen() && !fileInfo->fileName().empty() && m_operation.uploadPathsRestricted())
            throw contentMissing(fileInfo->fileName());
    }
    // The path is used up once the content is in the temp file. Left in place, it would make
    // setValues treat it as new content on the next save of the same info.
    fileInfo->setFilePathIntern(std::string());
}
