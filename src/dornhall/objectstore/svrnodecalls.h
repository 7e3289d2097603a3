// The object store's server calls: one engine (SvrObject) per call of a
// session, on the connection the service database gives that call, with
// the commit or rollback that follows the call.
#pragma once

#include "dornhall/dornhall_export.h"

#include "tessary/runtime/ilocktype.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FwFileInfo;
class FwNode;
class FwNodeV;
class FwScope;
class FwScopeV;
class FwSession;
class SvrServiceDb;

/// Entry points of the node calls of a service. Thread-safe as the service
/// database is: each call works on its own engine and call connection.
///
/// Each call checks that `session` is open (IException kind 10 otherwise,
/// from SvrServiceDb::getSvrSession), takes the call connection (a pooled
/// one for a session in auto-commit mode and on SQLite, else the session's
/// own; on SQLite the reads and the file read check a reader connection,
/// which sees the last commit and waits for no save) and makes one engine
/// with the session's user. Reads take the scope's
/// date-time (readNodes: the first scope's) as validity point, writes the
/// time of the call.
namespace SvrNodeCalls {

/// Reads into `node` what `scope` selects (SvrObject::readNode). A missing
/// scope or node is refused with IException kind 0 "Scope is null" or
/// "Node is null".
DORNHALL_EXPORT void readNode(SvrServiceDb &serviceDb, const std::shared_ptr<FwSession> &session,
                              const std::shared_ptr<FwNode> &node, const std::shared_ptr<FwScope> &scope);
/// Appends to `nodes` one collection per scope of `scopes`, read on one
/// engine (SvrObject::readNodes). Missing lists are refused as readNode does;
/// a list without scopes, after the session check, with IException kind 0
/// "Scopes empty" (logged at level 2).
DORNHALL_EXPORT void readNodes(SvrServiceDb &serviceDb, const std::shared_ptr<FwSession> &session,
                               const std::shared_ptr<FwNodeV> &nodes, const std::shared_ptr<FwScopeV> &scopes);

/// Saves `node` (SvrObject::saveNode), `nodes` (saveNodes) or deletes the
/// trees `node` names as far as `scope` reaches (deleteNode). In an
/// auto-commit session and on SQLite the call ends its own work: the
/// session's attached files and the connection are committed, or on an
/// IException rolled back before it is rethrown; otherwise the work stays
/// in the session's transaction. Missing arguments are refused as readNode
/// does.
///
/// `uploads` says where attached content may come from: null for an
/// in-process caller, whose file paths are its own files; for a caller on
/// the wire, the files the record readers received in its call, and no
/// other path (SvrObject::restrictUploadPaths).
DORNHALL_EXPORT void saveNode(SvrServiceDb &serviceDb, const std::shared_ptr<FwSession> &session,
                              const std::shared_ptr<FwNode> &node,
                              const std::vector<std::string> *uploads = nullptr);
DORNHALL_EXPORT void saveNodes(SvrServiceDb &serviceDb, const std::shared_ptr<FwSession> &session,
                               const std::shared_ptr<FwNodeV> &nodes,
                               const std::vector<std::string> *uploads = nullptr);
DORNHALL_EXPORT void deleteNode(SvrServiceDb &serviceDb, const std::shared_ptr<FwSession> &session,
                                const std::shared_ptr<FwNode> &node, const std::shared_ptr<FwScope> &scope,
                                const std::vector<std::string> *uploads = nullptr);

/// Refuses the transfer of the stored file `fileInfo` names (its field and
/// owning object) unless the session's user may read it where it is stored
/// (SvrObject::mayReadStoredFile, on the session's call connection): IException
/// kind 0 "No read permission on field: " and the field's name (function
/// "SvrServiceDb::transferFile"), logged at level 2. A file info without field
/// or object is let through to the transfer, which refuses it itself.
DORNHALL_EXPORT void checkFileRead(SvrServiceDb &serviceDb, const std::shared_ptr<FwSession> &session,
                                   const FwFileInfo &fileInfo);

/// Refuses a lock of `lockType` on `objectId` unless the session's user may
/// take it (SvrObject::mayLockStoredObject: an administrator may; any other
/// user only an object that is stored and lies in the selection of one of
/// the user's permission scope items that lets it read the object, or write
/// it for a write lock): IException kind 0 "No permission to lock object: " and the
/// id (function "SvrServiceDb::lockObject"), logged at level 2. An object
/// that is not stored and one the user may not lock get the same answer.
DORNHALL_EXPORT void checkLock(SvrServiceDb &serviceDb, const std::shared_ptr<FwSession> &session, int64_t objectId,
                               ILockType lockType);

} // namespace SvrNodeCalls
