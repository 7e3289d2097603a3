// FwServiceCtx: one service of a server as seen by one process: its name,
// local directories, schema (root package), role context, scheduled tasks,
// the application through which it is reached and that application's server
// interface, and the built-in fields and query methods every process makes.
//
// The server builds one context per configured service; a client gets a copy
// with the service context record. Both build the same local directories
// under the service data root of the configuration:
//
//   <data root><service>/                      data directory, permanent
//   <data root><service>/tmp/                  temporary root, permanent
//   <data root><service>/tmp/instance[_n]/     this context's process
//                                              directory, locked (flock) for
//                                              the context's life and removed
//                                              with it
//   .../instance[_n]/<thread dir name>/        one per thread that asks
//
// A process that ends without destroying its contexts (a crash, a kill)
// leaves its process directories; their locks go with the process, which
// tells them from those of contexts that run (removeDeadInstanceDirs).
#pragma once

#include "tessary/runtime/iservicectx.h"
#include "tessary/core/tessary_export.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CmDirLock;
class FwDecl;
class FwField;
class FwMethod;
class FwPackage;
class FwRoleContext;
class FwTaskScheduler;
class IApplication;
class IPackage;
class IRoleContext;
class IServerTask;
class SvrInterface;
class SvrServiceDbInterface;

/// A service context. Held by shared pointers; gives them out with
/// shared_from_this (the standard bad-weak-pointer error when it is not
/// held by one).
///
/// Ownership: the context owns its root package, role context, task
/// scheduler, the three built-in fields without owner and the result
/// declarations of the built-in methods; it does not own the server
/// interface, the service database object or the application. Schema
/// elements, nodes and sessions keep pointers to it.
///
/// Threading: set up by one thread; afterwards the accessors and
/// createTmpThrdDir may be called from any thread. Not copyable.
class TESSARY_EXPORT FwServiceCtx : public IServiceCtx,
                                    public std::enable_shared_from_this<FwServiceCtx> {
public:
    /// A context for `serviceName` with its local directories: the data
    /// directory (with every missing parent), its "tmp/" directory, and a
    /// process directory below that, the first free of "instance",
    /// "instance_2", "instance_3", ... (claimed atomically and locked for the
    /// context's life, so that two contexts never share one and no sweep
    /// removes it). All pointers null, user schema version 0.
    /// Throws IException kind 1 from the directory functions when a
    /// directory cannot be made.
    explicit FwServiceCtx(const std::string &serviceName);
    /// Deletes the root package, the role context with the retired ones, the
    /// task scheduler and the built-ins, then removes the process directory
    /// with everything in it; a failure of that removal is swallowed. The
    /// data and tmp directories stay.
    ~FwServiceCtx() override;

    /// Creates the built-ins of the service: the fields without owner "ID"
    /// (-1, kind 3, size 8), "user_owner_id" (-7, kind 2, size 4) and
    /// "group_owner_id" (-8, kind 2, size 4), and the query methods "min"
    /// (-3), "max" (-4), "exact" (-6) and "all" (-5) of "IAssocObject" (-3)
    /// and "isNull" (-7) of "IObject" (-1), each returning bool, the first
    /// three with one int parameter "min_count", "max_count", "exact_count".
    ///
    /// The four built-in classes normally come with the service's schema.
    /// When the root package lacks them (a context whose schema is built in
    /// memory) they are added: without a root package a root container is
    /// made first; then "IObject" (-1) with the stored fields "validFrom"
    /// (-2), "validUntil" (-3), "updateTS" (-4), "IClassObject" (-2) and
    /// "IAssocObject" (-3) below it, and "IScopeProxy" (-4) with "scopeID"
    /// (-5) below "IClassObject", with the generalizations -1 to -3; the root
    /// package is then prepared. Called again after the root package was
    /// replaced, it gives the new tree the built-in methods it lacks, with
    /// the result declarations the first call made. Never
    /// throws except on allocation failure.
    void init();

    /// The calling thread's directory below the process directory, ending in
    /// '/', created with its missing parents. Thread-safe. Throws IException
    /// kind 1 when it cannot be created.
    std::string createTmpThrdDir() const;
    /// The same path without the trailing '/'; nothing is created.
    std::string tmpThrdDir() const;
    /// Removes, with everything in them, the process directories below the
    /// service's "tmp/" that no context holds any more (their process ended
    /// without removing them): every "instance" or "instance_<n>" directory
    /// but this context's own whose lock can be taken. The directories of
    /// contexts that run, in this process or another one, stay. Each
    /// removal is logged at level 3, a failure at level 2; never throws.
    void removeDeadInstanceDirs() const noexcept;

    const std::string &serviceName() const override { return m_serviceName; }
    void setServiceName(const std::string &name) { m_serviceName = name; }

    /// The server interface of the application (not owned); null until set.
    SvrInterface *svrInterface() const { return m_svrInterface; }
    void setSvrInterface(SvrInterface *svrInterface) { m_svrInterface = svrInterface; }

    IPackage *rootPackage() const override;
    /// The root package as the framework class; null when unset.
    FwPackage *fwRootPackage() const { return m_rootPackage; }
    /// Takes ownership of `package` (may be null) and deletes the previous
    /// root package unless it is the same.
    void setRootPackage(FwPackage *package);

    IRoleContext *roleContext() const override;
    /// The role context as the framework class; null when unset.
    FwRoleContext *fwRoleContext() const { return m_roleContext; }
    /// Takes ownership of `context` (may be null). The previous one, unless
    /// it is the same, is retired: node graphs of this service hold plain
    /// pointers to the scope items of its permission scopes, so it stays
    /// alive, unused, until this context is destroyed. The scheduled tasks
    /// then run as the users of the new context with the same ids (none
    /// when it lacks them).
    void setRoleContext(FwRoleContext *context);

    /// The scheduled tasks (owned); null until set.
    FwTaskScheduler *taskScheduler() const { return m_taskScheduler; }
    /// Takes ownership of `scheduler` (may be null) and deletes the previous
    /// one unless it is the same.
    void setTaskScheduler(FwTaskScheduler *scheduler);

    /// The service's data directory, ending in '/'.
    const std::string &dataDir() const { return m_dataDir; }

    /// The server's database object of this service (not owned); null on
    /// clients.
    SvrServiceDbInterface *serviceDbInterface() const { return m_serviceDbInterface; }
    void setServiceDbInterface(SvrServiceDbInterface *db) { m_serviceDbInterface = db; }

    /// The application through which the service is reached (not owned).
    IApplication *application() const { return m_application; }
    void setApplication(IApplication *application) { m_application = application; }

    /// The built-in fields without owner, made by init; null before.
    FwField *objectIdField() const { return m_objectIdField; }
    FwField *objectUserOwnerIdField() const { return m_objectUserOwnerIdField; }
    FwField *objectGroupOwnerIdField() const { return m_objectGroupOwnerIdField; }

    /// This process's directory of the service, ending in '/'.
    const std::string &tmpDir() const override { return m_tmpDir; }

    int userSchemaVersion() const override { return m_userSchemaVersion; }
    void setUserSchemaVersion(int version) { m_userSchemaVersion = version; }

    /// Writes the service context record on the task's stream: the name,
    /// the user schema version, the root package record and the task list
    /// record (an empty list when there is no task scheduler). The role
    /// context is not written. Throws IException kind 0 when the task has no
    /// stream or the context has no root package; record and stream failures
    /// pass through.
    void serialize(IServerTask *task) const;
    /// Reads a service context record: constructs the context (building its
    /// directories), makes it the task's service context, reads the root
    /// package, runs init, gives it a new role context holding only the
    /// container group, reads the task list (whose users are looked up in
    /// that empty context, so the tasks read have none) and prepares the root
    /// package. The caller sets the server interface and the application.
    /// On failure the task's service context is restored and nothing is
    /// returned. Throws IException kind 0 "Service name is not a plain
    /// name: " + name, before anything is made, for an empty name, "." or
    /// "..", or a name holding '/', '\\' or NUL; otherwise as the readers
    /// and the stream do.
    static std::shared_ptr<FwServiceCtx> deserialize(IServerTask *task);

    void serialize(const std::shared_ptr<IIStream> &stream) const override;

private:
    bool createBuiltInClasses();

    std::string m_serviceName;                             // the service's name
    SvrInterface *m_svrInterface = nullptr;                // not owned
    FwPackage *m_rootPackage = nullptr;                    // owned
    FwRoleContext *m_roleContext = nullptr;                // owned
    std::vector<std::unique_ptr<FwRoleContext>> m_retiredRoleContexts; // replaced ones, kept for graphs
    FwTaskScheduler *m_taskScheduler = nullptr;            // owned
    std::string m_dataDir;                                 // data directory, ends in '/'
    SvrServiceDbInterface *m_serviceDbInterface = nullptr; // not owned; server only
    IApplication *m_application = nullptr;                 // not owned
    FwField *m_objectIdField = nullptr;                    // "ID", owned
    FwField *m_objectUserOwnerIdField = nullptr;           // "user_owner_id", owned
    FwField *m_objectGroupOwnerIdField = nullptr;          // "group_owner_id", owned
    std::string m_tmpDir;                                  // process directory, ends in '/'
    std::unique_ptr<CmDirLock> m_tmpDirLock;               // held on m_tmpDir for the context's life
    int m_userSchemaVersion = 0;                           // service's user schema version

    std::vector<std::unique_ptr<FwDecl>> m_builtInDecls;     // result declarations of the built-in methods, by table index
};
