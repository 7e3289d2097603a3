/*
 * Packs a directory tree into a zip archive through libzip and unpacks one again. Packing walks
 * the tree in addTree, which only hands names and sources to libzip; the file bytes are read and
 * written when zip_close runs. Unpacking takes two passes: the first turns each entry into a
 * checked Entry, the second creates directories and writes files in archive order. An Undo object
 * records what the second pass made, so an exception on the way out removes it, and the byte count
 * in `written` runs across all files of one call.
 */
#include "cmzip.h"

#include "cmfile.h"
#include "iexception.h"

#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace {

const char kFile[] = "src/common/cmzip";

// The errno value goes into the text and also into argument 0, so a handler can tell the cause
// without reading the message.
IException fileError(int line, const char *function, const std::string &message, int err)
{
    return IException(IEX_FILE, kFile, line, function, message + ": " + getLastErrorStr(err), {IVariant(err)});
}

// The text returned by zip_error_strerror belongs to `error`, which must stay alive until the
// message is built.
IException zipError(int line, const char *function, const std::string &message, zip_error_t *error)
{
    return IException(IEX_FILE, kFile, line, function, message + ": " + zip_error_strerror(error));
}

/// The refusal of one archive entry: kind 8, the entry's name as argument 0.
IException refusal(int line, const std::string &name, const std::string &reason)
{
    return IException(IEX_UNREADABLE, kFile, line, "unzipArchive",
                      "Archive entry \"" + name + "\" refused: " + reason, {IVariant(name)});
}

// Discards instead of closing: zip_close would write the archive, and an exception during packing
// must leave the old file at that path untouched.
struct ZipCloser {
    void operator()(zip_t *za) const { zip_discard(za); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// An open entry depends on its archive, so it has to be closed before the zip_t goes; writeFile's
// handle ends within the life of the caller's ZipPtr.
struct ZipFileCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

// --- Packing --------------------------------------------------------------------

/// Adds what lies below `dir` (ending in '/') to `za`, with names starting
/// with `prefix` (empty or ending in '/'), in the listing's name order.
void addTree(zip_t *za, const std::string &dir, const std::string &prefix)
{
    const CmDirInfo listing(dir);
    for (const CmDirEntry &entry : listing.entries()) {
        const std::string path = dir + entry.name;
        struct stat st;
        // lstat looks at the link itself, so a symbolic link matches neither branch below and is
        // skipped; stat would report its target and pull that in.
        if (::lstat(path.c_str(), &st) != 0)
            throw fileError(__LINE__, "zipDirectory", "File could not be read: " + path, errno);
        const std::string name = prefix + entry.name;
        if (S_ISDIR(st.st_mode)) {
            // The directory's own entry comes before its contents. With prefix "a/" and entry "b"
            // it is stored as "a/b/", which is also the prefix for the recursion.
            if (zip_dir_add(za, (name + '/').c_str(), ZIP_FL_ENC_UTF_8) < 0)
                throw zipError(__LINE__, "zipDirectory", "Directory could not be stored: " + path, zip_get_error(za));
            addTree(za, path + '/', name + '/');
        } else if (S_ISREG(st.st_mode)) {
            // Offset 0 and length -1 take the whole file. libzip reads it during zip_close, so the
            // file must stay in place until then.
            zip_source_t *source = zip_source_file(za, path.c_str(), 0, -1);
            if (!source)
                throw zipError(__LINE__, "zipDirectory", "File could not be stored: " + path, zip_get_error(za));
            // On success the archive owns the source; on failure it still belongs to this function
            // and must be freed here.
            if (zip_file_add(za, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
                zip_source_free(source);
                throw zipError(__LINE__, "zipDirectory", "File could not be stored: " + path, zip_get_error(za));
            }
        }
    }
}

// --- Unpacking ------------------------------------------------------------------

/// One entry, checked before anything is written.
struct Entry {
    // The bytes are opened by this index, not by name, so two entries of the same name stay
    // distinct.
    zip_uint64_t index = 0;
    std::string name;     ///< as the archive gives it
    std::string path;     ///< relative, parts joined by '/', no "." or empty parts
    bool isDir = false;
    // Stays 0 for directories, whose size is never asked for.
    zip_uint64_t claimed = 0; ///< uncompressed size the archive claims
};

/// The relative path of the entry named `name`, or a refusal.
std::string checkedPath(const std::string &name, bool *endsInSeparator)
{
    // Backslashes are turned on a copy before the checks, so that "..\x" meets the same ".." test
    // as "../x". Messages keep the name as the archive has it.
    std::string text = name;
    for (char &c : text)
        if (c == '\\')
            c = '/';
    *endsInSeparator = !text.empty() && text.back() == '/';
    if (text.empty())
        throw refusal(__LINE__, name, "empty name");
    if (text.front() == '/')
        throw refusal(__LINE__, name, "absolute path");
    // A drive letter is refused with or without a separator after it, so "C:x" fails as well as
    // "C:/x".
    if (text.size() >= 2 && text[1] == ':' && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')))
        throw refusal(__LINE__, name, "absolute path");
    std::string path;
    size_t pos = 0;
    // Rebuilds the path from its real parts: "./a//b/" becomes "a/b". `pos` may equal the size
    // once, after a trailing separator, which yields an empty part that is skipped.
    while (pos <= text.size()) {
        size_t slash = text.find('/', pos);
        if (slash == std::string::npos)
            slash = text.size();
        const std::string part = text.substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty() || part == ".")
            continue;
        // Refused wherever it stands, even in "a/../b", which would not leave the target.
        if (part == "..")
            throw refusal(__LINE__, name, "\"..\" in the path");
        if (!path.empty())
            path += '/';
        path += part;
    }
    // Names such as "." or "./" have no part left and would mean the target itself.
    if (path.empty())
        throw refusal(__LINE__, name, "empty name");
    return path;
}

/// What one unpacking made, removed again unless the unpacking completed.
class Undo {
public:
    Undo() = default;
    // A copy would remove the same paths a second time.
    Undo(const Undo &) = delete;
    Undo &operator=(const Undo &) = delete;
    // Files go first and directories in reverse order of creation, since rmdir takes only empty
    // ones; a directory that holds something else therefore stays. Failures are ignored, because
    // this may run while an exception is under way.
    ~Undo()
    {
        if (m_done)
            return;
        for (auto it = m_files.rbegin(); it != m_files.rend(); ++it)
            ::unlink(it->c_str());
        for (auto it = m_dirs.rbegin(); it != m_dirs.rend(); ++it)
            ::rmdir(it->c_str());
    }
    void madeFile(const std::string &path) { m_files.push_back(path); }
    // Called only after mkdir succeeded, so a directory that was there before is never listed for
    // removal.
    void madeDir(const std::string &path) { m_dirs.push_back(path); }
    void done() { m_done = true; }

private:
    std::vector<std::string> m_files;
    std::vector<std::string> m_dirs; // parents before children
    bool m_done = false;
};

/// Makes the directory `path` unless it is one already; anything else of
/// that name (a file, a symbolic link) refuses the entry `name`.
void ensureDir(const std::string &path, const std::string &name, Undo &undo)
{
    struct stat st;
    // lstat makes a symbolic link to a directory count as being in the way, so no entry is written
    // through it. When lstat fails for whatever reason, mkdir is tried and its error is the one
    // reported.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            throw refusal(__LINE__, name, "\"" + path + "\" is in the way");
        return;
    }
    if (::mkdir(path.c_str(), 0777) != 0)
        throw fileError(__LINE__, "unzipArchive", "Directory could not be created: " + path, errno);
    undo.madeDir(path);
}

/// Makes every directory of `path` (relative to `root`, ending in '/') up to
/// and without its last part; with `whole`, the last part too.
void ensureParents(const std::string &root, const Entry &entry, bool whole, Undo &undo)
{
    // For "a/b/c.txt" this makes "a", then "a/b". checkedPath left no leading or doubled '/', so
    // each slash ends a real part. Files thus need no directory entries ahead of them in the
    // archive.
    size_t pos = 0;
    for (;;) {
        const size_t slash = entry.path.find('/', pos);
        if (slash == std::string::npos)
            break;
        ensureDir(root + entry.path.substr(0, slash), entry.name, undo);
        pos = slash + 1;
    }
    if (whole)
        ensureDir(root + entry.path, entry.name, undo);
}

/// Writes the bytes of `entry` to its file below `root`; `written` counts
/// the bytes of the whole unpacking.
void writeFile(zip_t *za, const std::string &root, const Entry &entry, const CmUnzipLimits &limits,
               uint64_t &written, Undo &undo)
{
    const std::string path = root + entry.path;
    // O_NOFOLLOW makes a symbolic link as the last part fail with ELOOP, and a directory there
    // gives EISDIR; both are refusals of the entry, while other errors count as file errors.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP || err == EISDIR)
            throw refusal(__LINE__, entry.name, "\"" + path + "\" is in the way");
        throw fileError(__LINE__, "unzipArchive", "File could not be created: " + path, err);
    }
    // Recorded before the first byte is written, so that a half-written file is removed too.
    undo.madeFile(path);
    // Closes the descriptor when an exception leaves the function; -1 means that it is closed
    // already.
    struct FdCloser {
        int fd;
        ~FdCloser()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{fd};

    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(za, entry.index, 0));
    if (!file)
        throw refusal(__LINE__, entry.name, std::string("cannot be read: ") + zip_strerror(za));
    static constexpr size_t kChunk = 1 << 16;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    uint64_t own = 0;
    for (;;) {
        // libzip checks the checksum when it reaches the end of the data and reports a mismatch as
        // a negative result, so the loop has to read on until it gets 0.
        const zip_int64_t got = zip_fread(file.get(), buffer.get(), kChunk);
        if (got < 0)
            throw refusal(__LINE__, entry.name, std::string("cannot be read: ") + zip_file_strerror(file.get()));
        if (got == 0)
            break;
        // `written` never exceeds maxBytes, so the subtraction cannot wrap, whereas a sum could.
        // With a limit of 100000 and 65536 written, 34464 remain, and a chunk of 40000 is refused
        // before any of it is written.
        if (uint64_t(got) > limits.maxBytes - written)
            throw refusal(__LINE__, entry.name,
                          "bytes written exceed the limit " + std::to_string(limits.maxBytes));
        // write may take fewer bytes than offered; the loop goes on from `done`, and an
        // interrupted call is repeated.
        for (zip_int64_t done = 0; done < got;) {
            const ssize_t n = ::write(fd, buffer.get() + done, size_t(got - done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw fileError(__LINE__, "unzipArchive", "File could not be written: " + path, errno);
            }
            done += n;
        }
        written += uint64_t(got);
        own += uint64_t(got);
        if (own > entry.claimed)
            break; // the claim is already broken; reported below
    }
    // Data that ends early is reported with its true count, as in "claims 10 bytes but holds 7".
    // Data that runs over is only called "more", since reading stopped there.
    if (own != entry.claimed)
        throw refusal(__LINE__, entry.name,
                      "claims " + std::to_string(entry.claimed) + " bytes but holds " +
                          (own > entry.claimed ? "more" : std::to_string(own)));
    // The guard is disarmed first so the descriptor is not closed twice. The result of close
    // matters because some file systems report a failed write only then.
    const int fdToClose = closer.fd;
    closer.fd = -1;
    if (::close(fdToClose) != 0)
        throw fileError(__LINE__, "unzipArchive", "File could not be written: " + path, errno);
}

} // namespace

void zipDirectory(const std::string &dir, const std::string &zipPath)
{
    // dirExists gives no error code, so ENOENT stands in for one.
    if (!dirExists(dir))
        throw fileError(__LINE__, "zipDirectory", "Directory could not be read: " + dir, ENOENT);
    int code = 0;
    ZipPtr za(zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!za) {
        // A failed zip_open leaves no handle to ask, only a code. The exception is built before
        // zip_error_fini, which frees the text.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        IException e = zipError(__LINE__, "zipDirectory", "Archive could not be created: " + zipPath, &error);
        zip_error_fini(&error);
        throw e;
    }
    addTree(za.get(), dir.back() == '/' ? dir : dir + '/', std::string());
    // libzip writes a temporary file beside the archive and renames it at
    // the end, so a failure leaves no partial archive.
    if (zip_close(za.get()) != 0)
        throw zipError(__LINE__, "zipDirectory", "Archive could not be written: " + zipPath, zip_get_error(za.get()));
    (void)za.release();
}

void unzipArchive(const std::string &zipPath, const std::string &targetDir, const CmUnzipLimits &limits)
{
    int code = 0;
    ZipPtr za(zip_open(zipPath.c_str(), ZIP_RDONLY, &code));
    if (!za) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        IException e = zipError(__LINE__, "unzipArchive", "Archive could not be opened: " + zipPath, &error);
        zip_error_fini(&error);
        throw e;
    }

    // Every name and kind is checked before the first byte is written.
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    if (count < 0)
        throw zipError(__LINE__, "unzipArchive", "Archive could not be read: " + zipPath, zip_get_error(za.get()));
    // Indexes start at 0, so the entry at index maxEntries is the first one too many, and it is
    // the one named. The check also bounds the reserve below.
    if (uint64_t(count) > limits.maxEntries) {
        const char *name = zip_get_name(za.get(), limits.maxEntries, ZIP_FL_ENC_GUESS);
        throw refusal(__LINE__, name ? name : "", "entry count " + std::to_string(count) + " exceeds the limit " +
                                                      std::to_string(limits.maxEntries));
    }
    std::vector<Entry> entries;
    entries.reserve(size_t(count));
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        Entry entry;
        entry.index = i;
        const char *name = zip_get_name(za.get(), i, ZIP_FL_ENC_GUESS);
        if (!name)
            throw zipError(__LINE__, "unzipArchive", "Archive could not be read: " + zipPath, zip_get_error(za.get()));
        entry.name = name;
        bool endsInSeparator = false;
        entry.path = checkedPath(entry.name, &endsInSeparator);
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // Entries made on Unix carry the file mode in the upper 16 bits: 0xA1FF0000 gives 0xA1FF,
        // whose type bits 0xA000 are S_IFLNK. For other systems the name alone decides.
        if (zip_file_get_external_attributes(za.get(), i, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
            const mode_t type = (attributes >> 16) & S_IFMT;
            if (type == S_IFLNK)
                throw refusal(__LINE__, entry.name, "symbolic link");
            // Type 0 means that no file type was stored; such an entry is taken as a file unless
            // its name ends in a separator.
            if (type != 0 && type != S_IFREG && type != S_IFDIR)
                throw refusal(__LINE__, entry.name, "special file");
            endsInSeparator = endsInSeparator || type == S_IFDIR;
        }
        entry.isDir = endsInSeparator;
        if (!entry.isDir) {
            // writeFile compares the bytes it reads with this size, so an entry without one cannot
            // be accepted.
            zip_stat_t st;
            if (zip_stat_index(za.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
                throw refusal(__LINE__, entry.name, "size unknown");
            entry.claimed = st.size;
            // Catches a single oversized entry before anything is written; the total over all
            // entries is checked in writeFile.
            if (entry.claimed > limits.maxBytes)
                throw refusal(__LINE__, entry.name, "claims " + std::to_string(entry.claimed) +
                                                        " bytes, more than the limit " +
                                                        std::to_string(limits.maxBytes));
        }
        entries.push_back(std::move(entry));
    }

    // Stands before the first mkdir, so any exception from here on removes what was made.
    Undo undo;
    std::string root = targetDir.empty() ? std::string("./") : targetDir;
    if (root.back() != '/')
        root += '/';
    {
        // The target and the parents it lacks count as made by this call.
        std::vector<std::string> missing;
        // Walks upwards until a directory exists. For "x/y/z/" with only "x" present it collects
        // "x/y/z" and "x/y", which are then made in reverse, parents first. For "/" the stripped
        // text is empty and nothing is collected.
        for (std::string dir = root.substr(0, root.find_last_not_of('/') + 1); !dir.empty() && !dirExists(dir);) {
            missing.push_back(dir);
            const size_t slash = dir.find_last_of('/');
            // No parent is left to make: the rest is relative to the current directory or lies
            // directly below "/".
            if (slash == std::string::npos || slash == 0)
                break;
            dir = dir.substr(0, slash);
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (::mkdir(it->c_str(), 0777) != 0)
                throw fileError(__LINE__, "unzipArchive", "Directory could not be created: " + *it, errno);
            undo.madeDir(*it);
        }
    }
    uint64_t written = 0;
    for (const Entry &entry : entries) {
        ensureParents(root, entry, entry.isDir, undo);
        if (!entry.isDir)
            writeFile(za.get(), root, entry, limits, written, undo);
    }
    // Reached only when every entry was written in full; from here on the destructor removes
    // nothing.
    undo.done();
}
