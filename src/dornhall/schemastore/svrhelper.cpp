#include "dornhall/schemastore/svrhelper.h"

#include "dornhall/schemastore/svrddl_p.h"
#include "dornhall/service/svrfilelocker.h"
#include "dornhall/service/svrservicedb.h"

#include "tessary/graph/fwfileinfo.h"
#include "tessary/schema/fwfield.h"

#include "cmfile.h"
#include "cmtext.h"
#include "iexception.h"

#include <cctype>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const sourceFile = "src/dornhall/svrhelper";

/// Unlocks a lock entry when it goes, on every path.
class EntryUnlocker {
public:
    explicit EntryUnlocker(SvrFileLockerEntry *entry) : m_entry(entry) {}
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
    if (!isPathUnder(path, serviceDb->filesDir()))
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, function,
                         "path outside the files directory: " + path);
    return path;
}

void removeFile(const std::string &path, const char *function)
{
    if (!deleteFile(path) && fileExists(path))
        throw fileError(__LINE__, function, "cannot delete", path);
}

} // namespace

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
    if (fileName.empty() || !entry->tempFile.isOpen() || !entry->newFile.empty())
        return;
    const FwField *field = info.field();
    const std::string dir = fieldTypeDir(serviceDb, field);
    const std::string fresh = checkedPath(
        serviceDb, dir + FwFileInfo::toBackendFilename(fileName, info.objCoreId(), field->id(), "new"), function);
    const std::string temp = checkedPath(serviceDb, entry->tempFile.path, function);
    if (fflush(entry->tempFile.handle) != 0)
        throw fileError(__LINE__, function, "cannot write", temp);
    try {
        // Made the owner's alone before any content goes in; the copy keeps
        // the mode of the file it overwrites, and the rename at the commit
        // keeps it for the stored file.
        const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        const bool owned = fd >= 0 && ::fchmod(fd, 0600) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!owned)
            throw fileError(__LINE__, function, "cannot write", fresh);
        copyFile(temp, fresh, /*overwrite=*/true);
        // The content must be on disk before the commit names it.
        FILE *written = std::fopen(fresh.c_str(), "rb");
        const bool synced = written && ::fsync(::fileno(written)) == 0;
        if (written)
            std::fclose(written);
        if (!synced)
            throw fileError(__LINE__, function, "cannot write", fresh);
    } catch (const IException &) {
        deleteFile(fresh);
        throw;
    }
    entry->newFile = fresh;
    entry->tempFile.close();
    removeFile(temp, function);
}

} // namespace

void prepareFileInfo(SvrServiceDb *serviceDb, SvrFileLockerEntry *entry)
{
    static constexpr const char *function = "prepareFileInfo";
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
    EntryUnlocker unlocker(entry);
    std::string obsolete;
    try {
        prepareLocked(serviceDb, entry, function);
        const FwFileInfo &info = *entry->fileInfo;
        const std::string fileName = info.fileName();
        if (!fileName.empty() && !entry->newFile.empty()) {
            const FwField *field = info.field();
            const std::string stored = checkedPath(
                serviceDb,
                fieldTypeDir(serviceDb, field) + FwFileInfo::toBackendFilename(fileName, info.objCoreId(), field->id(), ""),
                function);
            entry->storedFile.close();
            if (!renameFile(entry->newFile, stored))
                throw fileError(__LINE__, function, "cannot rename", entry->newFile);
            entry->newFile.clear();
            if (!entry->storedFile.path.empty() && entry->storedFile.path != stored)
                obsolete = entry->storedFile.path;
            entry->storedFile.path = stored;
        } else if (fileName.empty() && entry->storedFile.isOpen()) {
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
        entry->storedFile.close();
        if (entry->tempFile.isOpen()) {
            entry->tempFile.close();
            removeFile(checkedPath(serviceDb, entry->tempFile.path, function), function);
        }
        if (!entry->newFile.empty()) {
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
    if (!dirExists(dir))
        return;
    const CmDirInfo listing(dir);
    for (const std::string &name : listing.fileNames()) {
        const size_t dash = name.rfind('-');
        if (name.size() < 4 || dash == std::string::npos)
            continue;
        size_t end = dash + 1;
        while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end])))
            ++end;
        if (StringToInt(name.substr(dash + 1, end - dash - 1)) == field->id())
            removeFile(dir + name, "deleteFieldFiles");
    }
}
