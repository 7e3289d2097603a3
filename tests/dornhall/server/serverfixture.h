// Fixture of the server tests: the server singleton started from a
// configuration file with one service "svc" on SQLite or PostgreSQL (the
// first start sets the administrator "admin" up with the password
// "Secret-1"), its registry driven by a clock the test sets.
#pragma once

#include "dornhall/server/svrmain.h"

#include "dornhall/service/servicefixture.h"

#include "support/testsupport.h"

#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertaskprivate.h"

#include <memory>
#include <string>

namespace serverfixture {

class ServerTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const bool sqlite = GetParam() == DB_SQLITE;
        std::string ini = "DATAROOT = " + dir.path() + "data\nAPPLICATION_TIMEOUT_SEC = 30\nEXTLIBDIR = " +
                                taskDir() + "\n[svc]\nDBTYPE = " + (sqlite ? "sqlite" : "postgresql") +
                                "\nDBSTRING = " + (sqlite ? std::string("svc.db") : tdb->connectString()) + "\n";
        ini.insert(0, extraConfig());
        main = SvrMain::instance(dir.write("vkb_server.ini", ini), &callback);
        main->setClock([this] { return clock; });
        ctx = dynamic_cast<FwServiceCtx *>(main->getServiceCtxByServiceName("svc"));
    }
    void TearDown() override
    {
        delete SvrMain::existingInstance();
        DbTest::TearDown();
    }

    /// Keys of the unnamed section added to the configuration.
    virtual std::string extraConfig() const { return std::string(); }

    /// The directory of task libraries the server is configured with.
    virtual std::string taskDir() const { return dir.path() + "tasks"; }

    /// A request of `application` on the service.
    std::unique_ptr<IServerTask> task(IApplication *application) const
    {
        auto t = std::make_unique<IServerTask>();
        t->p()->setApplication(application);
        t->p()->setServiceCtx(ctx);
        return t;
    }
    std::shared_ptr<FwSession> session(const std::string &user, const std::string &password) const
    {
        auto s = std::make_shared<FwSession>(std::shared_ptr<IServiceCtx>(), -1, user, password, false);
        s->setAutoCommitLocally(true);
        return s;
    }
    FwApplication remote(const std::string &host)
    {
        FwApplication app("", host, 4000);
        app.setIsRemote(true);
        return app;
    }
    /// Presents `app` as a remote application does: the digest of its id
    /// for request time `ts` in place of the id.
    static void presentDigest(FwApplication &app, const std::string &id, int64_t ts)
    {
        app.setHashTS(ts);
        app.setApplicationID(FwApplication::identityDigest(id, ts));
    }

    vktest::TempDir dir;
    servicefixture::PasswordCallback callback{"Secret-1"};
    IDateTime clock = IDateTime::fromMsec(1'700'000'000'000);
    SvrMain *main = nullptr;
    FwServiceCtx *ctx = nullptr;
};

} // namespace serverfixture
