// The Java bridge end to end: a real JVM loads the framework library, and a
// Java driver (java/Driver.java) runs its table of cases through the
// generated classes of the signage schema against a copy of the seeded
// template service, bound in the JVM's process.
//
// The JVM runs in a child process (java), one per test: a process binds its
// in-process server once, and a JVM cannot be started twice in one process.
// Skipped in the sanitizer builds: a JVM with a sanitizer runtime preloaded
// is not reliable enough for CI.
#include "jdktools.h"

#include "tessary/codegen/fwexportjava.h"

#include "signageschema.h"
#include "support/schemafixture.h"
#include "support/testtls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <unistd.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

extern char **environ;

#ifndef VK_JNI_TEMPLATE_DIR
#error "VK_JNI_TEMPLATE_DIR names the seeded template service"
#endif

namespace {

using jdktools::jdkBin;
using jdktools::runCommand;
using jdktools::shellQuoted;

/// The password of the template's administrator "admin".
const char *const kPassword = "Rig-Secret-1";




/// The Java tree of the signage schema (fixed files and generated classes)
/// with the driver, compiled once per test program into one directory.
class JavaTree {
public:
    static const JavaTree &instance()
    {
        static JavaTree tree;
        return tree;
    }

    bool ok() const { return m_ok; }
    const std::string &log() const { return m_log; }
    const std::string &classes() const { return m_classes; }

private:
    JavaTree()
    {
        const std::string bin = jdkBin();
        if (bin.empty()) {
            m_log = "no JDK";
            return;
        }
        const std::string sources = m_dir.path() + "src/";
        {
            schemafixture::DataRootScope dataRoot;
            auto ctx = schemafixture::makeServiceCtx("JniBridgeSchema");
            signageschema::build(ctx->fwRootPackage());
            FwExportJava(sources).Export(ctx->fwRootPackage());
        }
        m_classes = m_dir.path() + "classes";
        fs::create_directories(m_classes);
        std::string files = shellQuoted(std::string(VK_JNI_DRIVER));
        for (const auto &entry : fs::recursive_directory_iterator(sources))
            if (entry.path().extension() == ".java")
                files += " " + shellQuoted(entry.path().string());
        m_ok = runCommand(bin + "javac -encoding UTF-8 -d " + shellQuoted(m_classes) + " " + files, m_log) == 0;
    }

    vktest::TempDir m_dir;
    std::string m_classes;
    std::string m_log;
    bool m_ok = false;
};

class JniBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
#if defined(VK_SANITIZE_BUILD)
        GTEST_SKIP() << "the JVM does not run reliably with the sanitizer runtime";
#endif
        if (jdkBin().empty())
            GTEST_SKIP() << "OpenJDK 17 (javac, java) not found: set JAVA_HOME";
        ASSERT_TRUE(JavaTree::instance().ok()) << JavaTree::instance().log();
    }

    /// A copy of the seeded template; its configuration file.
    std::string copyTemplate()
    {
        fs::copy(VK_JNI_TEMPLATE_DIR, m_service.path() + "service", fs::copy_options::recursive);
        return m_service.path() + "service/vkb.ini";
    }

    /// Runs the driver with `arguments` in a JVM whose class path is
    /// `classes`; returns its exit code and appends its output.
    int java(const std::string &arguments, std::string &output, const std::string &classes = "")
    {
        const std::string command = jdkBin() + "java -Xcheck:jni -Djava.library.path=" + shellQuoted(VK_JNI_LIBRARY_DIR) +
                                    " -cp " + shellQuoted(classes.empty() ? JavaTree::instance().classes() : classes) +
                                    " Driver " + arguments;
        return runCommand(command, output);
    }

    vktest::TempDir m_service;
};

TEST_F(JniBridgeTest, DriverCasesPassAgainstTheSeededService)
{
    const std::string config = copyTemplate();
    std::string output;
    const int status = java("cases " + shellQuoted(config) + " admin " + shellQuoted(kPassword), output);
    // Each failed case of the driver is one line "FAIL <case>: <detail>".
    std::string failures;
    size_t start = 0;
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        if (output.compare(start, 5, "FAIL ") == 0)
            failures += output.substr(start, end - start) + "\n";
    EXPECT_EQ(failures, "");
    // The JVM checks every JNI call (-Xcheck:jni) and warns of misuse, such
    // as a call made while an exception is pending or a leaked local frame.
    EXPECT_EQ(output.find("WARNING in native method"), std::string::npos) << output;
    EXPECT_NE(output.find(" passed, 0 failed\n"), std::string::npos) << output;
    EXPECT_EQ(status, 0) << output;
}

/// vkbserver on a configuration, its standard output on a pipe; killed at
/// the end when still running.
class ServerProcess {
public:
    explicit ServerProcess(const std::string &config)
    {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        std::vector<char *> argv{const_cast<char *>(VK_JNI_VKBSERVER), const_cast<char *>(config.c_str()), nullptr};
        EXPECT_EQ(posix_spawn(&m_pid, VK_JNI_VKBSERVER, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_out = out[0];
    }
    ~ServerProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
    }
    /// The port of the line "vkbserver: serving on port N"; 0 when the
    /// program ended without it.
    int port()
    {
        const std::string prefix = "vkbserver: serving on port ";
        for (std::string line; !(line = outputLine()).empty() || m_open;)
            if (line.rfind(prefix, 0) == 0)
                return std::atoi(line.c_str() + prefix.size());
        return 0;
    }
    /// Stops the server with SIGTERM; its exit status.
    int stop()
    {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::string outputLine()
    {
        std::string line;
        char c;
        for (;;) {
            if (read(m_out, &c, 1) != 1) {
                m_open = false;
                return line;
            }
            if (c == '\n')
                return line;
            line += c;
        }
    }

    pid_t m_pid = -1;
    int m_out = -1;
    bool m_open = true;
};

TEST_F(JniBridgeTest, DriverCasesPassThroughARemoteServerOverVerifiedTls)
{
    // The seeded service served by vkbserver on loopback with a certificate
    // of a throwaway CA; the JVM's client stub verifies it with that CA.
    const std::string serverConfig = copyTemplate();
    vktest::TestCa ca;
    const auto files = ca.issueServer("server");
    std::stringstream templateText;
    templateText << std::ifstream(serverConfig).rdbuf();
    std::string text = templateText.str();
    const std::string plain = "USE_SSL = no\n";
    ASSERT_EQ(text.rfind(plain, 0), 0u) << text;
    text = "SERVERPORT = 0\nLISTEN_ADDRESS = 127.0.0.1\nSSL_CERTFILE = " + files.certFile +
           "\nSSL_KEYFILE = " + files.keyFile + "\n" + text.substr(plain.size());
    std::ofstream(serverConfig) << text;
    ServerProcess server(serverConfig);
    const int port = server.port();
    ASSERT_GT(port, 0) << "vkbserver did not start";

    vktest::TempDir client;
    const std::string clientConfig = client.path() + "client.ini";
    std::ofstream(clientConfig) << "DATAROOT = " << client.path() << "data\nSSL_CAFILE = " << ca.caFile() << "\n";
    std::string output;
    const int status = java("cases " + shellQuoted(clientConfig) + " admin " + shellQuoted(kPassword) +
                                " 127.0.0.1 " + std::to_string(port),
                            output);
    EXPECT_NE(output.find(" passed, 0 failed\n"), std::string::npos) << output;
    // The server's own refusal of the password, raised through the stub.
    EXPECT_NE(output.find("wrong password: [0] User password not valid"), std::string::npos) << output;
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(JniBridgeTest, ReadmeExampleSavesAndReadsAFolder)
{
    // The README's commands: the signage classes from vkb_genmodel --java,
    // the example compiled with them, run with the password in the
    // environment.
    const std::string config = copyTemplate();
    vktest::TempDir work;
    std::string output;
    ASSERT_EQ(runCommand(shellQuoted(VK_JNI_GENMODEL) + " --java " + shellQuoted(work.path() + "src"), output), 0)
        << output;
    std::string files = shellQuoted(VK_JNI_EXAMPLE);
    for (const auto &entry : fs::recursive_directory_iterator(work.path() + "src"))
        if (entry.path().extension() == ".java")
            files += " " + shellQuoted(entry.path().string());
    ASSERT_EQ(runCommand(jdkBin() + "javac -encoding UTF-8 -d " + shellQuoted(work.path() + "classes") + " " + files,
                         output),
              0)
        << output;
    output.clear();
    const int status = runCommand("VKB_ADMIN_PASSWORD=" + shellQuoted(kPassword) + " " + jdkBin() +
                                      "java -Djava.library.path=" + shellQuoted(VK_JNI_LIBRARY_DIR) + " -cp " +
                                      shellQuoted(work.path() + "classes") + " FolderExample " + shellQuoted(config) +
                                      " admin",
                                  output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("saved folder "), std::string::npos) << output;
    EXPECT_NE(output.find("read back: Made in Java\n"), std::string::npos) << output;
}

TEST_F(JniBridgeTest, InProcessStartOnAnEmptyDatabaseIsRefusedClearly)
{
    // Java has no start-up callback: a database that was never initialised
    // is not started, and no administrator without a password is stored.
    vktest::TempDir empty;
    fs::create_directories(empty.path() + "data");
    const std::string config = empty.path() + "vkb.ini";
    std::ofstream(config) << "USE_SSL = no\nDATAROOT = data\n\n[Empty]\nDBTYPE = sqlite\nDBSTRING = empty.db\n";
    std::string output;
    ASSERT_EQ(java("start " + shellQuoted(config) + " Empty", output), 0) << output;
    EXPECT_NE(output.find("refused: "), std::string::npos) << output;
    EXPECT_NE(output.find("is not initialised; its first start needs a start-up callback"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(empty.path() + "data/empty.db") && fs::file_size(empty.path() + "data/empty.db") > 0) << "no schema stored";
}

TEST_F(JniBridgeTest, MissingClassAtLoadIsRaisedInJava)
{
    // A class path without itessary/IScopeV: the load hook raises the
    // lookup's exception in the loading Java code and still returns.
    vktest::TempDir partial;
    fs::copy(JavaTree::instance().classes(), partial.path() + "classes", fs::copy_options::recursive);
    fs::remove(partial.path() + "classes/itessary/IScopeV.class");
    std::string output;
    ASSERT_EQ(java("load", output, partial.path() + "classes"), 0) << output;
    EXPECT_NE(output.find("load failed: Java class not found: itessary/IScopeV"), std::string::npos) << output;

    output.clear();
    ASSERT_EQ(java("load", output), 0) << output;
    EXPECT_NE(output.find("loaded"), std::string::npos) << output;
}

} // namespace
