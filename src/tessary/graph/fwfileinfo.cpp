#include "tessary/graph/fwfileinfo.h"

#include "tessary/schema/fwfield.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/schema/ischema.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/iservicectx.h"

#include "cmfile.h"
#include "cmhash.h"
#include "cmtext.h"
#include "ibytebuffer.h"
#include "iexception.h"
#include "iistream.h"
#include "ilogger.h"
#include "ivariant.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *SRC = "src/tessary/fwfileinfo";

/// A file system takes 255 bytes a name. A longer stored name is cut to
/// kMaxStoredName bytes, which leaves room for the ".part" a client receiving
/// the file appends while it does; names that fit stay as they are, so that
/// files stored under them are found again.
constexpr size_t kMaxFileName = 255;
constexpr size_t kMaxStoredName = 250;

/// `stem` followed by `tail`, the stem cut short at the end, on a UTF-8
/// character boundary, when both together exceed kMaxFileName bytes. The
/// tail (the ids and the extension) is kept whole, so that two files keep
/// distinct names.
std::string fittedName(std::string stem, const std::string &tail)
{
    if (stem.size() + tail.size() > kMaxFileName) {
        size_t keep = kMaxStoredName > tail.size() ? kMaxStoredName - tail.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
            --keep;
        stem.resize(keep);
    }
    return stem + tail;
}

void sleepPause(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

std::atomic<FwFileInfo::PauseFunction> g_pause{&sleepPause};

/// `text` on one line: every line break becomes " - ".
std::string oneLine(std::string text)
{
    replaceAll(text, "\r\n", " - ");
    replaceAll(text, "\n", " - ");
    return text;
}

struct FileCloser {
    void operator()(FILE *file) const
    {
        if (file)
            std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

/// Shuts the stream down when it goes out of scope armed: once the content
/// of a file has started, a failure leaves the stream at a place where the
/// peer can no longer tell values from content.
class ConnectionGuard {
public:
    explicit ConnectionGuard(std::shared_ptr<IIStream> stream) : m_stream(std::move(stream)) {}
    ~ConnectionGuard()
    {
        if (m_stream)
            m_stream->shutdown();
    }
    ConnectionGuard(const ConnectionGuard &) = delete;
    ConnectionGuard &operator=(const ConnectionGuard &) = delete;
    void release() { m_stream.reset(); }

private:
    std::shared_ptr<IIStream> m_stream;
};

std::shared_ptr<IIStream> taskStream(IServerTask *task, const char *function)
{
    std::shared_ptr<IIStream> stream = task ? task->p()->istream() : nullptr;
    if (!stream)
        throw IException(IEX_INTERNAL, SRC, __LINE__, function, "The task has no stream");
    return stream;
}

/// Reads exactly `size` bytes of `file`; logs and throws kind 9 otherwise.
void fread_exact(FILE *file, void *data, size_t size)
{
    if (size == 0 || std::fread(data, 1, size, file) == size)
        return;
    const int err = std::ferror(file) ? errno : 0;
    const std::string text = err != 0 ? getLastErrorStr(err) : std::string("Unexpected end of file");
    CM_LOG(ILOG_ERROR, "fread: errno " << err << ", " << oneLine(text));
    throw IException(IEX_CONNECTION, SRC, __LINE__, "fread_exact", text);
}

/// The failure to write the part file `partPath` with the error number
/// `err`: kind 1 with the system's reason, also logged at the error level.
IException writeFailure(int line, const std::string &partPath, int err)
{
    if (err == 0)
        err = EIO;
    IException e(IEX_FILE, SRC, line, "FwFileInfo::recvFile", getLastErrorStr(err) + ": " + partPath,
                 {IVariant(err)});
    CM_LOG(ILOG_ERROR, oneLine(e.formatAll()));
    return e;
}

/// A file opened for sending, positioned at the resume offset.
struct Source {
    std::shared_ptr<FILE> file;
    uint64_t size = 0;
    int64_t lastModified = 0;
};

/// Opens the file to send (or takes `opened`, a file opened from `path`
/// before) and checks the resume offset against its size, before anything
/// of the record is written.
Source openSource(const std::string &path, const std::shared_ptr<FILE> &opened, uint64_t offset)
{
    static constexpr const char *FUNCTION = "FwFileInfo::sendFile";
    Source source;
    source.file = opened;
    if (!source.file) {
        source.file.reset(fopen_port(path, "rb"), FileCloser());
        if (!source.file) {
            const int err = errno;
            IException e(IEX_FILE, SRC, __LINE__, FUNCTION, "File could not be opened: " + path, {IVariant(err)});
            CM_LOG(ILOG_ERROR, oneLine(e.formatAll()));
            throw e;
        }
    }
    struct stat info {};
    if (::fstat(::fileno(source.file.get()), &info) != 0) {
        const int err = errno;
        throw IException(IEX_CONNECTION, SRC, __LINE__, FUNCTION,
                         getLastErrorStr(err) + ": " + path, {IVariant(err)});
    }
    source.size = static_cast<uint64_t>(info.st_size);
    source.lastModified = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    if (offset > source.size)
        throw IException(IEX_CONNECTION, SRC, __LINE__, FUNCTION,
                         "Resume offset " + std::to_string(offset) + " exceeds size " +
                             std::to_string(source.size) + " of file " + path,
                         {IVariant(offset), IVariant(source.size)});
    // A file opened before may have been read already (a record written
    // twice): the content starts at the offset either way.
    if ((offset > 0 || opened) && ::fseeko(source.file.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
        const int err = errno;
        throw IException(IEX_CONNECTION, SRC, __LINE__, FUNCTION,
                         getLastErrorStr(err) + ": " + path, {IVariant(err)});
    }
    return source;
}

/// Moves `rest` bytes in blocks with `step(buffer, n)`, counting progress on
/// the task the way both sides do: every block adds its size, and the
/// task hears of the value after every second full block and after a last
/// partial block.
template <class Step>
void moveBlocks(IServerTask *task, uint64_t rest, Step step)
{
    IServerTaskPrivate *p = task->p();
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[FwFileInfo::BLOCK_SIZE]);
    const uint64_t blocks = rest / FwFileInfo::BLOCK_SIZE;
    for (uint64_t block = 1; block <= blocks; ++block) {
        step(buffer.get(), FwFileInfo::BLOCK_SIZE);
        p->incrProgressValue(FwFileInfo::BLOCK_SIZE);
        if (block % 2 == 0)
            task->progressChanged(p->progressValue());
    }
    const size_t last = static_cast<size_t>(rest % FwFileInfo::BLOCK_SIZE);
    if (last > 0) {
        step(buffer.get(), last);
        p->incrProgressValue(last);
        task->progressChanged(p->progressValue());
    }
}

/// Writes the content of an opened file: size and time, the pause, then
/// the bytes from `offset` on.
void sendFile(IServerTask *task, const std::shared_ptr<IIStream> &stream, Source &source, uint64_t offset)
{
    ConnectionGuard guard(stream);
    IVariant(source.size).serialize(stream);
    IVariant(source.lastModified).serialize(stream);
    stream->flushData();
    FwFileInfo::PauseFunction pause = g_pause.load();
    pause(FwFileInfo::CONTENT_PAUSE);
    task->p()->incrProgressValue(offset);
    FILE *file = source.file.get();
    moveBlocks(task, source.size - offset, [&](uint8_t *buffer, size_t size) {
        fread_exact(file, buffer, size);
        stream->write(buffer, size);
    });
    guard.release();
}

[[noreturn]] void throwPartMismatch(int line, const std::string &partPath, int64_t held, uint64_t offset)
{
    throw IException(IEX_CONNECTION, SRC, line, "FwFileInfo::recvFile",
                     "Part file holds " + std::to_string(held) + " bytes, resume offset is " +
                         std::to_string(offset) + ": " + partPath,
                     {IVariant(held), IVariant(offset)});
}

/// Opens the part file: created anew for offset 0 with `mode` (less the
/// umask), appended to otherwise, in which case it must hold exactly
/// `offset` bytes. Links are not followed.
FilePtr openPart(const std::string &partPath, uint64_t offset, mode_t mode)
{
    const int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | (offset == 0 ? O_CREAT | O_TRUNC : O_APPEND);
    const int fd = ::open(partPath.c_str(), flags, mode);
    if (fd < 0) {
        const int err = errno;
        if (offset > 0 && err == ENOENT)
            throwPartMismatch(__LINE__, partPath, -1, offset);
        throw IException(IEX_FILE, SRC, __LINE__, "FwFileInfo::recvFile",
                         "File could not be opened: " + partPath, {IVariant(err)});
    }
    if (offset > 0) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
            static_cast<uint64_t>(info.st_size) != offset) {
            const int64_t held = S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : -1;
            ::close(fd);
            throwPartMismatch(__LINE__, partPath, held, offset);
        }
    }
    FilePtr file(::fdopen(fd, offset == 0 ? "wb" : "ab"));
    if (!file) {
        const int err = errno;
        ::close(fd);
        throw IException(IEX_FILE, SRC, __LINE__, "FwFileInfo::recvFile",
                         "File could not be opened: " + partPath, {IVariant(err)});
    }
    return file;
}

/// Counts `bytes` of content about to be read against the call's limit
/// (IServerTaskPrivate::fileContentLimit). Throws IException kind 0 when
/// they would go beyond it; nothing of the content has been read then, so
/// the stream stays usable for the error reply.
void checkContentLimit(IServerTask *task, uint64_t bytes, const std::string &path)
{
    IServerTaskPrivate *p = task->p();
    const uint64_t limit = p->fileContentLimit();
    const uint64_t received = p->fileContentReceived();
    if (limit == 0)
        throw IException(IEX_INTERNAL, SRC, __LINE__, "FwFileInfo::recvFile",
                         "File content not accepted in this call: " + baseName(path));
    if (bytes > limit - std::min(received, limit))
        throw IException(IEX_INTERNAL, SRC, __LINE__, "FwFileInfo::recvFile",
                         "file content " + std::to_string(received + bytes) + " exceeds limit " +
                             std::to_string(limit) + " of a call: " + baseName(path),
                         {IVariant(received + bytes), IVariant(limit)});
    p->addFileContentReceived(bytes);
}

/// Reads the content into "<path>.part" and gives it the name `path` once
/// every byte has arrived and the signature, when given, matches.
void recvFile(IServerTask *task, const std::shared_ptr<IIStream> &stream, const std::string &path,
              uint64_t offset, const std::string &signature)
{
    static constexpr const char *FUNCTION = "FwFileInfo::recvFile";
    const std::string partPath = path + ".part";
    int64_t lastModified = 0;
    {
        ConnectionGuard guard(stream);
        const uint64_t size = IVariant::deserialize(stream).toUInt64();
        lastModified = IVariant::deserialize(stream).toInt64();
        if (offset > size)
            throw IException(IEX_CONNECTION, SRC, __LINE__, FUNCTION,
                             "Resume offset " + std::to_string(offset) + " exceeds size " +
                                 std::to_string(size) + " of file " + path,
                             {IVariant(offset), IVariant(size)});
        try {
            checkContentLimit(task, size - offset, path);
        } catch (const IException &) {
            // Refused before its first byte: the stream is still in step.
            guard.release();
            throw;
        }
        // A part file that cannot be made or written (a full disk) does not
        // cost the connection: the rest of the content is read and dropped,
        // so that the stream stays in step and the reason reaches the peer.
        std::optional<IException> failure;
        FilePtr part;
        try {
            // What a peer sends the server is the server's owner's alone.
            part = openPart(partPath, offset, task->p()->receivesFromPeer() ? 0600 : 0666);
        } catch (const IException &e) {
            if (e.type() != IEX_FILE)
                throw;
            failure = e;
        }
        task->p()->incrProgressValue(offset);
        // The content goes to disk as it arrives: it is bounded by the
        // call's limits, not by those of the request's records.
        IIStream::ContentScope content(*stream);
        moveBlocks(task, size - offset, [&](uint8_t *buffer, size_t n) {
            stream->read(buffer, n);
            errno = 0;
            if (!failure && std::fwrite(buffer, 1, n, part.get()) != n)
                failure = writeFailure(__LINE__, partPath, errno);
        });
        guard.release();
        if (part) {
            errno = 0;
            if (std::fclose(part.release()) != 0 && !failure)
                failure = writeFailure(__LINE__, partPath, errno);
        }
        if (failure)
            throw *failure;
    }
    if (!signature.empty()) {
        const std::string received = sha256_file(partPath);
        if (received != signature) {
            deleteFile(partPath);
            throw IException(IEX_CONNECTION, SRC, __LINE__, FUNCTION, "File signature is invalid: " + path,
                             {IVariant(signature), IVariant(received)});
        }
    }
    if (!renameFile(partPath, path)) {
        const int err = errno;
        throw IException(IEX_CONNECTION, SRC, __LINE__, FUNCTION,
                         "File could not be renamed: " + partPath + " -> " + path, {IVariant(err)});
    }
    if (!setFileLastModified(path, lastModified))
        CM_LOG(ILOG_WARNING, "Last-modified time of " << path << " could not be set: " << getLastErrorStr());
}

/// The directory a received file goes to, ending in '/'.
std::string receiveDir(IServerTask *task, const std::string &targetDir)
{
    const std::string dir = trim(targetDir);
    if (!dir.empty())
        return joinPath(dir, std::string());
    auto *ctx = dynamic_cast<FwServiceCtx *>(task->p()->serviceCtx());
    if (!ctx)
        throw IException(IEX_INTERNAL, SRC, __LINE__, "FwFileInfo::deserialize",
                         "The task has no service context for the received file");
    if (!task->p()->receivesFromPeer())
        return ctx->createTmpThrdDir();
    // What a peer sends lands in a directory of this call alone, which the
    // server removes with everything in it when the call ends: no other
    // call, of this peer or another, ever sees or continues these files.
    IServerTaskPrivate *p = task->p();
    if (p->receiveDir().empty()) {
        createDirectoryRecursive(ctx->tmpDir());
        std::string pattern = joinPath(ctx->tmpDir(), "recv-XXXXXX");
        if (!::mkdtemp(pattern.data())) {
            const int err = errno;
            throw IException(IEX_FILE, SRC, __LINE__, "FwFileInfo::deserialize",
                             "File could not be opened: " + pattern, {IVariant(err)});
        }
        p->setReceiveDir(joinPath(pattern, std::string()));
    }
    return p->receiveDir();
}

FwField *fieldByTypeId(IServerTask *task, int64_t typeId)
{
    IServiceCtx *ctx = task->p()->serviceCtx();
    IPackage *root = ctx ? ctx->rootPackage() : nullptr;
    if (!root)
        return nullptr;
    return dynamic_cast<FwField *>(root->findFieldByTypeId(typeId));
}

std::shared_ptr<IFileInfo> makeEmpty()
{
    return std::make_shared<FwFileInfo>();
}

std::shared_ptr<IFileInfo> makeNamed(const std::string &fileName, const std::string &filePath)
{
    return std::make_shared<FwFileInfo>(nullptr, fileName, filePath);
}

std::shared_ptr<IFileInfo> readRecord(IServerTask *task, const std::string &targetDir)
{
    return FwFileInfo::deserialize(task, targetDir);
}

/// Installs the makers when the library loads.
struct MakersInstaller {
    MakersInstaller() { FwFileInfo::installMakers(); }
} g_makersInstaller;

} // namespace

void FwFileInfo::setPauseFunction(PauseFunction pause)
{
    g_pause.store(pause ? pause : &sleepPause);
}

void FwFileInfo::installMakers()
{
    IFileInfo::setMakers(&makeEmpty, &readRecord, &makeNamed);
}

FwFileInfo::FwFileInfo() = default;

FwFileInfo::FwFileInfo(FwField *field, const std::string &fileName, const std::string &filePath)
    : m_field(field), m_fileName(fileName), m_filePath(filePath)
{
}

FwFileInfo::FwFileInfo(const FwFileInfo &other) = default;
FwFileInfo &FwFileInfo::operator=(const FwFileInfo &other) = default;
FwFileInfo::~FwFileInfo() = default;

std::shared_ptr<IByteBuffer> FwFileInfo::memCache() const
{
    return m_memCache;
}

bool FwFileInfo::setFileName(const std::string &fileName)
{
    const std::string name = trim(fileName);
    if (name == m_fileName)
        return false;
    markUpdated();
    m_fileName = name;
    if (m_fileName.empty() && !m_filePath.empty())
        m_fileName = baseName(m_filePath);
    return true;
}

bool FwFileInfo::setFilePath(const std::string &filePath, bool setName)
{
    return setPath(filePath, setName, nullptr);
}

bool FwFileInfo::setDigestedFilePath(const std::string &filePath, bool setName, const std::string &signature)
{
    return setPath(filePath, setName, &signature);
}

bool FwFileInfo::setPath(const std::string &filePath, bool setName, const std::string *digest)
{
    const std::string path = trim(filePath);
    if (path == m_filePath)
        return false;
    m_filePath = path;
    if (path.empty())
        return false;
    if (setName)
        setFileName(baseName(path));
    const std::string signature = digest ? *digest : fileExists(path) ? sha256_file(path) : std::string();
    if (signature == m_signature)
        return false;
    m_fileSize = signature.empty() ? 0 : static_cast<uint64_t>(std::max<int64_t>(getFileSize(path), 0));
    markUpdated();
    m_signature = signature;
    return true;
}

void FwFileInfo::markUpdated()
{
    if (m_action != ' ')
        return;
    m_action = 'U';
    m_backupFileName = m_fileName;
    m_backupSignature = m_signature;
}

void FwFileInfo::setFilePathIntern(const std::string &filePath)
{
    m_filePath = filePath;
    if (m_objCore)
        FwMain::instance().notifyNodeChangedEvent(m_objCore);
}

void FwFileInfo::setMemCache(std::shared_ptr<CmByteBuffer> memCache)
{
    m_memCache = std::move(memCache);
    if (m_objCore)
        FwMain::instance().notifyNodeChangedEvent(m_objCore);
}

void FwFileInfo::loadFileIntoMemory()
{
    if (m_filePath.empty())
        return;
    const std::shared_ptr<IByteBuffer> content = IByteBuffer::fromFile(m_filePath);
    std::shared_ptr<CmByteBuffer> buffer = std::dynamic_pointer_cast<CmByteBuffer>(content);
    if (!buffer)
        buffer = std::make_shared<CmByteBuffer>(content->data(), content->size());
    setMemCache(std::move(buffer));
}

bool FwFileInfo::copy(const std::shared_ptr<IFileInfo> &other)
{
    if (!other)
        return false;
    const bool wasEqual = m_fileName == other->fileName() && m_filePath == other->filePath();
    setFilePath(other->filePath(), true);
    setFileName(other->fileName());
    m_signature = other->signature();
    m_objCoreId = other->objectId();
    const std::shared_ptr<IByteBuffer> otherCache = other->memCache();
    m_memCache = otherCache ? std::make_shared<CmByteBuffer>(otherCache->data(), otherCache->size())
                            : std::shared_ptr<CmByteBuffer>();
    m_action = other->action();
    m_serializeWithFile = other->serializeWithFile();
    return !wasEqual;
}

void FwFileInfo::reset()
{
    m_fileName.clear();
    m_filePath.clear();
    m_serializeWithFile = true;
    m_fileSize = 0;
    m_byteOffset = 0;
}

void FwFileInfo::resetBackup()
{
    m_backupFileName.clear();
    m_backupSignature.clear();
}

void FwFileInfo::rollback()
{
    if (m_action != 'U')
        return;
    m_fileName = m_backupFileName;
    m_signature = m_backupSignature;
    m_filePath.clear();
    m_backupFileName.clear();
    m_backupSignature.clear();
    m_action = ' ';
}

bool FwFileInfo::operator==(const FwFileInfo &other) const
{
    return m_fileName == other.m_fileName && m_filePath == other.m_filePath;
}

uint64_t FwFileInfo::dataSize() const
{
    uint64_t size = m_signature.size() + m_filePath.size() + m_fileName.size() + (m_field ? 56 : 48);
    if (!m_filePath.empty() && m_serializeWithFile) {
        const int64_t onDisk = getFileSize(m_filePath);
        if (onDisk > 0)
            size += static_cast<uint64_t>(onDisk);
    }
    if (m_memCache)
        size += m_memCache->size();
    return size;
}

std::shared_ptr<IFileInfo> FwFileInfo::clone() const
{
    return std::make_shared<FwFileInfo>(*this);
}

std::string FwFileInfo::toBackendFilename(const std::string &fileName, int64_t objectId, int fieldId,
                                          const std::string &suffix)
{
    std::string tag = "-" + std::to_string(objectId) + "-" + std::to_string(fieldId);
    if (!suffix.empty())
        tag += "-" + suffix;
    const std::string name = sanitizeFileName(fileName);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return fittedName(name, tag);
    return fittedName(name.substr(0, dot), tag + name.substr(dot));
}

std::string FwFileInfo::toBackendFilename() const
{
    const std::string base = sanitizeFileName(m_fileName);
    const std::string extension = fileExtension(base);
    std::string tail = "-" + std::to_string(m_objCoreId) + "-" + std::to_string(m_field ? m_field->id() : 0);
    if (!extension.empty())
        tail += "." + extension;
    return fittedName(removeFileExtension(base), tail);
}

std::string FwFileInfo::getNextFreeReceivePath(const std::string &fileName, const std::string &dir)
{
    return nextFreePath(fileName, dir, /*avoidPartFiles=*/true);
}

void FwFileInfo::serialize(IServerTask *task) const
{
    const std::shared_ptr<IIStream> stream = taskStream(task, "FwFileInfo::serialize");
    const bool withContent = !m_filePath.empty() && m_serializeWithFile;
    Source source;
    if (withContent)
        source = openSource(m_filePath, m_contentSource, m_byteOffset);

    IVariant(m_fileName).serialize(stream);
    // Written to a peer, a path of this machine is only a name: the peer
    // learns nothing of where its files lie.
    IVariant(task->p()->receivesFromPeer() ? baseName(m_filePath) : m_filePath).serialize(stream);
    IVariant(m_objCoreId).serialize(stream);
    IVariant(m_serializeWithFile).serialize(stream);
    IVariant(m_fileSize).serialize(stream);
    IVariant(m_byteOffset).serialize(stream);
    IVariant(m_signature).serialize(stream);
    IVariant(m_field ? 1 : 0).serialize(stream);
    if (m_field)
        IVariant(m_field->typeId()).serialize(stream);
    IVariant(withContent ? 1 : 0).serialize(stream);
    if (withContent)
        sendFile(task, stream, source, m_byteOffset);
    IVariant(m_action).serialize(stream);
    IVariant(m_memCache ? 1 : 0).serialize(stream);
    if (m_memCache)
        CmByteBuffer::serialize(m_memCache, stream);
}

std::shared_ptr<FwFileInfo> FwFileInfo::deserialize(IServerTask *task, const std::string &targetDir)
{
    const std::shared_ptr<IIStream> stream = taskStream(task, "FwFileInfo::deserialize");
    auto info = std::make_shared<FwFileInfo>();
    info->m_fileName = IVariant::deserialize(stream).toString();
    const std::string senderPath = IVariant::deserialize(stream).toString();
    info->m_filePath = senderPath;
    info->m_objCoreId = IVariant::deserialize(stream).toInt64();
    info->m_serializeWithFile = IVariant::deserialize(stream).toBool();
    info->m_fileSize = IVariant::deserialize(stream).toUInt64();
    info->m_byteOffset = IVariant::deserialize(stream).toUInt64();
    info->m_signature = IVariant::deserialize(stream).toString();

    if (IVariant::deserialize(stream).toInt() != 0)
        info->m_field = fieldByTypeId(task, IVariant::deserialize(stream).toInt64());

    if (IVariant::deserialize(stream).toInt() != 0) {
        std::string target;
        {
            // The content follows on the stream; failing to place it leaves
            // the stream inside the content.
            ConnectionGuard guard(stream);
            const std::string dir = receiveDir(task, targetDir);
            target = info->m_byteOffset == 0 ? getNextFreeReceivePath(senderPath, dir)
                                             : getNextFreeFilePath(nullptr, senderPath, dir);
            guard.release();
        }
        recvFile(task, stream, target, info->m_byteOffset, info->m_signature);
        info->m_filePath = target;
        if (task->p()->receivesFromPeer())
            task->p()->addReceivedFile(target);
    } else if (task->p()->receivesFromPeer()) {
        // A path without content would name a file of this machine that the
        // peer never sent.
        info->m_filePath.clear();
    }

    info->m_action = IVariant::deserialize(stream).toChar();
    if (IVariant::deserialize(stream).toInt() != 0) {
        const std::shared_ptr<IByteBuffer> buffer = CmByteBuffer::deserialize(stream);
        info->m_memCache = std::dynamic_pointer_cast<CmByteBuffer>(buffer);
        if (!info->m_memCache)
            info->m_memCache = std::make_shared<CmByteBuffer>(buffer->data(), buffer->size());
    }
    return info;
}
