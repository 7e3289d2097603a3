/*
 * Writes and reads exchange files and data archives, and builds the scope string and the run
 * directory for data exports. An export reads a node list from the server, renews its objects,
 * fetches the attached files, writes data.bin and zips the directory. An import unzips, rebuilds
 * the list, repoints its files and renews its objects before the first server call. Records travel
 * through the stream set on an IServerTask, so the archive functions use a second task, bound
 * alike, for data.bin. Exchange files and the finished zip go through UIAtomicFile, whose commit
 * has to follow the last write.
 */
#include "pallwick/admin/uiexchangefile.h"

#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/fwnodev.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/svrinterface.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/scope/fwscopev.h"

#include "cmfile.h"
#include "cmzip.h"
#include "idatetime.h"
#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const SOURCE = "src/pallwick/uiexchangefile";

// The server interface of the service context `task` is bound to.
SvrInterface *serverOf(IServerTask &task, const char *function)
{
    // The cast gives null both for an unset context and for one of another type, so both end in
    // the exception below.
    auto *ctx = dynamic_cast<FwServiceCtx *>(task.p()->serviceCtx());
    if (!ctx || !ctx->svrInterface())
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, function, "No server interface is bound to the service context");
    return ctx->svrInterface();
}

std::shared_ptr<FwSession> fwSessionOf(const std::shared_ptr<ISession> &session, const char *function)
{
    // A null session and a session of another implementation both come out of the cast as null and
    // get the same message.
    auto fw = std::dynamic_pointer_cast<FwSession>(session);
    if (!fw)
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, function,
                         "Session object is null. Database cannot be accessed");
    return fw;
}

// A request for writing or reading a record file, bound like `task` but
// with its own stream, so that the server calls of `task` never meet it.
void bindLike(IServerTask &target, IServerTask &task)
{
    target.p()->setServiceCtx(task.p()->serviceCtx());
    target.p()->setApplication(task.p()->application());
    target.p()->setRootPackage(task.p()->rootPackage());
    target.p()->setRoleContext(task.p()->roleContext());
}

// The leading version int of a record file.
int readVersion(const std::shared_ptr<IIStream> &stream, const std::string &path, const char *function)
{
    // Takes the int off the stream, so the caller's next read starts at the record behind it. The
    // number is handed on to the request as a schema version, not compared with a fixed value
    // here.
    const IVariant version = IVariant::deserialize(stream);
    if (version.type() != IV_INT)
        throw IException(IEX_UNREADABLE, SOURCE, __LINE__, function,
                         "File does not start with a version number: " + path, {IVariant(path)});
    return version.toInt();
}

// The line is a parameter so that the exception names the place of the throw, not this helper.
IException archiveError(int line, const std::string &message)
{
    return IException(IEX_UNREADABLE, SOURCE, line, "importDataArchive", message);
}

/// Makes every object and link of an archive's graph a new one (the links
/// between them kept), so that an import adds objects and never changes or
/// removes what the service holds, whatever ids the archive names. An
/// archive that removes anything (an object with a core kept for deletion,
/// a collection with removed items), whose roots are not class objects or
/// class collections, or that still names a stored object after the
/// renewal (one it refers to without holding it) is refused with
/// IException kind 8 before any server call.
void renewArchiveObjects(FwNodeV &nodes)
{
    // Visits what nodeIterator reaches from each root and skips null roots. It serves two passes,
    // one before and one after the renewal.
    auto walk = [&nodes](const std::function<void(FwNode &)> &visit) {
        for (uint64_t i = 0; i < nodes.size(); ++i)
            if (const std::shared_ptr<FwNode> root = nodes.at(i))
                root->nodeIterator([&](FwNode *node) { visit(*node); });
    };
    // Runs before the first ReCreate, so the backup cores and removed items it looks at are those
    // read from the archive.
    walk([](FwNode &node) {
        bool removes = false;
        switch (node.nodeType()) {
        case FW_NODE_CLASSOBJECT:
        case FW_NODE_ASSOCOBJECT:
            removes = static_cast<FwObject &>(node).backupObjCore() != nullptr;
            break;
        case FW_NODE_CLASSOBJECTV:
            removes = static_cast<FwClassObjectV &>(node).backupSize() > 0;
            break;
        case FW_NODE_ASSOCOBJECTV:
            removes = static_cast<FwAssocObjectV &>(node).backupSize() > 0;
            break;
        default:
            break;
        }
        if (removes)
            throw archiveError(__LINE__, "Archive deletes stored objects");
    });
    // ReCreate is called on root objects and on the elements of root collections; whatever lies
    // deeper is left to it, and the walk below checks the outcome. A null root matches no branch
    // and is passed over.
    for (uint64_t i = 0; i < nodes.size(); ++i) {
        const std::shared_ptr<FwNode> root = nodes.at(i);
        if (root && root->nodeType() == FW_NODE_CLASSOBJECT) {
            static_cast<FwClassObject &>(*root).ReCreate(nullptr);
        } else if (root && root->nodeType() == FW_NODE_CLASSOBJECTV) {
            auto &collection = static_cast<FwClassObjectV &>(*root);
            for (uint64_t k = 0; k < collection.size(); ++k)
                collection.at(k)->ReCreate(nullptr);
        } else if (root) {
            throw archiveError(__LINE__, "Archive holds a root that is not a class collection");
        }
    }
    // Has to follow the renewal, since before it an object may rightly bear its old id. An active
    // core that still has id 42 was not renewed, so saving it would address stored object 42; the
    // archive is refused instead. An object without an active core passes.
    walk([](FwNode &node) {
        if (node.nodeType() != FW_NODE_CLASSOBJECT && node.nodeType() != FW_NODE_ASSOCOBJECT)
            return;
        const std::shared_ptr<FwObjCore> core = static_cast<FwObject &>(node).activeObjCore();
        if (core && core->id() > 0)
            throw archiveError(__LINE__, "Archive refers to stored object " + std::to_string(core->id()));
    });
}

IException outsideError(const std::string &recorded, int line)
{
    return IException(IEX_UNREADABLE, SOURCE, line, "readDataFile",
                      "Archive names a file outside the import directory: " + recorded, {IVariant(recorded)});
}

// The name under which the scope parser finds `clazz` below IClassObject:
// its plain name when no other sub class bears it (the parser casts to a
// descendant by plain name only), else its qualified name.
std::string castName(const IClass *clazz, const std::vector<FwClass *> &classes)
{
    // The class counts itself when it is in the list, so 1 means unique. With a::Media and
    // b::Media the count is 2 and the qualified name is used; a class missing from the list counts
    // 0 and gets the qualified name too.
    const auto same = std::count_if(classes.begin(), classes.end(),
                                    [&](const FwClass *c) { return c->name() == clazz->name(); });
    return same == 1 ? clazz->name() : clazz->qualifiedName();
}

// Appends the group depth first. `path` holds the associations between the top entry and this one,
// which ends the recursion on cycles. If A (end 1 X) carries B (end 1 Y, role b) and B carries A
// again, starting at A gives "{X, bAssoc{Y}}": A is on the path when B is expanded and is left
// out.
void appendGroup(const FwAssociation *association, std::set<const FwAssociation *> &path, std::string &out)
{
    out += "{";
    if (const IClass *end1 = association->clazz(1))
        out += end1->name();
    path.insert(association);
    for (int i = 0; i < association->associationAllCount(); ++i) {
        auto *inner = dynamic_cast<const FwAssociation *>(association->associationAll(i));
        if (!inner || path.count(inner))
            continue;
        out += ", " + inner->role(1) + "Assoc";
        appendGroup(inner, path, out);
    }
    // Leaving the association takes it off the path, so a sibling branch may still expand it; only
    // a repeat within one branch is blocked.
    path.erase(association);
    out += "}";
}

} // namespace

// The temporary file shares the directory of `path` because rename cannot move a file across file
// systems. For "/d/x.bin" the pattern is "/d/.x.bin.XXXXXX". No separator is added, so a non-empty
// result of dirName has to end in '/'.
UIAtomicFile::UIAtomicFile(const std::string &path)
    : m_path(path)
{
    std::string dir = dirName(path);
    std::string pattern = dir + "." + baseName(path) + ".XXXXXX";
    // mkstemp writes the chosen name over the six X in place, so it needs a writable buffer with a
    // closing null.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) {
        IException e = writeError(path, __LINE__, "UIAtomicFile::UIAtomicFile");
        e.setOther(IException(IEX_FILE, SOURCE, __LINE__, "mkstemp", getLastErrorStr(errno), {IVariant(errno)}));
        throw e;
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    // Only the name is kept; writers open the file again by path. If the constructor throws, the
    // destructor does not run, but then mkstemp has created nothing to remove.
    m_tempPath = buffer.data();
}

UIAtomicFile::~UIAtomicFile()
{
    if (!m_committed && !m_tempPath.empty())
        ::unlink(m_tempPath.c_str());
}

void UIAtomicFile::commit()
{
    ::chmod(m_tempPath.c_str(), 0600);
    // rename replaces an existing file in one step, so a reader of the final path sees either the
    // old content or the new one.
    if (::rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
        // Saved at once, because building the exception may itself change errno.
        const int err = errno;
        IException e = writeError(m_path, __LINE__, "UIAtomicFile::commit");
        e.setOther(IException(IEX_FILE, SOURCE, __LINE__, "rename", getLastErrorStr(err), {IVariant(err)}));
        throw e;
    }
    // Set only after the rename succeeded; a commit that throws leaves it false, and the
    // destructor then removes the temporary file.
    m_committed = true;
}

// Static and public so that code writing to tempPath() itself reports failures in the same form;
// callers chain the cause with setOther.
IException UIAtomicFile::writeError(const std::string &path, int line, const char *function)
{
    return IException(IEX_FILE, SOURCE, line, function, "Cannot write file " + path, {IVariant(path)});
}

void writeExchangeFile(const std::string &path, IServerTask &task, const FwSyncEntries &entries, int trailingZeros)
{
    UIAtomicFile file(path);
    try {
        std::shared_ptr<IFileStream> stream = IFileStream::Create(file.tempPath(), "wb");
        task.p()->setIStream(stream);
        IVariant(1).serialize(stream);
        entries.serialize(&task);
        for (int i = 0; i < trailingZeros; ++i)
            IVariant(0).serialize(stream);
        task.p()->setIStream(nullptr);
        // Closed before commit, so that buffered bytes are in the file, and a failing close is
        // caught here, before it takes its final name.
        stream->close();
    } catch (const IException &cause) {
        // The task belongs to the caller and outlives this call, so it must not keep the stream of
        // the failed write.
        task.p()->setIStream(nullptr);
        IException e = UIAtomicFile::writeError(path, __LINE__, "writeExchangeFile");
        e.setOther(cause);
        throw e;
    }
    // Outside the try, since commit already throws the "Cannot write file" exception and would
    // otherwise be wrapped in a second one.
    file.commit();
}

std::unique_ptr<FwSyncEntries> readExchangeFile(const std::string &path, IServerTask &task)
{
    std::shared_ptr<IFileStream> stream = IFileStream::Create(path, "rb");
    task.p()->setIStream(stream);
    // Detaches the stream on every way out, including an exception from the version or from a
    // record.
    struct StreamGuard {
        IServerTask &task;
        ~StreamGuard() { task.p()->setIStream(nullptr); }
    } guard{task};
    // Has to come before the list is read: it moves the stream past the leading int and gives the
    // task the version while the records are being deserialized.
    task.p()->setRemoteSystemSchemaVersion(readVersion(stream, path, "readExchangeFile"));
    std::unique_ptr<FwSyncEntries> entries(FwSyncEntries::deserialize(&task));
    stream->close();
    return entries;
}

// Collects the top associations first, then writes one entry for each. If the only one leads from
// Media to Person with role "author" at end 1, and Media is a unique name, the result is
// "IClassObject{Media::authorAssoc{Person}}".
std::string allDataScopeString(FwPackage *root)
{
    auto *base = root ? dynamic_cast<FwClass *>(root->findClassById(-2)) : nullptr;
    if (!base)
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, "allDataScopeString", "The schema has no class IClassObject");
    std::vector<FwClass *> classes;
    base->collectSubClasses(classes);
    std::vector<const FwAssociation *> top;
    for (FwClass *clazz : classes) {
        if (clazz->isBuiltIn())
            continue;
        for (int i = 0; i < clazz->associationCount(); ++i) {
            auto *association = dynamic_cast<const FwAssociation *>(clazz->association(i));
            // An association whose end 0 is not a class gets no top entry, as there is no class to
            // cast to; it can still appear inside a group through appendGroup.
            if (!association || !association->typeEx(0) || association->typeEx(0)->fwType() != IST_CLASS)
                continue;
            // The same association may turn up under more than one class. The linear search keeps
            // the order of first discovery, which a set ordered by pointer would lose.
            if (std::find(top.begin(), top.end(), association) == top.end())
                top.push_back(association);
        }
    }
    std::string out = base->name();
    // Without associations the bare class name is returned, not an empty pair of braces.
    if (top.empty())
        return out;
    out += "{";
    for (size_t i = 0; i < top.size(); ++i) {
        if (i)
            out += ", ";
        out += castName(top[i]->clazz(0), classes) + "::" + top[i]->role(1) + "Assoc";
        std::set<const FwAssociation *> path;
        appendGroup(top[i], path, out);
    }
    out += "}";
    return out;
}

// `base` and `prefix` are joined as they are, so `base` needs its closing '/' for the directory to
// lie inside it.
std::string makeRunDirectory(const std::string &base, const std::string &prefix)
{
    const std::string stem = base + prefix + IDateTime::now().toString("yyyy-MM-dd_hh-mm-ss");
    for (int n = 0;; ++n) {
        const std::string dir = n ? stem + "-" + std::to_string(n) : stem;
        // mkdir tests and creates in one step, so two runs within the same second cannot share a
        // directory: the first gets the stem, the second fails with EEXIST and takes "-1".
        if (::mkdir(dir.c_str(), 0700) == 0)
            return dir + "/";
        const int err = errno;
        // Any error but EEXIST ends the search at once, since another suffix would not cure it.
        // The last name tried ends in "-1000".
        if (err != EEXIST || n >= 1000)
            throw IException(IEX_FILE, SOURCE, __LINE__, "makeRunDirectory",
                             "Directory could not be created: " + dir + ": " + getLastErrorStr(err),
                             {IVariant(err)});
    }
}

void exportDataArchive(IServerTask &task, const std::shared_ptr<ISession> &session,
                       const std::shared_ptr<FwScopeV> &scopes, const std::string &exportDir,
                       const std::string &archivePath)
{
    // Server and session are resolved first, so a task or session of the wrong kind fails before a
    // file is deleted or data is read.
    SvrInterface *server = serverOf(task, "exportDataArchive");
    const std::shared_ptr<FwSession> fw = fwSessionOf(session, "exportDataArchive");
    if (fileExists(archivePath))
        deleteFile(archivePath);

    auto nodes = std::make_shared<FwNodeV>();
    server->readNodes_i(&task, fw, nodes, scopes);

    // Every object becomes a new one; links inside the archive stay links
    // between the new objects.
    for (uint64_t i = 0; i < nodes->size(); ++i) {
        const std::shared_ptr<FwNode> root = nodes->at(i);
        if (root && root->nodeType() == FW_NODE_CLASSOBJECTV) {
            auto *collection = static_cast<FwClassObjectV *>(root.get());
            for (uint64_t k = 0; k < collection->size(); ++k)
                collection->at(k)->ReCreate(nullptr);
        }
    }

    std::vector<std::shared_ptr<IFileInfo>> files;
    for (uint64_t i = 0; i < nodes->size(); ++i)
        nodes->at(i)->collectFileInfos(files);
    for (const std::shared_ptr<IFileInfo> &info : files) {
        auto file = std::dynamic_pointer_cast<FwFileInfo>(info);
        // Fetches only files with an owning object id and no path yet. The id is tested after
        // ReCreate, so the transfer relies on the file info still bearing an id above 0 at this
        // point.
        if (!file || file->objCoreId() <= 0 || !file->filePath().empty())
            continue;
        FwTypeEx *owner = file->field() ? file->field()->ownerType() : nullptr;
        if (!owner)
            throw IException(IEX_INTERNAL, SOURCE, __LINE__, "exportDataArchive",
                             "File attachment without field: " + file->fileName(), {IVariant(file->fileName())});
        // readDataFile builds the same type path below the import directory; the two have to stay
        // in step or the copies are not found.
        const std::string dir = exportDir + owner->path();
        if (!dirExists(dir))
            createDirectoryRecursive(dir, "", 0700);
        server->transferFile_i(&task, fw, file, dir, false);
        // The copy travels as a file of its own in the zip, so data.bin is written without the
        // content; readDataFile turns the flag on again.
        file->setSerializeWithFile(false);
    }

    IServerTask writer;
    bindLike(writer, task);
    std::shared_ptr<IFileStream> stream = IFileStream::Create(exportDir + "data.bin", "wb");
    writer.p()->setIStream(stream);
    IVariant(1).serialize(stream);
    nodes->serialize(&writer);
    writer.p()->setIStream(nullptr);
    // data.bin has to be complete on disk before zipDirectory reads the directory.
    stream->close();

    UIAtomicFile archive(archivePath);
    try {
        zipDirectory(exportDir, archive.tempPath());
    } catch (const IException &cause) {
        IException e = UIAtomicFile::writeError(archivePath, __LINE__, "exportDataArchive");
        e.setOther(cause);
        throw e;
    }
    archive.commit();
}

std::shared_ptr<FwNodeV> readDataFile(IServerTask &task, const std::string &importDir)
{
    const std::string path = importDir + "data.bin";
    std::shared_ptr<IFileStream> stream = IFileStream::Create(path, "rb");
    task.p()->setIStream(stream);
    struct StreamGuard {
        IServerTask &task;
        ~StreamGuard() { task.p()->setIStream(nullptr); }
    } guard{task};
    // Sets the object schema version, whereas readExchangeFile sets the system schema version;
    // either has to be in place before the records are read.
    task.p()->setRemoteObjectSchemaVersion(readVersion(stream, path, "readDataFile"));
    std::shared_ptr<FwNodeV> nodes = FwNodeV::deserialize(&task);
    stream->close();

    std::vector<std::shared_ptr<IFileInfo>> files;
    for (uint64_t i = 0; i < nodes->size(); ++i)
        nodes->at(i)->collectFileInfos(files);
    for (const std::shared_ptr<IFileInfo> &info : files) {
        auto file = std::dynamic_pointer_cast<FwFileInfo>(info);
        if (!file)
            continue;
        const std::string recorded = file->filePath();
        if (file->objCoreId() <= 0) {
            // Only the archive's own copies may be read: a path of the
            // machine that wrote the archive is never opened here.
            if (!recorded.empty())
                throw outsideError(recorded, __LINE__);
            continue;
        }
        // An owned file info without a recorded path has no copy in the archive and stays as it
        // was read.
        if (recorded.empty())
            continue;
        FwTypeEx *owner = file->field() ? file->field()->ownerType() : nullptr;
        if (!owner)
            throw IException(IEX_UNREADABLE, SOURCE, __LINE__, "readDataFile",
                             "File attachment without field: " + recorded, {IVariant(recorded)});
        // Only the last part of the recorded path is used; the directory comes from the owning
        // type. "/tmp/run/a/b/Media/p.jpg" with owner path "a/b/Media/" becomes importDir +
        // "a/b/Media/p.jpg". A name that sanitizeFileName would alter is refused, not repaired.
        const std::string name = baseName(recorded);
        if (name.empty() || sanitizeFileName(name) != name)
            throw outsideError(recorded, __LINE__);
        const std::string joined = importDir + owner->path() + name;
        if (!isPathUnder(joined, importDir))
            throw outsideError(recorded, __LINE__);
        // Checked here so that an incomplete archive fails while reading, before anything is
        // saved.
        if (!fileExists(joined))
            throw IException(IEX_UNREADABLE, SOURCE, __LINE__, "readDataFile",
                             "Archive holds no file " + owner->path() + name, {IVariant(recorded)});
        file->setFilePath(joined, false);
        file->setSerializeWithFile(true);
    }
    return nodes;
}

void importDataArchive(IServerTask &task, const std::shared_ptr<ISession> &session, const std::string &archivePath,
                       const std::string &importDir)
{
    SvrInterface *server = serverOf(task, "importDataArchive");
    const std::shared_ptr<FwSession> fw = fwSessionOf(session, "importDataArchive");
    unzipArchive(archivePath, importDir);
    IServerTask reader;
    bindLike(reader, task);
    std::shared_ptr<FwNodeV> nodes = readDataFile(reader, importDir);
    // Has to stand between reading and saving: saveNodes_i would otherwise receive the ids
    // recorded in the archive, which may belong to other objects of this service.
    renewArchiveObjects(*nodes);
    server->saveNodes_i(&task, fw, nodes);
    // Reached only when the save did not throw; until then nothing is committed by this function,
    // which leaves the caller able to roll back.
    server->commitSession_i(&task, fw);
}
