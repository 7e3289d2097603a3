// Fixture of the tests that reach a real server through the stub: the server
// singleton with its accept thread in this process, listening on 127.0.0.1
// with verified TLS (certificates of a throwaway CA made at run time), one
// service "svc" whose first start sets the administrator "admin" up with the
// password "Secret-1", and the stub as the client's server interface.
#pragma once

#include "quillet/stubmain.h"

#include "dornhall/server/svrmain.h"

#include "support/dbfixture.h"
#include "support/testsupport.h"
#include "support/testtls.h"

#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/istartupcallback.h"

#include "cmtcpsocket.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace remotefixture {

class AdminPassword : public IStartupCallback {
public:
    void newAdminPassword(std::string &password) override { password = "Secret-1"; }
};

/// The server and the client's side of it, on top of the test base `Base`
/// (testing::Test, or DbTest for a service on the test's backend).
template <typename Base>
class RemoteFixture : public Base {
protected:
    /// Starts the server with the named sections `services` (at least
    /// "[svc]") and the unnamed-section lines `settings`, and lets the stub
    /// trust the test CA.
    void startServer(const std::string &services, const std::string &settings = std::string())
    {
        // The certificate names the loopback address only. Every client of
        // these tests comes from 127.0.0.1, so that address may take every
        // place in work and waiting and hold many applications at once.
        const auto files = ca.issueServer("server", "IP:127.0.0.1");
        const std::string ini = "DATAROOT = " + dir.path() + "data\nSERVERPORT = 0\nLISTEN_ADDRESS = 127.0.0.1\n" +
                                "MAX_CONNECTIONS_PER_ADDRESS = 100\nMAX_UNSIGNED_PER_ADDRESS = 1000\n" +
                                "CONNECTION_TIMEOUT_SEC = 20\nMAX_APPLICATIONS = 40\nSSL_CERTFILE = " + files.certFile +
                                "\nSSL_KEYFILE = " + files.keyFile + "\n" + settings + services;
        main = SvrMain::instance(dir.write("vkb_server.ini", ini), &callback);
        main->startServer();
        port = main->listeningPort();
        ASSERT_GT(port, 0);
        stub = StubMain::instance();
        CmTcpSocket::setDefaultClientContext(CmTlsContext::client({"", "", ca.caFile(), true}));
    }
    /// The section of the service "svc" on the test's backend (for a Base
    /// of DbTest).
    std::string backendService() const
    {
        const bool sqlite = this->GetParam() == DB_SQLITE;
        return std::string("[svc]\nDBTYPE = ") + (sqlite ? "sqlite" : "postgresql") +
               "\nDBSTRING = " + (sqlite ? std::string("svc.db") : this->tdb->connectString()) + "\n";
    }
    void TearDown() override
    {
        CmTcpSocket::setDefaultClientContext(nullptr);
        if (main)
            main->stopServer();
        delete SvrMain::existingInstance();
        Base::TearDown();
    }

    /// A remote application of this server, bound to the stub.
    std::shared_ptr<FwApplication> application(const std::string &host = "127.0.0.1") const
    {
        auto app = FwApplication::Create(host, port);
        app->setIsRemote(true);
        app->setSvrInterface(stub);
        return app;
    }

    /// Connects `app`, fetches the service and opens a session of `user`.
    std::shared_ptr<FwSession> signIn(IServerTask &task, const std::shared_ptr<FwApplication> &app,
                                      const std::string &password = "Secret-1",
                                      const std::string &user = "admin") const
    {
        task.connectApplication(app);
        std::shared_ptr<IServiceCtx> ctx = task.getServiceCtx(app, "svc");
        auto session = std::make_shared<FwSession>(ctx, -1, user, password, false);
        task.openSession(session, true);
        return session;
    }

    vktest::TempDir dir;
    vktest::TestCa ca;
    AdminPassword callback;
    SvrMain *main = nullptr;
    StubMain *stub = nullptr;
    int port = 0;
};

} // namespace remotefixture
