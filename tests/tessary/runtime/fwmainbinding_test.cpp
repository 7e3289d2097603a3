/*
 * Checks how FwMain gets a server interface through its in-process and its out-of-process binding,
 * using fake server libraries. Cases that hold for both walk a table and call the binding through
 * a member pointer; startup supplies the arguments that the created server records, and cleanup
 * deletes it. The out-of-process binding also changes the process-wide log and configuration, so
 * the fixture restores the log level.
 */
#include "tessary/runtime/fwmain.h"
#include "tessary/runtime/istartupcallback.h"
#include "tessary/runtime/svrinterface.h"

#include "recordingsvr.h"

#include "cmconfigfile.h"
#include "ilogger.h"

#include "support/testsupport.h"
#include "../buildpaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using vktest::RecordingSvr;

const std::string kOkDir = std::string(buildpaths::fakeServerDir()) + "/ok";

class NoPassword : public IStartupCallback {
public:
    void newAdminPassword(std::string &password) override { password.clear(); }
};

// Which binding a case exercises.
struct Binding {
    const char *name;     // library the binding loads
    const char *function; // FwMain function named in its errors
    // Called as (main.*b.bind)(), so one test body serves both rows.
    SvrInterface *(FwMain::*bind)();
};
const Binding kBindings[] = {
    {"dornhall", "FwMain::svrInterfaceInProc", &FwMain::svrInterfaceInProc},
    {"quillet", "FwMain::svrInterfaceOutProc", &FwMain::svrInterfaceOutProc},
};

// Keeps the main log's level across a test: binding the stub turns it off.
class FwMainBindingTest : public ::testing::Test {
protected:
    void TearDown() override { getMainLogger()->setLevel(m_level); }

private:
    // Read when gtest constructs the fixture, which happens anew for each test and before its body
    // runs.
    int m_level = getMainLogger()->level();
};

RecordingSvr *recording(SvrInterface *svr)
{
    // Unchecked downcast: valid only for servers that come from the fake libraries.
    return static_cast<RecordingSvr *>(svr);
}

} // namespace

TEST_F(FwMainBindingTest, BindsOnceUntilCleanupAndPassesStartupArguments)
{
    for (const Binding &b : kBindings) {
        SCOPED_TRACE(b.name);
        FwMain main;
        main.setServerLibraryDir(kOkDir);
        NoPassword callback;
        main.startup("/nonexistent/vkb.ini", &callback);

        SvrInterface *first = (main.*b.bind)();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ((main.*b.bind)(), first);
        RecordingSvr *svr = recording(first);
        EXPECT_EQ(svr->libraryName, b.name);
        EXPECT_EQ(svr->configFile, "/nonexistent/vkb.ini");
        EXPECT_EQ(svr->startupCallback, &callback);
        // Copied now, because cleanup deletes the server and leaves svr dangling.
        const int number = svr->instanceNumber;

        // After cleanup the same library (its count goes on) is asked again.
        main.cleanup();
        SvrInterface *again = (main.*b.bind)();
        EXPECT_EQ(recording(again)->instanceNumber, number + 1);
        // Deletes the server while the callback it points to is still alive; main itself outlives
        // callback.
        main.cleanup();
    }
}

TEST_F(FwMainBindingTest, StartupNotCalledPassesEmptyPath)
{
    FwMain main;
    main.setServerLibraryDir(kOkDir);
    EXPECT_EQ(main.configFile(), "");
    RecordingSvr *svr = recording(main.svrInterfaceInProc());
    EXPECT_EQ(svr->configFile, "");
    EXPECT_EQ(svr->startupCallback, nullptr);
    main.cleanup();
}

TEST_F(FwMainBindingTest, MissingExportOrLibraryFailsAndStaysUnbound)
{
    for (const char *sub : {"/noexport", "/missing"}) {
        const std::string dir = buildpaths::fakeServerDir() + std::string(sub);
        for (const Binding &b : kBindings) {
            SCOPED_TRACE(dir + " " + b.name);
            FwMain main;
            main.setServerLibraryDir(dir);
            // For dornhall this gives
            // 0|GetProcAddress(svrInstance)|FwMain::svrInterfaceInProc|src/tessary/fwmain|, the
            // same whether the library or only its export is absent.
            const std::string expected = std::string("0|GetProcAddress(svrInstance)|") + b.function +
                                         "|src/tessary/fwmain|";
            EXPECT_EQ(vktest::exceptionText(vktest::thrown([&] { (main.*b.bind)(); })), expected);
            // Nothing was stored: the next call fails the same way.
            EXPECT_EQ(vktest::exceptionText(vktest::thrown([&] { (main.*b.bind)(); })), expected);
        }
    }
}

TEST_F(FwMainBindingTest, SvrInstanceFailurePassesThroughAndIsRetried)
{
    for (const Binding &b : kBindings) {
        SCOPED_TRACE(b.name);
        FwMain main;
        main.setServerLibraryDir(kOkDir);
        // This path makes the fake svrInstance throw; the expected text names svrInstance, not the
        // FwMain method.
        main.startup("throw", nullptr);
        EXPECT_EQ(vktest::exceptionText(vktest::thrown([&] { (main.*b.bind)(); })),
                  "1|configuration refused|svrInstance|tests/fakesvr|");
        // A second startup replaces the arguments, and the failed attempt left nothing bound, so
        // the next call creates a server.
        main.startup("", nullptr);
        EXPECT_NE((main.*b.bind)(), nullptr);
        main.cleanup();
    }
}

TEST_F(FwMainBindingTest, CleanupDeletesInProcessServerFirst)
{
    FwMain main;
    main.setServerLibraryDir(kOkDir);
    // Captured by reference in the hooks, so cleanup must run before it goes out of scope.
    std::vector<std::string> deleted;
    // Bound in the other order, so that the order of deletion is cleanup's.
    recording(main.svrInterfaceOutProc())->onDestroy = [&](const std::string &n) { deleted.push_back(n); };
    recording(main.svrInterfaceInProc())->onDestroy = [&](const std::string &n) { deleted.push_back(n); };
    main.cleanup();
    EXPECT_EQ(deleted, (std::vector<std::string>{"dornhall", "quillet"}));
    main.cleanup(); // nothing bound: nothing happens
    EXPECT_EQ(deleted.size(), 2u);
}

TEST_F(FwMainBindingTest, StubBindingTurnsLogOffAndLoadsConfiguration)
{
    vktest::TempDir dir;
    const std::string path = dir.path() + "/client.ini";
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // binding reads it.
    std::ofstream(path) << "APPLICATION_TIMEOUT_SEC=77\n";
    getMainLogger()->setLevel(ILOG_INFO);

    FwMain main;
    main.setServerLibraryDir(kOkDir);
    main.startup(path, nullptr);
    // Bound first, since the level would already be off after the other binding.
    main.svrInterfaceInProc();
    EXPECT_EQ(getMainLogger()->level(), ILOG_INFO) << "the in-process binding leaves the log to the server";
    main.svrInterfaceOutProc();
    EXPECT_EQ(getMainLogger()->level(), ILOG_OFF);
    EXPECT_EQ(CmConfigFile::instance().path(), path);
    EXPECT_EQ(CmConfigFile::instance().value("", CmConfigFile::APPLICATION_TIMEOUT_SEC), "77");
    main.cleanup();
}
