// Requests as a server worker reads them from a client's connection. The
// first input byte chooses the caller:
//   0  anonymous: the rest is the whole request (call type, application
//      record, arguments), dispatched to a server that accepts every call
//      and answers empty results, with the gallery schema as every service;
//   1  the signed-in administrator, 2 a signed-in user: the next byte picks
//      the call type, and the harness writes what a signed-in client sends
//      before the call's body (call type, the application's record with a
//      fresh identity digest, and, for the calls that carry them, the
//      service name and the session record); the rest of the input is the
//      body. These reach the real server (SvrMain) with one SQLite service.
// Whatever the bytes, the dispatch writes a reply or gives the connection
// up; it never throws and the server never crashes or hangs.
#include "fuzzsupport.h"

#include "dornhall/server/svrmain.h"
#include "dornhall/server/svrremotecall.h"
#include "dornhall/service/svrservicedb.h"

#include "support/nullserver.h"

#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/istartupcallback.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include "cmhash.h"
#include "ibytebuffer.h"
#include "ivariant.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

namespace {

class AdminPassword : public IStartupCallback {
public:
    void newAdminPassword(std::string &password) override { password = "Secret-1"; }
};

/// What a call reads before its body.
enum class Lead {
    None,            // the body follows the application record
    Service,         // the service name, then the body (a session record for openSession)
    Session,         // the service name and the session record, then the body
    SessionAfterBody // the service name, the body, then the session record
};

struct Call {
    int type;
    Lead lead;
};

const Call calls[] = {
    {SVR_CALL_OPEN_SESSION, Lead::Service},
    {SVR_CALL_COMMIT_SESSION, Lead::Session},
    {SVR_CALL_ROLLBACK_SESSION, Lead::Session},
    {SVR_CALL_CLOSE_SESSION, Lead::Session},
    {SVR_CALL_SET_AUTO_COMMIT, Lead::Session},
    {SVR_CALL_CONNECT_APPLICATION, Lead::None},
    {SVR_CALL_DISCONNECT_APPLICATION, Lead::None},
    {SVR_CALL_READ_OTHER_APPLICATIONS, Lead::None},
    {SVR_CALL_REGISTER_USER_CLASS_OBJECTS, Lead::None},
    {SVR_CALL_KEEP_APPLICATION_ALIVE, Lead::None},
    {SVR_CALL_GET_SERVICE_CTX, Lead::None},
    {SVR_CALL_READ_SCOPES, Lead::Session},
    {SVR_CALL_SAVE_SCOPES, Lead::Session},
    {SVR_CALL_READ_NODE, Lead::Session},
    {SVR_CALL_SAVE_NODE, Lead::Session},
    {SVR_CALL_DELETE_NODE, Lead::Session},
    {SVR_CALL_READ_NODES, Lead::Session},
    {SVR_CALL_SAVE_NODES, Lead::Session},
    {SVR_CALL_SAVE_SCHEMA, Lead::Session},
    {SVR_CALL_SAVE_ROLES, Lead::SessionAfterBody},
    {SVR_CALL_SAVE_SCHED_TASKS, Lead::SessionAfterBody},
    {SVR_CALL_TRANSFER_FILE, Lead::Session},
    {SVR_CALL_READ_SYNC_ENTRIES, Lead::Session},
    {SVR_CALL_READ_EXT_LIBS, Lead::None},
    {SVR_CALL_INVOKE_METHOD, Lead::Session},
    {SVR_CALL_LOCK_OBJECT, Lead::Session},
    {SVR_CALL_UNLOCK_OBJECT, Lead::Session},
};

/// A signed-in client: its connected application and its open session.
struct Identity {
    std::string user;
    std::string password;
    std::unique_ptr<FwApplication> application;
    std::shared_ptr<FwSession> session;
};

/// The real server with the service "svc" on SQLite in a temporary data
/// root, the administrator "admin" and the user "fuzzuser" signed in. Lives
/// until the process ends.
class Harness {
public:
    Harness()
    {
        char pattern[] = "/tmp/vk-fuzz-wire-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        m_dir = pattern;
        // The data root goes when the process ends (the server itself is
        // never torn down: its threads may still run at exit).
        s_dir = m_dir;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(s_dir, ignored);
        });
        const std::string ini = m_dir + "/vkb_server.ini";
        std::ofstream(ini) << "DATAROOT = " << m_dir << "/data/\nLOGFILE = " << m_dir
                           << "/server.log\nAPPLICATION_TIMEOUT_SEC = 86400\nEXTLIBDIR = " << m_dir
                           << "/tasks/\n[svc]\nDBTYPE = sqlite\nDBSTRING = svc.db\n";
        try {
            m_main = SvrMain::instance(ini, &m_password);
            m_call = std::make_unique<SvrRemoteCall>(
                m_main, [this](const std::string &name) { return m_main->getServiceCtxByServiceName(name); });
            // The checks and limits of the server's own workers, so that a
            // body reaches what it reaches over a connection (a
            // registration, for one, only with a session of its service).
            m_call->setIdentityCheck([this](IApplication *application) { m_main->checkSvrApplication(application); });
            m_call->setSessionCheck([this](IServerTask *task, const std::shared_ptr<FwSession> &session) {
                m_main->checkSvrSession(task, session);
            });
            m_call->setSignedInCheck(
                [this](IServerTask *task, bool administrator) { m_main->checkSignedIn(task, administrator); });
            m_call->setRequestLimit(static_cast<uint64_t>(m_main->config().maxRequestBytes));
            m_call->setRegistrationLimit(static_cast<uint64_t>(m_main->config().maxRegistrationBytes));
            m_call->setFileLimit(static_cast<uint64_t>(m_main->config().maxFileBytes));
            admin = {"admin", "Secret-1", nullptr, nullptr};
            user = {"fuzzuser", "fuzz-pw", nullptr, nullptr};
            signIn(admin);
            if (!admin.session) {
                std::cerr << "fuzz_wire: the administrator could not sign in\n";
                std::abort();
            }
            addUser();
            signIn(user);
        } catch (const IException &e) {
            std::cerr << "fuzz_wire: set-up failed: " << e.formatAll() << "\n";
            std::abort();
        }
    }

    /// Connects the identity's application when it is not connected and
    /// opens its session when it is not open. A failure leaves the identity
    /// as it is: its calls are then refused, which is also a path to reach.
    void signIn(Identity &who)
    {
        try {
            if (!known(who.application.get())) {
                who.application = std::make_unique<FwApplication>("", "fuzz", 0);
                m_main->connectApplication_i(local(*who.application).get(), who.application.get());
                who.session.reset();
            }
            if (!open(who.session)) {
                auto session = std::make_shared<FwSession>(std::shared_ptr<IServiceCtx>(), -1, who.user,
                                                           who.password, false);
                session->setAutoCommitLocally(true);
                m_main->openSession_i(local(*who.application).get(), session);
                who.session = session;
            }
        } catch (const IException &) {
            // Refused: see above.
        }
    }

    /// Runs one call of `who` whose body is `body`.
    void run(Identity &who, const Call &call, const uint8_t *body, size_t size)
    {
        signIn(who);
        auto stream = IByteBufferStream::Create();
        IServerTask task;
        task.p()->setIStream(stream);
        // The records are written as the client stub writes them: in the
        // service's context, digests of the application's id.
        task.p()->setServiceCtx(service());
        IVariant(call.type).serialize(stream);
        FwApplication presented(*who.application);
        presented.setIsRemote(true);
        presented.serialize(&task, /*digest=*/true);
        if (call.lead != Lead::None)
            IVariant(std::string("svc")).serialize(stream);
        if (call.lead == Lead::Session)
            writeSession(who, task);
        if (size)
            stream->write(body, size);
        if (call.lead == Lead::SessionAfterBody)
            writeSession(who, task);
        // A worker's request object starts empty: the dispatch binds what
        // the request names.
        task.p()->setServiceCtx(nullptr);
        m_call->handle(&task);
    }

    Identity admin;
    Identity user;

private:
    IServiceCtx *service() const { return m_main->getServiceCtxByServiceName("svc"); }

    /// A request object of the identity's application as an in-process
    /// caller makes it.
    std::unique_ptr<IServerTask> local(FwApplication &application) const
    {
        auto task = std::make_unique<IServerTask>();
        task->p()->setApplication(&application);
        task->p()->setServiceCtx(service());
        return task;
    }

    /// Whether the server still holds `application`.
    bool known(FwApplication *application) const
    {
        if (!application)
            return false;
        try {
            m_main->keepApplicationAlive_i(local(*application).get(), application);
            return true;
        } catch (const IException &) {
            return false;
        }
    }
    /// Whether the server holds `session` as open.
    bool open(const std::shared_ptr<FwSession> &session) const
    {
        if (!session)
            return false;
        try {
            m_main->serviceDb("svc")->getSvrSession(session);
            return true;
        } catch (const IException &) {
            return false;
        }
    }

    void writeSession(const Identity &who, IServerTask &task) const
    {
        if (who.session)
            who.session->serialize(&task);
        else
            FwSession(std::shared_ptr<IServiceCtx>(), -1, who.user, who.password, false).serialize(&task);
    }

    /// Adds the user "fuzzuser", no administrator.
    void addUser()
    {
        const std::string salt = "ZnV6ei1zYWx0";
        FwSyncEntries entries;
        entries.add(new FwSyncEntry(
            nullptr, new FwUser(service(), -20, user.user, sha256_base64(user.password + salt), salt, true), 'N', 1));
        m_main->saveRoles_i(local(*admin.application).get(), admin.session, entries);
    }

    std::string m_dir;
    static inline std::string s_dir; // for the removal at exit
    AdminPassword m_password;
    SvrMain *m_main = nullptr;
    std::unique_ptr<SvrRemoteCall> m_call;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0] % 3;
    if (mode == 0) {
        static vktest::NullServer server;
        static SvrRemoteCall call(&server, [](const std::string &) { return fuzz::schema().ctx.get(); });
        fuzz::Reader r = fuzz::readerOf(data + 1, size - 1);
        r.task.p()->setServiceCtx(nullptr);
        call.handle(&r.task);
        return 0;
    }
    if (size < 2)
        return 0;
    static Harness *harness = new Harness;
    const Call &call = calls[data[1] % (sizeof calls / sizeof calls[0])];
    harness->run(mode == 1 ? harness->admin : harness->user, call, data + 2, size - 2);
    return 0;
}
