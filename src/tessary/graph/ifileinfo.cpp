/*
 * Connects the file info interface to an implementation that is installed at run time, and picks
 * unused file names. setMakers stores three function pointers in process-wide variables; Create
 * and deserialize load the one they need and call it, or throw when it is null. The makers must
 * therefore be installed before the first file info is built. The naming part needs no maker and
 * works on the file system alone.
 */
#include "tessary/graph/ifileinfo.h"

#include "cmfile.h"
#include "iexception.h"

#include <atomic>

#include <sys/stat.h>

namespace {

constexpr const char *SRC = "src/tessary/ifileinfo";

std::atomic<IFileInfo::CreateFunction> g_create{nullptr};
std::atomic<IFileInfo::DeserializeFunction> g_deserialize{nullptr};
std::atomic<IFileInfo::CreateNamedFunction> g_createNamed{nullptr};

// Builds the exception without throwing it, so that the throw and its line number stay with the
// caller.
IException noImplementation(int line, const char *function)
{
    return IException(IEX_INTERNAL, SRC, line, function, "No file info implementation is installed");
}

/// True when anything (file, directory, link, dangling or not) is at `path`.
bool entryExists(const std::string &path)
{
    // lstat does not follow links. With stat, a dangling link would look like a free name.
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

IFileInfo::~IFileInfo() = default;

bool IFileInfo::setDigestedFilePath(const std::string &filePath, bool setName, const std::string & /*signature*/)
{
    return setFilePath(filePath, setName);
}

void IFileInfo::setMakers(CreateFunction create, DeserializeFunction deserialize,
                          CreateNamedFunction createNamed)
{
    g_create.store(create);
    g_deserialize.store(deserialize);
    g_createNamed.store(createNamed);
}

std::shared_ptr<IFileInfo> IFileInfo::Create()
{
    // Loaded once into a local, so the pointer tested is the pointer called even if setMakers runs
    // in between.
    CreateFunction create = g_create.load();
    if (!create)
        throw noImplementation(__LINE__, "IFileInfo::Create");
    return create();
}

std::shared_ptr<IFileInfo> IFileInfo::Create(const std::string &fileName, const std::string &filePath)
{
    CreateNamedFunction create = g_createNamed.load();
    if (!create)
        throw noImplementation(__LINE__, "IFileInfo::Create");
    return create(fileName, filePath);
}

std::shared_ptr<IFileInfo> IFileInfo::deserialize(IServerTask *task, const std::string &targetDir)
{
    DeserializeFunction deserialize = g_deserialize.load();
    if (!deserialize)
        throw noImplementation(__LINE__, "IFileInfo::deserialize");
    return deserialize(task, targetDir);
}

std::string IFileInfo::getNextFreeFilePath(const std::shared_ptr<IServiceCtx> & /*ctx*/,
                                           const std::string &fileName, const std::string &dir)
{
    return nextFreePath(fileName, dir, /*avoidPartFiles=*/false);
}

std::string IFileInfo::nextFreePath(const std::string &fileName, const std::string &dir,
                                    bool avoidPartFiles)
{
    const std::string base = sanitizeFileName(fileName);
    if (base.empty())
        throw IException(IEX_INTERNAL, SRC, __LINE__, "IFileInfo::getNextFreeFilePath",
                         "File name is invalid: \"" + fileName + "\"", {IVariant(fileName)});
    const std::string extension = fileExtension(base);
    const std::string stem = removeFileExtension(base);
    // The dot is added only when there is an extension, so "a" gives "a-1" and not "a-1.".
    const std::string suffix = extension.empty() ? std::string() : "." + extension;

    // The ".part" name is built from the whole candidate. With avoidPartFiles set, an existing
    // "/d/a.txt.part" makes "/d/a.txt" taken, and "/d/a-1.txt" is tried next.
    auto taken = [avoidPartFiles](const std::string &path) {
        return entryExists(path) || (avoidPartFiles && entryExists(path + ".part"));
    };
    std::string candidate = dir + stem + suffix;
    // Counts from the stem each time, so numbers do not pile up as in "a-1-2.txt".
    for (int counter = 1; taken(candidate); ++counter)
        candidate = dir + stem + "-" + std::to_string(counter) + suffix;
    return candidate;
}
