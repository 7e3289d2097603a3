// The transfer of stored attached files to a session: a copy into a directory,
// the whole content in memory, or, for a peer, the stored file itself sent
// from where it lies.
#include "dornhall/service/svrservicedb.h"

#include "dornhall/schemastore/svrhelper.h"

#include "tessary/graph/fwfileinfo.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwtypeex.h"
#include "tessary/scope/fwscopeitem.h"

#include "cmfile.h"
#include "cmtext.h"
#include "ibytebuffer.h"
#include "iexception.h"
#include "ilogger.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>

namespace {

const char *const sourceFile = "src/dornhall/svrservicedb";
const char *const function = "SvrServiceDb::transferFile";

/// Logs an exception chain as one line at level 2.
void logFailure(const IException &e)
{
    std::string text = e.formatAll();
    replaceAll(text, "\n", " - ");
    sysLog(ILOG_ERROR, text);
}

/// Whether `user` may read `field`: administrators may; others when an item
/// of one of their permission scope trees (the root or one below it, where
/// the objects of a link's end are read) grants it. An item that does not
/// name the field grants nothing. Whether the object itself lies in such an
/// item's selection is the object store's check.
bool mayRead(const IUser *user, const FwField *field)
{
    if (!user)
        return false;
    if (user->isAdmin())
        return true;
    const auto *fwUser = dynamic_cast<const FwUser *>(user);
    const FwTypeEx *owner = field->ownerType();
    if (!fwUser || !owner)
        return false;
    std::vector<FwScopeItem *> roots;
    fwUser->collectPermScopeItems(roots);
    std::deque<const FwScopeItem *> queue(roots.begin(), roots.end());
    while (!queue.empty()) {
        const FwScopeItem *item = queue.front();
        queue.pop_front();
        if (!item)
            continue;
        try {
            if (item->hasFieldPerm(IFP_READ, field, owner->fwType()))
                return true;
        } catch (const IException &) {
            // "Field not found": this item says nothing of the field
        }
        for (const std::shared_ptr<FwScopeItem> &sub : item->subScopeItems())
            queue.push_back(sub.get());
    }
    return false;
}

/// Releases a lock entry's user count when it goes.
class EntryRelease {
public:
    EntryRelease(SvrFileLocker &locker, SvrFileLockerEntry *entry) : m_locker(locker), m_entry(entry) {}
    ~EntryRelease() { m_locker.releaseEntry(m_entry); }
    EntryRelease(const EntryRelease &) = delete;
    EntryRelease &operator=(const EntryRelease &) = delete;

private:
    SvrFileLocker &m_locker;
    SvrFileLockerEntry *m_entry;
};

/// Closes a file when its last holder lets it go.
struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};

/// The answer to a file the caller may not learn more of: the same for a
/// name that names no file, a missing file and one that cannot be read,
/// so that it does not tell which files exist.
IException unreadable(int line, const FwField *field)
{
    return IException(IEX_UNREADABLE, sourceFile, line, function, "File cannot be read or doesn't exists",
                      {IVariant(0), IVariant(1), IVariant(std::string()),
                       IVariant(field ? field->name() : std::string())});
}

/// The path of the stored file of `fileInfo`, after the checks of every
/// transfer to a session of `user` (see SvrServiceDb::transferFile). Each
/// refusal is logged.
std::string checkedStoredPath(const SvrServiceDb &serviceDb, const IUser *user, const FwFileInfo &fileInfo)
{
    FwField *field = fileInfo.field();
    const std::string fileName = fileInfo.fileName();
    // A name from the client is used only when it is a plain file name, so
    // that the stored path stays inside the type's directory.
    if (!field || fileInfo.objCoreId() == 0 || fileName.empty() || sanitizeFileName(fileName) != fileName) {
        const IException error = unreadable(__LINE__, field);
        logFailure(error);
        throw error;
    }
    if (!mayRead(user, field)) {
        IException error(IEX_INTERNAL, sourceFile, __LINE__, function, "No read permission on field: " + field->name());
        logFailure(error);
        throw error;
    }
    const std::string storedPath = fieldTypeDir(&serviceDb, field) +
                                   FwFileInfo::toBackendFilename(fileName, fileInfo.objCoreId(), field->id(), "");
    if (!isPathUnder(storedPath, serviceDb.filesDir())) {
        logFailure(IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                              "path outside the files directory: " + storedPath));
        throw unreadable(__LINE__, field);
    }
    return storedPath;
}

/// The stored file `storedPath` of `fileInfo`, opened for reading under its
/// entry's file mutex, so that a commit replacing it has either finished or
/// not begun; what a later commit does to the path leaves the open file as
/// it is (a stored file is never written in place). Logs and throws
/// unreadable when it cannot be opened.
std::shared_ptr<FILE> openStored(SvrFileLocker &locker, const std::shared_ptr<FwFileInfo> &fileInfo,
                                 const std::string &storedPath)
{
    std::shared_ptr<FILE> file;
    {
        SvrFileLockerEntry *entry = locker.acquireEntry(fileInfo);
        EntryRelease release(locker, entry);
        std::lock_guard<std::mutex> fileGuard(entry->fileMutex);
        if (FILE *opened = fopen_port(storedPath, "rb"))
            file.reset(opened, FileCloser());
    }
    if (!file) {
        logFailure(IException(IEX_FILE, sourceFile, __LINE__, function,
                              "File could not be opened: " + storedPath + ": " + getLastErrorStr(),
                              {IVariant(storedPath)}));
        throw unreadable(__LINE__, fileInfo->field());
    }
    return file;
}

/// Everything of `from`, read from its start; false when it cannot be read.
bool readAll(FILE *from, CmByteBuffer &into)
{
    char block[65536];
    for (size_t n; (n = std::fread(block, 1, sizeof block, from)) > 0;)
        into.append(block, n);
    return !std::ferror(from);
}

/// Copies `from` into the new file `to`, which must not exist. A copy that
/// fails is removed. Throws IException kind 1 with the system's reason
/// when `to` cannot be made or written (a full disk), and unreadable when
/// `from` cannot be read.
void copyInto(FILE *from, const std::string &to, const FwField *field)
{
    FILE *target = fopen_port(to, "wbx");
    if (!target)
        throw IException(IEX_FILE, sourceFile, __LINE__, function,
                         "File could not be opened: " + to + ": " + getLastErrorStr(), {IVariant(to)});
    std::unique_ptr<FILE, FileCloser> out(target);
    try {
        char block[65536];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, from)) > 0)
            if (std::fwrite(block, 1, n, out.get()) != n)
                throw IException(IEX_FILE, sourceFile, __LINE__, function,
                                 "File could not be written: " + to + ": " + getLastErrorStr(), {IVariant(to)});
        if (std::ferror(from)) {
            logFailure(IException(IEX_FILE, sourceFile, __LINE__, function, "Stored file could not be read: " +
                                                                                 getLastErrorStr()));
            throw unreadable(__LINE__, field);
        }
        if (std::fclose(out.release()) != 0)
            throw IException(IEX_FILE, sourceFile, __LINE__, function,
                             "File could not be written: " + to + ": " + getLastErrorStr(), {IVariant(to)});
    } catch (const IException &) {
        out.reset();
        deleteFile(to);
        throw;
    }
}

} // namespace

void SvrServiceDb::transferFile(const std::shared_ptr<FwSession> &session, const std::shared_ptr<FwFileInfo> &fileInfo,
                                const std::string &directory, bool toMemory)
{
    const SvrSessionUse use(*this, session);
    const std::string storedPath = checkedStoredPath(*this, use.user(), *fileInfo);
    const std::shared_ptr<FILE> stored = openStored(m_fileLocker, fileInfo, storedPath);
    FwField *field = fileInfo->field();
    if (toMemory) {
        auto buffer = std::make_shared<CmByteBuffer>();
        if (!readAll(stored.get(), *buffer)) {
            logFailure(IException(IEX_FILE, sourceFile, __LINE__, function,
                                  "Stored file could not be read: " + storedPath + ": " + getLastErrorStr()));
            throw unreadable(__LINE__, field);
        }
        fileInfo->setMemCache(std::move(buffer));
        return;
    }
    try {
        const std::string dir = trim(directory);
        const std::string targetDir = dir.empty() ? m_serviceCtx->createTmpThrdDir() : joinPath(dir, "");
        const std::string target =
            IFileInfo::getNextFreeFilePath(m_serviceCtx->weak_from_this().lock(), baseName(storedPath), targetDir);
        copyInto(stored.get(), target, field);
        fileInfo->setFilePathIntern(target);
    } catch (const IException &e) {
        if (e.type() != IEX_UNREADABLE) // logged with its cause already
            logFailure(e);
        throw;
    }
}

void SvrServiceDb::sendStoredFile(const std::shared_ptr<FwSession> &session, const std::shared_ptr<FwFileInfo> &fileInfo)
{
    const SvrSessionUse use(*this, session);
    const std::string storedPath = checkedStoredPath(*this, use.user(), *fileInfo);
    fileInfo->setContentSource(openStored(m_fileLocker, fileInfo, storedPath));
    fileInfo->setFilePathIntern(storedPath);
}
