// The object store's engine for one server call: it reads, saves or deletes
// one node graph (or a list of them) on one connection under the rights of
// the session user. The service makes one engine per readNode, readNodes,
// saveNode, saveNodes or deleteNode call, calls one operation and destroys
// it; statements and object cores are cached for the length of the call.
#pragma once

#include "dornhall/dornhall_export.h"
#include "dornhall/objectstore/svrstmt.h"

#include "idatetime.h"

#include <map>
#include <memory>
#include <set>
#include <string>

class FwObjCoreV;
class FwSession;
class FwTypeEx;
class FwUser;
class Lathwey;
class SvrServiceDb;
class SvrStmtObject;

/// One call's engine. Owner thread only (the thread serving the call); its
/// caches are not locked. Not copyable.
class DORNHALL_EXPORT SvrObject {
public:
    /// An engine on `db` (not owned) for `sessionUser` (not owned; an
    /// administrator when FwUser::isAdmin answers true). `validityPoint` is
    /// the scope's date-time for reads and the start of the call for saves and
    /// deletes.
    SvrObject(SvrServiceDb &serviceDb, Lathwey *db, FwUser *sessionUser, const IDateTime &validityPoint);
    ~SvrObject();
    SvrObject(const SvrObject &) = delete;
    SvrObject &operator=(const SvrObject &) = delete;

    SvrServiceDb &serviceDb() const { return m_serviceDb; }
    Lathwey *db() const { return m_db; }
    FwUser *sessionUser() const { return m_sessionUser; }
    const IDateTime &validityPoint() const { return m_validityPoint; }

    /// The server-side session of the call (not owned), set right after
    /// construction; the row statements register the files they store under
    /// it so that they are committed or rolled back with the transaction.
    void setSession(FwSession *session) { m_session = session; }
    FwSession *session() const { return m_session; }

    /// The object cores read during this call, at most one per object id.
    const std::shared_ptr<FwObjCoreV> &readCores() const { return m_readCores; }

    // ---- Writing ------------------------------------------------------------------

    /// The row statements of the class (`classStmtObject`) or association
    /// (`assocStmtObject`) `typeEx` (not null) for this call: made on the
    /// first request, owned by the engine and kept until it goes. Throws as
    /// the SvrStmtObject constructor.
    SvrStmtObject *classStmtObject(FwTypeEx *typeEx);
    SvrStmtObject *assocStmtObject(FwTypeEx *typeEx);


    /// Restricts the files a save may take attached content from to the
    /// paths given to addUploadPath: the server registers the files its
    /// record reader received in this call. Unrestricted by default, for an
    /// in-process caller whose paths are its own local files.
    void restrictUploadPaths() { m_uploadPathsRestricted = true; }
    void addUploadPath(const std::string &path) { m_uploadPaths.insert(path); }
    bool acceptsUploadPath(const std::string &path) const
    {
        return !m_uploadPathsRestricted || m_uploadPaths.count(path) != 0;
    }

private:
    SvrServiceDb &m_serviceDb;
    FwUser *m_sessionUser;
    Lathwey *m_db;
    IDateTime m_validityPoint;
    FwSession *m_session = nullptr;
    std::shared_ptr<FwObjCoreV> m_readCores;

    // Writing.
    std::map<FwTypeEx *, std::unique_ptr<SvrStmt>> m_classStatements; // row statements of classes
    std::map<FwTypeEx *, std::unique_ptr<SvrStmt>> m_assocStatements; // row statements of associations
    bool m_uploadPathsRestricted = false; // content only from m_uploadPaths
    std::set<std::string> m_uploadPaths;  // files the record reader received in this call
};
