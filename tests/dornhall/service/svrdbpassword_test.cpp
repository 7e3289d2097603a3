// Enciphered database passwords of the server configuration and the command
// that enciphers them.
#include "dornhall/service/svrdbpassword.h"

#include "support/testsupport.h"

#include "cmconfigfile.h"
#include "cmcrypto.h"

#include <cstdio>

using vktest::thrown;

namespace {

// Each test gets its own temporary directory and configuration. loadConfig never creates key.txt,
// so a test decides when the key file exists and what it holds, and may rewrite it after loading.
class DbPasswordTest : public testing::Test {
protected:
    /// Loads `config` from a file in `dir` whose DBPASSWD_KEYFILE is "key.txt".
    void loadConfig()
    {
        // The key file is named without a directory, so it is found only because it lies beside
        // the configuration file.
        config.loadConfigFile(dir.write("vkb_server.ini", "DBPASSWD_KEYFILE = key.txt\n[svc]\nDBTYPE = sqlite\n"));
    }

    vktest::TempDir dir;
    CmConfigFile config;
};

TEST_F(DbPasswordTest, DeciphersUnderTheKeyFileNextToTheConfiguration)
{
    // The line end is not part of the key, while the blank inside it is.
    dir.write("key.txt", "key text\r\n");
    loadConfig();
    EXPECT_EQ(dbPasswordKey(config), "key text");
    EXPECT_EQ(decipherDbPassword(encrPassword("pg secret", "key text"), config), "pg secret");
    EXPECT_EQ(decipherDbPassword("", config), "");

    // This configuration was never loaded from a file, so there is no directory to resolve against
    // and the path must be complete.
    CmConfigFile absolute;
    absolute.setValue("", CmConfigFile::DBPASSWD_KEYFILE, dir / "key.txt");
    EXPECT_EQ(decipherDbPassword(encrPassword("x", "key text"), absolute), "x");
}

TEST_F(DbPasswordTest, RefusesMissingKeysAndForeignTexts)
{
    CmConfigFile unset;
    EXPECT_EQ(vktest::exceptionText(thrown([&] { dbPasswordKey(unset); })),
              "0|DBPASSWD_KEYFILE is not set|dbPasswordKey|src/dornhall/svrdbpassword|");
    EXPECT_EQ(decipherDbPassword("", unset), ""); // no password needs no key

    loadConfig();
    // Loading succeeded without the key file; it is read only when the key is asked for.
    EXPECT_EQ(thrown([&] { dbPasswordKey(config); }).type(), IEX_FILE); // no key file yet
    // A blank and a line end count as empty.
    dir.write("key.txt", " \n");
    EXPECT_EQ(thrown([&] { dbPasswordKey(config); }).message(), "DBPASSWD_KEYFILE names an empty file: " + (dir / "key.txt"));

    dir.write("key.txt", "k3y-Alpha");
    const IException wrong = thrown([&] { decipherDbPassword(encrPassword("pg secret", "k3y-Beta"), config); });
    EXPECT_EQ(wrong.message().rfind("Cannot decipher password: ", 0), 0u) << wrong.message();
    // "k3y" begins both keys, so one search covers the right and the wrong one.
    for (const char *secret : {"secret", "k3y"})
        EXPECT_EQ(wrong.formatAll().find(secret), std::string::npos) << wrong.formatAll();
}

TEST_F(DbPasswordTest, CommandEnciphersThePasswordFromStandardInput)
{
    dir.write("key.txt", "key text\n");
    loadConfig();
    std::string command = "printf 'pg secret\\n' | ";
    command += VK_VKBPASSWD;
    command += ' ';
    command += dir / "vkb_server.ini";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512] = {};
    ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
    // The shell reports the status of the last command in the pipeline, which is the enciphering
    // program and not printf.
    EXPECT_EQ(pclose(pipe), 0);
    std::string text(line);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // fgets keeps the newline, which is not part of the enciphered text.
    text.pop_back();
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(decrPassword(text, "key text"), "pg secret");
}

} // namespace
