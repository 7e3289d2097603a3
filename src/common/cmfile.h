// Files, directories, path texts, module directories and loaded libraries.
//
// Paths use '/'. Every function that returns a directory returns it ending
// in '/', so a file name can follow directly; joinPath is the one helper that
// joins path parts. Path texts are bytes (UTF-8 in practice) and are never
// converted. Unless a function says otherwise, all functions are reentrant:
// they keep no state, and concurrent calls on different paths are safe.
#pragma once

#include "common_export.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class IException;

// ---------------------------------------------------------------------------
// Queries and single-file operations

/// True when `path` names a regular file (symbolic links followed).
COMMON_EXPORT bool fileExists(const std::string &path);

/// True when `path` names a directory (symbolic links followed).
COMMON_EXPORT bool dirExists(const std::string &path);

/// Size in bytes of the regular file at `path`; -1 when there is none.
COMMON_EXPORT int64_t getFileSize(const std::string &path);

/// Last modification of what `path` names, in milliseconds since the Unix
/// epoch (UTC); -1 when nothing is there.
COMMON_EXPORT int64_t getFileLastModified(const std::string &path);

/// Sets the last modification (and access) time of `path` to `msec`
/// milliseconds since the Unix epoch; times before 1970 are negative.
/// False, with errno set, when that fails.
COMMON_EXPORT bool setFileLastModified(const std::string &path, int64_t msec);

/// Renames `from` to `to`, replacing a file at `to`. Both must be on one file
/// system. False, with errno set, when that fails.
COMMON_EXPORT bool renameFile(const std::string &from, const std::string &to);

/// Removes the file (or symbolic link) at `path`. False, with errno set, when
/// nothing was removed, also when there was no file.
COMMON_EXPORT bool deleteFile(const std::string &path);

/// Copies the content of the file `from` to the file `to`, replacing an
/// existing target when `overwrite` is true. Copying a file onto itself
/// leaves it unchanged. Throws IException kind 1 with the C library's error
/// number as argument 0 when a file cannot be opened (17 when the target
/// exists and `overwrite` is false), kind 9 when reading or writing fails.
COMMON_EXPORT void copyFile(const std::string &from, const std::string &to, bool overwrite = true);

/// Opens a file like fopen, with the descriptor closed on exec, so that
/// programs started by this process do not inherit it. Null, with errno set,
/// when it cannot be opened. The caller closes the result with fclose.
COMMON_EXPORT FILE *fopen_port(const std::string &path, const char *mode);

/// Text of the C library's error number `err` (default: the current errno),
/// e.g. "No such file or directory". Thread-safe, unlike strerror.
COMMON_EXPORT std::string getLastErrorStr(int err = errno);

// ---------------------------------------------------------------------------
// Directories

/// Creates the one directory `path`; its parent must exist. Throws
/// IException kind 1 with the C library's error number as argument 0 when
/// that fails; 17 (EEXIST) means something of that name exists already,
/// which callers that only need the directory ignore. `mode` is the
/// permission of a new directory, less the process's umask.
COMMON_EXPORT void createDirectory(const std::string &path, unsigned mode = 0777);

/// Creates the directory `path` with every missing parent; `base` is put in
/// front of `path` (joined with joinPath) when it is not empty. An existing
/// directory is no error. Throws IException kind 1 with the error number as
/// argument 0 when a part cannot be created, e.g. because a file of that
/// name is in the way. Every directory made gets the permission `mode`,
/// less the process's umask; existing ones keep theirs.
COMMON_EXPORT void createDirectoryRecursive(const std::string &path, const std::string &base = "",
                                            unsigned mode = 0777);

/// Removes the directory `path` with everything below it. Symbolic links
/// below it are removed, never followed. False when there was no directory;
/// throws IException kind 1 with the error number as argument 0 when
/// something cannot be removed (what was removed before stays removed).
COMMON_EXPORT bool removeDirectoryRecursive(const std::string &path);

/// One entry of a directory listing.
struct CmDirEntry {
    std::string name;          ///< name inside the directory, without any '/'
    bool isDir = false;        ///< a directory (symbolic links followed)
    int64_t size = -1;         ///< bytes of a regular file; -1 for anything else
    int64_t lastModified = -1; ///< milliseconds since the Unix epoch; -1 when unknown
};

/// The listing of one directory, read once at construction: every entry
/// except "." and "..", sorted by name (byte order), so that the order is the
/// same on every run. A value; safe to read from several threads.
class COMMON_EXPORT CmDirInfo {
public:
    /// Reads the listing of `dir`. Throws IException kind 1 with the error
    /// number as argument 0 when the directory cannot be opened.
    explicit CmDirInfo(const std::string &dir);

    /// The directory as given, ending in '/'.
    const std::string &dir() const { return m_dir; }
    const std::vector<CmDirEntry> &entries() const { return m_entries; }
    size_t count() const { return m_entries.size(); }
    /// Entry `index`; throws IException kind 5 when it is out of range.
    const CmDirEntry &entry(size_t index) const;
    /// Names of the entries that are not directories, in listing order.
    std::vector<std::string> fileNames() const;

private:
    std::string m_dir;
    std::vector<CmDirEntry> m_entries;
};

// ---------------------------------------------------------------------------
// Path texts (pure text operations; the file system is not asked)

/// The last component of `path`: everything after the last '/' ("" when
/// `path` ends in '/'). dirName(p) + baseName(p) == p for every p.
COMMON_EXPORT std::string baseName(const std::string &path);

/// The directory part of `path`: everything up to and including the last
/// '/'; "" when `path` has none.
COMMON_EXPORT std::string dirName(const std::string &path);

/// The extension of the last component of `path`, without the dot: what
/// follows its last '.'. "" when there is none; a dot in a directory name is
/// no extension, and a leading dot (".bashrc") starts a name, not an
/// extension.
COMMON_EXPORT std::string fileExtension(const std::string &path);

/// `path` without the extension fileExtension finds and without its dot
/// ("a/photo.tar.gz" gives "a/photo.tar", "name." gives "name"); `path`
/// unchanged when there is none.
COMMON_EXPORT std::string removeFileExtension(const std::string &path);

/// Joins two path parts with exactly one '/' between them, whatever
/// slashes `a` ends with or `b` starts with; `b` is always taken relative to
/// `a`. An empty `a` gives `b`; an empty `b` gives `a` ending in '/', so
/// joinPath(dir, "") is the way to make a directory text end in '/'
/// (joinPath("", "") is "").
COMMON_EXPORT std::string joinPath(const std::string &a, const std::string &b);

/// Reduces a file name that came from outside (a peer, an archive, a user)
/// to a plain name that stays inside whatever directory it is joined to:
/// the part after the last '/' or '\'. Gives "" for a name holding a NUL
/// byte and for "", "." and ".." after the reduction; callers refuse "".
COMMON_EXPORT std::string sanitizeFileName(const std::string &name);

/// True when `path` lies strictly below the directory `dir` once both are
/// made absolute (relative to the working directory), ".." and "." are
/// resolved and the symbolic links of their existing parts are followed. So
/// "dir/../x" and a link inside `dir` that points outside both give false;
/// `dir` itself gives false. False also when either cannot be resolved.
COMMON_EXPORT bool isPathUnder(const std::string &path, const std::string &dir);

// ---------------------------------------------------------------------------
// Modules and libraries

/// The directory, ending in '/', of the shared library or program whose code
/// or data holds `addressInModule` (pass the address of a function of that
/// module). Throws IException kind 0 when the address belongs to no module.
COMMON_EXPORT std::string modulePath(const void *addressInModule);

/// modulePath for the module holding the function `fn`.
template <typename F>
    requires std::is_function_v<F>
std::string modulePath(F *fn)
{
    return modulePath(reinterpret_cast<const void *>(fn));
}

/// The directory, ending in '/', where the configuration files of the module
/// holding `addressInModule` are looked for: the module's own directory, as
/// modulePath gives it. Throws as modulePath.
COMMON_EXPORT std::string configPath(const void *addressInModule);

template <typename F>
    requires std::is_function_v<F>
std::string configPath(F *fn)
{
    return configPath(reinterpret_cast<const void *>(fn));
}

/// The directory, ending in '/', of the framework's public SDK headers (the
/// headers that code generated for a schema includes): the directory
/// COMMON_SDK_INCLUDE_DIR below the parent of this library's own directory.
/// The build stages the headers there beside its library directory and the
/// installation puts them there beside its "lib" directory, so the same rule
/// holds in both. Whether the directory exists is not checked. Throws as
/// modulePath.
COMMON_EXPORT std::string includePath();

/// The directory, ending in '/', of the framework's fixed Java files, with
/// one subdirectory per Java package (icommon, itessary, ischema,
/// ipallwick): the directory COMMON_SDK_JAVA_DIR below the parent of this
/// library's own directory, staged and installed as includePath's headers
/// are. Whether the directory exists is not checked. Throws as modulePath.
COMMON_EXPORT std::string javaPath();

/// The directory, ending in '/', of the running program's file. Throws
/// IException kind 0 when it cannot be found.
COMMON_EXPORT std::string executablePath();

/// The file name a library `name` has in a directory: `name` itself when it
/// ends in ".so" or holds ".so.", else "lib" + name + ".so".
COMMON_EXPORT std::string libraryFileName(const std::string &name);

/// A shared library loaded with dlopen (all symbols resolved at once, its
/// symbols not made global).
///
/// Libraries stay loaded for the life of the process: the destructor does not
/// unload, because function pointers and objects taken from a library may
/// outlive the handle. Loading the same file again gives the same library.
/// Thread-safe.
class COMMON_EXPORT CmLibrary {
public:
    /// Loads libraryFileName(name) from the directory `dir` (joined with
    /// joinPath; an empty `dir` leaves the search to the dynamic loader).
    /// Throws IException kind 1 with the loader's message, and the path as
    /// argument 0, when `name` is empty, holds '/' or NUL, or the library
    /// cannot be loaded.
    static std::unique_ptr<CmLibrary> load(const std::string &dir, const std::string &name);

    CmLibrary(const CmLibrary &) = delete;
    CmLibrary &operator=(const CmLibrary &) = delete;
    ~CmLibrary();

    /// The address of the exported symbol `name`; null when there is none.
    void *symbol(const char *name) const;
    /// The path that was loaded.
    const std::string &path() const { return m_path; }
    /// The dlopen handle.
    void *handle() const { return m_handle; }

private:
    CmLibrary(void *handle, std::string path);

    void *m_handle;
    std::string m_path;
};

/// An exclusive, advisory lock on a directory, held with flock(2) on the
/// directory itself for the object's life, so that a second process (or a
/// second holder in this process) that asks for the same directory is
/// refused instead of working beside the first. Nothing is written into the
/// directory; the operating system drops the lock when the holder ends, also
/// by a crash. Not copyable; owner thread only.
class COMMON_EXPORT CmDirLock {
public:
    /// Takes the lock on `dir` (which must exist) without waiting. Throws
    /// IException kind 1 when the directory cannot be opened, and kind 1
    /// with the message "Directory in use by another process: " and `dir`
    /// when another holder has it; isInUse tells the second case.
    explicit CmDirLock(const std::string &dir);
    ~CmDirLock();
    CmDirLock(const CmDirLock &) = delete;
    CmDirLock &operator=(const CmDirLock &) = delete;

    /// Whether `e` or one of its causes is the refusal of a lock that
    /// another holder has.
    static bool isInUse(const IException &e);
    /// Whether `dir` still names the directory this lock holds: false when
    /// the directory was removed (or replaced by another) since the lock
    /// opened it.
    bool holds(const std::string &dir) const;
    /// The directory that refusal names (as given to the constructor);
    /// empty when isInUse(e) does not hold.
    static std::string heldDirectory(const IException &e);

private:
    int m_fd = -1;
};

/// Loads a library as CmLibrary::load does and returns its dlopen handle, or
/// null when it cannot be loaded (then `error`, when given, receives the
/// message). The library stays loaded.
COMMON_EXPORT void *CM_LOADLIBRARY(const std::string &dir, const std::string &name, std::string *error = nullptr);

/// The address of the exported symbol `name` in the library `handle` (from
/// CM_LOADLIBRARY); null when `handle` is null or the symbol is missing.
COMMON_EXPORT void *CM_GETPROCADDRESS(void *handle, const char *name);
