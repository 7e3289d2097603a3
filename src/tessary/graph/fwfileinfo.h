// FwFileInfo: the file attached to an object through a file-typed field, and
// the transfer of its content behind its stream record.
//
// A file info names the file (name, local path), ties it to its object (core,
// core id, field), describes the content (size, SHA-256 signature, optional
// copy in memory) and keeps the change action with the name and signature
// before the first change, so that an edit can be rolled back.
//
// Transfer. The record may carry the file's content: after the record's
// content flag come the file's size and last-modified time as two values,
// then, after a fixed pause, the raw bytes from the resume offset on, in
// blocks of BLOCK_SIZE bytes without framing. Files range from a few bytes
// to gigabytes, so the content is streamed through one block buffer and is
// never held whole. The receiver writes into "<target>.part" and renames it
// to the target only when every byte has arrived (and, when the record
// carries a signature, the digest matches), so an interrupted transfer can
// resume: the receiver's part file size becomes the next offset.
#pragma once

#include "tessary/schema/fwfield.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/core/tessary_export.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class CmByteBuffer;
class FwObjCore;
class IByteBuffer;
class IServerTask;

/// A file attachment. Held by shared pointers (the file value, lists of
/// file infos). The field and the object core are plain pointers, not
/// owned, kept alive by the schema and the object graph. The memory copy is
/// shared with copies made by the copy constructor and clone.
///
/// Threading: not locked; one thread at a time. A transfer blocks the
/// calling thread for its whole length, including the pause before the
/// content.
class TESSARY_EXPORT FwFileInfo : public IFileInfo {
public:
    /// Size of one block of file content on the stream.
    static constexpr size_t BLOCK_SIZE = 8192;
    /// The pause between the content's size and time and its first byte.
    /// It is fixed: it does not depend on anything the other side sends.
    static constexpr std::chrono::milliseconds CONTENT_PAUSE{1000};

    /// How the sender pauses; the default sleeps the calling thread.
    using PauseFunction = void (*)(std::chrono::milliseconds duration);
    /// Replaces how the sender pauses (null restores sleeping), so that tests
    /// can record the pause instead of waiting. Process-wide; set it before
    /// transfers start.
    static void setPauseFunction(PauseFunction pause);

    /// Installs this class's makers for IFileInfo::Create and
    /// IFileInfo::deserialize. The library does this when it loads; calling
    /// it again restores them after something else was installed.
    static void installMakers();

    /// Every text empty, no field, no core, id 0, no memory copy,
    /// serializeWithFile true, size and offset 0, action 'N'.
    FwFileInfo();
    /// As the default, with the field (may be null), name and path taken as
    /// they are; no size or signature is computed.
    FwFileInfo(FwField *field, const std::string &fileName, const std::string &filePath);
    /// Member-wise; the memory copy is shared, not copied.
    FwFileInfo(const FwFileInfo &other);
    FwFileInfo &operator=(const FwFileInfo &other);
    ~FwFileInfo() override;

    // ---- IFileInfo ----------------------------------------------------------

    std::string fileName() const override { return m_fileName; }
    /// Trims `fileName`; false when that equals the current name. Otherwise
    /// an unchanged file info (' ') becomes 'U' and keeps its current name
    /// and signature as backups; the name becomes the trimmed one, or the
    /// base name of the path when it is empty and a path is set. True.
    bool setFileName(const std::string &fileName) override;
    std::string filePath() const override { return m_filePath; }
    /// Trims `filePath`; false when that equals the current path. Otherwise
    /// the path changes; an empty path gives false. With `setName`, the name
    /// is set (setFileName) to the path's base name. Then the file's
    /// signature is computed: when it equals the current one the result is
    /// false and size, signature and action stay; otherwise size and
    /// signature are taken, an unchanged file info becomes 'U' keeping its
    /// former name and signature as backups, and the result is true. A path
    /// where no file is counts as content with the empty signature and size
    /// 0.
    /// Throws IException kind 1 or 9 when an existing file cannot be read.
    bool setFilePath(const std::string &filePath, bool setName) override;
    /// As setFilePath, with `signature` taken as the file's digest instead
    /// of reading the file; an empty one stands for no file at the path.
    bool setDigestedFilePath(const std::string &filePath, bool setName, const std::string &signature) override;
    int64_t objectId() const override { return m_objCoreId; }
    /// The field itself (covariant with IFileInfo::field); null when none.
    FwField *field() const override { return m_field; }
    std::shared_ptr<IByteBuffer> memCache() const override;
    bool serializeWithFile() const override { return m_serializeWithFile; }
    void setSerializeWithFile(bool on) override { m_serializeWithFile = on; }
    uint64_t fileSize() const override { return m_fileSize; }
    /// The stored name: the stem of the name's base name, "-<object id>-
    /// <field id>" (field id 0 without field) and "." with the extension when
    /// there is one: "photo.jpg" of object 120, field 7 gives
    /// "photo-120-7.jpg". The base name is taken as sanitizeFileName does,
    /// so the result never holds a separator. A stem that would make the
    /// name longer than 255 bytes is cut short (whole UTF-8 characters) to a
    /// name of 250 bytes.
    std::string toBackendFilename() const override;
    std::string signature() const override { return m_signature; }
    /// The memory copy becomes the content of the file at the path, then a
    /// change of the owning core is reported. Nothing happens without a
    /// path. Throws IException kind 1 or 9 when the file cannot be read.
    void loadFileIntoMemory() override;

    char action() const override { return m_action; }
    void setAction(char action) override { m_action = action; }
    void setField(FwField *field) override { m_field = field; }
    void setObjCore(FwObjCore *objCore) override { m_objCore = objCore; }
    void setObjCoreId(int64_t objCoreId) override { m_objCoreId = objCoreId; }
    /// Replaces the memory copy (empty drops it) and reports a change of the
    /// owning core.
    void setMemCache(std::shared_ptr<CmByteBuffer> memCache) override;
    /// Takes over from `other`, in this order: its path (setFilePath with
    /// setName true), its name (setFileName), its signature and object id, a
    /// new memory copy holding a copy of its bytes (none when it has none),
    /// its action and serializeWithFile flag. Field, core, size (except as
    /// setFilePath sets it), offset and backups stay. True when the two were
    /// not equal (operator== rule) before. An empty `other` changes nothing
    /// and gives false. Throws as setFilePath.
    bool copy(const std::shared_ptr<IFileInfo> &other) override;
    /// Empties name and path; serializeWithFile true, size and offset 0.
    void reset() override;
    /// Only for action 'U': the name and signature return to their backups,
    /// the path and both backups become empty, the action ' '.
    void rollback() override;
    void resetBackup() override;
    /// The lengths of signature, path and name, plus 56 with a field or 48
    /// without, plus the size of the file at the path when the record carries
    /// it (path set, serializeWithFile true), plus the memory copy's size.
    uint64_t dataSize() const override;
    std::shared_ptr<IFileInfo> clone() const override;
    /// Writes the record on the task's stream, with the content when the path
    /// is set and serializeWithFile is true; see deserialize for the layout.
    ///
    /// With content, the file is opened (or the content source taken, see
    /// setContentSource) and the offset checked before any value is
    /// written, so these failures leave nothing on the stream:
    /// IException kind 1 "File could not be opened: <path>" (the C library's
    /// error number as argument; also written to the main log at the error
    /// level) and kind 9 when the offset exceeds the file's size. Once the
    /// content's size and time are written, a failure of the file or of the
    /// stream shuts the stream down (its peer can no longer tell values from
    /// content) and the exception is thrown on; a short read of the file is
    /// kind 9 from "fread_exact". Throws kind 0 when the task has no stream.
    void serialize(IServerTask *task) const override;

    // ---- Own operations -------------------------------------------------------

    FwObjCore *objCore() const { return m_objCore; }
    int64_t objCoreId() const { return m_objCoreId; }
    /// The memory copy as the implementation class; empty when there is none.
    const std::shared_ptr<CmByteBuffer> &cmMemCache() const { return m_memCache; }
    /// The resume offset: the number of bytes the receiver already holds.
    uint64_t byteOffset() const { return m_byteOffset; }
    void setByteOffset(uint64_t byteOffset) { m_byteOffset = byteOffset; }
    void setFileSize(uint64_t fileSize) { m_fileSize = fileSize; }
    void setSignature(const std::string &signature) { m_signature = signature; }
    /// The name and signature before the first change ('U'); empty otherwise.
    const std::string &backupFileName() const { return m_backupFileName; }
    const std::string &backupSignature() const { return m_backupSignature; }
    /// Sets the path only, then reports a change of the owning core.
    void setFilePathIntern(const std::string &filePath);
    /// Makes serialize send the content of `file`, a file open for reading
    /// that was opened from the path, instead of opening the path anew: the
    /// record carries the content as it was when the file was opened, even
    /// when the path has been replaced or removed since. The size and
    /// last-modified time sent are the open file's. Null returns to opening
    /// the path. The open file is shared with copies of this file info.
    void setContentSource(std::shared_ptr<FILE> file) { m_contentSource = std::move(file); }

    /// Equal when both names and both paths are equal.
    bool operator==(const FwFileInfo &other) const;
    bool operator!=(const FwFileInfo &other) const { return !(*this == other); }
    /// Order by file name only, as bytes.
    bool operator<(const FwFileInfo &other) const { return m_fileName < other.m_fileName; }
    bool operator<=(const FwFileInfo &other) const { return m_fileName <= other.m_fileName; }
    bool operator>(const FwFileInfo &other) const { return m_fileName > other.m_fileName; }
    bool operator>=(const FwFileInfo &other) const { return m_fileName >= other.m_fileName; }

    /// The stored name for a file: "-<objectId>-<fieldId>", followed by "-"
    /// and `suffix` when that is not empty, inserted before the last "." of
    /// the name's base name (appended when it has none): "archive.tar.gz", 5,
    /// 3 gives "archive.tar-5-3.gz"; "report", 5, 3, "x" gives
    /// "report-5-3-x". The base name is taken as sanitizeFileName does; an
    /// unusable name ("", "..") gives the tag alone. The part before the tag
    /// is cut short (whole UTF-8 characters) to a name of 250 bytes where the
    /// name would be longer than 255 bytes.
    static std::string toBackendFilename(const std::string &fileName, int64_t objectId, int fieldId,
                                         const std::string &suffix);

    /// Where a received file goes in `dir` when its transfer starts afresh:
    /// as IFileInfo::getNextFreeFilePath, but a candidate whose ".part" file
    /// exists also counts as taken, so that a fresh transfer never touches
    /// another one's part file. Throws as getNextFreeFilePath.
    static std::string getNextFreeReceivePath(const std::string &fileName, const std::string &dir);

    /// Reads a file info record from the task's stream, in this order:
    /// name (string), path (string, the sender's), object id (int64),
    /// serializeWithFile (bool), size (uint64), offset (uint64), signature
    /// (string), field flag (int) and when 1 the field's type id (int64),
    /// content flag (int) and when 1 the content, action (char), memory flag
    /// (int) and when 1 the memory copy (byte-buffer record).
    ///
    /// The field is looked up by type id in the root package of the task's
    /// service context (none when not found). Content lands in `targetDir`
    /// (trimmed, '/' appended when missing) or, when that is empty, in the
    /// service context's per-thread temporary directory, or for a task that
    /// receives from a peer in the call's own receive directory below the
    /// context's temporary directory (IServerTaskPrivate::receiveDir, made
    /// here on first use; a resume can then only continue a part file of the
    /// same call), under the base name
    /// of the sender's path (sanitizeFileName): with offset 0 in the first
    /// free name whose ".part" does not exist either (getNextFreeReceivePath),
    /// the part file created anew; with an offset above 0 in the first free
    /// name (getNextFreeFilePath), whose part file must hold exactly
    /// `offset` bytes. The file takes its final name only when every byte has
    /// arrived and, when the record carries a signature, the received file's
    /// SHA-256 matches; then it gets the sender's last-modified time and the
    /// path becomes the file info's path. When the task receives from a peer
    /// (IServerTaskPrivate::receivesFromPeer), that path is added to the
    /// task's received files, and a record without content gets an empty
    /// path instead of the sender's.
    ///
    /// Throws IException: kind 0 when the task has no stream, or no service
    /// context when one is needed, or the sender's path has no usable base
    /// name; kind 0 "File content not accepted in this call: <name>" when
    /// the task's file content limit (IServerTaskPrivate::fileContentLimit)
    /// is 0, and "file content <n> exceeds limit <limit> of a call: <name>"
    /// when the bytes still to come would take the call's content beyond it
    /// (both before the part file is opened and with the stream still in
    /// step, so that an error reply can follow); kind 1 "File could not be
    /// opened: <part path>" or the system's reason (such as "No space left
    /// on device: <part path>") with the error number when the part file
    /// cannot be made or written: the rest of the content is then read and
    /// dropped first, so that the stream stays in step for an error reply;
    /// kind 9 when the offset exceeds the size, the part file's size
    /// differs from the offset, the stream ends early, the part file cannot
    /// be renamed, or the signature differs ("File signature is invalid:
    /// <path>"; the part file is removed, nothing exists under the final
    /// name). Any other failure after the content flag and before the
    /// content's last byte was read shuts the stream down, since the rest of
    /// the content is still on it; a part file keeps the bytes it received.
    /// Other kinds as the stream's value reader throws them.
    static std::shared_ptr<FwFileInfo> deserialize(IServerTask *task, const std::string &targetDir);

private:
    /// An unchanged file info becomes 'U' and keeps its name and signature
    /// as they were before this first change.
    void markUpdated();
    /// What setFilePath and setDigestedFilePath share; the file at the path
    /// is digested only when `digest` is null.
    bool setPath(const std::string &filePath, bool setName, const std::string *digest);

    FwField *m_field = nullptr;                 // file-typed field; not owned
    std::string m_fileName;                     // name as shown and stored, no directory
    std::string m_filePath;                     // local path of the content; empty when not here
    FwObjCore *m_objCore = nullptr;             // owning core; not owned; told of changes
    int64_t m_objCoreId = 0;                    // id of the owning core
    std::shared_ptr<CmByteBuffer> m_memCache;   // content in memory; may be empty
    bool m_serializeWithFile = true;            // record carries the content when a path is set
    uint64_t m_fileSize = 0;                    // content size in bytes
    uint64_t m_byteOffset = 0;                  // resume offset: bytes the receiver holds
    std::string m_signature;                    // Base64 SHA-256 of the content (sha256_file)
    std::string m_backupFileName;               // name before the first change
    std::string m_backupSignature;              // signature before the first change
    char m_action = 'N';                        // ' ' unchanged, 'N' new, 'U' updated
    std::shared_ptr<FILE> m_contentSource;      // open content sent instead of the path's; may be empty
};
