/*
 * Moves attached files between an upload, a "new" file and the stored file, in step with the
 * database transaction. prepareFileInfo copies the upload to the "new" name and syncs it,
 * commitFileInfo renames that to the stored name, and rollbackFileInfo removes what was not
 * committed. The lock entry carries the state between these calls: tempFile, newFile and
 * storedFile tell which step has been reached. After a process ended in between,
 * completeInterruptedFiles compares leftover files with the committed rows and finishes or removes
 * them. Paths are checked to lie below the files directory before a file is created, renamed or
 * removed through an entry.
 */
#include "dornhall/schemastore/svrhelper.h"

#include "dornhall/schemastore/svrddl_p.h"
#include "dornhall/service/svrfilelocker.h"
#include "dornhall/service/svrservicedb.h"

#include "tessary/graph/fwfileinfo.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwpackage.h"

#include "lathwey/lathwey.h"
#include "lathwey/sqlnames.h"

#include "cmfile.h"
#include "cmhash.h"
#include "cmtext.h"
#include "iexception.h"
#include "ilogger.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const sourceFile = "src/dornhall/svrhelper";

/// Unlocks a lock entry when it goes, on every path.
class EntryUnlocker {
public:
    explicit EntryUnlocker(SvrFileLockerEntry *entry) : m_entry(entry) {}
    // The entry must be non-null and outlive this object, which holds only the pointer.
    ~EntryUnlocker() { m_entry->unlock(); }
    EntryUnlocker(const EntryUnlocker &) = delete;
    EntryUnlocker &operator=(const EntryUnlocker &) = delete;

private:
    SvrFileLockerEntry *m_entry;
};

IException fileError(int line, const char *function, const std::string &what, const std::string &path)
{
    return IException(IEX_FILE, sourceFile, line, function, what + " " + path + ": " + getLastErrorStr(),
                      {IVariant(path)});
}

/// `path` when it lies below the files directory, else IException kind 0.
const std::string &checkedPath(const SvrServiceDb *serviceDb, const std::string &path, const char *function)
{
    // Returns its own argument so that the check can stand inside an expression. A caller passing
    // a temporary has to copy the result, as the reference ends with that temporary.
    if (!isPathUnder(path, serviceDb->filesDir()))
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                         "path outside the files directory: " + path);
    return path;
}

void removeFile(const std::string &path, const char *function)
{
    // A file that is already gone counts as deleted; the failure is reported only when the file is
    // still there afterwards.
    if (!deleteFile(path) && fileExists(path))
        throw fileError(__LINE__, function, "cannot delete", path);
}

} // namespace

// Callers append a file name straight to the result, and settleNewFile compares it with what
// dirName returns, so the closing separator has to stay.
std::string fieldTypeDir(const SvrServiceDb *serviceDb, const FwField *field)
{
    const ITypeEx *owner = field ? field->ownerTypeEx() : nullptr;
    if (!owner)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "fieldTypeDir", "attached file without owner type");
    return joinPath(joinPath(serviceDb->filesDir(), owner->path()), "");
}

namespace {

/// prepareFileInfo with the entry's file mutex held.
void prepareLocked(SvrServiceDb *serviceDb, SvrFileLockerEntry *entry, const char *function)
{
    const FwFileInfo &info = *entry->fileInfo;
    const std::string fileName = info.fileName();
    // Nothing to prepare without a file name, without an open upload, or when a "new" file already
    // exists. The last case lets commitFileInfo call this again after prepareFileInfo without
    // copying twice.
    if (fileName.empty() || !entry->tempFile.isOpen() || !entry->newFile.empty())
        return;
    const FwField *field = info.field();
    const std::string dir = fieldTypeDir(serviceDb, field);
    const std::string fresh = checkedPath(
        serviceDb, dir + FwFileInfo::toBackendFilename(fileName, info.objCoreId(), field->id(), "new"), function);
    const std::string temp = checkedPath(serviceDb, entry->tempFile.path, function);
    // The copy below reads the upload by its path, so bytes still in the stream's buffer would be
    // missing from it.
    if (fflush(entry->tempFile.handle) != 0)
        throw fileError(__LINE__, function, "cannot write", temp);
    try {
        // Made the owner's alone before any content goes in; the copy keeps
        // the mode of the file it overwrites, and the rename at the commit
        // keeps it for the stored file.
        const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        // The mode given to open counts only when the file is created, so fchmod also sets it on a
        // file that existed before.
        const bool owned = fd >= 0 && ::fchmod(fd, 0600) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!owned)
            throw fileError(__LINE__, function, "cannot write", fresh);
        copyFile(temp, fresh, /*overwrite=*/true);
        // The content must be on disk before the commit names it.
        FILE *written = std::fopen(fresh.c_str(), "rb");
        // fsync works on the file rather than on the writes of one descriptor, so a descriptor
        // opened for reading can flush what copyFile wrote.
        const bool synced = written && ::fsync(::fileno(written)) == 0;
        if (written)
            std::fclose(written);
        if (!synced)
            throw fileError(__LINE__, function, "cannot write", fresh);
    } catch (const IException &) {
        // Removes the incomplete copy. The entry is still unchanged here, with the upload open and
        // newFile empty, so the step can be repeated or rolled back.
        deleteFile(fresh);
        throw;
    }
    // Recorded before the upload is closed and removed: if that removal throws, the entry already
    // names the copy, and rollbackFileInfo can delete it.
    entry->newFile = fresh;
    entry->tempFile.close();
    removeFile(temp, function);
}

} // namespace

void prepareFileInfo(SvrServiceDb *serviceDb, SvrFileLockerEntry *entry)
{
    static constexpr const char *function = "prepareFileInfo";
    // Held over the whole step, since prepareLocked tests and changes the entry's files and
    // expects the mutex to be held. commitFileInfo takes the same one.
    std::lock_guard<std::mutex> guard(entry->fileMutex);
    try {
        prepareLocked(serviceDb, entry, function);
    } catch (const IException &e) {
        throw svrddl::stepFailure(sourceFile, __LINE__, function, e);
    }
}

std::string commitFileInfo(SvrServiceDb *serviceDb, SvrFileLockerEntry *entry)
{
    static constexpr const char *function = "commitFileInfo";
    std::lock_guard<std::mutex> guard(entry->fileMutex);
    // The entry is unlocked however the commit ends, so a caller must not go on using it as locked
    // after an exception.
    EntryUnlocker unlocker(entry);
    std::string obsolete;
    try {
        // Does nothing if the file was prepared earlier; otherwise the copy is made now, and the
        // rename below finds newFile filled either way.
        prepareLocked(serviceDb, entry, function);
        const FwFileInfo &info = *entry->fileInfo;
        const std::string fileName = info.fileName();
        if (!fileName.empty() && !entry->newFile.empty()) {
            const FwField *field = info.field();
            const std::string stored = checkedPath(
                serviceDb,
                fieldTypeDir(serviceDb, field) + FwFileInfo::toBackendFilename(fileName, info.objCoreId(), field->id(), ""),
                function);
            // Our own handle on the old content is closed before a file is renamed, possibly onto
            // the same name.
            entry->storedFile.close();
            // Both names lie in the field's directory, so this only changes a directory entry:
            // "a-12-7-new.txt" of object 12 and field 7 becomes "a-12-7.txt". A stored file of the
            // same name is replaced.
            if (!renameFile(entry->newFile, stored))
                throw fileError(__LINE__, function, "cannot rename", entry->newFile);
            // Cleared once the file has its stored name, so that a later call does not look for
            // the "new" one.
            entry->newFile.clear();
            // A replaced file is obsolete only under a different name. Going from "b-12-7.txt" to
            // "a-12-7.txt" returns the former, while an unchanged name was already overwritten by
            // the rename. The file is not deleted here; its path goes back to the caller.
            if (!entry->storedFile.path.empty() && entry->storedFile.path != stored)
                obsolete = entry->storedFile.path;
            entry->storedFile.path = stored;
        } else if (fileName.empty() && entry->storedFile.isOpen()) {
            // The attachment was removed without a successor, so the file stored until now is the
            // obsolete one.
            entry->storedFile.close();
            obsolete = entry->storedFile.path;
        }
    } catch (const IException &e) {
        throw svrddl::stepFailure(sourceFile, __LINE__, function, e);
    }
    return obsolete;
}

void rollbackFileInfo(SvrServiceDb *serviceDb, SvrFileLockerEntry *entry)
{
    static constexpr const char *function = "rollbackFileInfo";
    EntryUnlocker unlocker(entry);
    try {
        // The stored file is only closed and stays on disk, because it still belongs to the
        // committed row.
        entry->storedFile.close();
        if (entry->tempFile.isOpen()) {
            entry->tempFile.close();
            removeFile(checkedPath(serviceDb, entry->tempFile.path, function), function);
        }
        if (!entry->newFile.empty()) {
            // newFile is emptied before the removal is tried, so the entry no longer names the
            // file even if that throws.
            const std::string fresh = std::exchange(entry->newFile, std::string());
            removeFile(checkedPath(serviceDb, fresh, function), function);
        }
    } catch (const IException &e) {
        throw svrddl::stepFailure(sourceFile, __LINE__, function, e);
    }
}

void deleteFieldFiles(SvrServiceDb *serviceDb, const FwField *field)
{
    const std::string dir = fieldTypeDir(serviceDb, field);
    // A missing directory means that no file was stored for this type, which is no error.
    if (!dirExists(dir))
        return;
    const CmDirInfo listing(dir);
    for (const std::string &name : listing.fileNames()) {
        const size_t dash = name.rfind('-');
        if (name.size() < 4 || dash == std::string::npos)
            continue;
        // The whole run of digits after the last dash is compared as the field id: "a-12-7.txt"
        // goes for field 7 but stays for field 70.
        size_t end = dash + 1;
        while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end])))
            ++end;
        if (StringToInt(name.substr(dash + 1, end - dash - 1)) == field->id())
            removeFile(dir + name, "deleteFieldFiles");
    }
}

namespace {

/// The ids in the name of a new file of the store.
struct StoreName {
    int64_t objectId = 0;
    int fieldId = 0;
};

/// Reads the number in `text`; false unless all of it is a decimal number.
template <class T>
bool readNumber(const std::string &text, T &number)
{
    // from_chars stops at the first character that does not fit, so the end is compared as well:
    // "12x" fails although 12 was read. A number too large for T fails through the error code.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

/// The object and field id of the name of a file of the store tagged
/// `tag` ("new", "tmp"), the tag standing before the last dot (or at the end
/// without one) as toBackendFilename puts it; false for any other name. A
/// stored file's name never parses: its last part before the dot is the
/// field id.
bool parseTaggedFileName(const std::string &name, const std::string &tag, StoreName &parsed)
{
    // For the tag "new", "a-b-12-7-new.txt" is cut to "a-b-12-7". The last dash then gives field 7
    // and the one before it object 12; dashes within the original file name do no harm, as the
    // search runs from the back.
    const size_t dot = name.rfind('.');
    std::string body = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string suffix = "-" + tag;
    if (body.size() <= suffix.size() || body.compare(body.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    body.resize(body.size() - suffix.size());
    const size_t fieldDash = body.rfind('-');
    if (fieldDash == std::string::npos || !readNumber(body.substr(fieldDash + 1), parsed.fieldId))
        return false;
    // With the dash at position 0, fieldDash - 1 wraps around and the search covers the whole
    // text; the test for fieldDash > 0 below rejects that name before the lengths are computed.
    const size_t objectDash = body.rfind('-', fieldDash - 1);
    return fieldDash > 0 && objectDash != std::string::npos &&
           readNumber(body.substr(objectDash + 1, fieldDash - objectDash - 1), parsed.objectId);
}

/// The committed file column of object `objectId` for `field`: the text
/// "signature;size;name" or the empty text (no row, no file). A field with
/// history gives its latest value.
std::string committedFileColumn(Lathwey *db, const FwField *field, int64_t objectId)
{
    const std::string column = dbColumnName(field->id());
    const ITypeEx *owner = field->ownerTypeEx();
    const std::string sql =
        field->withHistory()
            ? "SELECT " + column + " FROM " + dbObjectName(field->id(), "TB_FIELD") +
                  " WHERE ID = :1 ORDER BY VALID_FROM DESC"
            : "SELECT " + column + " FROM " + dbObjectName(owner->id(), "TB_OBJECT") + " WHERE ID = :1";
    DbStmtPtr stmt(db->createStmt(sql.c_str()));
    int64_t id = objectId;
    std::string text;
    int16_t indicator = 0;
    stmt->bindParam(&id, IV_INT64, sizeof id, 1, nullptr);
    stmt->defineColumn(&text, IV_STRING, 0, 1, &indicator);
    stmt->execute();
    const bool found = stmt->fetch();
    while (stmt->fetch()) {
    }
    return found && indicator >= 0 ? text : std::string();
}

/// Settles the new file `path` named as `parsed` (see completeInterruptedFiles).
void settleNewFile(SvrServiceDb *serviceDb, Lathwey *db, const FwPackage *root, const std::string &path,
                   const StoreName &parsed)
{
    static constexpr const char *function = "completeInterruptedFiles";
    // The ids come from a file name, so the field may be unknown or of another type. It counts
    // only if it is a file field whose directory is the one that holds the file.
    const auto *field = dynamic_cast<const FwField *>(root->findFieldById(parsed.fieldId));
    std::string stored;
    if (field && field->type() == IV_FILEINFO && field->ownerTypeEx() &&
        dirName(path) == fieldTypeDir(serviceDb, field)) {
        // "signature;size;name" as the object store writes it.
        const std::vector<std::string> parts = splitString(committedFileColumn(db, field, parsed.objectId), ";", 2);
        // The file counts as committed only if the row's name leads back to exactly this "new"
        // name and the row's signature is the SHA-256 of its content. A row still describing an
        // earlier upload fails one of the two.
        if (parts.size() == 3 && !parts[2].empty() &&
            FwFileInfo::toBackendFilename(parts[2], parsed.objectId, field->id(), "new") == baseName(path) &&
            parts[0] == sha256_file(path))
            stored = dirName(path) + FwFileInfo::toBackendFilename(parts[2], parsed.objectId, field->id(), "");
    }
    // Reached when the file does not match the row. A database error while reading the row throws
    // past this point instead, so the file then stays for a later run.
    if (stored.empty()) {
        sysLog(ILOG_WARNING, std::string(function) + ": " + path + " is not committed, removed");
        removeFile(checkedPath(serviceDb, path, function), function);
        return;
    }
    checkedPath(serviceDb, stored, function);
    if (!renameFile(path, stored))
        throw fileError(__LINE__, function, "cannot rename", path);
    sysLog(ILOG_WARNING, std::string(function) + ": " + stored + " completed from " + baseName(path));
    // A stored file of the same object and field under another name is the
    // one the committed row replaced.
    const std::string tag = "-" + std::to_string(parsed.objectId) + "-" + std::to_string(field->id());
    for (const std::string &name : CmDirInfo(dirName(path)).fileNames()) {
        const size_t dot = name.rfind('.');
        const std::string body = dot == std::string::npos ? name : name.substr(0, dot);
        // For "-12-7" this finds "b-12-7.txt" but neither "b-112-7.txt", because of the leading
        // dash, nor "b-12-7-new.txt", whose body ends in the tag. The file just completed is left
        // out by its path.
        if (body.size() > tag.size() && body.compare(body.size() - tag.size(), tag.size(), tag) == 0 &&
            dirName(path) + name != stored)
            removeFile(dirName(path) + name, function);
    }
}

} // namespace

// Works in two phases, first collecting names and then changing files, so that the directory walk
// never runs over entries being renamed or removed. Failures are logged and not passed on.
void completeInterruptedFiles(SvrServiceDb *serviceDb, Lathwey *db, const FwPackage *root) noexcept
{
    static constexpr const char *function = "completeInterruptedFiles";
    std::vector<std::pair<std::string, StoreName>> found;
    std::vector<std::string> uploads;
    try {
        const std::string top = serviceDb->filesDir();
        if (!db || !root || !dirExists(top))
            return;
        std::error_code error;
        // The overloads with an error code are used, so a directory that cannot be read ends the
        // walk without an exception; what was found up to then is still handled.
        for (auto it = std::filesystem::recursive_directory_iterator(top, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            StoreName parsed;
            if (!it->is_regular_file(error))
                continue;
            const std::string name = it->path().filename().string();
            if (parseTaggedFileName(name, "tmp", parsed))
                uploads.push_back(it->path().string());
            else if (parseTaggedFileName(name, "new", parsed))
                found.emplace_back(it->path().string(), parsed);
        }
    } catch (const std::exception &e) {
        sysLog(ILOG_ERROR, std::string("completeInterruptedFiles: ") + e.what());
    }
    // An upload waits beside its stored file only while its session works;
    // before the first request no session exists, so each one is left over
    // from a session that ended with the process.
    for (const std::string &path : uploads) {
        // Each file has its own try block, so one that cannot be removed does not keep the others
        // from being handled.
        try {
            removeFile(checkedPath(serviceDb, path, function), function);
            sysLog(ILOG_WARNING,
                   std::string(function) + ": " + path + " of a session that ended with the process, removed");
        } catch (const IException &e) {
            sysLog(ILOG_ERROR, "completeInterruptedFiles: " + path + ": " + e.formatAll());
        }
    }
    for (const auto &[path, parsed] : found) {
        try {
            settleNewFile(serviceDb, db, root, path, parsed);
        } catch (const IException &e) {
            sysLog(ILOG_ERROR, "completeInterruptedFiles: " + path + ": " + e.formatAll());
        }
    }
    try {
        // The rows were only read, so the transaction those queries ran in is ended by a rollback.
        db->rollback();
    } catch (const IException &e) {
        sysLog(ILOG_ERROR, "completeInterruptedFiles: " + e.formatAll());
    }
}
