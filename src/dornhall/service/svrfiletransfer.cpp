// The transfer of stored attached files to a session: a copy into a directory
// or the whole content in memory.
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

#include <deque>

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

} // namespace

void SvrServiceDb::transferFile(const std::shared_ptr<FwSession> &session, const std::shared_ptr<FwFileInfo> &fileInfo,
                                const std::string &directory, bool toMemory)
{
    const SvrSessionUse use(*this, session);
    const std::string dir = trim(directory);

    FwField *field = fileInfo->field();
    const std::string fileName = fileInfo->fileName();
    // A name from the client is used only when it is a plain file name, so
    // that the stored path stays inside the type's directory.
    if (!field || fileInfo->objCoreId() == 0 || fileName.empty() || sanitizeFileName(fileName) != fileName) {
        IException error(IEX_UNREADABLE, sourceFile, __LINE__, function, "File cannot be read or doesn't exists",
                         {IVariant(0), IVariant(1), IVariant(std::string()),
                          IVariant(field ? field->name() : std::string())});
        logFailure(error);
        throw error;
    }
    if (!mayRead(use.user(), field)) {
        IException error(IEX_INTERNAL, sourceFile, __LINE__, function, "No read permission on field: " + field->name());
        logFailure(error);
        throw error;
    }

    try {
        const std::string storedName = FwFileInfo::toBackendFilename(fileName, fileInfo->objCoreId(), field->id(), "");
        const std::string storedPath = fieldTypeDir(this, field) + storedName;
        if (!isPathUnder(storedPath, m_filesDir))
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                             "path outside the files directory: " + storedPath);

        SvrFileLockerEntry *entry = m_fileLocker.acquireEntry(fileInfo);
        EntryRelease release(m_fileLocker, entry);
        std::lock_guard<std::mutex> fileGuard(entry->fileMutex);
        if (toMemory) {
            const std::shared_ptr<IByteBuffer> content = IByteBuffer::fromFile(storedPath);
            auto buffer = std::dynamic_pointer_cast<CmByteBuffer>(content);
            if (!buffer)
                buffer = std::make_shared<CmByteBuffer>(content->data(), content->size());
            fileInfo->setMemCache(buffer);
        } else {
            const std::string targetDir = dir.empty() ? m_serviceCtx->createTmpThrdDir() : joinPath(dir, "");
            const std::string target =
                IFileInfo::getNextFreeFilePath(m_serviceCtx->weak_from_this().lock(), storedName, targetDir);
            copyFile(storedPath, target, /*overwrite=*/false);
            fileInfo->setFilePathIntern(target);
        }
    } catch (const IException &e) {
        // The log has the cause; the caller learns no more than for a name
        // that names no file, so that the answer does not tell which files
        // exist.
        logFailure(e);
        throw IException(IEX_UNREADABLE, sourceFile, __LINE__, function, "File cannot be read or doesn't exists",
                         {IVariant(0), IVariant(1), IVariant(std::string()), IVariant(field->name())});
    }
}
