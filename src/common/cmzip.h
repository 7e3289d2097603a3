// cmzip.h: zip archives of a directory tree (over libzip), and unpacking of
// archives that may come from anybody.
//
// The workload: data-export archives of the administration program, a few
// hundred entries of up to some hundred megabytes. The unpacker trusts nothing
// the archive says: names are checked before anything is written, sizes are
// counted as bytes actually written, and caps bound the total.
#pragma once

#include "common_export.h"

#include <cstdint>
#include <string>

/// Caps of one unpacking. The defaults fit every archive the system writes.
struct CmUnzipLimits {
    uint64_t maxBytes = uint64_t(32) << 30; ///< bytes written in all, counted as written (32 GiB)
    uint64_t maxEntries = 100000;           ///< entries of the archive, directories included
};

/// Stores everything below the directory `dir` in a new zip file `zipPath`
/// (replaced when it exists), with paths relative to `dir` joined by "/";
/// directories get entries of their own ("a/b/") so that empty ones survive.
/// Regular files and directories are stored; symbolic links and special
/// files are left out, so that a link cannot pull in what lies outside `dir`.
/// The archive must not lie inside `dir`. Throws IException kind 1 when `dir`
/// cannot be read or the archive cannot be written; no partial archive is
/// left then. Reentrant.
COMMON_EXPORT void zipDirectory(const std::string &dir, const std::string &zipPath);

/// Recreates the entries of the zip file `zipPath` below the directory
/// `targetDir` (created with its parents when missing; existing files of the
/// same name are replaced). Entry names are read with "/" or "\" between the
/// parts. Refuses, before writing anything of it, an entry whose name is
/// empty or absolute ("/x", "C:x"), has a ".." part, or is a symbolic link or
/// special file, and stops at an entry whose bytes differ from the size it
/// claims, fail their checksum, or would pass `limits`. A refusal throws
/// IException kind 8 whose message names the entry (argument 0 is the
/// name); every file and directory this call made is removed first, so the
/// target is as before (a replaced file is gone). An archive that cannot be
/// opened or read, or a file that cannot be written, throws kind 1 and is
/// cleaned up likewise. Reentrant; two calls must not share a target.
COMMON_EXPORT void unzipArchive(const std::string &zipPath, const std::string &targetDir,
                                const CmUnzipLimits &limits = CmUnzipLimits());
