// Exchange files and data archives of the administration program: the
// workers behind its File-menu commands, free of widgets so that tests,
// benchmarks and fuzz targets drive them directly.
//
// An exchange file is a sequence of IVariant values: the int 1 (the version
// of the element records), then a sync-entry list record; a file of chosen
// recorded changes adds three int 0 behind the list. A data archive is a zip
// of a directory holding "data.bin" (the int 1, then a node-list record) and
// a copy of every attached file in the directory of its owning type
// ("a/b/Media/"). Typical sizes: a few hundred entries per exchange file;
// up to some ten thousand objects and a few hundred files per archive.
//
// Every file these workers write appears complete or not at all: it is
// written under a temporary name beside its final place with permission
// 0600 and renamed when complete, so that an existing file stays as it was
// when writing fails. Reentrant; each call works on its own request objects.
#pragma once

#include "pallwick/pallwick_export.h"

#include <memory>
#include <string>

class FwNodeV;
class FwPackage;
class FwScopeV;
class FwSyncEntries;
class IException;
class IServerTask;
class ISession;

/// A file written under a temporary name in the directory of `path`
/// (permission 0600) and renamed onto `path` by commit(); the destructor
/// removes the temporary file when commit was not reached. Owner thread
/// only.
class PALLWICK_EXPORT UIAtomicFile {
public:
    /// Creates the empty temporary file. Throws IException kind 1 "Cannot
    /// write file " + `path` (the cause chained) when it cannot be created.
    explicit UIAtomicFile(const std::string &path);
    ~UIAtomicFile();
    UIAtomicFile(const UIAtomicFile &) = delete;
    UIAtomicFile &operator=(const UIAtomicFile &) = delete;

    /// The temporary file, to be written by the caller.
    const std::string &tempPath() const { return m_tempPath; }
    /// Renames the temporary file onto the final path. Throws as the
    /// constructor when that fails; the temporary file is then removed.
    void commit();
    /// The IException every write failure of `path` becomes: kind 1,
    /// "Cannot write file " + `path`, argument 0 the path.
    static IException writeError(const std::string &path, int line, const char *function);

private:
    std::string m_path;
    std::string m_tempPath;
    bool m_committed = false;
};

/// Writes the exchange file `path`: the int 1, the list record of
/// `entries` through `task` (whose stream is replaced), then `trailingZeros`
/// ints 0. Throws UIAtomicFile::writeError with the cause chained; the file
/// at `path` is then unchanged.
PALLWICK_EXPORT void writeExchangeFile(const std::string &path, IServerTask &task, const FwSyncEntries &entries,
                                       int trailingZeros = 0);

/// Reads the exchange file `path` through `task` (bound to the service
/// context, root package and role context the records are read against;
/// its stream is replaced): the first int becomes the task's remote system
/// schema version, then the list. Nothing behind the list is read. Throws
/// IException from the file, a malformed value or a record; nothing is
/// returned then.
PALLWICK_EXPORT std::unique_ptr<FwSyncEntries> readExchangeFile(const std::string &path, IServerTask &task);

/// The scope string that reads all data of the schema below `root`:
/// "IClassObject", followed, when some non-built-in class (IClassObject and
/// its sub classes, in collectSubClasses order) has associations whose end
/// 0 is a class, by "{" and for each such association (once) the name of
/// its end-0 class (the plain name, which the scope parser casts to below
/// IClassObject; the qualified name when another class bears the same
/// plain name), "::", the role of end 1, "Assoc" and its group,
/// separated by ", ", then "}". The group of an association is "{", the
/// name of its end-1 class, for each association on it ", " + role of
/// end 1 + "Assoc" + its group, and "}". An association already on the
/// path is not entered again. Throws IException kind 0 when `root` has no
/// class -2.
PALLWICK_EXPORT std::string allDataScopeString(FwPackage *root);

/// A fresh directory `base` + `prefix` + the local time as
/// "yyyy-MM-dd_hh-mm-ss" (with "-1", "-2" ... appended while that exists),
/// created with permission 0700; ends in '/'. Throws IException kind 1 when
/// it cannot be created.
PALLWICK_EXPORT std::string makeRunDirectory(const std::string &base, const std::string &prefix);

/// Writes the data archive `archivePath` of what `scopes` read in
/// `session` (of the service context `task` is bound to): reads the node
/// list, turns every object into a new one, fetches every stored file into
/// `exportDir` under its type's path, writes "data.bin" there and zips the
/// directory. `exportDir` must exist and be empty; the caller removes it.
/// A file at `archivePath` is deleted first. Throws what the server, the
/// files or the zip throw (writing the archive: UIAtomicFile::writeError).
PALLWICK_EXPORT void exportDataArchive(IServerTask &task, const std::shared_ptr<ISession> &session,
                                       const std::shared_ptr<FwScopeV> &scopes, const std::string &exportDir,
                                       const std::string &archivePath);

/// Reads "data.bin" of the unpacked archive in `importDir` (ending in '/')
/// through `task` (its stream is replaced) and points every file info with
/// an owning object id above 0 at its copy: `importDir`, the owning type's
/// path and the base name of the recorded path, marked to carry its
/// content. The base name must be a plain name (no '\', not "." or "..")
/// and the joined path must lie inside `importDir`; a file info without
/// owning id must not name a file at all. Otherwise throws IException kind
/// 8 "Archive names a file outside the import directory: " + the recorded
/// path, before any server call.
PALLWICK_EXPORT std::shared_ptr<FwNodeV> readDataFile(IServerTask &task, const std::string &importDir);

/// Unpacks `archivePath` into `importDir` (existing, empty) through the
/// guarded unzipArchive, reads it with readDataFile and saves every object
/// and link as a new one in `session` (ids of the archive are mapped to new
/// ones, links between its objects kept), then commits. An archive that
/// deletes objects or links, whose roots are not class objects or class
/// collections, or that names a stored object it does not hold, is refused
/// with IException kind 8 ("Archive deletes stored objects", "Archive holds
/// a root that is not a class collection", "Archive refers to stored
/// object " and the id) before any server call. The caller removes
/// `importDir` and rolls back on failure.
PALLWICK_EXPORT void importDataArchive(IServerTask &task, const std::shared_ptr<ISession> &session,
                                       const std::string &archivePath, const std::string &importDir);
