/*
 * Exercises path texts, file and directory operations, the lookup of modules and libraries, and
 * the directory lock, mostly against real files and links. Tests that touch the disk build their
 * files below the fixture's temporary directory, while the module tests depend on where the common
 * library and the staged headers lie. Failures are caught as an IException and reduced to kind,
 * message and first argument, which for system errors holds the errno value. Steps within a test
 * often build on files that earlier steps left, so their order matters.
 */
#include "cmfile.h"

#include "cmhash.h"
#include "iexception.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vktest::TempDir;

namespace fs = std::filesystem;

// An existing file is emptied first, so the content is replaced. A failed assertion leaves only
// this helper, not the calling test, and it needs the void return type.
void writeFile(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

// A file that can't be opened reads as an empty string, so where that difference matters the test
// must check existence separately.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Kind, message and argument 0 of the IException `fn` throws.
struct Thrown {
    // Stays -1 when nothing was thrown, so a missing exception fails the comparison of kinds.
    int kind = -1;
    std::string message;
    // Stays -1 when the exception carries no arguments; errno values are positive and can't be
    // confused with it.
    int arg0 = -1;
};

template <typename Fn>
Thrown thrownBy(Fn fn)
{
    Thrown t;
    try {
        fn();
    } catch (const IException &e) {
        t.kind = int(e.type());
        t.message = e.message();
        // Not every IException has arguments, so index 0 is read only after this check.
        if (!e.args().empty())
            t.arg0 = e.args()[0].toInt();
    }
    return t;
}

// GoogleTest builds a new fixture object for each test, so no TempDir object is shared between
// tests.
class CmFileTest : public ::testing::Test {
protected:
    TempDir tmp;
};

// ---------------------------------------------------------------------------
// Path texts

TEST(CmPathTest, BaseNameDirNameAndExtension)
{
    struct Case {
        const char *path, *base, *dir, *ext, *stem;
    };
    // A dot counts as the start of an extension only inside the last path part and after at least
    // one character that is not a dot, so ".bashrc" and ".." have none. "name." has an empty
    // extension but still loses its dot in the stem. A backslash is an ordinary character here, as
    // the last case shows.
    const Case cases[] = {
        {"", "", "", "", ""},
        {"photo.jpg", "photo.jpg", "", "jpg", "photo"},
        {"/srv/files/photo.jpg", "photo.jpg", "/srv/files/", "jpg", "/srv/files/photo"},
        {"a/archive.tar.gz", "archive.tar.gz", "a/", "gz", "a/archive.tar"},
        {"dir.d/readme", "readme", "dir.d/", "", "dir.d/readme"},
        {"dir.d/", "", "dir.d/", "", "dir.d/"},
        {"/", "", "/", "", "/"},
        {".bashrc", ".bashrc", "", "", ".bashrc"},
        {"home/.config.bak", ".config.bak", "home/", "bak", "home/.config"},
        {"..", "..", "", "", ".."},
        {"a/..", "..", "a/", "", "a/.."},
        {"...", "...", "", "", "..."},
        {"name.", "name.", "", "", "name"},
        {"a..b", "a..b", "", "b", "a."},
        {"C:\\dir\\x.txt", "C:\\dir\\x.txt", "", "txt", "C:\\dir\\x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(baseName(c.path), c.base);
        EXPECT_EQ(dirName(c.path), c.dir);
        // The directory part keeps its trailing slash, so the two parts put together give back the
        // exact input.
        EXPECT_EQ(dirName(c.path) + baseName(c.path), c.path);
        EXPECT_EQ(fileExtension(c.path), c.ext);
        EXPECT_EQ(removeFileExtension(c.path), c.stem);
    }
}

TEST(CmPathTest, JoinPathPutsExactlyOneSlash)
{
    struct Case {
        const char *a, *b, *joined;
    };
    // All slashes at the seam shrink to one, and an absolute second part is appended, not taken as
    // a new root. An empty first part adds nothing, so "/abs" stays absolute, while an empty
    // second part leaves the directory with its slash.
    const Case cases[] = {
        {"dir", "file", "dir/file"},
        {"dir/", "file", "dir/file"},
        {"dir//", "//file", "dir/file"},
        {"/srv/data", "/tmp/", "/srv/data/tmp/"},
        {"/", "etc", "/etc"},
        {"dir", "", "dir/"},
        {"dir/", "", "dir/"},
        {"", "file", "file"},
        {"", "/abs", "/abs"},
        {"", "", ""},
        {"a", "b/c", "a/b/c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " + " + c.b);
        EXPECT_EQ(joinPath(c.a, c.b), c.joined);
    }
}

TEST(CmPathTest, SanitizeFileNameKeepsOnlyAPlainName)
{
    struct Case {
        const char *name;
        std::string input, expected;
    };
    // Unlike baseName, this cuts at backslashes as well as slashes: "C:\Users/x\..\evil.dll"
    // leaves "evil.dll". A remainder of "." or ".." becomes empty, as do the names with a zero
    // byte, whose lengths are given so that the byte is part of the input.
    const Case cases[] = {
        {"plain", "report.pdf", "report.pdf"},
        {"parent escape", "../../etc/passwd", "passwd"},
        {"absolute", "/etc/shadow", "shadow"},
        {"windows separators", "a\\b", "b"},
        {"mixed separators", "C:\\Users/x\\..\\evil.dll", "evil.dll"},
        {"dot dot", "..", ""},
        {"dot", ".", ""},
        {"trailing dot dot", "dir/..", ""},
        {"trailing backslash dot dot", "dir\\..", ""},
        {"empty", "", ""},
        {"ends in separator", "dir/", ""},
        {"nul hides a suffix", std::string("evil.php\0.jpg", 13), ""},
        {"only nul", std::string("\0", 1), ""},
        {"leading dot kept", ".hidden", ".hidden"},
        {"three dots kept", "...", "..."},
        {"utf-8 kept", "Gr\xc3\xbc\xc3\x9f" "e.txt", "Gr\xc3\xbc\xc3\x9f" "e.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sanitizeFileName(c.input), c.expected);
    }
}

TEST_F(CmFileTest, IsPathUnderRefusesEscapes)
{
    const std::string files = tmp / "files/";
    const std::string outside = tmp / "outside/";
    ASSERT_EQ(::mkdir(files.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(outside.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((files + "sub").c_str(), 0777), 0);
    // One link leads out of the directory and the other stays inside, so the cases can tell
    // resolving links from refusing them.
    ASSERT_EQ(::symlink(outside.c_str(), (files + "link").c_str()), 0);
    ASSERT_EQ(::symlink((files + "sub").c_str(), (files + "inner").c_str()), 0);

    struct Case {
        const char *name;
        std::string path;
        bool under;
    };
    // The answer depends on where a path really leads, not on its text: "files2" merely shares a
    // prefix, and "link/a.txt" lies below by name only. Parts that don't exist yet are allowed, so
    // a path can be checked before its file is created, but ".." still counts across them:
    // files/missing/../../outside ends beside the directory. The directory does not count as being
    // under itself.
    const Case cases[] = {
        {"file in dir", files + "a.txt", true},
        {"file in sub dir", files + "sub/a.txt", true},
        {"missing parts", files + "new/deeper/a.txt", true},
        {"dot dot staying inside", files + "sub/../a.txt", true},
        {"link staying inside", files + "inner/a.txt", true},
        {"dot dot escape", files + "../outside/a.txt", false},
        {"dot dot escape through missing part", files + "missing/../../outside/a.txt", false},
        {"sibling with common prefix", tmp / "files2/a.txt", false},
        {"link escape", files + "link/a.txt", false},
        {"dir itself", files, false},
        {"dir itself with dot", files + ".", false},
        {"absolute elsewhere", "/etc/passwd", false},
        {"empty", "", false},
        {"nul", files + std::string("a\0b", 3), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isPathUnder(c.path, files), c.under);
    }
    // The directory may be given without its trailing '/'.
    EXPECT_TRUE(isPathUnder(files + "a.txt", tmp / "files"));
}

// ---------------------------------------------------------------------------
// Queries and single files

TEST_F(CmFileTest, QueriesTellFilesFromDirectories)
{
    writeFile(tmp / "f", "12345");
    ASSERT_EQ(::mkdir((tmp / "d").c_str(), 0777), 0);
    ASSERT_EQ(::symlink((tmp / "f").c_str(), (tmp / "lf").c_str()), 0);
    // The target "gone" is never created, which makes this a dangling link.
    ASSERT_EQ(::symlink((tmp / "gone").c_str(), (tmp / "broken").c_str()), 0);

    struct Case {
        const char *name;
        bool file, dir;
        int64_t size;
    };
    // The queries follow links: "lf" reports the 5 bytes of its target, and the dangling link
    // looks like a missing file. The size is -1 for the directory too.
    const Case cases[] = {
        {"f", true, false, 5},
        {"d", false, true, -1},
        {"lf", true, false, 5},
        {"broken", false, false, -1},
        {"missing", false, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileExists(tmp / c.name), c.file);
        EXPECT_EQ(dirExists(tmp / c.name), c.dir);
        EXPECT_EQ(getFileSize(tmp / c.name), c.size);
    }
    EXPECT_EQ(getFileLastModified(tmp / "missing"), -1);
}

TEST_F(CmFileTest, LastModifiedKeepsMilliseconds)
{
    const std::string path = tmp / "f";
    writeFile(path, "x");
    // Times before 1970 need rounding down, since the nanoseconds of a timespec can't be negative:
    // -1500 ms is second -2 plus 500 ms. 4102444800 seconds do not fit a signed 32-bit number.
    const int64_t times[] = {0, 1, 999, 1000, 1700000000123, 4102444800999, -1, -1500, -86400000};
    for (int64_t t : times) {
        SCOPED_TRACE(t);
        // The result must be checked first, because -1 is both a time in this list and what a
        // missing file reports.
        ASSERT_TRUE(setFileLastModified(path, t));
        EXPECT_EQ(getFileLastModified(path), t);
    }
    EXPECT_FALSE(setFileLastModified(tmp / "missing", 0));
}

TEST_F(CmFileTest, RenameReplacesAndDeleteReportsMissing)
{
    writeFile(tmp / "a", "new");
    writeFile(tmp / "b", "old content");
    EXPECT_TRUE(renameFile(tmp / "a", tmp / "b"));
    EXPECT_FALSE(fileExists(tmp / "a"));
    EXPECT_EQ(readFile(tmp / "b"), "new");
    // The first rename moved "a" away, so the same source is now missing.
    EXPECT_FALSE(renameFile(tmp / "a", tmp / "c"));

    EXPECT_TRUE(deleteFile(tmp / "b"));
    EXPECT_FALSE(fileExists(tmp / "b"));
    EXPECT_FALSE(deleteFile(tmp / "b"));
}

TEST_F(CmFileTest, CopyFileCopiesWholeContent)
{
    std::string content;
    // Adding i / 256 shifts each 256-byte block by one against the block before, so neighbouring
    // blocks written in the wrong order would show.
    for (int i = 0; i < 200000; ++i)
        content += char(i * 7 + i / 256);
    writeFile(tmp / "src", content);

    copyFile(tmp / "src", tmp / "new");
    EXPECT_EQ(readFile(tmp / "new"), content);

    // A longer target is replaced, not overwritten in front.
    writeFile(tmp / "long", std::string(300000, 'z'));
    writeFile(tmp / "short", "tiny");
    copyFile(tmp / "short", tmp / "long");
    // Without truncation the file would hold "tiny" followed by the remaining 299996 letters. The
    // call passes no third argument, so overwriting is the default.
    EXPECT_EQ(readFile(tmp / "long"), "tiny");

    // Empty source.
    writeFile(tmp / "empty", "");
    copyFile(tmp / "empty", tmp / "long");
    EXPECT_EQ(readFile(tmp / "long"), "");

    // Onto itself, also under another spelling: unchanged.
    copyFile(tmp / "src", tmp / "./src");
    // Source and target are one file here. Emptying the target before reading would destroy the
    // content, and comparing the path texts would not notice, as they differ.
    EXPECT_EQ(readFile(tmp / "src"), content);
}

TEST_F(CmFileTest, CopyFileFailures)
{
    writeFile(tmp / "src", "source");
    writeFile(tmp / "dst", "kept");
    struct Case {
        const char *name;
        std::string from, to;
        bool overwrite;
        int kind, err;
        std::string message;
    };
    // Argument 0 carries the errno value, and the message joins a fixed start, the path at fault
    // and the system's text. That path is the source or the target, whichever failed. Linux lets a
    // directory be opened for reading, so EISDIR does not come from a plain read-only open.
    const Case cases[] = {
        {"missing source", tmp / "missing", tmp / "x", true, IEX_FILE, ENOENT,
         "File could not be opened: " + (tmp / "missing") + ": No such file or directory"},
        {"directory source", tmp.path(), tmp / "x", true, IEX_FILE, EISDIR,
         "File could not be opened: " + tmp.path() + ": Is a directory"},
        {"existing target kept", tmp / "src", tmp / "dst", false, IEX_FILE, EEXIST,
         "File could not be opened: " + (tmp / "dst") + ": File exists"},
        {"target directory missing", tmp / "src", tmp / "no/x", true, IEX_FILE, ENOENT,
         "File could not be opened: " + (tmp / "no/x") + ": No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Thrown t = thrownBy([&] { copyFile(c.from, c.to, c.overwrite); });
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.arg0, c.err);
        EXPECT_EQ(t.message, c.message);
    }
    // The refused copy must not have touched the existing target.
    EXPECT_EQ(readFile(tmp / "dst"), "kept");
}

TEST_F(CmFileTest, FopenPortClosesOnExec)
{
    const std::string path = tmp / "f";
    // The order counts: "w" creates the file that "r+" needs to find.
    const char *modes[] = {"w", "wb", "r+", "ab"};
    for (const char *mode : modes) {
        SCOPED_TRACE(mode);
        FILE *f = fopen_port(path, mode);
        ASSERT_NE(f, nullptr);
        // With this flag the descriptor is closed on exec, so a program started from this process
        // does not inherit it.
        EXPECT_TRUE(::fcntl(fileno(f), F_GETFD) & FD_CLOEXEC);
        std::fclose(f);
    }
    // Cleared so that the ENOENT below can only come from the failing call.
    errno = 0;
    EXPECT_EQ(fopen_port(tmp / "missing", "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(CmErrorTextTest, NamesTheErrorNumber)
{
    EXPECT_EQ(getLastErrorStr(ENOENT), "No such file or directory");
    // Without an argument the function reads errno, so it is set directly before the call.
    errno = EACCES;
    EXPECT_EQ(getLastErrorStr(), "Permission denied");
    EXPECT_EQ(getLastErrorStr(123456), "Unknown error 123456");
}

// ---------------------------------------------------------------------------
// Directories

TEST_F(CmFileTest, CreateDirectoryReportsExistingAsSeventeen)
{
    const std::string dir = tmp / "d";
    createDirectory(dir);
    EXPECT_TRUE(dirExists(dir));

    Thrown exists = thrownBy([&] { createDirectory(dir); });
    EXPECT_EQ(exists.kind, IEX_FILE);
    // 17 is EEXIST on Linux. The plain number pins the value itself for code that compares
    // argument 0 with it.
    EXPECT_EQ(exists.arg0, 17);
    EXPECT_EQ(exists.message, "Directory could not be created: " + dir + ": File exists");

    // Only the last part is created; a missing parent is an error here, unlike in the recursive
    // form.
    Thrown noParent = thrownBy([&] { createDirectory(tmp / "x/y"); });
    EXPECT_EQ(noParent.kind, IEX_FILE);
    EXPECT_EQ(noParent.arg0, ENOENT);
}

TEST_F(CmFileTest, CreateDirectoryRecursive)
{
    struct Case {
        const char *name;
        std::string path, base, created;
    };
    // An empty base leaves the path as it is; otherwise the path goes below the base, with or
    // without a slash between them. The cases run in order, and "already there" relies on the
    // first one having made a/b. It must succeed quietly, where createDirectory would throw.
    const Case cases[] = {
        {"absolute nested", tmp / "a/b/c", "", tmp / "a/b/c"},
        {"trailing slash", tmp / "t/u/", "", tmp / "t/u"},
        {"doubled slashes", tmp / "s//t", "", tmp / "s/t"},
        {"below base", "p/q", tmp.path(), tmp / "p/q"},
        {"base without slash", "r", tmp / "a", tmp / "a/r"},
        {"already there", tmp / "a/b", "", tmp / "a/b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        createDirectoryRecursive(c.path, c.base);
        EXPECT_TRUE(dirExists(c.created));
    }

    writeFile(tmp / "file", "x");
    Thrown blocked = thrownBy([&] { createDirectoryRecursive(tmp / "file/sub"); });
    EXPECT_EQ(blocked.kind, IEX_FILE);
    EXPECT_EQ(blocked.arg0, ENOTDIR);
    // The message names the part that blocks the way, not the full path that was asked for.
    EXPECT_EQ(blocked.message, "Directory could not be created: " + (tmp / "file") + ": Not a directory");
}

TEST_F(CmFileTest, RemoveDirectoryRecursiveDoesNotFollowLinks)
{
    // This directory lies outside the tree to be removed and is reachable from it only through the
    // link made below.
    const std::string keep = tmp / "keep/";
    ASSERT_EQ(::mkdir(keep.c_str(), 0777), 0);
    writeFile(keep + "precious", "data");

    const std::string root = tmp / "root/";
    createDirectoryRecursive(root + "a/b");
    writeFile(root + "a/b/f", "x");
    writeFile(root + "g", "y");
    ASSERT_EQ(::symlink(keep.c_str(), (root + "a/link").c_str()), 0);

    EXPECT_TRUE(removeDirectoryRecursive(root));
    EXPECT_FALSE(dirExists(root));
    // The link itself had to go, but its target must keep its content. Descending through the link
    // would have deleted this file.
    EXPECT_EQ(readFile(keep + "precious"), "data");
    EXPECT_FALSE(removeDirectoryRecursive(root));
}

TEST_F(CmFileTest, DirInfoListsSortedEntries)
{
    // The files are created out of order, so the sorted listing can't come from the order of
    // creation.
    writeFile(tmp / "b.txt", "bb");
    writeFile(tmp / "a.so", "a");
    ASSERT_EQ(::mkdir((tmp / "c").c_str(), 0777), 0);
    writeFile(tmp / ".hidden", "");
    // Set after the content is written, since writing would move the time on.
    ASSERT_TRUE(setFileLastModified(tmp / "b.txt", 1700000000123));

    CmDirInfo info(tmp.path());
    EXPECT_EQ(info.dir(), tmp.path());
    // Joining all entries into one text checks names, order, kinds and sizes in a single
    // comparison. The directory has size -1, and "." and ".." do not appear.
    std::string listing;
    for (const CmDirEntry &e : info.entries())
        listing += e.name + (e.isDir ? "/" : "") + " " + std::to_string(e.size) + "\n";
    EXPECT_EQ(listing, ".hidden 0\na.so 1\nb.txt 2\nc/ -1\n");
    // Directories are left out of this list, so "c" is missing although it is an entry.
    EXPECT_EQ(info.fileNames(), (std::vector<std::string>{".hidden", "a.so", "b.txt"}));
    ASSERT_EQ(info.count(), 4u);
    EXPECT_EQ(info.entry(2).lastModified, 1700000000123);

    // Valid indexes run from 0 to 3; 4 equals the count and is the first one refused.
    Thrown badIndex = thrownBy([&] { info.entry(4); });
    EXPECT_EQ(badIndex.kind, IEX_BAD_INDEX);

    Thrown missing = thrownBy([&] { CmDirInfo(tmp / "missing"); });
    EXPECT_EQ(missing.kind, IEX_FILE);
    EXPECT_EQ(missing.arg0, ENOENT);
}

// ---------------------------------------------------------------------------
// Modules and libraries

TEST(CmModuleTest, ModuleAndProgramDirectories)
{
    // The address of a function selects the module that contains it, here the common library, and
    // the result is that module's directory.
    const std::string common = modulePath(&computeHash);
    ASSERT_FALSE(common.empty());
    EXPECT_EQ(common.front(), '/');
    EXPECT_EQ(common.back(), '/');
    EXPECT_TRUE(fileExists(common + "libcommon.so")) << common;
    EXPECT_EQ(configPath(&computeHash), common);

    // A function of the test program itself gives the program's directory.
    char exe[4096];
    // readlink does not end its result with a zero byte, so the text is built from the returned
    // length.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    const std::string program(exe, size_t(n));
    EXPECT_EQ(executablePath(), dirName(program));
    EXPECT_EQ(modulePath(&readFile), dirName(program));

    // A null address belongs to no module and must raise an error, not give an empty path.
    Thrown none = thrownBy([] { modulePath(static_cast<const void *>(nullptr)); });
    EXPECT_EQ(none.kind, IEX_INTERNAL);
}

TEST(CmModuleTest, IncludePathHoldsTheSdkHeadersBesideTheLibraries)
{
    // The build stages the SDK headers below the parent of the library
    // directory, where an installation puts them beside "lib".
    const std::string libraries = modulePath(&computeHash);
    const std::string include = includePath();
    // The library directory ends in a slash, and dirName would return such a path unchanged.
    // Dropping the slash first gives the parent: "/x/lib/" becomes "/x/lib" and then "/x/".
    EXPECT_EQ(include, dirName(libraries.substr(0, libraries.size() - 1)) + "share/velkaristq/include/");
    for (const char *header : {"idefs.h", "icommon.h", "ischema.h", "itessary.h", "ipallwick.h",
                               "imsoffice.h", "ilogger.h"})
        EXPECT_TRUE(fileExists(include + header)) << include << header;
}

TEST(CmModuleTest, JavaPathHoldsOneDirectoryPerJavaPackageBesideTheLibraries)
{
    const std::string libraries = modulePath(&computeHash);
    const std::string java = javaPath();
    EXPECT_EQ(java, dirName(libraries.substr(0, libraries.size() - 1)) + "share/velkaristq/java/");
    // One file is tried in each of four packages, which shows that the package directories lie
    // directly below the Java path.
    for (const char *file : {"icommon/IException.java", "itessary/IVariantEx.java", "ischema/IPackage.java",
                             "ipallwick/INodeViewModel.java"})
        EXPECT_TRUE(fileExists(java + file)) << java << file;
}

TEST(CmModuleTest, LibraryFileNames)
{
    struct Case {
        const char *name, *file;
    };
    // A plain name gets "lib" in front and ".so" behind, while a name already in that form is
    // kept, even with a version after it. "sound" shows that the letters "so" without a dot do not
    // count as a suffix.
    const Case cases[] = {
        {"dornhall", "libdornhall.so"},
        {"libx.so", "libx.so"},
        {"libx.so.1", "libx.so.1"},
        {"sound", "libsound.so"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(libraryFileName(c.name), c.file);
    }
}

TEST(CmModuleTest, LoadsLibraryFromModuleDirectory)
{
    const std::string dir = modulePath(&computeHash);
    std::unique_ptr<CmLibrary> lib = CmLibrary::load(dir, "common");
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->path(), dir + "libcommon.so");
    // The loaded library is the one this program already uses.
    EXPECT_EQ(lib->symbol("_Z11computeHashRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"),
              reinterpret_cast<void *>(&computeHash));
    // Symbols are looked up by linker name, which for a C++ function is the mangled form used
    // above. An unknown name gives null and no exception.
    EXPECT_EQ(lib->symbol("noSuchSymbol"), nullptr);

    void *handle = CM_LOADLIBRARY(dir, "common");
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(CM_GETPROCADDRESS(handle, "noSuchSymbol"), nullptr);
    // A null handle is tolerated and gives null, so a failed load can be passed on to the lookup.
    EXPECT_EQ(CM_GETPROCADDRESS(nullptr, "x"), nullptr);
}

TEST(CmModuleTest, LibraryThatCannotBeLoaded)
{
    const std::string dir = modulePath(&computeHash);
    struct Case {
        const char *name;
        std::string libName, messageStart;
    };
    // For the missing library only the start is compared, since the dynamic loader's own text
    // follows it. A name with a separator or no characters is refused as a name, so that message
    // quotes the name and not a path.
    const Case cases[] = {
        {"missing", "noSuchLibrary", "Library could not be loaded: " + dir + "libnoSuchLibrary.so: "},
        {"separator in name", "../common", "Library could not be loaded: invalid name \"../common\""},
        {"empty name", "", "Library could not be loaded: invalid name \"\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Thrown t = thrownBy([&] { CmLibrary::load(dir, c.libName); });
        EXPECT_EQ(t.kind, IEX_FILE);
        EXPECT_EQ(t.message.substr(0, c.messageStart.size()), c.messageStart);

        // The macro reports the same failure without throwing: it returns null and writes into the
        // optional string the text that load puts in its exception.
        std::string error;
        EXPECT_EQ(CM_LOADLIBRARY(dir, c.libName, &error), nullptr);
        EXPECT_EQ(error, t.message);
    }
}

TEST_F(CmFileTest, DirLockRefusesASecondHolderUntilTheFirstGoes)
{
    const std::string dir = tmp / "service/";
    // The lock does not create its directory; the last part of this test shows that a missing one
    // is an error.
    fs::create_directories(dir);
    // Held through a pointer so that the lock can be released in the middle of the test.
    auto first = std::make_unique<CmDirLock>(dir);
    // A second open of the directory is another holder, as in another process.
    IException refused;
    try {
        // The attempt must fail at once. A lock that waited for the first holder would block here
        // forever, since this same thread holds it.
        CmDirLock second(dir);
        ADD_FAILURE() << "a second holder got the lock";
    } catch (const IException &e) {
        // Copied out of the handler because the checks below still need the exception.
        refused = e;
    }
    EXPECT_EQ(refused.type(), IEX_FILE);
    EXPECT_EQ(refused.message(), "Directory in use by another process: " + dir);
    EXPECT_TRUE(CmDirLock::isInUse(refused));
    IException wrapped(IEX_INTERNAL, "x", 1, "f", "start failed");
    // Both queries look through the attached exception, so a refusal is still recognised, with its
    // directory, inside a more general failure. Without a refusal in the chain the directory is
    // empty.
    wrapped.setOther(refused);
    EXPECT_TRUE(CmDirLock::isInUse(wrapped));
    EXPECT_EQ(CmDirLock::heldDirectory(wrapped), dir);
    EXPECT_EQ(CmDirLock::heldDirectory(IException(IEX_INTERNAL, "x", 1, "f", "start failed")), "");
    // Nothing is left in the directory.
    EXPECT_TRUE(fs::is_empty(dir));

    first.reset();
    // Taking the lock anew proves that destroying the first holder released it.
    EXPECT_NO_THROW(CmDirLock again(dir));

    const Thrown missing = thrownBy([&] { CmDirLock lock(tmp / "nowhere/"); });
    EXPECT_EQ(missing.kind, IEX_FILE);
    EXPECT_EQ(missing.arg0, ENOENT);
    // A refusal also has the kind IEX_FILE, so the kind alone must not decide: an ordinary file
    // error is not reported as a directory in use.
    EXPECT_FALSE(CmDirLock::isInUse(IException(IEX_FILE, "x", 1, "f", missing.message)));
}

} // namespace
