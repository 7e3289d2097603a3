// The attached-file store of the server: where the stored file of a field of
// type 13 lies, how an upload that waited beside it becomes the stored file
// when the session's work commits or goes when it rolls back, and how the
// files of a dropped field are removed.
//
// Layout below the service's files directory: one directory per class or
// association (its qualified name with '/' for "::", ITypeEx::path), holding
// "<stem>-<object id>-<field id>.<ext>" per stored file; an upload waits as
// "<stem>-<object id>-<field id>-tmp.<ext>" until its session ends.
#pragma once

#include "dornhall/dornhall_export.h"

#include <string>

class FwField;
class SvrFileLockerEntry;
class SvrServiceDb;

/// Makes the upload of `entry` the stored file: its content is copied into a
/// new file beside the stored one and renamed over the stored name in one
/// step; the temporary file is deleted. After a removed file (empty name) or
/// a file stored under another name before, the old stored file is not
/// deleted here: its path is returned, for the caller to delete once the
/// database commit has succeeded (empty when there is none). An upload
/// without a temporary file changes nothing. The entry is unlocked on every
/// path. Throws IException kind 3 "commitFileInfo" with the cause attached
/// when a file cannot be written, renamed or deleted, or a path would leave
/// the files directory.
DORNHALL_EXPORT std::string commitFileInfo(SvrServiceDb *serviceDb, SvrFileLockerEntry *entry);

/// Drops the upload of `entry`: closes the stored file (which stays) and
/// closes and deletes the temporary file. The entry is unlocked on every
/// path. Throws IException kind 3 "rollbackFileInfo" with the cause attached.
DORNHALL_EXPORT void rollbackFileInfo(SvrServiceDb *serviceDb, SvrFileLockerEntry *entry);

/// Deletes every stored file of `field` in its owner's type directory: each
/// file name of four or more characters whose digits after the last '-'
/// read as the field's id. Nothing happens when the directory does not
/// exist. Failures of the file functions pass unchanged.
DORNHALL_EXPORT void deleteFieldFiles(SvrServiceDb *serviceDb, const FwField *field);

/// The type directory of `field`'s owner below the files directory, ending
/// in '/'. Throws IException kind 0 for a field without owner.
DORNHALL_EXPORT std::string fieldTypeDir(const SvrServiceDb *serviceDb, const FwField *field);
