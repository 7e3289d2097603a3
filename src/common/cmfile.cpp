/*
 * Wraps POSIX calls, the dynamic loader and std::filesystem for work on files, directories, path
 * texts, modules and directory locks. Failures are reported in two ways: the small queries and
 * single-call operations return false, -1 or null, while the larger ones throw an IException, for
 * system call errors usually built by fileError. Path results rest on joinPath, baseName and
 * dirName, and the include and Java directories are derived from modulePath, which hands over to
 * executablePath for the program itself. CM_LOADLIBRARY is a non-throwing front to
 * CmLibrary::load. CmDirLock recognises its own refusals later by function name and message text,
 * so those strings must stay in step.
 */
#include "cmfile.h"

#include "iexception.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char kFile[] = "src/common/cmfile";

// The error number goes in twice: as readable text at the end of the message and as argument 0, so
// that a caller can test for a value such as EEXIST without parsing text. `line` and `function`
// are passed in so the exception names the place of the throw, not this helper.
IException fileError(int line, const char *function, const std::string &message, int err)
{
    return IException(IEX_FILE, kFile, line, function, message + ": " + getLastErrorStr(err), {IVariant(err)});
}

// Rounds down, also before 1970, because tv_nsec is never negative: tv_sec -1 with tv_nsec
// 999000000 gives -1000 + 999 = -1. This matches the split made in setFileLastModified. The cast
// comes before the multiplication so that the product is computed in 64 bits.
int64_t toMsec(const struct timespec &ts)
{
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

/// Closes a descriptor on scope exit unless released.
class FdGuard {
public:
    explicit FdGuard(int fd) : m_fd(fd) {}
    FdGuard(const FdGuard &) = delete;
    FdGuard &operator=(const FdGuard &) = delete;
    ~FdGuard()
    {
        // A failed open leaves -1 here, so a guard can be built directly from the result of open
        // and checked afterwards.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    /// Closes now; the C library's error number, or 0.
    int close()
    {
        int fd = m_fd;
        // Cleared before closing, and also when closing fails, so the destructor cannot close the
        // same number again; by then another thread may have received it for a different file.
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

/// Position of the dot that starts the extension in `base` (a name without
/// '/'), or npos. Leading dots belong to the name.
size_t extensionDot(const std::string &base)
{
    // Searching from the first character that is not a dot keeps hidden names whole: ".bashrc" has
    // first = 1 and its last dot at 0, so there is no extension. "photo.tar.gz" has first = 0 and
    // its last dot at 9, which is returned. A name made only of dots has none.
    size_t first = base.find_first_not_of('.');
    if (first == std::string::npos)
        return std::string::npos;
    size_t dot = base.rfind('.');
    return dot != std::string::npos && dot > first ? dot : std::string::npos;
}

/// Non-empty components of a normalized absolute path.
std::vector<std::string> components(const fs::path &p)
{
    std::vector<std::string> out;
    for (const fs::path &part : p) {
        std::string s = part.string();
        // Iterating a path yields "/" for the root and an empty last part for a trailing slash.
        // Dropping both makes "/a/b/" and "/a/b" give the same list, which isPathUnder needs when
        // it compares lengths.
        if (!s.empty() && s != "/")
            out.push_back(s);
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------

bool fileExists(const std::string &path)
{
    struct stat st {};
    // Every stat failure counts as "no file", including a parent directory that may not be
    // searched.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool dirExists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t getFileSize(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return int64_t(st.st_size);
}

int64_t getFileLastModified(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return toMsec(st.st_mtim);
}

bool setFileLastModified(const std::string &path, int64_t msec)
{
    // Floor division, so that times before 1970 keep a non-negative
    // nanosecond part.
    int64_t sec = msec / 1000;
    int64_t rest = msec % 1000;
    // utimensat wants nanoseconds from 0 to 999999999. For msec = -1 the division gives sec 0 and
    // rest -1, which become sec -1 and rest 999, that is 999000000 ns after second -1.
    if (rest < 0) {
        rest += 1000;
        --sec;
    }
    struct timespec times[2];
    times[0].tv_sec = time_t(sec);
    times[0].tv_nsec = long(rest * 1000000);
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool renameFile(const std::string &from, const std::string &to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool deleteFile(const std::string &path)
{
    return ::unlink(path.c_str()) == 0;
}

void copyFile(const std::string &from, const std::string &to, bool overwrite)
{
    FdGuard in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        throw fileError(__LINE__, "copyFile", "File could not be opened: " + from, errno);
    struct stat inSt {};
    if (::fstat(in.get(), &inSt) != 0)
        throw fileError(__LINE__, "copyFile", "File could not be opened: " + from, errno);
    // Opening a directory read-only succeeds on Linux and only the later read would fail, so it is
    // refused here, before the target is created or truncated.
    if (S_ISDIR(inSt.st_mode))
        throw fileError(__LINE__, "copyFile", "File could not be opened: " + from, EISDIR);

    struct stat outSt {};
    // Device and inode identify the file itself, so a hard link or a symbolic link to the source
    // is recognised even though the path texts differ. This has to happen before the open below,
    // which may truncate.
    if (::stat(to.c_str(), &outSt) == 0 && outSt.st_dev == inSt.st_dev && outSt.st_ino == inSt.st_ino) {
        if (!overwrite)
            throw fileError(__LINE__, "copyFile", "File exists: " + to, EEXIST);
        return; // the same file: truncating the target would destroy the source
    }

    // O_EXCL makes the existence test and the creation one step, so a file that appears after the
    // stat above is still not overwritten. A new target gets 0666 less the umask; the permissions
    // of the source are not carried over.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
    FdGuard out(::open(to.c_str(), flags, 0666));
    if (out.get() < 0)
        throw fileError(__LINE__, "copyFile", "File could not be opened: " + to, errno);

    std::vector<char> block(64 * 1024);
    for (;;) {
        ssize_t n = ::read(in.get(), block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            throw IException(IEX_CONNECTION, kFile, __LINE__, "copyFile",
                             "File could not be read: " + from + ": " + getLastErrorStr(err), {IVariant(err)});
        }
        if (n == 0)
            break;
        // write may accept fewer bytes than asked, so the rest of the block is offered again from
        // `done`. An interrupted call is simply repeated.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out.get(), block.data() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                int err = errno;
                throw IException(IEX_CONNECTION, kFile, __LINE__, "copyFile",
                                 "File could not be written: " + to + ": " + getLastErrorStr(err), {IVariant(err)});
            }
            done += w;
        }
    }
    // Some file systems report a delayed write error only at close. Closing explicitly makes that
    // an exception, whereas the guard's destructor would drop the result.
    if (int err = out.close())
        throw IException(IEX_CONNECTION, kFile, __LINE__, "copyFile",
                         "File could not be written: " + to + ": " + getLastErrorStr(err), {IVariant(err)});
}

FILE *fopen_port(const std::string &path, const char *mode)
{
    std::string m = mode ? mode : "";
    // 'e' is the C library's mode letter for close-on-exec: "rb" becomes "rbe". A null mode ends
    // up as just "e", which fopen rejects.
    if (m.find('e') == std::string::npos)
        m += 'e';
    return std::fopen(path.c_str(), m.c_str());
}

std::string getLastErrorStr(int err)
{
    char buf[256];
    // The GNU strerror_r returns either buf or a static text.
    return ::strerror_r(err, buf, sizeof buf);
}

// ---------------------------------------------------------------------------

void createDirectory(const std::string &path, unsigned mode)
{
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0)
        throw fileError(__LINE__, "createDirectory", "Directory could not be created: " + path, errno);
}

void createDirectoryRecursive(const std::string &path, const std::string &base, unsigned mode)
{
    const std::string full = base.empty() ? path : joinPath(base, path);
    if (full.empty())
        throw fileError(__LINE__, "createDirectoryRecursive", "Directory could not be created: \"\"", ENOENT);

    // Create each prefix that ends before a '/', then the whole path.
    size_t pos = 0;
    // For "/a//b/" the prefixes are "" (skipped), "/a", "/a/" (exists already, accepted) and
    // "/a//b", where the loop ends because only slashes follow. Doubled and trailing slashes
    // therefore need no cleaning beforehand.
    for (;;) {
        size_t slash = full.find('/', pos);
        std::string prefix = slash == std::string::npos ? full : full.substr(0, slash);
        bool lastPart = slash == std::string::npos || full.find_first_not_of('/', slash) == std::string::npos;
        if (!prefix.empty() && ::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0) {
            int err = errno;
            // EEXIST is also what a concurrent creator of the same directory causes, so it is
            // accepted as long as a directory is really there. Anything else of that name is
            // reported as ENOTDIR.
            if (err != EEXIST)
                throw fileError(__LINE__, "createDirectoryRecursive", "Directory could not be created: " + prefix, err);
            if (!dirExists(prefix))
                throw fileError(__LINE__, "createDirectoryRecursive", "Directory could not be created: " + prefix,
                                ENOTDIR);
        }
        if (lastPart)
            return;
        pos = slash + 1;
    }
}

bool removeDirectoryRecursive(const std::string &path)
{
    if (!dirExists(path))
        return false;
    // The error_code form keeps std::filesystem from throwing its own exception type for a failed
    // removal, so callers see an IException.
    std::error_code ec;
    fs::remove_all(fs::path(path), ec);
    if (ec)
        throw fileError(__LINE__, "removeDirectoryRecursive", "Directory could not be removed: " + path, ec.value());
    return true;
}

CmDirInfo::CmDirInfo(const std::string &dir) : m_dir(joinPath(dir, ""))
{
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        throw fileError(__LINE__, "CmDirInfo::CmDirInfo", "Directory could not be opened: " + dir, errno);
    // Closes the directory on every way out, including the throws inside the loop.
    std::unique_ptr<DIR, int (*)(DIR *)> guard(d, ::closedir);
    const int dfd = ::dirfd(d);
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // must be reset before each call, since the fstatat calls of the previous round may have
        // set it.
        errno = 0;
        struct dirent *e = ::readdir(d);
        if (!e) {
            if (errno != 0)
                throw fileError(__LINE__, "CmDirInfo::CmDirInfo", "Directory could not be read: " + dir, errno);
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        CmDirEntry entry;
        entry.name = e->d_name;
        struct stat st {};
        // The first call follows links; the second describes the link itself when its target is
        // missing, giving isDir false, size -1 and the link's own time. If both fail, for instance
        // because the entry has just vanished, the name is still listed with the default values.
        if (::fstatat(dfd, e->d_name, &st, 0) == 0 || ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.isDir = S_ISDIR(st.st_mode);
            entry.size = S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
            entry.lastModified = toMsec(st.st_mtim);
        }
        m_entries.push_back(std::move(entry));
    }
    std::sort(m_entries.begin(), m_entries.end(),
              [](const CmDirEntry &a, const CmDirEntry &b) { return a.name < b.name; });
}

const CmDirEntry &CmDirInfo::entry(size_t index) const
{
    if (index >= m_entries.size())
        throw IException(IEX_BAD_INDEX, kFile, __LINE__, "CmDirInfo::entry",
                         "Index " + std::to_string(index) + " outside the " + std::to_string(m_entries.size())
                             + " entries of " + m_dir,
                         {IVariant(uint64_t(index))});
    return m_entries[index];
}

std::vector<std::string> CmDirInfo::fileNames() const
{
    std::vector<std::string> out;
    // Selects by isDir alone, so sockets, devices and dangling links are listed along with regular
    // files.
    for (const CmDirEntry &e : m_entries)
        if (!e.isDir)
            out.push_back(e.name);
    return out;
}

// ---------------------------------------------------------------------------

std::string baseName(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string dirName(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fileExtension(const std::string &path)
{
    std::string base = baseName(path);
    size_t dot = extensionDot(base);
    return dot == std::string::npos ? std::string() : base.substr(dot + 1);
}

std::string removeFileExtension(const std::string &path)
{
    std::string base = baseName(path);
    size_t dot = extensionDot(base);
    if (dot == std::string::npos)
        return path;
    // Cuts the dot and what follows it from the end of the full path. For "a/photo.tar.gz" the
    // base has 12 characters and its dot is at 9, so 3 of 14 are dropped, leaving "a/photo.tar".
    return path.substr(0, path.size() - (base.size() - dot));
}

std::string joinPath(const std::string &a, const std::string &b)
{
    if (a.empty())
        return b;
    // When `a` consists only of slashes nothing is kept of it, and the '/' added next restores the
    // root: "/" and "etc" give "/etc". Otherwise "dir//" and "/x" give "dir/x".
    size_t end = a.find_last_not_of('/');
    std::string out = end == std::string::npos ? std::string() : a.substr(0, end + 1);
    out += '/';
    size_t start = b.find_first_not_of('/');
    if (start != std::string::npos)
        out.append(b, start, std::string::npos);
    return out;
}

std::string sanitizeFileName(const std::string &name)
{
    // C calls end a path at the first NUL, so the name used there would differ from the one
    // examined here.
    if (name.find('\0') != std::string::npos)
        return std::string();
    // The backslash counts as a separator too, so "..\x" is reduced to "x". The test for ".." must
    // follow the cut, because "a/.." only becomes ".." through it.
    size_t sep = name.find_last_of("/\\");
    std::string base = sep == std::string::npos ? name : name.substr(sep + 1);
    if (base == "." || base == "..")
        return std::string();
    return base;
}

namespace {

/// `path` made absolute with ".", ".." and the symbolic links of its
/// existing parts resolved. An existing path takes one realpath call (the
/// server checks every file it hands out this way); only a path whose end
/// does not exist yet takes the component-wise walk of weakly_canonical.
fs::path resolvedPath(const std::string &path, std::error_code &ec)
{
    if (char *real = ::realpath(path.c_str(), nullptr)) {
        fs::path resolved(real);
        // With a null buffer realpath allocates the result with malloc, so it has to be released
        // with free.
        std::free(real);
        return resolved;
    }
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec)
        return {};
    return fs::weakly_canonical(p, ec);
}

} // namespace

bool isPathUnder(const std::string &path, const std::string &dir)
{
    if (path.empty() || dir.empty() || path.find('\0') != std::string::npos || dir.find('\0') != std::string::npos)
        return false;
    std::error_code ec;
    const fs::path p = resolvedPath(path, ec);
    if (ec)
        return false;
    const fs::path d = resolvedPath(dir, ec);
    if (ec)
        return false;

    // Comparing whole components avoids the mistake of a text prefix: "/data2/x" starts with
    // "/data" but gives {data2, x} against {data}. The length test rejects `dir` itself and also
    // keeps std::equal from reading past the end of `pc`.
    std::vector<std::string> pc = components(p.lexically_normal());
    std::vector<std::string> dc = components(d.lexically_normal());
    if (pc.size() <= dc.size())
        return false;
    return std::equal(dc.begin(), dc.end(), pc.begin());
}

// ---------------------------------------------------------------------------

std::string modulePath(const void *addressInModule)
{
    Dl_info info{};
    struct link_map *map = nullptr;
    if (!addressInModule
        || ::dladdr1(addressInModule, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) == 0)
        throw IException(IEX_INTERNAL, kFile, __LINE__, "modulePath", "Address belongs to no loaded module");
    // The program itself has an empty name in the loader's list.
    if (!map || !map->l_name || map->l_name[0] == '\0')
        return executablePath();
    std::string file = map->l_name;
    // The added "./" guarantees a slash for dirName even if making the path absolute fails. The
    // result is thus never empty, which includePath and javaPath rely on when they call pop_back.
    if (file.find('/') == std::string::npos)
        file = "./" + file;
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(file), ec);
    if (!ec)
        file = abs.lexically_normal().string();
    return dirName(file);
}

std::string configPath(const void *addressInModule)
{
    return modulePath(addressInModule);
}

std::string includePath()
{
    // The library lies in "<prefix>/bin/" (build tree) or "<prefix>/lib/"
    // (installation); the headers in "<prefix>/" COMMON_SDK_INCLUDE_DIR.
    std::string dir = modulePath(&includePath);
    // Without its final slash the directory becomes a last component that dirName can strip:
    // "/opt/x/lib/" turns into "/opt/x/lib" and then "/opt/x/". With the slash left on, dirName
    // would return the same directory again.
    dir.pop_back();
    return joinPath(dirName(dir) + COMMON_SDK_INCLUDE_DIR, "");
}

std::string javaPath()
{
    // As includePath, with the Java sources in "<prefix>/" COMMON_SDK_JAVA_DIR.
    std::string dir = modulePath(&javaPath);
    dir.pop_back();
    return joinPath(dirName(dir) + COMMON_SDK_JAVA_DIR, "");
}

std::string executablePath()
{
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) {
            int err = errno;
            throw IException(IEX_INTERNAL, kFile, __LINE__, "executablePath",
                             "The program's file cannot be found: " + getLastErrorStr(err), {IVariant(err)});
        }
        // readlink neither adds a terminating zero nor reports truncation. A result that fills the
        // buffer may be cut short, so it is read again with twice the space; only a shorter one is
        // taken as complete.
        if (size_t(n) < buf.size())
            return dirName(std::string(buf.data(), size_t(n)));
        buf.resize(buf.size() * 2);
    }
}

std::string libraryFileName(const std::string &name)
{
    // "libx.so.1" and "x.so" are kept as they are, while "x" becomes "libx.so". The second dot in
    // ".so." matters: "a.social" is not taken for a library file and becomes "liba.social.so".
    const bool hasSuffix = (name.size() >= 3 && name.compare(name.size() - 3, 3, ".so") == 0)
        || name.find(".so.") != std::string::npos;
    return hasSuffix ? name : "lib" + name + ".so";
}

CmLibrary::CmLibrary(void *handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}

CmLibrary::~CmLibrary() = default;

std::unique_ptr<CmLibrary> CmLibrary::load(const std::string &dir, const std::string &name)
{
    // dlopen treats a name with a slash as a path, so refusing slashes keeps the file directly in
    // `dir`, or leaves the choice to the loader's search when `dir` is empty.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        throw IException(IEX_FILE, kFile, __LINE__, "CmLibrary::load",
                         "Library could not be loaded: invalid name \"" + name + "\"", {IVariant(name)});
    const std::string file = libraryFileName(name);
    const std::string path = dir.empty() ? file : joinPath(dir, file);
    ::dlerror();
    // The dlerror call before this discards any message left by an earlier failure, so the text
    // read below belongs to this dlopen. RTLD_NOW makes unresolved functions fail here and not at
    // their first call.
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *err = ::dlerror();
        throw IException(IEX_FILE, kFile, __LINE__, "CmLibrary::load",
                         "Library could not be loaded: " + std::string(err ? err : path), {IVariant(path)});
    }
    return std::unique_ptr<CmLibrary>(new CmLibrary(handle, path));
}

void *CmLibrary::symbol(const char *name) const
{
    return CM_GETPROCADDRESS(m_handle, name);
}

void *CM_LOADLIBRARY(const std::string &dir, const std::string &name, std::string *error)
{
    try {
        // The temporary CmLibrary is destroyed at the end of this statement. The returned handle
        // stays valid only because the destructor does not call dlclose.
        return CmLibrary::load(dir, name)->handle();
    } catch (const IException &e) {
        if (error)
            *error = e.message();
        return nullptr;
    }
}

void *CM_GETPROCADDRESS(void *handle, const char *name)
{
    // A null handle equals RTLD_DEFAULT in the GNU C library, so dlsym would search the global
    // symbols of the whole process instead of failing.
    if (!handle || !name)
        return nullptr;
    return ::dlsym(handle, name);
}

// ---------------------------------------------------------------------------
// CmDirLock

namespace {
// Used both to build the refusal and to recognise it in heldDirectory, which takes everything
// after this prefix as the directory.
const char kDirInUse[] = "Directory in use by another process: ";
}

CmDirLock::CmDirLock(const std::string &dir)
{
    m_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        throw fileError(__LINE__, "CmDirLock::CmDirLock", "Cannot open " + dir, errno);
    // flock belongs to the open file description, and each CmDirLock opens its own, so a second
    // object in the same process is refused as well. LOCK_NB returns EWOULDBLOCK instead of
    // waiting.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        return;
    // Saved first because close may change errno. The descriptor is closed by hand here since the
    // destructor does not run for an object whose constructor throws.
    const int err = errno;
    ::close(m_fd);
    m_fd = -1;
    if (err == EWOULDBLOCK)
        throw IException(IEX_FILE, kFile, __LINE__, "CmDirLock::CmDirLock", kDirInUse + dir);
    throw fileError(__LINE__, "CmDirLock::CmDirLock", "Cannot lock " + dir, err);
}

CmDirLock::~CmDirLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing the last descriptor drops the lock
}

bool CmDirLock::holds(const std::string &dir) const
{
    // Compares the open directory with whatever the path names now. The held descriptor keeps the
    // old inode in use even after removal, so a new directory of the same name cannot receive its
    // number and pass for it.
    struct stat held {}, named {};
    return m_fd >= 0 && ::fstat(m_fd, &held) == 0 && ::stat(dir.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool CmDirLock::isInUse(const IException &e)
{
    return !heldDirectory(e).empty();
}

std::string CmDirLock::heldDirectory(const IException &e)
{
    // Walks from `e` through its causes, so a refusal wrapped in other exceptions is still found.
    // The prefix must stand at position 0 with at least one character after it; an empty result
    // therefore means "no refusal", which is the test isInUse makes. The `- 1` leaves out the
    // terminating zero counted by sizeof.
    for (const IException *x = &e; x; x = x->other())
        if (x->type() == IEX_FILE && x->function() == "CmDirLock::CmDirLock" &&
            x->message().rfind(kDirInUse, 0) == 0 && x->message().size() > sizeof kDirInUse - 1)
            return x->message().substr(sizeof kDirInUse - 1);
    return std::string();
}
