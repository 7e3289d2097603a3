// The attached-file store of the server: where the stored file of a field of
// type 13 lies, how an upload that waited beside it becomes the stored file
// when the session's work commits or goes when it rolls back, and how the
// files of a dropped field are removed.
//
// Layout below the service's files directory: one directory per class or
// association (its qualified name with '/' for "::", ITypeEx::path), holding
// "<stem>-<object id>-<field id>.<ext>" per stored file; an upload waits as
// "<stem>-<object id>-<field id>-tmp.<ext>" until its session ends.
//
// A stored file changes only after the database commit that names it: before
// the commit the new content is written under a new name,
// "<stem>-<object id>-<field id>-new.<ext>" (prepareFileInfo); after it that
// file takes the stored name and an old file of another name is deleted
// (commitFileInfo). A failed commit, or a crash before it, leaves the old
// row with its old file; the new file is removed by the rollback. A crash
// between the commit and the rename leaves a new file beside the stored one:
// the service's start settles it by what the committed row says, and removes
// the uploads that sessions ended by the crash left waiting
// (completeInterruptedFiles).
#pragma once

#include "dornhall/dornhall_export.h"

#include <string>

class FwField;
class FwPackage;
class Lathwey;
class SvrFileLockerEntry;
class SvrServiceDb;

/// Before the database commit: writes the upload of `entry` (its temporary
/// file) into the new file beside the stored one, flushed to disk, and
/// deletes the temporary file; the stored file stays as it is. Nothing for an
/// entry without upload, with an empty name or prepared already. The entry
/// stays locked. Throws IException kind 3 "prepareFileInfo" with the cause
/// attached when a file cannot be written or a path would leave the files
/// directory; the new file is then removed.
DORNHALL_EXPORT void prepareFileInfo(SvrServiceDb *serviceDb, SvrFileLockerEntry *entry);

/// After the database commit: makes the upload of `entry` the stored file
/// (prepared first when it is not yet): the new file is renamed over the
/// stored name in one step. After a removed file (empty name) or a file
/// stored under another name before, the old stored file is not deleted
/// here: its path is returned, for the caller to delete (empty when there is
/// none). An upload without content changes nothing. The entry is unlocked on
/// every path. Throws IException kind 3 "commitFileInfo" with the cause
/// attached when a file cannot be written, renamed or deleted, or a path
/// would leave the files directory.
DORNHALL_EXPORT std::string commitFileInfo(SvrServiceDb *serviceDb, SvrFileLockerEntry *entry);

/// Drops the upload of `entry`: closes the stored file (which stays) and
/// closes and deletes the temporary file and a prepared new file. The entry
/// is unlocked on every path. Throws IException kind 3 "rollbackFileInfo"
/// with the cause attached.
DORNHALL_EXPORT void rollbackFileInfo(SvrServiceDb *serviceDb, SvrFileLockerEntry *entry);

/// Removes the uploads ("<stem>-<object id>-<field id>-tmp.<ext>") that
/// sessions ended by a crash left below the files directory, and settles
/// the new files ("<stem>-<object id>-<field id>-new.<ext>") that a crash
/// between a commit and the renames left there, before any request arrives
/// (no session exists then). A new file takes the stored name when the
/// row of its object, read on `db`, names the file of that name with the
/// new file's SHA-256 (the commit went through); a stored file of
/// that object and field under another name then goes, since the committed
/// row no longer names it. Any other new file (its commit failed, its
/// field or row is gone) is removed. `root` is the service's loaded schema.
/// `db` is rolled back at the end. Each removal is logged at level 3; a file
/// that cannot be removed or settled is logged at level 2 and left; never
/// throws.
DORNHALL_EXPORT void completeInterruptedFiles(SvrServiceDb *serviceDb, Lathwey *db, const FwPackage *root) noexcept;

/// Deletes every stored file of `field` in its owner's type directory: each
/// file name of four or more characters whose digits after the last '-'
/// read as the field's id. Nothing happens when the directory does not
/// exist. Failures of the file functions pass unchanged.
DORNHALL_EXPORT void deleteFieldFiles(SvrServiceDb *serviceDb, const FwField *field);

/// The type directory of `field`'s owner below the files directory, ending
/// in '/'. Throws IException kind 0 for a field without owner.
DORNHALL_EXPORT std::string fieldTypeDir(const SvrServiceDb *serviceDb, const FwField *field);
