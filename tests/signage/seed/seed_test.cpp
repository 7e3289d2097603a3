// vkbseed as a person runs it: on a new service, again on a seeded one, on a
// service that holds another schema, and without a password.
#include "support/testsupport.h"

#include "cmfile.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

namespace {

// Starts the seeding program as a child process and judges it by its exit status, its printed text
// and what the service holds afterwards. The fixture writes a configuration file into its own
// directory; seed() and probe() both pass that file, so they work on the same service. Both go
// through run(), which collects the results in an Outcome. A second program, the probe, reports or
// prepares the stored state, so the tests need not open the database themselves.
struct Outcome {
    // Stays -1 when the program timed out or crashed, which matches none of the statuses 0, 1 and
    // 2 the tests expect.
    int status = -1;
    std::string out;
    std::string err;
};

/// Everything a run printed, for the failure messages.
std::ostream &operator<<(std::ostream &stream, const Outcome &outcome)
{
    return stream << "status " << outcome.status << "\nstdout:\n" << outcome.out << "stderr:\n" << outcome.err;
}

class SeedTest : public ::testing::Test {
protected:
    SeedTest()
    {
        // The members are ready before this body runs, although they are declared further down.
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a child process reads it.
        std::ofstream(config) << "USE_SSL = no\nDATAROOT = " << dir.path()
                              << "data\n\n[VelkarisTQ]\nDBTYPE = sqlite\nDBSTRING = signage.db\n";
    }

    /// Runs build/bin/`program` with `arguments` and the administrator
    /// password `password` in the environment (none when null).
    Outcome run(const QString &program, const QStringList &arguments, const char *password = "Seed-Secret-1") const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The rest of the environment is inherited, but a password set in the caller's shell must
        // not reach a run that is meant to have none.
        environment.remove("VKB_ADMIN_PASSWORD");
        // Null and empty differ: null leaves the variable out, while "" sets it to an empty value.
        if (password)
            environment.insert("VKB_ADMIN_PASSWORD", password);
        process.setProcessEnvironment(environment);
        process.start(QString(VK_BIN_DIR) + "/" + program, arguments);
        // A program that tries to read its input meets the end at once and does not wait for a
        // person.
        process.closeWriteChannel();
        Outcome result;
        // The limit is in milliseconds. Leaving early destroys the QProcess, which kills a child
        // that is still running.
        if (!process.waitForFinished(120000)) {
            result.err = "did not finish within two minutes";
            return result;
        }
        // The exit code means something only after a normal exit, so a crash is mapped to -1.
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput().toStdString();
        result.err = process.readAllStandardError().toStdString();
        return result;
    }
    Outcome seed(const char *password = "Seed-Secret-1") const
    {
        return run("vkbseed", {QString::fromStdString(config)}, password);
    }
    std::string probe(const char *what) const
    {
        const Outcome r = run("vkb_seedprobe", {what, QString::fromStdString(config)});
        // An EXPECT because the fatal ASSERT forms cannot be used in a function that returns a
        // value; the caller still gets the output.
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    // Must stay declared before config, whose initialiser calls dir.path().
    vktest::TempDir dir;
    const std::string config = dir.path() + "vkb.ini";
};

TEST_F(SeedTest, ASecondRunChangesNothing)
{
    const Outcome first = seed();
    ASSERT_EQ(first.status, 0) << first.err;
    // The whole output is compared, so the wording and order of these messages are part of the
    // check.
    EXPECT_EQ(first.out, "vkbseed: stored the signage schema\nvkbseed: admin joined the group adminGroup\n"
                         "vkbseed: saved the media folder root\n");
    // Taken between the two runs as the reference for the schema after the second.
    const std::string schema = probe("describe");
    EXPECT_NE(schema.find("class Media : IClassObject\n"), std::string::npos) << schema;

    const Outcome second = seed();
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "vkbseed: the service is already seeded; nothing changed\n");
    EXPECT_EQ(probe("describe"), schema);
    // A count of one shows that the second run added no further root folder; the next line does
    // the same for the group.
    EXPECT_EQ(probe("roots"), "1\n");
    EXPECT_EQ(probe("groups"), "1\n");
}

TEST_F(SeedTest, AServiceWithAnotherSchemaIsRefusedAndLeftAsItWas)
{
    // Called for its effect, which is to give the service a different schema; the next probe
    // confirms it before seeding is tried.
    probe("other");
    const std::string other = probe("describe");
    ASSERT_EQ(other, "class Other : IClassObject\n");

    const Outcome refused = seed();
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("already holds another schema"), std::string::npos) << refused.err;
    EXPECT_EQ(probe("describe"), other);
    // No group was added either, so the refusal came before the seeding steps that follow the
    // schema.
    EXPECT_EQ(probe("groups"), "0\n");
}

TEST_F(SeedTest, PasswordsThatCannotSeed)
{
    const Outcome empty = seed("");
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("the administrator password is empty"), std::string::npos) << empty.err;
    // The missing database file shows that the empty password is rejected before anything is
    // created, which also leaves the next run a new service.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "data/VelkarisTQ/signage.db"));

    // From a file, then a wrong one on the seeded service.
    const std::string file = dir.write("password", "Seed-Secret-1\n");
    // The null password keeps the variable out of the environment, so the file is the only source.
    // This run also seeds the service that the wrong password is tried on.
    const Outcome fromFile = run("vkbseed", {QString::fromStdString(config), "--admin-password-file",
                                         QString::fromStdString(file)}, nullptr);
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    const Outcome wrong = seed("not-the-password");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("User password not valid"), std::string::npos) << wrong.err;

    // Missing arguments give 2, apart from the 1 of a run that was refused.
    EXPECT_EQ(run("vkbseed", {}).status, 2);
}

TEST_F(SeedTest, AFailedRunLeavesNothingBehind)
{
    struct Case {
        const char *name;
        std::string configText;
        const char *reason;
    };
    // The data root lies two levels deep, in new/data, and neither level exists beforehand.
    // Checking for "new" afterwards therefore also catches a parent directory left behind.
    const Case cases[] = {
        {"no section for the client's service",
         "USE_SSL = no\nDATAROOT = " + dir.path() + "new/data\n\n[signage]\nDBTYPE = sqlite\nDBSTRING = s.db\n",
         "VelkarisTQ"},
        {"a database that cannot be made",
         "USE_SSL = no\nDATAROOT = " + dir.path() + "new/data\n\n[VelkarisTQ]\nDBTYPE = sqlite\n"
         "DBSTRING = missing/signage.db\n",
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("failing.ini", c.configText);
        const Outcome failed = run("vkbseed", {QString::fromStdString(path)});
        EXPECT_EQ(failed.status, 1) << failed;
        EXPECT_NE(failed.err.find(c.reason), std::string::npos) << failed;
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "new")) << failed;
    }

    // A seeded service stays as it was when a later run fails.
    const Outcome first = seed();
    ASSERT_EQ(first.status, 0) << first;
    const Outcome wrong = seed("not-the-password");
    EXPECT_EQ(wrong.status, 1) << wrong;
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "data/VelkarisTQ/signage.db")) << wrong;
    // Succeeding with the right password shows that the failed attempt left the service usable,
    // not merely that its file exists.
    const Outcome again = seed();
    EXPECT_EQ(again.status, 0) << again;
}

// Another program holds the service's data directory (as a running client,
// vkbserver or vkbadmin does): the refusal says so and what to do, in one
// line without places in the source, and the service stays as it was.
TEST_F(SeedTest, ADataDirectoryHeldByAnotherProgramIsNamedWithWhatToDo)
{
    // Seeding first creates the directory that is locked next.
    const Outcome first = seed();
    ASSERT_EQ(first.status, 0) << first;
    const std::string held = dir.path() + "data/VelkarisTQ/";
    // The test process plays the other program. The lock lives until the end of the test, so it is
    // held during the whole refused run.
    CmDirLock other(held);
    const Outcome refused = seed();
    EXPECT_EQ(refused.status, 1) << refused;
    EXPECT_EQ(refused.out, "") << refused;
    // Comparing the complete text, not a part of it, is what rules out extra lines.
    EXPECT_EQ(refused.err, "vkbseed: the service's data directory " + held +
                               " is in use by another program started with the same configuration file (VelkarisTQ, "
                               "vkbserver, vkbadmin or vkbseed); close that program first, then start vkbseed again\n")
        << refused;
    EXPECT_TRUE(std::filesystem::exists(held + "signage.db")) << refused;
}

} // namespace
