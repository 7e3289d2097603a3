// IFileInfo: the interface of a file attached to an object through a field of
// the file type.
//
// A file value (IVariantEx of type 13) holds a shared pointer to an IFileInfo.
// The interface names the file (file name, local path), ties it to its object
// (owning object core and id, field) and describes its content (size,
// signature, optional copy in memory). The first group of operations is the
// public face that applications use; the second group is what the object graph
// needs to bind, copy, compare, roll back and stream a file value. The one
// implementation of the library installs its makers with setMakers when the
// library is loaded, so that Create and deserialize can build it.
#pragma once

#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <memory>
#include <string>

class CmByteBuffer;
class FwField;
class FwObjCore;
class IByteBuffer;
class IField;
class IServerTask;
class IServiceCtx;

/// A file attached to an object. Held by shared pointers (the file value, lists
/// of file infos); its field and object core are plain pointers kept alive by
/// the schema and the object graph. Not locked: one thread at a time.
class TESSARY_EXPORT IFileInfo {
public:
    virtual ~IFileInfo();

    // ---- Public face, in slot order --------------------------------------

    /// The file's name as shown and stored (no directory); may be empty.
    virtual std::string fileName() const = 0;
    /// Sets the (trimmed) name; true when it changed. An unchanged file info
    /// becomes updated and keeps its former name as backup.
    virtual bool setFileName(const std::string &fileName) = 0;
    /// Where the content lies on this machine; empty when it is not here.
    virtual std::string filePath() const = 0;
    /// Sets the (trimmed) path and, when `setName` is true, the name to the
    /// path's base name; true when the content changed.
    virtual bool setFilePath(const std::string &filePath, bool setName) = 0;
    /// The id of the object core the file belongs to.
    virtual int64_t objectId() const = 0;
    /// The file-typed field the file belongs to; null when none is set.
    virtual IField *field() const = 0;
    /// The content held in memory; empty when there is none.
    virtual std::shared_ptr<IByteBuffer> memCache() const = 0;
    /// Whether the stream record carries the content when a path is set.
    virtual bool serializeWithFile() const = 0;
    virtual void setSerializeWithFile(bool on) = 0;
    /// The content's size in bytes.
    virtual uint64_t fileSize() const = 0;
    /// The name under which the server stores the file.
    virtual std::string toBackendFilename() const = 0;
    /// The digest of the content; empty when unknown.
    virtual std::string signature() const = 0;
    /// Reads the file at the path into the memory copy; nothing without a
    /// path. Throws IException kind 1 or 9 when the file cannot be read.
    virtual void loadFileIntoMemory() = 0;

    // ---- Operations of the object graph ---------------------------------

    /// Change action: ' ' unchanged, 'N' new, 'U' updated.
    virtual char action() const = 0;
    virtual void setAction(char action) = 0;
    /// Binds the file info to its place: field, owning core (not owned) and
    /// that core's id. Plain setters.
    virtual void setField(FwField *field) = 0;
    virtual void setObjCore(FwObjCore *objCore) = 0;
    virtual void setObjCoreId(int64_t objCoreId) = 0;
    /// Replaces the memory copy (empty drops it) and reports a change of the
    /// owning object.
    virtual void setMemCache(std::shared_ptr<CmByteBuffer> memCache) = 0;
    /// Takes over the name, path, signature, object id, memory copy (copied),
    /// action and serializeWithFile flag of `other`; true when the two
    /// differed before. `other` must not be empty.
    virtual bool copy(const std::shared_ptr<IFileInfo> &other) = 0;
    /// Empties name and path; the size and offset become 0.
    virtual void reset() = 0;
    /// An updated file info returns to its backup name and signature.
    virtual void rollback() = 0;
    /// Forgets the name and signature kept for rollback. An implementation
    /// that keeps no backup has nothing to forget, hence the empty default.
    virtual void resetBackup() {}
    /// The number of bytes the stream record is counted as.
    virtual uint64_t dataSize() const = 0;
    /// A member-wise copy held by a new shared pointer; the memory copy stays
    /// shared between both.
    virtual std::shared_ptr<IFileInfo> clone() const = 0;
    /// Writes the file info record (and the content when it asks for it) on
    /// the task's stream. Throws IException on stream or file failures.
    virtual void serialize(IServerTask *task) const = 0;
    /// setFilePath for a file whose digest the caller has just computed:
    /// `signature` is sha256_file of the file at `filePath`, which is then
    /// not read again (a check against the stored signature reads a file
    /// once). The default reads it again through setFilePath.
    virtual bool setDigestedFilePath(const std::string &filePath, bool setName, const std::string &signature);

    // ---- Construction ------------------------------------------------------

    using CreateFunction = std::shared_ptr<IFileInfo> (*)();
    using DeserializeFunction = std::shared_ptr<IFileInfo> (*)(IServerTask *task,
                                                               const std::string &targetDir);
    using CreateNamedFunction = std::shared_ptr<IFileInfo> (*)(const std::string &fileName,
                                                               const std::string &filePath);

    /// Installs the makers of the implementation; null leaves a maker
    /// uninstalled. Call while the library loads, before other threads use
    /// file values.
    static void setMakers(CreateFunction create, DeserializeFunction deserialize,
                          CreateNamedFunction createNamed = nullptr);

    /// A new, empty file info with action 'N'. Throws IException kind 0 when
    /// no implementation is installed.
    static std::shared_ptr<IFileInfo> Create();
    /// A new file info with action 'N' whose name and path are taken as they
    /// are (nothing is trimmed, no size or signature is computed). Throws
    /// IException kind 0 when no implementation is installed.
    static std::shared_ptr<IFileInfo> Create(const std::string &fileName, const std::string &filePath);
    /// Reads a file info record (and the content it carries, placed in
    /// `targetDir`, or in the thread's temporary directory when empty) from
    /// the task's stream. Throws IException kind 0 when no implementation is
    /// installed, and as the stream and the file operations do.
    static std::shared_ptr<IFileInfo> deserialize(IServerTask *task, const std::string &targetDir);

    // ---- Names ------------------------------------------------------------

    /// The first path in `dir` under which nothing exists yet for the file
    /// name `fileName`: `dir` followed by the name's base name (reduced as
    /// sanitizeFileName does, so no separator or ".." survives), and when
    /// that is taken, by its stem with "-1", "-2", ... and the extension
    /// ("a.txt", "a-1.txt", "a-2.txt"; "a", "a-1"). Any directory entry of
    /// the name counts as taken (also a directory or a dangling link). `dir`
    /// is used unchanged and must end in '/'. `ctx` is not used. Throws
    /// IException kind 0 naming the name when its base name is empty (also
    /// for "", "." and ".." and names holding NUL).
    static std::string getNextFreeFilePath(const std::shared_ptr<IServiceCtx> &ctx,
                                           const std::string &fileName, const std::string &dir);

protected:
    /// getNextFreeFilePath's choice; with `avoidPartFiles` a candidate is
    /// also taken when the candidate followed by ".part" exists.
    static std::string nextFreePath(const std::string &fileName, const std::string &dir,
                                    bool avoidPartFiles);

    IFileInfo() = default;
    IFileInfo(const IFileInfo &) = default;
    IFileInfo &operator=(const IFileInfo &) = default;
};
