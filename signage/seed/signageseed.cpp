/*
 * Brings a service to the state the signage client needs, in three steps that each look at what is
 * stored and write only what is absent. `seed` binds the in-process server, then one AdminSession
 * carries the sign-in through storeSchema, ownerGroupOfAdmin and saveRootFolder. That order is
 * needed: the folder is an object of the signage schema, and its group owner is the id the group
 * step returns. Schema and role saves go to the server interface that boundServer returns, the
 * folder through ordinary task calls on the session.
 */
#include "signageseed.h"

#include "signageschema.h"
#include "signagemodel.h"

#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/istartupcallback.h"
#include "tessary/runtime/svrinterface.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/iscope.h"

#include "iexception.h"

#include <memory>

namespace signageseed {

namespace {

const char *const kSource = "signage/seed";

/// Hands the administrator password to a new service database.
class PasswordCallback : public IStartupCallback {
public:
    explicit PasswordCallback(const std::string &password) : m_password(password) {}
    void newAdminPassword(std::string &password) override { password = m_password; }

private:
    // A reference, not a copy: the string given to the constructor must outlive the callback. In
    // `seed` it is the caller's argument, which does.
    const std::string &m_password;
};

/// The built-in classes with the signage schema below them.
std::unique_ptr<FwPackage> localSignageSchema()
{
    // The built-in classes have to be there first, because signageschema::build throws on a root
    // without them.
    std::unique_ptr<FwPackage> root = builtInRoot();
    signageschema::build(root.get());
    return root;
}

/// Signed in as "admin" to the in-process service; signs out on every path.
class AdminSession {
public:
    explicit AdminSession(const std::string &password)
    {
        m_application = IApplication::Create(std::string(), 0);
        m_task.connectApplication(m_application);
        try {
            m_ctx = m_task.getServiceCtx(m_application, kServiceName);
            m_session = ISession::Create(m_ctx, "admin", password);
            m_task.openSession(m_session, /*autoCommit=*/false);
        } catch (...) {
            // A constructor that throws gets no destructor call, so the connection made above has
            // to be undone here.
            disconnect();
            throw;
        }
    }
    ~AdminSession()
    {
        try {
            // The session is closed while its application is still connected. An IException must
            // not leave a destructor, as that would end the program.
            m_task.closeSession(m_session);
        } catch (const IException &) {
            // The application's disconnect below closes what is left.
        }
        disconnect();
    }
    AdminSession(const AdminSession &) = delete;
    AdminSession &operator=(const AdminSession &) = delete;

    IServerTask &task() { return m_task; }
    const std::shared_ptr<IServiceCtx> &ctx() const { return m_ctx; }
    FwServiceCtx *fwCtx() const { return dynamic_cast<FwServiceCtx *>(m_ctx.get()); }
    const std::shared_ptr<ISession> &session() const { return m_session; }
    std::shared_ptr<FwSession> fwSession() const { return std::dynamic_pointer_cast<FwSession>(m_session); }

    /// The in-process server with this request bound to the service.
    SvrInterface *server() { return boundServer(m_task, m_ctx.get()); }

private:
    void disconnect()
    {
        try {
            m_task.disconnectApplication(m_application);
        } catch (const IException &) {
            // Nothing is left to undo on this side.
        }
    }

    // Declared first and so destroyed last, after the session, context and application used with
    // it are released.
    IServerTask m_task;
    std::shared_ptr<IApplication> m_application;
    std::shared_ptr<IServiceCtx> m_ctx;
    std::shared_ptr<ISession> m_session;
};

bool storeSchema(AdminSession &admin)
{
    std::unique_ptr<FwPackage> wanted = localSignageSchema();
    const std::string wantedText = signageschema::describe(wanted.get());
    const std::string storedText = signageschema::describe(admin.fwCtx()->fwRootPackage());
    // Equal texts mean equal schemas, so a rerun stops here. The texts leave ids out, which is why
    // a freshly built tree can be compared with a stored one.
    if (storedText == wantedText)
        return false;
    // Only an empty text, meaning built-in elements alone, lets the save go ahead. A signage
    // schema that differs by a single field is refused as well; nothing is merged or upgraded
    // here.
    if (!storedText.empty())
        throw IException(IEX_INTERNAL, kSource, __LINE__, "signageseed::seed",
                         std::string("the service ") + kServiceName +
                             " already holds another schema; it is left unchanged");
    FwSyncEntries entries;
    wanted->schemaToSyncEntries(entries);
    admin.server()->saveSchema_i(&admin.task(), admin.fwSession(), entries, /*storeEntries=*/true);
    return true;
}

/// The first owner group of "admin"; joins "adminGroup" (id 2) when it has
/// none. `linked` tells whether it joined now.
int ownerGroupOfAdmin(AdminSession &admin, bool &linked)
{
    // A missing role context and a missing user end in the same exception, so `roles` is not null
    // further down.
    FwRoleContext *roles = admin.fwCtx()->fwRoleContext();
    FwUser *user = roles ? roles->findUserByName("admin") : nullptr;
    if (!user)
        throw IException(IEX_INTERNAL, kSource, __LINE__, "signageseed::seed", "the service has no user admin");
    linked = false;
    // An existing membership wins: with owner groups 5 and 2 in that order, the result is 5 and
    // adminGroup is not looked up.
    if (user->ownerGroupCount() > 0)
        return user->ownerGroup(0)->id();
    FwGroup *group = roles->findGroupById(2);
    if (!group)
        throw IException(IEX_INTERNAL, kSource, __LINE__, "signageseed::seed",
                         "the service has no group adminGroup (id 2)");
    FwSyncEntries entries;
    entries.add(new FwSyncEntry(nullptr, new FwGroupUser(admin.fwCtx(), FwSchema::newId(), "", group, user, true),
                                'N', 1));
    admin.server()->saveRoles_i(&admin.task(), admin.fwSession(), entries);
    linked = true;
    // Taken from the group found above, so the result does not depend on whether the save updates
    // the user's own group list.
    return group->id();
}

bool saveRootFolder(AdminSession &admin, int groupId)
{
    auto folders = FolderV::Create(admin.ctx());
    // The name alone decides. A folder called "root" that belongs to another group also counts as
    // present and keeps its owner, whatever `groupId` is.
    admin.task().readNode(admin.session(), folders, IScope::Create(admin.ctx(), "Folder[name==\"root\"]"));
    if (folders->size() > 0)
        return false;
    auto root = Folder::Create(admin.ctx());
    root->setName("root");
    root->setGroupOwnerId(groupId);
    // The session was opened without auto commit, hence the call that commits too.
    admin.task().saveNodeAndCommit(admin.session(), root);
    return true;
}

} // namespace

std::unique_ptr<FwPackage> builtInRoot()
{
    // Ids are distinct only within one kind of element: the package, IObject and the first
    // generalization all carry -1. The classes come before the generalizations, which take them as
    // their two ends.
    auto root = std::make_unique<FwPackage>(nullptr, -1, "/", nullptr, /*localCopy=*/false);
    auto *object = new FwClass(nullptr, -1, "IObject", false, "", false, root.get(), false);
    auto *classObject = new FwClass(nullptr, -2, "IClassObject", false, "", false, root.get(), false);
    auto *assocObject = new FwClass(nullptr, -3, "IAssocObject", false, "", false, root.get(), false);
    new FwGeneralization(nullptr, -1, "IObject<-IClassObject", object, classObject, false);
    new FwGeneralization(nullptr, -2, "IObject<-IAssocObject", object, assocObject, false);
    return root;
}

SvrInterface *boundServer(IServerTask &task, IServiceCtx *ctx)
{
    // The cast gives null for a null context and for one of another type, so both end in the
    // exception below.
    auto *fwCtx = dynamic_cast<FwServiceCtx *>(ctx);
    if (!fwCtx || !fwCtx->svrInterface())
        throw IException(IEX_INTERNAL, kSource, __LINE__, "signageseed::boundServer",
                         "the service context has no server interface");
    // The binding is written to the task itself, and AdminSession::server repeats it for each
    // administrator call.
    task.p()->setApplication(fwCtx->application());
    task.p()->setServiceCtx(fwCtx);
    return fwCtx->svrInterface();
}

SeedResult seed(const std::string &configFile, const std::string &adminPassword)
{
    if (adminPassword.empty())
        throw IException(IEX_INTERNAL, kSource, __LINE__, "signageseed::seed",
                         "the administrator password is empty");
    PasswordCallback callback(adminPassword);
    // The server is given a pointer to a local object, so each way out of this function must call
    // startup again with null.
    IApplication::startup(configFile, &callback);
    SeedResult result;
    try {
        // Scoped to the try block: on success and on failure alike the session is closed and the
        // application disconnected before startup is called again below.
        AdminSession admin(adminPassword);
        result.schemaStored = storeSchema(admin);
        const int groupId = ownerGroupOfAdmin(admin, result.groupLinked);
        result.rootFolderSaved = saveRootFolder(admin, groupId);
    } catch (...) {
        // Runs while `callback` still exists; after the rethrow the pointer would dangle.
        IApplication::startup(configFile, nullptr);
        throw;
    }
    // The callback lives no longer than this call.
    IApplication::startup(configFile, nullptr);
    return result;
}

} // namespace signageseed
