// Tests of the zip archives: a directory tree packed and unpacked again,
// names with "\" separators, and archives built to attack the unpacker.
#include "cmzip.h"

#include "iexception.h"

#include "support/testsupport.h"
#include "support/zipbuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <zip.h>

namespace {

namespace fs = std::filesystem;
using vktest::TempDir;
using vktest::ZipEntry;

// Binary mode keeps line ends and zero bytes as stored. A file that cannot be opened reads as an
// empty string.
std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Everything below `root`: relative path -> content (a digest of a long
/// one, so that a failure prints little), directories as "<dir>", links as
/// "<link>".
std::map<std::string, std::string> treeOf(const std::string &root)
{
    std::map<std::string, std::string> tree;
    // A missing root gives the same empty map as an empty directory, so tests that care about the
    // difference must check existence themselves.
    if (!fs::exists(root))
        return tree;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        const std::string rel = entry.path().lexically_relative(root).generic_string();
        // The link test has to come first, because is_directory follows a link and would report
        // one to a directory as "<dir>".
        if (entry.is_symlink()) {
            tree[rel] = "<link>";
        } else if (entry.is_directory()) {
            tree[rel] = "<dir>";
        } else {
            const std::string content = readAll(entry.path());
            // std::hash need only be stable within one run of the program, which is enough since
            // both trees compared are read in the same process.
            tree[rel] = content.size() <= 300 ? content
                                              : std::to_string(content.size()) + " bytes, hash " +
                                                    std::to_string(std::hash<std::string>()(content));
        }
    }
    return tree;
}

/// The entry names of the archive `path`, in archive order.
std::vector<std::string> namesIn(const std::string &path)
{
    int code = 0;
    zip_t *za = zip_open(path.c_str(), ZIP_RDONLY, &code);
    // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded here
    // and the null handle is handled by the return below.
    EXPECT_NE(za, nullptr);
    std::vector<std::string> names;
    if (!za)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i)
        names.emplace_back(zip_get_name(za, zip_uint64_t(i), 0));
    // Discarding closes the archive without writing anything back.
    zip_discard(za);
    return names;
}

TEST(CmZipTest, RoundTripKeepsPathsAndBytes)
{
    TempDir tmp;
    std::string binary;
    // All 256 byte values, zero, carriage return and line feed among them, would show a text
    // conversion or a stop at the first zero.
    for (int i = 0; i < 256; ++i)
        binary += char(i);
    std::string large(10 * 1024 * 1024, '\0');
    // The content varies instead of repeating one byte: the first three are 0, 247 (7919 >> 5) and
    // 238 (the low byte of 15838 >> 5).
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = char((i * 7919) >> 5);
    tmp.write("src/top.txt", "top");
    tmp.write("src/empty", "");
    tmp.write("src/a/b/binary.bin", binary);
    tmp.write("src/a/large.bin", large);
    // An empty directory is implied by no file path, so it survives only if the archive has an
    // entry of its own for it.
    fs::create_directories(tmp / "src/a/hollow");
    // A link could pull in what lies outside the directory: left out.
    fs::create_symlink("/etc/hostname", tmp / "src/link");

    zipDirectory(tmp / "src", tmp / "out.zip");
    // Names are relative to the packed directory, which gets no entry itself. Directories end in
    // "/" and come before their content, and the order is sorted, not that of the file system.
    EXPECT_EQ(namesIn(tmp / "out.zip"), (std::vector<std::string>{"a/", "a/b/", "a/b/binary.bin", "a/hollow/",
                                                                  "a/large.bin", "empty", "top.txt"}));

    // Neither "back" nor "deep" exists yet, so unpacking has to create the whole target path.
    unzipArchive(tmp / "out.zip", tmp / "back/deep");
    auto expected = treeOf(tmp / "src");
    // The link is in the source tree but was not packed, so it must go from the expectation before
    // the comparison.
    expected.erase("link");
    EXPECT_EQ(treeOf(tmp / "back/deep"), expected);
    EXPECT_EQ(readAll(tmp / "back/deep/a/large.bin").size(), large.size());
}

TEST(CmZipTest, BackslashSeparatorsMakeDirectories)
{
    TempDir tmp;
    // "win" has no entry of its own and must come into being as the parent of "win/sub". Without
    // the conversion, the names would become single files with backslashes in them.
    vktest::writeBytes(tmp / "in.zip", vktest::buildZip({{"win\\sub\\", "", ZipEntry::Dir},
                                                         {"win\\sub\\file.txt", "x"},
                                                         {"win\\other.txt", "y"}}));
    unzipArchive(tmp / "in.zip", tmp / "out");
    EXPECT_EQ(treeOf(tmp / "out"), (std::map<std::string, std::string>{
                                       {"win", "<dir>"}, {"win/sub", "<dir>"},
                                       {"win/sub/file.txt", "x"}, {"win/other.txt", "y"}}));
}

TEST(CmZipTest, HostileArchivesAreRefusedAndLeaveNothing)
{
    struct Case {
        const char *what;
        std::vector<ZipEntry> entries;
        std::string refused;                 // the entry the error names
        // Zero leaves the size as written; any other value is patched into the archive after it is
        // built.
        uint32_t claim = 0;                  // when not 0: the refused entry claims this size
        CmUnzipLimits limits = CmUnzipLimits();
    };
    // The text is 12 bytes long, so the claims of 4 and 4000 are too low and too high, and the cap
    // of 10 is exceeded.
    const std::string twelve = "twelve bytes";
    // Each archive starts with a good entry, so there may already be output to undo when the bad
    // one is met. CmUnzipLimits holds the byte cap, then the entry cap. The byte cap covers the
    // archive's total: two files of 6 bytes pass 10 together, so the second is refused. With an
    // entry cap of 2, the third entry is.
    const std::vector<Case> cases = {
        {"absolute name", {{"ok/first.txt", "1"}, {"/tmp/evil.txt", "x"}}, "/tmp/evil.txt"},
        {"drive letter", {{"ok/first.txt", "1"}, {"C:\\evil.txt", "x"}}, "C:\\evil.txt"},
        {"backslash absolute", {{"ok/first.txt", "1"}, {"\\evil.txt", "x"}}, "\\evil.txt"},
        {"dot-dot step", {{"ok/first.txt", "1"}, {"ok/../../evil.txt", "x"}}, "ok/../../evil.txt"},
        {"dot-dot with backslashes", {{"ok/first.txt", "1"}, {"ok\\..\\..\\evil.txt", "x"}}, "ok\\..\\..\\evil.txt"},
        {"symbolic link", {{"ok/first.txt", "1"}, {"ok/link", "/etc/passwd", ZipEntry::Symlink}}, "ok/link"},
        {"special file", {{"ok/first.txt", "1"}, {"ok/fifo", "", ZipEntry::Fifo}}, "ok/fifo"},
        {"empty name", {{"ok/first.txt", "1"}, {"./", "", ZipEntry::Dir}}, "./"},
        {"claims fewer bytes", {{"ok/first.txt", "1"}, {"ok/lie.txt", twelve}}, "ok/lie.txt", 4},
        {"claims more bytes", {{"ok/first.txt", "1"}, {"ok/lie.txt", twelve}}, "ok/lie.txt", 4000},
        {"claim over the byte cap", {{"ok/first.txt", "1"}, {"ok/big.txt", twelve}}, "ok/big.txt", 0,
         CmUnzipLimits{10, 100}},
        {"bytes over the byte cap", {{"ok/first.txt", "123456"}, {"ok/second.txt", "123456"}}, "ok/second.txt", 0,
         CmUnzipLimits{10, 100}},
        {"entry cap", {{"ok/first.txt", "1"}, {"ok/2", "2"}, {"ok/3", "3"}}, "ok/3", 0, CmUnzipLimits{100, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        std::string bytes = vktest::buildZip(c.entries);
        if (c.claim) {
            // Going on after a failed patch would unpack an archive with correct sizes, so the
            // test stops here.
            ASSERT_TRUE(vktest::patchClaimedSize(bytes, c.refused, c.claim));
        }
        vktest::writeBytes(tmp / "in.zip", bytes);
        tmp.write("target/kept.txt", "mine");

        // One target exists and holds a file; the other has two levels still to be created. The
        // clean-up differs: the first must keep what was there, the second must vanish.
        for (const std::string &target : {tmp / "target", tmp / "fresh/deep"}) {
            SCOPED_TRACE(target);
            try {
                unzipArchive(tmp / "in.zip", target, c.limits);
                ADD_FAILURE() << "not refused";
            } catch (const IException &e) {
                EXPECT_EQ(e.type(), IEX_UNREADABLE) << e.formatAll();
                // The error quotes the name as stored in the archive, backslashes included, not
                // the converted path.
                EXPECT_NE(e.message().find("\"" + c.refused + "\""), std::string::npos) << e.message();
                // This must stop the test, because the next line reads the first argument.
                ASSERT_FALSE(e.args().empty());
                EXPECT_EQ(e.args()[0].toString(), c.refused);
            }
        }
        EXPECT_EQ(treeOf(tmp / "target"), (std::map<std::string, std::string>{{"kept.txt", "mine"}}));
        // Checking the parent "fresh" covers the directories created on the way as well as the
        // target itself.
        EXPECT_FALSE(fs::exists(tmp / "fresh"));
        EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
        // From "target", the name "ok/../../evil.txt" would end up here, one level above the
        // target.
        EXPECT_FALSE(fs::exists(tmp / "evil.txt"));
    }
}

TEST(CmZipTest, ALinkInTheTargetIsNotFollowed)
{
    TempDir tmp;
    fs::create_directories(tmp / "outside");
    fs::create_directories(tmp / "target");
    // The entry's name is harmless in itself; what leads outside is the link already on disk. So
    // unpacking has to look at the existing path components and not just at the names.
    fs::create_directory_symlink(tmp / "outside", tmp / "target/via");
    vktest::writeBytes(tmp / "in.zip", vktest::buildZip({{"via/planted.txt", "x"}}));
    try {
        unzipArchive(tmp / "in.zip", tmp / "target");
        ADD_FAILURE() << "not refused";
    } catch (const IException &e) {
        EXPECT_EQ(e.type(), IEX_UNREADABLE);
        EXPECT_NE(e.message().find("via/planted.txt"), std::string::npos) << e.message();
    }
    EXPECT_TRUE(fs::is_empty(tmp / "outside"));
}

TEST(CmZipTest, UnreadableInputIsAFileError)
{
    TempDir tmp;
    tmp.write("junk.zip", "not an archive at all");
    struct Case {
        const char *what;
        std::function<void()> call;
    };
    // The lambdas hold the temporary directory by reference and run while it still exists. A file
    // that is missing or no archive is IEX_FILE, whereas a refused entry in a readable archive is
    // IEX_UNREADABLE.
    const Case cases[] = {
        {"no archive", [&] { unzipArchive(tmp / "missing.zip", tmp / "out"); }},
        {"not an archive", [&] { unzipArchive(tmp / "junk.zip", tmp / "out"); }},
        {"no directory", [&] { zipDirectory(tmp / "missing", tmp / "out.zip"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_FILE) << e.formatAll();
        }
    }
    // A failed call must not leave an empty target directory or a half-made archive behind.
    EXPECT_FALSE(fs::exists(tmp / "out"));
    EXPECT_FALSE(fs::exists(tmp / "out.zip"));
}

} // namespace
