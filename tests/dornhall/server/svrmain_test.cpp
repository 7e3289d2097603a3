// The server singleton: its configuration, its start-up, the registry of
// connected applications and the operations that reach a service.
#include "dornhall/server/svrmain.h"

#include "dornhall/server/serverfixture.h"
#include "dornhall/service/svrtaskscheduler.h"

#include "support/testsupport.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include "cmconfigfile.h"
#include "cmfile.h"
#include "cmhash.h"
#include "iexception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using serverfixture::ServerTest;
using servicefixture::PasswordCallback;
using vktest::exceptionText;
using vktest::thrown;

namespace {

// --- Configuration ----------------------------------------------------------------

struct ConfigCase {
    // Passed to SCOPED_TRACE, so a failed expectation names the row it came from.
    const char *name;
    const char *text;
    const char *error; // expected failure text; null when the file is accepted
    // Port, ssl and timeout are compared only in rows whose error is null. Refused rows fill them
    // with 0, false and 0, which are not expected values.
    int port;
    bool ssl;
    int timeout;
};

// Runs every row through readServerConfig alone. No server is started, so only parsing and range
// checks are covered here.
TEST(ServerConfigTest, ReadsKeysAndRefusesWrongValues)
{
    // Limits that are a share of another limit must stay strictly below it: 10 of 10 applications,
    // 16 of 16 calls and 4 of 4 own connections are all refused, with the cap quoted in the
    // message. Zero depends on the key: SERVERPORT and MAX_APPLICATIONS accept it, while the
    // time-outs, MAX_FILE_BYTES and MAXCONNECTIONS do not. Key names and the values of USE_SSL are
    // case-sensitive.
    const ConfigCase cases[] = {
        {"empty file", "", nullptr, 49588, true, 60},
        {"values", "SERVERPORT = 7000\nAPPLICATION_TIMEOUT_SEC = 5\nUSE_SSL = no\n", nullptr, 7000, false, 5},
        {"any free port", "SERVERPORT = 0\n", nullptr, 0, true, 60},
        {"highest port", "SERVERPORT = 65535\n", nullptr, 65535, true, 60},
        {"port without digits", "SERVERPORT = abc\n", "SERVERPORT invalid value: abc", 0, false, 0},
        {"port with trailing text", "SERVERPORT = 81x\n", "SERVERPORT invalid value: 81x", 0, false, 0},
        {"port above the range", "SERVERPORT = 70000\n", "SERVERPORT invalid value: 70000", 0, false, 0},
        {"negative port", "SERVERPORT = -1\n", "SERVERPORT invalid value: -1", 0, false, 0},
        {"empty port", "SERVERPORT =\n", "SERVERPORT invalid value: ", 0, false, 0},
        {"later key wins", "USE_SSL = no\nUSE_SSL = yes\n", nullptr, 49588, true, 60},
        {"unknown key of the unnamed section", "COLOUR = blue\n", "vkb_server.ini: unknown server key: COLOUR", 0,
         false, 0},
        {"keys read elsewhere", "DATAROOT = /d\nDBPASSWD_KEYFILE = /k\nSSL_CAFILE = /c\nCLIENT_TIMEOUT_SEC = 900\n",
         nullptr, 49588, true, 60},
        {"client time-out with a unit", "CLIENT_TIMEOUT_SEC = 15m\n", "CLIENT_TIMEOUT_SEC invalid value: 15m", 0,
         false, 0},
        {"request limit of zero", "REQUEST_TIMEOUT_SEC = 0\n", "REQUEST_TIMEOUT_SEC invalid value: 0", 0, false, 0},
        {"connections per address not a number", "MAX_CONNECTIONS_PER_ADDRESS = many\n",
         "MAX_CONNECTIONS_PER_ADDRESS invalid value: many", 0, false, 0},
        {"file limit of zero", "MAX_FILE_BYTES = 0\n", "MAX_FILE_BYTES invalid value: 0", 0, false, 0},
        {"application cap in words", "MAX_APPLICATIONS = ten\n", "MAX_APPLICATIONS invalid value: ten", 0, false, 0},
        {"no application cap", "MAX_APPLICATIONS = 0\n", nullptr, 49588, true, 60},
        {"time-out in words", "APPLICATION_TIMEOUT_SEC = sixty\n", "APPLICATION_TIMEOUT_SEC invalid value: sixty",
         0, false, 0},
        {"time-out of zero", "APPLICATION_TIMEOUT_SEC = 0\n", "APPLICATION_TIMEOUT_SEC invalid value: 0", 0, false,
         0},
        {"connection time-out of zero", "CONNECTION_TIMEOUT_SEC = 0\n", "CONNECTION_TIMEOUT_SEC invalid value: 0", 0,
         false, 0},
        {"connection time-out with a unit", "CONNECTION_TIMEOUT_SEC = 30s\n",
         "CONNECTION_TIMEOUT_SEC invalid value: 30s", 0, false, 0},
        {"call time-out negative", "CALL_TIMEOUT_SEC = -5\n", "CALL_TIMEOUT_SEC invalid value: -5", 0, false, 0},
        {"reply floor negative", "MIN_REPLY_BYTES_PER_SEC = -1\n", "MIN_REPLY_BYTES_PER_SEC invalid value: -1", 0,
         false, 0},
        {"request window empty", "REQUEST_WINDOW_SEC =\n", "REQUEST_WINDOW_SEC invalid value: ", 0, false, 0},
        {"user share of applications at the cap", "MAX_APPLICATIONS = 10\nMAX_USER_APPLICATIONS = 10\n",
         "MAX_USER_APPLICATIONS invalid value: 10 (not below 10)", 0, false, 0},
        {"address share of applications above the cap", "MAX_APPLICATIONS = 10\nMAX_APPLICATIONS_PER_ADDRESS = 11\n",
         "MAX_APPLICATIONS_PER_ADDRESS invalid value: 11 (not below 10)", 0, false, 0},
        {"opening time of zero", "HANDSHAKE_TIMEOUT_SEC = 0\n", "HANDSHAKE_TIMEOUT_SEC invalid value: 0", 0, false, 0},
        {"user share of the workers at their number", "MAX_USER_CALLS = 16\n",
         "MAX_USER_CALLS invalid value: 16 (not below 16)", 0, false, 0},
        {"address share of the workers in words", "MAX_ADDRESS_CALLS = half\n",
         "MAX_ADDRESS_CALLS invalid value: half", 0, false, 0},
        {"user share of own connections at the cap", "[svc]\nMAXOWNCONNECTIONS = 4\nMAXUSEROWNCONNECTIONS = 4\n",
         "MAXUSEROWNCONNECTIONS invalid value: 4 (not below 4)", 0, false, 0},
        {"pooled connections of zero", "[svc]\nMAXCONNECTIONS = 0\n", "MAXCONNECTIONS invalid value: 0", 0, false, 0},
        {"own connections in words", "[svc]\nMAXOWNCONNECTIONS = many\n", "MAXOWNCONNECTIONS invalid value: many", 0,
         false, 0},
        {"sessions per application with a fraction", "[svc]\nMAXAPPSESSIONS = 1.5\n",
         "MAXAPPSESSIONS invalid value: 1.5", 0, false, 0},
        {"data directory accepted", "[svc]\nDATADIR = /x\n", nullptr, 49588, true, 60},
        {"ssl in capitals", "USE_SSL = YES\n", "USE_SSL unknown value: YES", 0, false, 0},
        {"ssl empty", "USE_SSL =\n", "USE_SSL unknown value: ", 0, false, 0},
        {"unknown service key", "[svc]\nDBTYPE = sqlite\nCOLOUR = blue\n",
         "vkb_server.ini: unknown service key: COLOUR", 0, false, 0},
        {"service key in lower case", "[svc]\ndbtype = sqlite\n", "vkb_server.ini: unknown service key: dbtype", 0,
         false, 0},
    };
    for (const ConfigCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each row keeps the keys of one row from reaching the next.
        CmConfigFile file;
        file.loadConfigText(c.text);
        // A refused file yields no configuration at all, so the row ends after the exception has
        // been checked.
        if (c.error) {
            IException e = thrown([&] { readServerConfig(file); });
            EXPECT_EQ(e.type(), IEX_INTERNAL);
            // The whole text is compared, with the raw value as written in the file. For an empty
            // value such as "SERVERPORT =" the message therefore ends right after the colon and
            // the space.
            EXPECT_EQ(e.message(), c.error);
            continue;
        }
        const SvrServerConfig config = readServerConfig(file);
        EXPECT_EQ(config.serverPort, c.port);
        EXPECT_EQ(config.useSSL, c.ssl);
        EXPECT_EQ(config.applicationTimeoutSec, c.timeout);
    }
}

// Keys ahead of the first bracketed name belong to the server. Each bracketed section becomes one
// entry of services, found under the section's name.
TEST(ServerConfigTest, ServiceSectionsFillTheirDatabaseConfiguration)
{
    CmConfigFile file;
    file.loadConfigText("LOGLEVEL = debug\nEXTLIBDIR = /opt/tasks\n"
                        "[b]\nDBTYPE = postgresql\nDBUSER = vk\nDBSTRING = host=h port=1 dbname=d\n"
                        "MAXCONNECTIONS = 3\n"
                        "[a]\nDATADIR = ignored\n");
    const SvrServerConfig config = readServerConfig(file);
    EXPECT_EQ(config.logLevel, "debug");
    EXPECT_EQ(config.extLibDir, "/opt/tasks");
    ASSERT_EQ(config.services.size(), 2u);
    const SvrServiceConfig &b = config.services.at("b");
    EXPECT_EQ(b.dbType, "postgresql");
    EXPECT_EQ(b.dbUser, "vk");
    EXPECT_EQ(b.dbString, "host=h port=1 dbname=d");
    // An absent DBPASSWD leaves the password empty and needs no DBPASSWD_KEYFILE.
    EXPECT_EQ(b.dbPasswd, "");
    EXPECT_EQ(b.maxConnectionsInUse, 3);
    // A section without DBTYPE is still accepted at this stage and keeps an empty type. It is the
    // start of the server that refuses it, as FailedStartLeavesNoServer checks.
    const SvrServiceConfig &a = config.services.at("a");
    EXPECT_EQ(a.dbType, "");
    // Compared with a default-constructed SvrServiceConfig, so the default can change without
    // touching this test. It also shows that the 3 set in section b does not leak into section a.
    EXPECT_EQ(a.maxConnectionsInUse, SvrServiceConfig().maxConnectionsInUse);
}

// The refusal comes from readServerConfig itself, as soon as a section has a DBPASSWD and the
// server keys name no key file.
TEST(ServerConfigTest, PasswordWithoutKeyFileFailsTheStart)
{
    CmConfigFile file;
    file.loadConfigText("[svc]\nDBPASSWD = AAAA\n");
    EXPECT_EQ(thrown([&] { readServerConfig(file); }).message(), "DBPASSWD_KEYFILE is not set");
}

TEST(ServerConfigTest, RemoteAccessKeys)
{
    CmConfigFile file;
    file.loadConfigText("SSL_CERTFILE = /etc/s.crt\nSSL_KEYFILE = /etc/s.key\nLISTEN_ADDRESS = 127.0.0.1\n"
                        "CONNECTION_TIMEOUT_SEC = 12\nREQUEST_WINDOW_SEC = 5\nMAX_APPLICATIONS = 3\n"
                        "CALL_TIMEOUT_SEC = 7\nMIN_REPLY_BYTES_PER_SEC = 0\n");
    const SvrServerConfig config = readServerConfig(file);
    // Without the key the floor is 8192. The explicit 0 below must therefore survive as 0 and not
    // be taken for a missing value; negative numbers are refused in the table above.
    EXPECT_EQ(readServerConfig(CmConfigFile()).minReplyBytesPerSec, 8192);
    EXPECT_EQ(config.minReplyBytesPerSec, 0);
    EXPECT_EQ(config.sslCertFile, "/etc/s.crt");
    EXPECT_EQ(config.sslKeyFile, "/etc/s.key");
    EXPECT_EQ(config.listenAddress, "127.0.0.1");
    EXPECT_EQ(config.connectionTimeoutSec, 12);
    EXPECT_EQ(config.callTimeoutSec, 7);
    EXPECT_EQ(config.requestWindowSec, 5);
    EXPECT_EQ(config.maxApplications, 3);
}

TEST(ServerConfigTest, PeerLimitKeys)
{
    // An empty configuration is valid, so every value here is a built-in default.
    const SvrServerConfig defaults = readServerConfig(CmConfigFile());
    EXPECT_EQ(defaults.requestTimeoutSec, 30);
    EXPECT_EQ(defaults.maxConnectionsPerAddress, 128);
    EXPECT_EQ(defaults.handshakeTimeoutSec, 2);
    EXPECT_EQ(defaults.maxUserCalls, 8); // half of the call workers
    EXPECT_EQ(defaults.maxAddressCalls, 8);
    // 64 << 20 is 67,108,864 bytes, and the registration limit of 64 << 10 below is 65,536.
    EXPECT_EQ(defaults.maxRequestBytes, 64 << 20);
    EXPECT_EQ(defaults.signInTimeoutSec, 30);
    EXPECT_EQ(defaults.maxUnsignedPerAddress, 256);
    // The ll suffix matters: 4 << 30 is 4,294,967,296, which does not fit a 32-bit int.
    EXPECT_EQ(defaults.maxFileBytes, 4ll << 30);
    EXPECT_EQ(defaults.maxRegistrationBytes, 64 << 10);
    EXPECT_EQ(defaults.maxUserApplications, 5000); // half of MAX_APPLICATIONS
    EXPECT_EQ(defaults.maxApplicationsPerAddress, 5000);

    CmConfigFile file;
    // The two byte limits of 5,000,000,000 and 10,000,000,000 exceed 32 bits, so a narrower field
    // or parser would show up as a wrong number. The shares sit at their highest accepted values:
    // 8 applications of 9, and 15 calls where 16 is refused.
    file.loadConfigText("REQUEST_TIMEOUT_SEC = 5\nMAX_CONNECTIONS_PER_ADDRESS = 2\nMAX_REQUEST_BYTES = 5000000000\n"
                        "SIGNIN_TIMEOUT_SEC = 7\nMAX_UNSIGNED_PER_ADDRESS = 4\nMAX_FILE_BYTES = 10000000000\n"
                        "MAX_REGISTRATION_BYTES = 1000\nMAX_APPLICATIONS = 9\nMAX_USER_APPLICATIONS = 8\n"
                        "HANDSHAKE_TIMEOUT_SEC = 9\nMAX_USER_CALLS = 15\nMAX_ADDRESS_CALLS = 1\n"
                        "[svc]\nMAXOWNCONNECTIONS = 6\n[two]\nMAXUSEROWNCONNECTIONS = 31\n");
    const SvrServerConfig config = readServerConfig(file);
    EXPECT_EQ(config.requestTimeoutSec, 5);
    EXPECT_EQ(config.maxConnectionsPerAddress, 2);
    EXPECT_EQ(config.maxRequestBytes, 5000000000);
    EXPECT_EQ(config.signInTimeoutSec, 7);
    EXPECT_EQ(config.maxUnsignedPerAddress, 4);
    EXPECT_EQ(config.maxFileBytes, 10000000000);
    EXPECT_EQ(config.maxRegistrationBytes, 1000);
    EXPECT_EQ(config.maxUserApplications, 8);
    EXPECT_EQ(config.handshakeTimeoutSec, 9);
    EXPECT_EQ(config.maxUserCalls, 15);
    EXPECT_EQ(config.maxAddressCalls, 1);
    // Set once among the server keys and handed on to the service sections, since [svc] does not
    // mention it.
    EXPECT_EQ(config.services.at("svc").maxUserApplications, 8);
    // The default share follows the configured cap of its own section: 6 / 2 = 3.
    EXPECT_EQ(config.services.at("svc").maxUserOwnConnections, 3); // half of MAXOWNCONNECTIONS
    // Section two sets only the share, so it is checked against the default cap. That 31 is
    // accepted means the default must stay at 32 or more.
    EXPECT_EQ(config.services.at("two").maxUserOwnConnections, 31);
}

// --- Start-up -----------------------------------------------------------------------

/// Deletes the singleton a test made, whatever happens.
struct ServerGuard {
    // existingInstance() returns null when no server was made, and deleting null does nothing, so
    // the guard also suits tests whose start fails.
    ~ServerGuard() { delete SvrMain::existingInstance(); }
};

// The order of the steps matters: both failing starts come first, because once a server exists
// svrInstance no longer looks at the file it is given.
TEST(ServerStartTest, FailedStartLeavesNoServer)
{
    vktest::TempDir dir;
    // Declared after dir and so destroyed before it: the server is gone before the temporary
    // directory object that holds its data root.
    ServerGuard guard;
    const std::string bad = dir.write("bad.ini", "DATAROOT = " + dir.path() + "data\nUSE_SSL = YES\n");
    EXPECT_EQ(thrown([&] { svrInstance(bad.c_str(), nullptr); }).message(), "USE_SSL unknown value: YES");
    // A half-built instance left behind here would be handed out by the next svrInstance call, and
    // the following file would never be read.
    EXPECT_EQ(SvrMain::existingInstance(), nullptr);

    // This file parses without error, because DATADIR is an accepted key. The failure comes later,
    // when the service is built with its empty database type, so a start that breaks off further
    // along is covered too.
    const std::string noKind = dir.write("nokind.ini", "DATAROOT = " + dir.path() + "data\n[svc]\nDATADIR = x\n");
    EXPECT_EQ(thrown([&] { svrInstance(noKind.c_str(), nullptr); }).message(), "unknown dbtype: ");
    EXPECT_EQ(SvrMain::existingInstance(), nullptr);

    const std::string empty = dir.write("empty.ini", "DATAROOT = " + dir.path() + "data\n");
    SvrInterface *server = svrInstance(empty.c_str(), nullptr);
    ASSERT_NE(server, nullptr);
    // bad.ini would throw if it were read. Getting the same pointer back shows that the path is
    // ignored while a server exists.
    EXPECT_EQ(svrInstance(bad.c_str(), nullptr), server);
    SvrMain *main = SvrMain::existingInstance();
    EXPECT_EQ(main->serverPort(), 49588);
    EXPECT_TRUE(main->useSSL());
    EXPECT_EQ(main->applicationTimeoutSec(), 60);
    // The one application is the server's own, registered from the start even though no service is
    // configured.
    EXPECT_EQ(main->applicationCount(), 1u);
    EXPECT_EQ(thrown([&] { main->getServiceCtxByServiceName("svc"); }).message(), "ServiceCtx not found: svc");
    // TLS is on by default, and the file names no certificate.
    EXPECT_EQ(thrown([&] { main->startServer(); }).message(), "No server certificate configured for TLS");
    // The configured port is 49588, but listeningPort() stays 0 because the start failed before
    // the server listened.
    EXPECT_EQ(main->listeningPort(), 0);
}

// --- A running server with one service ------------------------------------------

TEST_P(ServerTest, ServiceIsBuiltAroundTheServersOwnApplication)
{
    ASSERT_NE(ctx, nullptr);
    // One service is configured, and its start has called the callback exactly once.
    EXPECT_EQ(callback.calls, 1);
    EXPECT_EQ(ctx->application(), main->ownApplication());
    // The service context refers back to the server and to the server's own application; neither
    // is a copy.
    EXPECT_EQ(ctx->svrInterface(), main);
    ASSERT_NE(ctx->fwRoleContext(), nullptr);
    EXPECT_NE(ctx->fwRoleContext()->findUserByName("admin"), nullptr);
    ASSERT_NE(main->serviceDb("svc"), nullptr);
    EXPECT_EQ(ctx->serviceDbInterface(), main->serviceDb("svc"));

    // A task carries the calling application, and the operations ending in _i take the caller from
    // it. This is why tests build a new task for each application they act as.
    auto t = task(main->ownApplication());
    std::shared_ptr<IServiceCtx> first = main->getServiceCtx_i(t.get(), main->ownApplication(), "svc");
    // Callers share the one context the server built; a second request returns the same pointer
    // and builds nothing.
    EXPECT_EQ(first.get(), ctx);
    EXPECT_EQ(main->getServiceCtx_i(t.get(), main->ownApplication(), "svc"), first);
    // The caller is known here, so the failure is about the service name. An unknown caller gets
    // "ApplicationID not found" instead.
    EXPECT_EQ(thrown([&] { main->getServiceCtx_i(t.get(), main->ownApplication(), "nope"); }).message(),
              "No service context found for nope");
}

TEST_P(ServerTest, OwnApplicationReachesTheServiceDatabase)
{
    auto t = task(main->ownApplication());
    auto s = session("admin", "Secret-1");
    main->openSession_i(t.get(), s);
    // openSession_i writes the new id into the session object it was given, and later calls
    // present that same object.
    EXPECT_GT(s->sessionId(), 0);
    servicefixture::storeBareObjects(*main->serviceDb("svc"), {42});
    EXPECT_TRUE(main->lockObject_i(t.get(), s, 42, LockWrite));
    EXPECT_TRUE(main->unlockObject_i(t.get(), s, 42));
    // Releasing a lock that is no longer held is reported by false, not by an exception.
    EXPECT_FALSE(main->unlockObject_i(t.get(), s, 42));
    main->commitSession_i(t.get(), s);
    main->closeSession_i(t.get(), s);
    EXPECT_EQ(main->serviceDb("svc")->sessionCount(), 0u);
    // The closed session object still carries its old id, but the service no longer knows it, so
    // the call fails with IEX_SESSION.
    EXPECT_EQ(thrown([&] { main->lockObject_i(t.get(), s, 42, LockRead); }).type(), IEX_SESSION);
}

TEST_P(ServerTest, NeverConnectedApplicationIsRefusedBeforeTheServiceSeesTheCall)
{
    auto admin = session("admin", "Secret-1");
    // A valid session of the server's own application. The calls below present it, so the only
    // thing wrong with them is the calling application.
    main->openSession_i(task(main->ownApplication()).get(), admin);

    // The id has the right form, 32 hex digits, but was never given out. The refusal must
    // therefore come from the registry lookup.
    FwApplication stranger("0123456789abcdef0123456789abcdef", "", -1);
    auto t = task(&stranger);
    FwSyncEntries entries;
    std::vector<IApplication *> others;
    std::vector<std::string> libs;
    // One entry for each operation to be refused. Add a new operation that takes a task here, so
    // that its check of the caller is covered as well.
    const std::vector<std::pair<const char *, std::function<void()>>> calls = {
        {"openSession_i", [&] { main->openSession_i(t.get(), session("admin", "Secret-1")); }},
        {"closeSession_i", [&] { main->closeSession_i(t.get(), admin); }},
        {"lockObject_i", [&] { main->lockObject_i(t.get(), admin, 7, LockWrite); }},
        {"keepApplicationAlive_i", [&] { main->keepApplicationAlive_i(t.get(), &stranger); }},
        {"readOtherApplications_i", [&] { main->readOtherApplications_i(t.get(), &stranger, others); }},
        {"getServiceCtx_i", [&] { main->getServiceCtx_i(t.get(), &stranger, "svc"); }},
        {"readExtLibs_i", [&] { main->readExtLibs_i(t.get(), libs); }},
        {"saveSchema_i", [&] { main->saveSchema_i(t.get(), admin, entries, true); }},
        {"invokeMethod_i", [&] { main->invokeMethod_i(t.get(), admin, "lib.fn", IVariantEx()); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        IException e = thrown(call);
        // IEX_CONNECT concerns the application, IEX_SESSION the session. Getting the former for
        // calls with a valid session shows that the application is checked first.
        EXPECT_EQ(e.type(), IEX_CONNECT);
        EXPECT_EQ(e.message(), "ApplicationID not found");
    }
    // Still exactly one session: the refused openSession_i added none, and the refused
    // closeSession_i did not end the administrator's.
    EXPECT_EQ(main->serviceDb("svc")->sessionCount(), 1u);
    servicefixture::storeBareObjects(*main->serviceDb("svc"), {7});
    // The session was not just left in the count but still works for the application that opened
    // it.
    EXPECT_TRUE(main->lockObject_i(task(main->ownApplication()).get(), admin, 7, LockWrite));
    EXPECT_TRUE(others.empty());
}

TEST_P(ServerTest, ConnectGivesAFreshHexIdAndKeepsAKnownOne)
{
    FwApplication app("", "", -1);
    auto t = task(&app);
    main->connectApplication_i(t.get(), &app);
    const std::string id = app.applicationID();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The time-out is written into the object that was passed in. The 30 comes from the fixture's
    // configuration; without the key it would be 60.
    EXPECT_EQ(app.applicationTimeoutSec(), 30);
    // The server takes its time from the fixture's clock, which is what lets other tests move time
    // forward without waiting.
    EXPECT_EQ(app.connectTS(), clock);
    EXPECT_EQ(main->applicationCount(), 2u);

    // The object now holds a registered id, so connecting again keeps both the id and the number
    // of places taken.
    main->connectApplication_i(t.get(), &app);
    EXPECT_EQ(app.applicationID(), id);
    EXPECT_EQ(main->applicationCount(), 2u);

    main->connectApplication_i(t.get(), main->ownApplication()); // the server's own: unchanged
    EXPECT_EQ(main->ownApplication()->applicationID(), "");
    EXPECT_EQ(main->applicationCount(), 2u);

    FwApplication other("", "", -1);
    main->connectApplication_i(task(&other).get(), &other);
    EXPECT_NE(other.applicationID(), id);

    std::vector<IApplication *> others;
    main->readOtherApplications_i(t.get(), &app, others);
    // Three applications are registered by now, and the caller itself is left out of the list.
    ASSERT_EQ(others.size(), 2u); // the server's own application and `other`
    for (IApplication *o : others) {
        EXPECT_NE(static_cast<FwApplication *>(o)->applicationID(), id);
        // The list holds copies that belong to the caller, so each must be deleted here.
        delete o;
    }

    main->disconnectApplication_i(t.get(), &app);
    // Disconnecting also marks the presented object, besides removing the registry entry.
    EXPECT_FALSE(app.isConnected());
    // Three were registered before; the server's own application and `other` remain.
    EXPECT_EQ(main->applicationCount(), 2u);
    EXPECT_EQ(thrown([&] { main->keepApplicationAlive_i(t.get(), &app); }).type(), IEX_CONNECT);
    main->disconnectApplication_i(t.get(), &app); // unknown now: no failure
}

TEST_P(ServerTest, DisconnectEndsTheApplicationsSessions)
{
    FwApplication app("", "", -1);
    auto t = task(&app);
    main->connectApplication_i(t.get(), &app);
    auto s = session("admin", "Secret-1");
    s->setApplicationID(app.applicationID());
    main->openSession_i(t.get(), s);
    EXPECT_EQ(main->serviceDb("svc")->sessionCount(), 1u);
    main->disconnectApplication_i(t.get(), &app);
    // The session was never closed explicitly. Removing the application has to reach into each
    // service's session table, or sessions without an owner would stay there.
    EXPECT_EQ(main->serviceDb("svc")->sessionCount(), 0u);
}

TEST_P(ServerTest, SessionBelongsToTheApplicationAuthenticatedWhenItOpened)
{
    FwApplication opener("", "", -1);
    FwApplication other("", "", -1);
    main->connectApplication_i(task(&opener).get(), &opener);
    main->connectApplication_i(task(&other).get(), &other);
    SvrServiceDb *db = main->serviceDb("svc");

    // The record names the other application; the session is the opener's.
    auto s = session("admin", "Secret-1");
    s->setApplicationID(other.applicationID());
    main->openSession_i(task(&opener).get(), s);
    // The service's own record is read, not the object s, because the question is what the server
    // stored. The application of the task wins over the id written in the record.
    EXPECT_EQ(db->getSvrSession(s).session->applicationID(), opener.applicationID());

    // Another application presenting it, whatever its record names, is
    // refused, and cannot end it.
    for (const std::string &named : {opener.applicationID(), other.applicationID()}) {
        SCOPED_TRACE(named);
        // Carries the real session id and opening time but no password. Everything that identifies
        // the session is right, and only the application calling with it is wrong.
        auto presented = session("admin", "");
        presented->setSessionId(s->sessionId());
        presented->setOpenTS(s->openTS());
        presented->setApplicationID(named);
        // Object 3 is not stored until later, yet the answer is a session failure: the session is
        // checked before the object can matter.
        EXPECT_EQ(thrown([&] { main->lockObject_i(task(&other).get(), presented, 3, LockRead); }).type(),
                  IEX_SESSION);
        // Closing a session of someone else raises nothing, so the count below is what shows that
        // the session survived.
        main->closeSession_i(task(&other).get(), presented);
        EXPECT_EQ(db->sessionCount(), 1u);
    }
    servicefixture::storeBareObjects(*main->serviceDb("svc"), {3});
    EXPECT_TRUE(main->lockObject_i(task(&opener).get(), s, 3, LockRead));

    // The other application going leaves it; the opener going ends it.
    main->disconnectApplication_i(task(&other).get(), &other);
    // Sessions are ended by their stored owner. The record in s named this application, and that
    // must not be enough to end the opener's session.
    EXPECT_EQ(db->sessionCount(), 1u);
    main->disconnectApplication_i(task(&opener).get(), &opener);
    EXPECT_EQ(db->sessionCount(), 0u);
}

TEST_P(ServerTest, RemoteApplicationIsRecognisedByItsDigest)
{
    FwApplication app = remote("client-1");
    main->connectApplication_i(task(&app).get(), &app);
    const std::string id = app.applicationID();

    FwApplication call = remote("client-1");
    // A remote caller starts as a fresh object and proves who it is by a digest made for its id.
    // The last argument is the request's time stamp in milliseconds.
    presentDigest(call, id, 12345);
    EXPECT_NO_THROW(main->keepApplicationAlive_i(task(&call).get(), &call));
    // Connecting with a digest the server recognises is a reconnect: the known id is filled into
    // the new object and no second registration is made.
    main->connectApplication_i(task(&call).get(), &call);
    EXPECT_EQ(call.applicationID(), id);

    FwApplication restarted = remote("client-1");
    // A digest for an id the server does not hold, as a client presents when its registration is
    // gone. Other operations refuse it, while connect answers with a new id, so a client recovers
    // by connecting again.
    presentDigest(restarted, "ffffffffffffffffffffffffffffffff", 12345);
    EXPECT_EQ(thrown([&] { main->keepApplicationAlive_i(task(&restarted).get(), &restarted); }).type(),
              IEX_CONNECT);
    main->connectApplication_i(task(&restarted).get(), &restarted);
    EXPECT_EQ(restarted.applicationID().size(), 32u);
    EXPECT_NE(restarted.applicationID(), id);
}

// The server remembers the newest time stamp of each application and refuses requests more than
// the window of 60,000 ms behind it.
TEST_P(ServerTest, RemoteRequestFarBehindTheNewestIsRefused)
{
    FwApplication app = remote("client-1");
    main->connectApplication_i(task(&app).get(), &app);
    const std::string id = app.applicationID();
    struct Case {
        const char *name;
        int64_t ts;
        bool accepted;
    };
    // The rows depend on their order, since accepted requests set the newest stamp. After 100,000
    // the floor is 100,000 - 60,000 = 40,000, so 40,000 passes and 39,999 fails; the older 40,000
    // must not pull the newest stamp back. After 200,000 the floor is 140,000, and the earlier
    // 100,000 is refused. With INT64_MIN, a plain subtraction from the newest stamp would overflow
    // a signed 64-bit number.
    const Case cases[] = {
        {"newer than the connect", 100'000, true},
        {"exactly the window behind the newest", 40'000, true},
        {"one millisecond more", 39'999, false},
        {"newer again", 200'000, true},
        {"replay of an earlier request", 100'000, false},
        {"far in the past", INT64_MIN, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwApplication call = remote("client-1");
        presentDigest(call, id, c.ts);
        if (c.accepted) {
            EXPECT_NO_THROW(main->keepApplicationAlive_i(task(&call).get(), &call));
            continue;
        }
        IException e = thrown([&] { main->keepApplicationAlive_i(task(&call).get(), &call); });
        EXPECT_EQ(e.type(), IEX_CONNECT);
        // An unknown application fails with the same exception type, so only the text shows that
        // the time stamp was the cause.
        EXPECT_EQ(e.message(), "Request time stamp too old");
    }
    // A replayed connect does not reveal the id: it registers anew.
    FwApplication replay = remote("client-1");
    // 100,000 is below the floor of 140,000 left by the table. Here connect does not throw as
    // keepApplicationAlive_i does; it treats the caller as a new application.
    presentDigest(replay, id, 100'000);
    main->connectApplication_i(task(&replay).get(), &replay);
    EXPECT_NE(replay.applicationID(), id);
    EXPECT_EQ(replay.applicationID().size(), 32u);
}

// Local and remote applications stay equally silent, and the remote one alone may be dropped. Its
// session must go with it.
TEST_P(ServerTest, CleanerForgetsOnlySilentRemoteApplications)
{
    FwApplication local("", "", -1);
    main->connectApplication_i(task(&local).get(), &local);
    FwApplication far = remote("client-1");
    main->connectApplication_i(task(&far).get(), &far);
    const std::string farId = far.applicationID();
    // A session belongs to the application that opened it.
    FwApplication farCall = remote("client-1");
    presentDigest(farCall, farId, 1);
    auto s = session("admin", "Secret-1");
    main->openSession_i(task(&farCall).get(), s);
    // The server's own application, the local one and the remote one.
    ASSERT_EQ(main->applicationCount(), 3u);

    clock = clock.addSeconds(30); // exactly the time-out: still there
    main->cleanApplicationsTimedOut();
    EXPECT_EQ(main->applicationCount(), 3u);

    // The limit is exclusive: at exactly 30 s the entry stays, and at 30.001 s it goes.
    clock = clock.addMilliseconds(1);
    main->cleanApplicationsTimedOut();
    EXPECT_EQ(main->applicationCount(), 2u);
    EXPECT_EQ(main->serviceDb("svc")->sessionCount(), 0u);
    FwApplication call = remote("client-1");
    // The same stamp as the earlier call, so it lies within the request window. The refusal can
    // only mean that the registration is gone.
    presentDigest(call, farId, 1);
    EXPECT_EQ(thrown([&] { main->keepApplicationAlive_i(task(&call).get(), &call); }).type(), IEX_CONNECT);
    // The local application was silent just as long and is still accepted.
    EXPECT_NO_THROW(main->keepApplicationAlive_i(task(&local).get(), &local));
    EXPECT_NO_THROW(main->keepApplicationAlive_i(task(main->ownApplication()).get(), main->ownApplication()));
}

TEST_P(ServerTest, UserClassObjectsOfAnApplicationAreShownToTheOthers)
{
    FwApplication app("", "", -1);
    FwApplication other("", "", -1);
    main->connectApplication_i(task(&app).get(), &app);
    main->connectApplication_i(task(&other).get(), &other);
    // Looked up in the service's own package tree by id. The cast gives null if the id is missing
    // or is not an FwClass, and the assertion stops the test before the objects are created.
    auto *type = dynamic_cast<FwClass *>(ctx->fwRootPackage()->findClassById(-2));
    ASSERT_NE(type, nullptr);
    const std::shared_ptr<FwClassObject> first = FwClassObject::Create(ctx->shared_from_this(), type);
    const std::shared_ptr<FwClassObject> second = FwClassObject::Create(ctx->shared_from_this(), type);

    // The first object of a service stays; a later one for it is ignored.
    main->registerApplicationUserClassObjects_i(task(&app).get(), &app, {{"svc", first}});
    // Only the new name is taken from this call: "svc" keeps the first object and "more" is added,
    // which gives the two entries counted below.
    main->registerApplicationUserClassObjects_i(task(&app).get(), &app, {{"svc", second}, {"more", second}});
    // An application the server does not know registers nothing.
    FwApplication stranger("0123456789abcdef0123456789abcdef", "", -1);
    IException e = thrown(
        [&] { main->registerApplicationUserClassObjects_i(task(&stranger).get(), &stranger, {{"svc", second}}); });
    EXPECT_EQ(e.type(), IEX_CONNECT);
    EXPECT_EQ(e.message(), "ApplicationID not found");

    // The others see copies of them on the registered application; the
    // presented object is not where the server keeps them.
    EXPECT_EQ(app.userClassObjectByService("svc"), nullptr);
    std::vector<IApplication *> others;
    main->readOtherApplications_i(task(&other).get(), &other, others);
    // The server's own application and `app`; the caller `other` is left out.
    ASSERT_EQ(others.size(), 2u);
    for (IApplication *o : others) {
        auto *copy = static_cast<FwApplication *>(o);
        SCOPED_TRACE(copy->applicationID());
        // The order of the list is not relied on, so the registered application is picked out by
        // its id.
        if (copy->applicationID() == app.applicationID()) {
            auto svc = std::dynamic_pointer_cast<FwClassObject>(copy->userClassObjectByService("svc"));
            ASSERT_NE(svc, nullptr);
            // A different pointer with the same id shows that the reader gets a copy, not the
            // object the server keeps.
            EXPECT_NE(svc, first);
            EXPECT_EQ(svc->id(), first->id());
            EXPECT_NE(copy->userClassObjectByService("more"), nullptr);
            EXPECT_EQ(copy->userClassObjects().size(), 2u);
        } else {
            EXPECT_TRUE(copy->userClassObjects().empty()); // the server's own application
        }
        delete o;
    }
}

TEST_P(ServerTest, ExtLibsAreTheFileNamesOfTheTaskDirectory)
{
    FwApplication app("", "", -1);
    main->connectApplication_i(task(&app).get(), &app);
    // Filled beforehand, so that a missing directory is seen to leave the caller's list untouched
    // and not to raise a failure.
    std::vector<std::string> libs{"kept"};
    main->readExtLibs_i(task(&app).get(), libs);
    EXPECT_EQ(libs, std::vector<std::string>{"kept"}); // no directory yet

    // The names are reduced to the form used for a task library: a leading "lib" and the ending
    // ".so" go, so libreport.so becomes report, while cleanup.so has only the ending to lose. The
    // file in the subdirectory must not appear, and the result is expected sorted although report
    // was written first.
    dir.write("tasks/libreport.so", "");
    dir.write("tasks/cleanup.so", "");
    dir.write("tasks/sub/libinner.so", "");
    // Cleared so that the comparison holds whether the call appends to the list or replaces it.
    libs.clear();
    main->readExtLibs_i(task(&app).get(), libs);
    EXPECT_EQ(libs, (std::vector<std::string>{"cleanup", "report"}));
}

// Value-parameterised tests run only once they are instantiated. Derived fixtures do not inherit
// this, which is why each of them below has its own instantiation.
INSTANTIATE_TEST_SUITE_P(Backends, ServerTest, servicefixture::serviceBackends(), backendName);

/// A server configured without EXTLIBDIR.
class DefaultTaskDirTest : public ServerTest {
protected:
    std::string taskDir() const override { return std::string(); }
};

TEST_P(DefaultTaskDirTest, TaskLibrariesComeFromExtlibsBesideTheServerLibrary)
{
    // The expected path is worked out from the module that contains svrInstance, so the test does
    // not depend on the working directory or on where the build puts the library.
    EXPECT_EQ(SvrTaskScheduler::extLibDir(), modulePath(&svrInstance) + "extlibs/");
}

INSTANTIATE_TEST_SUITE_P(Backends, DefaultTaskDirTest, testing::Values(DB_SQLITE), backendName);

// --- Applications without a session -------------------------------------------------

/// A server whose registry takes three applications besides its own, and
/// where an application must sign in within 10 s. One user may hold two of
/// the places (the share below the cap): besides "admin" there is "bea".
class RegistryLimitTest : public ServerTest {
protected:
    std::string extraConfig() const override
    {
        // The user share of 2 has to be below the cap of 3, or the configuration would be refused.
        // The server's own application takes none of the three places, so a full registry counts
        // 4.
        return "MAX_APPLICATIONS = 3\nMAX_USER_APPLICATIONS = 2\nSIGNIN_TIMEOUT_SEC = 10\n";
    }
    void SetUp() override
    {
        // Must come first: the server and the service context used below are made there.
        ServerTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function. Without
        // this check the code below would go on with a server that may not exist.
        if (IsSkipped() || HasFatalFailure())
            return;
        auto admin = session("admin", "Secret-1");
        auto t = task(main->ownApplication());
        main->openSession_i(t.get(), admin);
        const std::string salt = "c2FsdC1vZi1iZWE=";
        FwSyncEntries users;
        // The password is hashed with the salt appended, and both are stored with the user.
        // "bea-pw" has to match the password signIn builds as user + "-pw".
        users.add(new FwSyncEntry(nullptr, new FwUser(ctx, -30, "bea", sha256_base64("bea-pw" + salt), salt, true),
                                  'N', 1));
        main->saveRoles_i(t.get(), admin, users);
        // The set-up leaves no session behind, so the tests start with the administrator holding
        // none.
        main->closeSession_i(t.get(), admin);
    }

    /// Connects a new remote application and returns its id.
    std::string connect()
    {
        // The object lives only for this call. The registry keeps its own record, and the returned
        // id is all a test needs to act as this application later.
        FwApplication app = remote("client");
        main->connectApplication_i(task(&app).get(), &app);
        return app.applicationID();
    }
    /// Opens a session of `user` (the administrator unless named) for the
    /// application `id`.
    void signIn(const std::string &id, const std::string &user = "admin")
    {
        FwApplication app = remote("client");
        // Stamp 1 here and 2 in registered() are 1 ms apart, so both stay within the request
        // window in whichever order the helpers are called.
        presentDigest(app, id, 1);
        auto s = user == "admin" ? session("admin", "Secret-1") : session(user, user + "-pw");
        s->setApplicationID(id);
        main->openSession_i(task(&app).get(), s);
    }
    /// Whether the application `id` is registered.
    bool registered(const std::string &id)
    {
        FwApplication app = remote("client");
        presentDigest(app, id, 2);
        try {
            // Used as a probe, but it is a real request of that application. It does not extend
            // the time allowed for signing in, as ApplicationsWithoutSessionGoAfterTheSignInTime
            // shows.
            main->keepApplicationAlive_i(task(&app).get(), &app);
            return true;
        } catch (const IException &) {
            return false;
        }
    }
};

TEST_P(RegistryLimitTest, NewcomersPushOutOnlyApplicationsWithoutSession)
{
    const std::string signedIn = connect();
    signIn(signedIn);
    // The clock is moved between the connects so that the two applications without a session have
    // different ages and the one to be pushed out is certain.
    clock = clock.addSeconds(1);
    const std::string older = connect();
    clock = clock.addSeconds(1);
    const std::string newer = connect();
    // Three places taken plus the server's own application: the registry is full.
    ASSERT_EQ(main->applicationCount(), 4u);

    // Full: the oldest application without a session makes room.
    const std::string first = connect();
    EXPECT_FALSE(registered(older));
    EXPECT_TRUE(registered(newer));
    EXPECT_TRUE(registered(first));
    EXPECT_TRUE(registered(signedIn));
    // Each of these two connects pushes out one more application without a session, so the count
    // stays at 4 and the signed-in one is untouched.
    connect();
    connect();
    EXPECT_TRUE(registered(signedIn));
    EXPECT_EQ(main->applicationCount(), 4u);

    // With every place signed in, a newcomer is refused. One user takes two
    // places at most.
    FwApplication none = remote("client");
    // Takes the place of an application without a session. Once it is signed in, the administrator
    // holds two places, `signedIn` and `a`, which is the whole share.
    const std::string a = connect();
    signIn(a);
    const std::string b = connect();
    // Sign-in is where the user share applies, since the user is not known at connect. The refusal
    // leaves `b` registered, so "bea" can sign in with it next.
    EXPECT_EQ(thrown([&] { signIn(b); }).message(), "too many applications of the user: 2");
    signIn(b, "bea");
    // All three places now have sessions, so nobody can be pushed out and the newcomer itself is
    // refused.
    EXPECT_EQ(thrown([&] { main->connectApplication_i(task(&none).get(), &none); }).message(),
              "Too many connected applications");
    EXPECT_TRUE(registered(signedIn));
}

TEST_P(RegistryLimitTest, ApplicationsWithoutSessionGoAfterTheSignInTime)
{
    const std::string signedIn = connect();
    signIn(signedIn);
    const std::string idle = connect();

    clock = clock.addSeconds(10); // exactly the sign-in time: still there
    main->cleanApplicationsTimedOut();
    // This probe is a request at exactly 10 s, yet one millisecond later the application is
    // dropped. The sign-in time therefore runs on regardless of requests, and only a session stops
    // it.
    EXPECT_TRUE(registered(idle));

    clock = clock.addMilliseconds(1);
    main->cleanApplicationsTimedOut();
    EXPECT_FALSE(registered(idle));
    // Just as old, but it has a session, so the 10 s do not apply to it. The longer time-out for
    // silent remote applications has not been reached either.
    EXPECT_TRUE(registered(signedIn));
    // The server's own application and the signed-in one.
    EXPECT_EQ(main->applicationCount(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Backends, RegistryLimitTest, servicefixture::serviceBackends(), backendName);

} // namespace
