// Tests of CmConfigFile: INI parsing into ordered sections, errors, and the
// service data root.
#include "cmconfigfile.h"

#include "iexception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Entries = CmConfigFile::Entries;

// What one section must hold. Rows of expected sections are matched by position, so a table states
// the order of the sections as well as their content.
struct ExpectedSection {
    std::string name;
    Entries entries;
};

// Compares name and entries section by section. A failed ASSERT leaves only this helper, so the
// calling test carries on after a wrong section count.
void expectSections(const CmConfigFile &config, const std::vector<ExpectedSection> &expected)
{
    const auto &sections = config.sections();
    // Must stop here on a mismatch, because the loop indexes `sections` by the expected count.
    ASSERT_EQ(sections.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("section " + std::to_string(i));
        EXPECT_EQ(sections[i].name, expected[i].name);
        EXPECT_EQ(sections[i].entries, expected[i].entries);
    }
}

// A directory of its own for one test, made on construction and removed with everything in it on
// destruction. Paths handed out by write() are good only while the object lives.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "cmconfigfile_test_XXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs the string's own writable buffer;
        // `pattern` holds the real name afterwards.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        // Normalised because tests compare paths built from this one as text. A doubled slash from
        // the temporary directory setting would otherwise make equal paths differ.
        m_path = fs::path(pattern).lexically_normal();
    }
    ~TempDir()
    {
        // With an error code remove_all does not throw on a file system error; an exception
        // leaving a destructor would end the whole test run.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    const fs::path &path() const { return m_path; }
    std::string write(const std::string &name, const std::string &text) const
    {
        const fs::path file = m_path / name;
        // Lets `name` carry a subdirectory, as in "conf/vkb_server.ini". A directory that already
        // exists is no error.
        fs::create_directories(file.parent_path());
        // Binary mode writes line ends as given. The temporary stream is closed at the end of this
        // statement, so the file is complete before its path is returned.
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }

private:
    fs::path m_path;
};

TEST(CmConfigFileTest, ReadsSectionsAndKeysInFileOrder)
{
    struct Case {
        const char *name;
        std::string text;
        std::vector<ExpectedSection> sections;
    };
    // The unnamed section is expected first in each row, even when it has no keys. In the repeated
    // section row the second [s] adds B to the first one and turns A from 1 into 4 in place, so s
    // still stands before t. In the byte order mark row the K ends the \xBF escape, as it is no
    // hex digit.
    const Case cases[] = {
        {"empty text keeps an empty unnamed section", "", {{"", {}}}},
        {"keys before any section are unnamed",
         "SERVERPORT=49588\nLOGLEVEL = TRACE\n",
         {{"", {{"SERVERPORT", "49588"}, {"LOGLEVEL", "TRACE"}}}}},
        {"sections keep file order, not name order",
         "[zeta]\nA=1\n[alpha]\nB=2\n",
         {{"", {}}, {"zeta", {{"A", "1"}}}, {"alpha", {{"B", "2"}}}}},
        {"comments, blank lines, blanks and CRLF",
         "; comment\r\n# other\r\n\r\n  \t\r\n  KEY \t=  some value \r\n[ svc ]  ; trailing\r\n DBTYPE=sqlite\r\n",
         {{"", {{"KEY", "some value"}}}, {"svc", {{"DBTYPE", "sqlite"}}}}},
        {"value keeps '=', ';', '#' and quotes; key keeps inner blanks",
         "DBSTRING = host=db;port=5432 # x\nmy key = \"quoted\"\nEMPTY =\n",
         {{"", {{"DBSTRING", "host=db;port=5432 # x"}, {"my key", "\"quoted\""}, {"EMPTY", ""}}}}},
        {"repeated key: last value at the first place",
         "A=1\nB=2\nA=3\n",
         {{"", {{"A", "3"}, {"B", "2"}}}}},
        {"repeated section continues the first",
         "[s]\nA=1\n[t]\nC=3\n[s]\nB=2\nA=4\n",
         {{"", {}}, {"s", {{"A", "4"}, {"B", "2"}}}, {"t", {{"C", "3"}}}}},
        {"names are case-sensitive", "[S]\nk=1\n[s]\nK=2\n", {{"", {}}, {"S", {{"k", "1"}}}, {"s", {{"K", "2"}}}}},
        {"byte order mark and last line without line end", "\xEF\xBB\xBFK=v\n[s]\nX=y",
         {{"", {{"K", "v"}}}, {"s", {{"X", "y"}}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CmConfigFile config;
        config.loadConfigText(c.text);
        expectSections(config, c.sections);
        // Text has no file behind it, so the path stays empty.
        EXPECT_EQ(config.path(), "");
    }
}

TEST(CmConfigFileTest, MalformedLinesThrowParseErrorWithLineNumber)
{
    struct Case {
        const char *text;
        int line;
        const char *message;
    };
    // Lines count from 1, comments and blank lines included: in "; c\n\n[svc" the bad line is 3.
    // The message quotes the line without its outer blanks, so "  = value" appears as "= value",
    // while "[  ]" keeps the blanks inside.
    const Case cases[] = {
        {"A=1\nno equals sign\n", 2, "Malformed line 2: no equals sign"},
        {"; c\n\n[svc\nA=1\n", 3, "Malformed line 3: [svc"},
        {"[]\n", 1, "Malformed line 1: []"},
        {"[  ]\n", 1, "Malformed line 1: [  ]"},
        {"  = value\n", 1, "Malformed line 1: = value"},
        {"[a] b=1\n", 1, "Malformed line 1: [a] b=1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        CmConfigFile config;
        // Gives the object something to lose, so that a configuration kept after the error can be
        // told from an emptied one.
        config.loadConfigText("KEEP=1\n");
        try {
            config.loadConfigText(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_PARSE);
            EXPECT_EQ(e.message(), c.message);
            ASSERT_EQ(e.args().size(), 1u);
            EXPECT_EQ(e.args()[0].toInt(), c.line);
        }
        // A failed load leaves the previous configuration in place.
        expectSections(config, {{"", {{"KEEP", "1"}}}});
    }
}

// One object goes through a good load and then three failing ones, so path and values must survive
// each failure.
TEST(CmConfigFileTest, LoadsAFileAndNamesItInErrors)
{
    TempDir dir;
    CmConfigFile config;

    const std::string good = dir.write("vkb_server.ini", "LOGFILE=server.log\n[svc]\nDBUSER=u\n");
    config.loadConfigFile(good);
    EXPECT_EQ(config.path(), good);
    expectSections(config, {{"", {{"LOGFILE", "server.log"}}}, {"svc", {{"DBUSER", "u"}}}});

    const std::string bad = dir.write("bad.ini", "[svc]\nDBUSER\n");
    try {
        config.loadConfigFile(bad);
        ADD_FAILURE() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_PARSE);
        // A file load puts the path into the message after the line number; a text load has no
        // such part.
        EXPECT_EQ(e.message(), "Malformed line 2 of " + bad + ": DBUSER");
    }
    EXPECT_EQ(config.path(), good);

    struct Case {
        const char *name;
        std::string path, message;
    };
    const std::string missing = (dir.path() / "missing.ini").string();
    // A directory is its own case because POSIX lets one be opened for reading, so a successful
    // open alone does not prove a file.
    const Case cases[] = {
        {"missing file", missing, "Cannot open config file: " + missing},
        {"directory", dir.path().string(), "Cannot open config file (a directory): " + dir.path().string()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            config.loadConfigFile(c.path);
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_FILE);
            EXPECT_EQ(e.message(), c.message);
        }
    }
    EXPECT_EQ(config.path(), good);
    EXPECT_EQ(config.value("svc", "DBUSER"), "u");
}

TEST(CmConfigFileTest, ValueAndSectionLookups)
{
    CmConfigFile config;
    // A new object has no section at all, unlike one that loaded an empty text, which has the
    // unnamed section.
    EXPECT_TRUE(config.sections().empty());
    EXPECT_EQ(config.section(""), nullptr);
    EXPECT_EQ(config.value("", "A", "dflt"), "dflt");

    config.loadConfigText("A=1\n[svc]\nDBTYPE=sqlite\nEMPTY=\n");
    ASSERT_NE(config.section("svc"), nullptr);
    EXPECT_EQ(config.section("svc")->name, "svc");
    EXPECT_EQ(config.section("SVC"), nullptr);

    struct Case {
        const char *section, *key, *value;
    };
    // A key present with an empty value yields "" and not the default. A key missing from svc is
    // not looked up in the unnamed section, so svc/A gives "dflt" although A=1 stands above.
    const Case cases[] = {
        {"", "A", "1"},           {"svc", "DBTYPE", "sqlite"}, {"svc", "EMPTY", ""},
        {"svc", "A", "dflt"},     {"", "DBTYPE", "dflt"},      {"other", "A", "dflt"},
        {"svc", "dbtype", "dflt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(config.value(c.section, c.key, "dflt"), c.value);
    }

    // Removes the unnamed section too, which brings back the state of a new object.
    config.clear();
    EXPECT_TRUE(config.sections().empty());
    EXPECT_EQ(config.path(), "");
}

TEST(CmConfigFileTest, SetValueKeepsTheUnnamedSectionFirst)
{
    // Starts without any load: the unnamed section must end up in front although svc was set
    // before it, and the second DBTYPE replaces the first.
    CmConfigFile config;
    config.setValue("svc", "DBTYPE", "sqlite");
    config.setValue("", "LOGLEVEL", "INFO");
    config.setValue("svc", "DBTYPE", "pg");
    expectSections(config, {{"", {{"LOGLEVEL", "INFO"}}}, {"svc", {{"DBTYPE", "pg"}}}});
}

TEST(CmConfigFileTest, ServiceDataRootEndsInSlashAndFollowsDataRoot)
{
    TempDir dir;
    const std::string confDir = (dir.path() / "conf").generic_string();
    struct Case {
        const char *name;
        std::string text, root;
    };
    // A relative root starts from the directory of the file, not the working directory:
    // "../shared/" seen from conf is shared beside conf. The first row shows that DATADIR in the
    // service's section does not affect the result.
    const Case cases[] = {
        {"default: data beside the file", "[svc]\nDATADIR=/elsewhere\n", confDir + "/data/"},
        {"absolute root", "DATAROOT=/srv/vkb\n", "/srv/vkb/"},
        {"absolute root with slash", "DATAROOT=/srv/vkb/\n", "/srv/vkb/"},
        {"relative to the file", "DATAROOT=store\n", confDir + "/store/"},
        {"relative going up", "DATAROOT=../shared/\n", dir.path().generic_string() + "/shared/"},
        {"empty value means default", "DATAROOT=\n", confDir + "/data/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CmConfigFile config;
        config.loadConfigFile(dir.write("conf/vkb_server.ini", c.text));
        EXPECT_EQ(config.serviceDataRoot("svc"), c.root);
        // A service without a section in the file gets the same root.
        EXPECT_EQ(config.serviceDataRoot("other"), c.root);
    }

    // With no file loaded there is no directory to start from, and the root falls under the home
    // directory.
    CmConfigFile unloaded;
    const std::string root = unloaded.serviceDataRoot("svc");
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(root.back(), '/');
    // Without a usable HOME only the closing slash is checked. The test for an empty value also
    // keeps back() below off an empty string.
    if (const char *home = std::getenv("HOME"); home && *home) {
        std::string expected = home;
        if (expected.back() != '/')
            expected += '/';
        EXPECT_EQ(root, expected + ".vkb/data/");
    }
}

} // namespace
