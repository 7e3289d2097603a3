// Tests of file attachments: names, backups and rollback, copies, the file
// info record, and the transfer of file content behind it through memory
// streams, failing streams and a socket pair.
#include "tessary/graph/fwfileinfo.h"

#include "support/graphfixture.h"
#include "support/schemafixture.h"
#include "support/testfileinfo.h"

#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/graph/ivariantex.h"

#include "cmfile.h"
#include "cmhash.h"
#include "ibytebuffer.h"
#include "iexception.h"
#include "iistream.h"
#include "ilogger.h"
#include "ivariant.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vktest::hex;

using graphfixture::text;
using graphfixture::thrown;
using schemafixture::TempDir;

// expectedWire() writes this constant as the time field of a record, so a test must create its
// source files with source(), which stamps them with it, before comparing wire bytes.
constexpr int64_t SOURCE_TIME = 1700000000123; // last-modified time given to source files

// ---- Files -------------------------------------------------------------------

/// `size` bytes of a pattern that differs from block to block.
std::string pattern(size_t size, unsigned seed = 7)
{
    // The factor 31 is odd, so the values run through a cycle of 256 bytes, and 8192 is a multiple
    // of 256: without the i / 8192 term two blocks would be identical. With it, byte 0 is 7 and
    // byte 8192 is 8, so a block that is lost, repeated or swapped in a transfer changes the
    // content.
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 31 + seed + i / 8192) & 0xff);
    return out;
}

// The stream is closed when the function returns, so a caller can set the file's time or read its
// digest straight afterwards. An existing file is replaced, not appended to.
void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that is missing reads as an empty string, just like an empty file. Where the difference
// matters, the tests also check listing() for the name.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

/// The names in a directory, sorted, joined with ' '.
std::string listing(const std::string &dir)
{
    // The order in which directory_iterator yields entries is unspecified, so the names are sorted
    // before a test compares them with a fixed string. Subdirectories appear by name without their
    // contents, and an empty directory gives an empty string.
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string &name : names)
        out += (out.empty() ? "" : " ") + name;
    return out;
}

// A null buffer becomes a word of its own, so that an absent memory copy and an empty one look
// different in describe().
std::string bytesOf(const std::shared_ptr<IByteBuffer> &buffer)
{
    return buffer ? std::string(reinterpret_cast<const char *>(buffer->data()), buffer->size()) : "<none>";
}

std::shared_ptr<CmByteBuffer> buffer(const std::string &bytes)
{
    return std::make_shared<CmByteBuffer>(bytes.data(), bytes.size());
}

// ---- Streams and tasks -------------------------------------------------------

/// A memory stream that can refuse writes beyond a byte budget, give only a
/// prefix of its content to readers, and counts shutdown calls.
class FaultStream : public IIStream {
public:
    // The budget is checked against the whole write before a byte is taken, so a refused write
    // leaves no partial data behind. With 100 left, a write of 8192 throws and both the content
    // and the budget stay as they were; a write of exactly 100 would still pass and leave 0.
    void write(const void *data, size_t size) override
    {
        if (writeBudget >= 0 && static_cast<int64_t>(size) > writeBudget)
            throw IException(IEX_CONNECTION, "tests/fault", __LINE__, "FaultStream::write", "Connection reset");
        if (writeBudget >= 0)
            writeBudget -= static_cast<int64_t>(size);
        bytes.append(static_cast<const char *>(data), size);
    }
    // Readers see the content up to the smaller of readLimit and what has been written, and get 0
    // once they reach it, which is how a stream reports its end. The subtraction is unsigned, so
    // readLimit must not be set below readPos.
    size_t readSome(void *data, size_t size) override
    {
        const size_t end = readLimit < bytes.size() ? readLimit : bytes.size();
        const size_t n = std::min(size, end - readPos);
        std::memcpy(data, bytes.data() + readPos, n);
        readPos += n;
        return n;
    }
    // The call is counted and nothing else: the stream can still be written and read afterwards,
    // which lets a test look at what had reached it.
    void shutdown() override { ++shutdowns; }

    // Writes append here and reads advance readPos without removing anything. One object can
    // therefore serve first as the sender's output and then as the receiver's input, and the test
    // can still compare the complete wire bytes.
    std::string bytes;
    size_t readPos = 0;
    // This is a position counted from the start of the content, not a number of bytes per call.
    // The default leaves the whole content readable.
    size_t readLimit = SIZE_MAX;
    int64_t writeBudget = -1; // -1: unlimited
    int shutdowns = 0;
};

/// One end of a socket pair as a stream.
class SocketStream : public IIStream {
public:
    // The stream takes over the descriptor and closes it in its destructor, so the caller must not
    // close it as well.
    explicit SocketStream(int fd) : m_fd(fd) {}
    ~SocketStream() override { ::close(m_fd); }
    void write(const void *data, size_t size) override
    {
        const char *p = static_cast<const char *>(data);
        // The kernel may accept fewer bytes than offered, so the loop goes on with the rest until
        // the block is out. MSG_NOSIGNAL turns a write to a closed peer into an error return;
        // without it SIGPIPE would end the whole test process.
        while (size > 0) {
            const ssize_t n = ::send(m_fd, p, size, MSG_NOSIGNAL);
            if (n <= 0)
                throw IException(IEX_CONNECTION, "tests/socket", __LINE__, "SocketStream::write", std::strerror(errno));
            p += n;
            size -= static_cast<size_t>(n);
        }
    }
    // This may return fewer bytes than asked for, and returns 0 when the other end has closed or
    // shut down, the same sign of the end that FaultStream gives. A negative result is an error
    // and becomes an exception.
    size_t readSome(void *data, size_t size) override
    {
        const ssize_t n = ::recv(m_fd, data, size, 0);
        if (n < 0)
            throw IException(IEX_CONNECTION, "tests/socket", __LINE__, "SocketStream::readSome", std::strerror(errno));
        return static_cast<size_t>(n);
    }
    // Both directions end here but the descriptor stays open until the destructor runs. The other
    // end, if it is blocked in a read or a write, wakes up and can finish.
    void shutdown() override { ::shutdown(m_fd, SHUT_RDWR); }

private:
    int m_fd;
};

/// A request object over a stream that records its progress reports.
class ProgressTask : public IServerTask {
public:
    // The context is optional. Without one, a record's field cannot be looked up on reading, so
    // tests that pass none do not expect the field back. The pointer is plain, so the context has
    // to outlive the task.
    explicit ProgressTask(std::shared_ptr<IIStream> stream, IServiceCtx *ctx = nullptr)
    {
        p()->setIStream(std::move(stream));
        p()->setServiceCtx(ctx);
    }
    // The value is an absolute position in the file, not an increment: a transfer resumed at 8192
    // of 20000 bytes reports 20000 at its end.
    void progressChanged(uint64_t value) override { reports.push_back(value); }
    std::vector<uint64_t> reports;
};

std::string joined(const std::vector<uint64_t> &values)
{
    std::string out;
    for (uint64_t v : values)
        out += (out.empty() ? "" : ",") + std::to_string(v);
    return out;
}

// ---- The pause before file content -------------------------------------------

std::vector<std::chrono::milliseconds> g_pauses;
// Code to run on the sender at the moment of the pause, after it has settled the file's size and
// before it reads the content. That makes a change of the file during a transfer repeatable
// without any timing.
std::function<void()> g_duringPause;

void recordPause(std::chrono::milliseconds duration)
{
    // The duration is recorded first, so it is there even if the hook throws. Returning at once
    // instead of sleeping keeps the transfer tests fast.
    g_pauses.push_back(duration);
    if (g_duringPause)
        g_duringPause();
}

// ---- Fixture -------------------------------------------------------------------

/// A service context whose schema holds a class "Media" (20) with a file
/// field "picture" (30), a source and a target directory, and the pause
/// recorder in place of sleeping.
class FwFileInfoTest : public ::testing::Test {
protected:
    // The members below have already built the schema by the time this runs, so prepare() sees the
    // package, the class and the field. The makers are installed again for each test because one
    // test removes them.
    void SetUp() override
    {
        FwFileInfo::installMakers();
        FwFileInfo::setPauseFunction(&recordPause);
        g_pauses.clear();
        g_duringPause = nullptr;
        root->prepare();
    }
    // The hook may hold references to local variables of the test that has just ended, so it must
    // not survive into the next one.
    void TearDown() override
    {
        FwFileInfo::setPauseFunction(nullptr);
        g_duringPause = nullptr;
    }

    /// A file in the source directory with `bytes` and SOURCE_TIME.
    std::string source(const std::string &name, const std::string &bytes)
    {
        // TempDir paths end with a slash, which is why names are appended to them directly
        // throughout these tests.
        const std::string path = src.path() + name;
        writeFile(path, bytes);
        // The time is set after the content, since writing the file would replace it with the
        // current time.
        setFileLastModified(path, SOURCE_TIME);
        return path;
    }

    /// A stored file info of the picture field for the file at `path`.
    std::shared_ptr<FwFileInfo> storedInfo(const std::string &path)
    {
        // The file must exist: setFilePath() takes the name, size and signature from it. A new
        // info starts with action 'N', so the action is set to ' ' last to make it look like one
        // that is already stored and unchanged.
        auto info = std::make_shared<FwFileInfo>(picture, "", "");
        info->setFilePath(path, true);
        info->setObjCoreId(77);
        info->setAction(' ');
        return info;
    }

    /// Every field of a file info on one line.
    static std::string describe(const FwFileInfo &f)
    {
        // Comparing one string covers the whole state, so a test also fails when a call changes a
        // field it should have left alone. A null field or core prints as "-". The values core=
        // and id= are separate: the first comes from an attached core, the second is the number
        // kept in the info itself.
        return "name=" + f.fileName() + " path=" + f.filePath() + " field=" +
               (f.field() ? std::to_string(f.field()->id()) : "-") + " core=" +
               (f.objCore() ? std::to_string(f.objCore()->id()) : "-") + " id=" +
               std::to_string(f.objCoreId()) + " mem=" + bytesOf(f.memCache()) +
               " withFile=" + std::to_string(f.serializeWithFile()) + " size=" +
               std::to_string(f.fileSize()) + " offset=" + std::to_string(f.byteOffset()) +
               " sig=" + f.signature() + " bname=" + f.backupFileName() +
               " bsig=" + f.backupSignature() + " action=" + std::string(1, f.action());
    }

    // Members are built in the order they are declared, and later ones use earlier ones: the
    // context supplies the root package, which supplies the base class, which the generalization
    // joins to Media. Reordering them would hand over uninitialised pointers. The data root comes
    // first and so is also destroyed last, after the context.
    schemafixture::DataRootScope dataRoot;
    std::shared_ptr<FwServiceCtx> ctx = schemafixture::makeServiceCtx("FileTest");
    FwPackage *root = ctx->fwRootPackage();
    FwClass *iClassObject = dynamic_cast<FwClass *>(root->findClassById(-2));
    FwPackage *gallery = new FwPackage(ctx.get(), 10, "Gallery", root, false);
    FwClass *media = new FwClass(ctx.get(), 20, "Media", false, "", false, gallery, false);
    FwGeneralization *mediaGen =
        new FwGeneralization(ctx.get(), 40, "IClassObject<-Media", iClassObject, media, false);
    FwField *picture = new FwField(ctx.get(), 30, "picture", IV_FILEINFO, 0, false, media, false);
    TempDir src;
    TempDir dst;
};

// ---- Names ---------------------------------------------------------------------

TEST_F(FwFileInfoTest, StaticBackendNameInsertsTheTagBeforeTheLastDot)
{
    // The tag is "-objectId-fieldId", followed by "-suffix" when there is one, and goes before the
    // last dot: "archive.tar.gz" with 5 and 3 splits into "archive.tar" and ".gz" and gives
    // "archive.tar-5-3.gz". A minus sign of the id is kept, hence the two dashes for -4. A name
    // without a usable base leaves the tag alone.
    struct Case { const char *name, *fileName; int64_t objectId; int fieldId; const char *suffix, *expected; };
    const Case cases[] = {
        {"extension", "photo.jpg", 120, 7, "", "photo-120-7.jpg"},
        {"no extension, suffix", "report", 5, 3, "x", "report-5-3-x"},
        {"two dots", "archive.tar.gz", 5, 3, "", "archive.tar-5-3.gz"},
        {"suffix before extension", "clip.mp4", 1, 2, "thumb", "clip-1-2-thumb.mp4"},
        {"negative id", "a.b", -4, 0, "", "a--4-0.b"},
        {"parent directories dropped", "../up/a.png", 1, 2, "", "a-1-2.png"},
        {"backslash directories dropped", "dir\\b.txt", 1, 2, "t", "b-1-2-t.txt"},
        {"unusable name", "..", 1, 2, "", "-1-2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FwFileInfo::toBackendFilename(c.fileName, c.objectId, c.fieldId, c.suffix), c.expected);
    }
}

// A name a file system takes (up to 255 bytes) still fits once the ids go
// in: the stem is cut short to 250 bytes in all, never inside a character,
// and the ids and the extension stay. A stored name that fits the file
// system stays as it was, so that files stored under it are found again.
TEST_F(FwFileInfoTest, BackendNameOfALongNameFitsTheFileSystem)
{
    const std::string umlaut = "\xc3\xbc"; // two bytes of UTF-8
    std::string wide;
    for (int i = 0; i < 125; ++i)
        wide += umlaut;
    // The tag "-123456-250700953" has 17 bytes and ".png" 4, so 229 bytes remain for the stem
    // within 250; "-tmp" takes 4 more and leaves 225. With two-byte letters 229 would split a
    // character, so the stem ends at 228. The last case comes to 234 + 21 = 255 bytes, which still
    // fits and is therefore not shortened.
    struct Case { const char *name; std::string fileName, suffix, expected; };
    const Case cases[] = {
        {"ASCII", std::string(251, 'l') + ".png", "", std::string(229, 'l') + "-123456-250700953.png"},
        {"with suffix", std::string(251, 'l') + ".png", "tmp", std::string(225, 'l') + "-123456-250700953-tmp.png"},
        {"no extension", std::string(255, 'l'), "", std::string(233, 'l') + "-123456-250700953"},
        {"two-byte letters", wide + ".png", "", wide.substr(0, 228) + "-123456-250700953.png"},
        {"fits already", std::string(229, 'l') + ".png", "", std::string(229, 'l') + "-123456-250700953.png"},
        {"fits the file system", std::string(234, 'l') + ".png", "", std::string(234, 'l') + "-123456-250700953.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stored = FwFileInfo::toBackendFilename(c.fileName, 123456, 250700953, c.suffix);
        EXPECT_EQ(stored, c.expected);
        EXPECT_LE(stored.size(), 255u);
    }
    // The member form takes its ids from the info and shortens by the same rule: "-123456-30" has
    // 10 bytes, so the stem keeps 250 - 10 - 4 = 236.
    FwFileInfo info(picture, std::string(251, 'l') + ".png", "");
    info.setObjCoreId(123456);
    EXPECT_EQ(info.toBackendFilename(), std::string(236, 'l') + "-123456-30.png");
}

TEST_F(FwFileInfoTest, MemberBackendNameUsesObjectAndFieldIds)
{
    // Without a field the field id in the tag is 0. A dot at the very start does not begin an
    // extension, so ".bashrc" keeps its full name in front of the tag, and a dot at the very end
    // is dropped along with the empty extension.
    struct Case { const char *name, *fileName; bool withField; const char *expected; };
    const Case cases[] = {
        {"two dots", "archive.tar.gz", true, "archive.tar-9-30.gz"},
        {"no field", "report", false, "report-9-0"},
        {"directory dropped", "dir/x.png", true, "x-9-30.png"},
        {"leading dot is no extension", ".bashrc", true, ".bashrc-9-30"},
        {"backslash directory dropped", "a\\b.txt", true, "b-9-30.txt"},
        {"trailing dot", "name.", true, "name-9-30"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwFileInfo info(c.withField ? picture : nullptr, c.fileName, "");
        info.setObjCoreId(9);
        EXPECT_EQ(info.toBackendFilename(), c.expected);
    }
}

TEST_F(FwFileInfoTest, NextFreePathSkipsTakenNames)
{
    // Entries: "name" a file, "name/" a directory, "name@" a dangling link.
    struct Case { const char *name, *fileName; std::vector<std::string> entries; const char *plain, *receive; };
    // The counter goes before the extension and rises until the name is free: with "a.txt" and
    // "a-1.txt" taken the result is "a-2.txt". The receiving form also skips a name whose ".part"
    // file exists, so "x.txt.part" rules out "x.txt", the file "x-1.txt" rules out the next, and
    // "x-2.txt" is chosen.
    const Case cases[] = {
        {"free at once", "a.txt", {}, "a.txt", "a.txt"},
        {"counter goes on", "a.txt", {"a.txt", "a-1.txt"}, "a-2.txt", "a-2.txt"},
        {"no extension, no dot", "a", {"a"}, "a-1", "a-1"},
        {"base name of a path", "x/../../b.txt", {}, "b.txt", "b.txt"},
        {"windows path", "C:\\in\\y.png", {}, "y.png", "y.png"},
        {"directory counts as taken", "a.txt", {"a.txt/"}, "a-1.txt", "a-1.txt"},
        {"dangling link counts as taken", "l.txt", {"l.txt@"}, "l-1.txt", "l-1.txt"},
        {"part file only matters when receiving", "x.txt", {"x.txt.part"}, "x.txt", "x-1.txt"},
        {"part file and file", "x.txt", {"x.txt.part", "x-1.txt"}, "x.txt", "x-2.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (std::string entry : c.entries) {
            const char kind = entry.back();
            if (kind == '/')
                std::filesystem::create_directory(dir.path() + entry);
            else if (kind == '@')
                std::filesystem::create_symlink(dir.path() + "nowhere", dir.path() + entry.substr(0, entry.size() - 1));
            else
                writeFile(dir.path() + entry, "x");
        }
        // Both calls look at the same directory, and the second still finds "a.txt" free after the
        // first has returned it. The search therefore reserves nothing; the name is taken when the
        // caller creates the file.
        EXPECT_EQ(IFileInfo::getNextFreeFilePath(nullptr, c.fileName, dir.path()), dir.path() + c.plain);
        EXPECT_EQ(FwFileInfo::getNextFreeReceivePath(c.fileName, dir.path()), dir.path() + c.receive);
    }
}

TEST_F(FwFileInfoTest, NextFreePathRefusesNamesWithoutBase)
{
    // After the directories are dropped, "dir/" leaves an empty name, while "." and ".." name
    // directories. The error quotes the name as it was passed in, not what was left of it.
    for (const char *name : {"", ".", "..", "dir/"}) {
        SCOPED_TRACE(name);
        const IException e = thrown([&] { IFileInfo::getNextFreeFilePath(nullptr, name, dst.path()); });
        // The expected text joins the exception's type number, message, method and source name
        // with '|', the form used for errors throughout these tests.
        EXPECT_EQ(text(e), std::string("0|File name is invalid: \"") + name +
                               "\"|IFileInfo::getNextFreeFilePath|src/tessary/ifileinfo");
    }
}

// ---- Changes, backups and rollback ---------------------------------------------

TEST_F(FwFileInfoTest, RenamingAnUnchangedFileKeepsTheFirstNameForRollback)
{
    FwFileInfo info(picture, "old.png", "/d/old.png");
    info.setSignature("S0");
    info.setAction(' ');

    // Names are trimmed before they are compared, so this call changes nothing and returns false.
    // The next one is a real change: it saves "old.png" and "S0" as backups and sets the action to
    // 'U'. The third finds the action at 'U' already and leaves the backups, so a rollback returns
    // to the stored name and not to "new.png".
    EXPECT_FALSE(info.setFileName("  old.png\t"));
    EXPECT_EQ(info.action(), ' ');
    EXPECT_TRUE(info.setFileName(" new.png "));
    EXPECT_TRUE(info.setFileName("newer.png"));
    EXPECT_EQ(describe(info), "name=newer.png path=/d/old.png field=30 core=- id=0 mem=<none> withFile=1 "
                              "size=0 offset=0 sig=S0 bname=old.png bsig=S0 action=U");

    // Rollback restores the name and the signature and empties the backups. The path has no
    // backup, so it is cleared rather than restored.
    info.rollback();
    EXPECT_EQ(describe(info), "name=old.png path= field=30 core=- id=0 mem=<none> withFile=1 "
                              "size=0 offset=0 sig=S0 bname= bsig= action= ");
}

// A name of blanks is empty after trimming, and the base name of the path takes its place. The
// info is still new, with action 'N', so there is no stored state to return to and no backup is
// made.
TEST_F(FwFileInfoTest, EmptyNameFallsBackToThePathsBaseName)
{
    FwFileInfo info(nullptr, "shown.png", "/d/stored-1-2.png");
    EXPECT_TRUE(info.setFileName("   "));
    EXPECT_EQ(info.fileName(), "stored-1-2.png");
    EXPECT_EQ(info.action(), 'N');
    EXPECT_EQ(info.backupFileName(), "");
}

TEST_F(FwFileInfoTest, NewContentTakesSizeAndSignatureAndKeepsTheOldSignature)
{
    const std::string first = source("first.bin", "first content");
    const std::string second = source("second.bin", "the second content");
    FwFileInfo info(picture, "", "");
    // The path is trimmed, and the true argument also takes the file's base name as the shown
    // name. The size of 13 is the length of "first content".
    ASSERT_TRUE(info.setFilePath(" " + first + " ", true));
    EXPECT_EQ(describe(info), "name=first.bin path=" + first + " field=30 core=- id=0 mem=<none> withFile=1 "
                              "size=13 offset=0 sig=" + sha256_file(first) + " bname= bsig= action=N");

    // This makes the info count as stored. With the action still at 'N' the second file would
    // replace the first without a backup, and there would be nothing to roll back.
    info.setAction(' ');
    ASSERT_TRUE(info.setFilePath(second, false));
    EXPECT_EQ(describe(info), "name=first.bin path=" + second + " field=30 core=- id=0 mem=<none> withFile=1 "
                              "size=18 offset=0 sig=" + sha256_file(second) +
                              " bname=first.bin bsig=" + sha256_file(first) + " action=U");

    // The size is not among the values that are backed up, so it stays at 18 while the signature
    // returns to that of the first file.
    info.rollback();
    EXPECT_EQ(describe(info), "name=first.bin path= field=30 core=- id=0 mem=<none> withFile=1 "
                              "size=18 offset=0 sig=" + sha256_file(first) + " bname= bsig= action= ");
}

// Whether content has changed is decided by the digest, not by the path. Both files hold "same",
// so the call returns false, makes no backup and leaves the action at ' ', yet the info points to
// the new path from then on.
TEST_F(FwFileInfoTest, SameContentUnderANewPathChangesOnlyThePath)
{
    const std::string a = source("a.bin", "same");
    const std::string b = source("b.bin", "same");
    FwFileInfo info(nullptr, "", "");
    info.setFilePath(a, true);
    info.setAction(' ');
    EXPECT_FALSE(info.setFilePath(b, false));
    EXPECT_EQ(describe(info), "name=a.bin path=" + b + " field=- core=- id=0 mem=<none> withFile=1 size=4 "
                              "offset=0 sig=" + sha256_file(a) + " bname= bsig= action= ");
}

TEST_F(FwFileInfoTest, DigestedPathTakesTheGivenDigestWithoutReadingTheFile)
{
    // The file's bytes differ from every digest given: what the info takes
    // shows that it did not digest the file again.
    const std::string file = source("file.bin", "the bytes on disk");
    // The given digest is compared with the recorded "S". An equal one leaves even the size at 0,
    // because the file is not looked at. A different one counts as new content and takes the size
    // from the file, 17 bytes. An empty one means that there is no file, so the size stays 0
    // although the file exists on disk.
    struct Case { const char *name; std::string digest; bool result; std::string expected; };
    const Case cases[] = {
        {"the recorded digest: only the path changes", "S", false,
         "name=a path=" + file + " field=- core=- id=0 mem=<none> withFile=1 size=0 offset=0 sig=S bname= bsig= action= "},
        {"another digest: new content, its size from the file", "T", true,
         "name=a path=" + file + " field=- core=- id=0 mem=<none> withFile=1 size=17 offset=0 sig=T bname=a bsig=S action=U"},
        {"no digest: no file there", "", true,
         "name=a path=" + file + " field=- core=- id=0 mem=<none> withFile=1 size=0 offset=0 sig= bname=a bsig=S action=U"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwFileInfo info(nullptr, "a", "");
        info.setSignature("S");
        info.setAction(' ');
        EXPECT_EQ(info.setDigestedFilePath(" " + file + " ", /*setName=*/false, c.digest), c.result);
        EXPECT_EQ(describe(info), c.expected);
    }
    // The interface's own form digests the file again.
    testfileinfo::TestFileInfo plain("a", "");
    EXPECT_TRUE(plain.setDigestedFilePath(file, false, "S"));
    EXPECT_EQ(plain.setFilePathCalls, 1);
    EXPECT_EQ(plain.filePath(), file);
}

TEST_F(FwFileInfoTest, PathEdgeCases)
{
    // A missing file has an empty signature. Going from empty to empty is no change, while going
    // from "S" to empty is the loss of content: it is backed up and marked 'U'. Clearing the path,
    // in contrast, leaves the signature and the action alone.
    struct Case { const char *name; std::string start, path, signature; bool result; std::string expected; };
    const std::string missing = dst.path() + "missing.bin";
    const Case cases[] = {
        {"same path after trimming", "/p/a", " /p/a ", "S", false,
         "name=a path=/p/a field=- core=- id=0 mem=<none> withFile=1 size=0 offset=0 sig=S bname= bsig= action= "},
        {"empty path clears it", "/p/a", "", "S", false,
         "name=a path= field=- core=- id=0 mem=<none> withFile=1 size=0 offset=0 sig=S bname= bsig= action= "},
        {"missing file without signature", "", missing, "", false,
         "name=a path=" + missing + " field=- core=- id=0 mem=<none> withFile=1 size=0 offset=0 sig= bname= bsig= action= "},
        {"missing file drops a signature", "", missing, "S", true,
         "name=a path=" + missing + " field=- core=- id=0 mem=<none> withFile=1 size=0 offset=0 sig= bname=a bsig=S action=U"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwFileInfo info(nullptr, "a", c.start);
        info.setSignature(c.signature);
        info.setAction(' ');
        EXPECT_EQ(info.setFilePath(c.path, false), c.result);
        EXPECT_EQ(describe(info), c.expected);
    }
}

// Backups exist for updates, so in the other states they are empty. Restoring from them regardless
// of the action would wipe the name and signature of a new, unchanged or deleted file.
TEST_F(FwFileInfoTest, RollbackOnlyUndoesUpdates)
{
    for (char action : {'N', ' ', 'D'}) {
        SCOPED_TRACE(action);
        FwFileInfo info(nullptr, "a.png", "/p/a.png");
        info.setSignature("S");
        info.setAction(action);
        const std::string before = describe(info);
        info.rollback();
        EXPECT_EQ(describe(info), before);
    }
}

TEST_F(FwFileInfoTest, ResetAndResetBackup)
{
    FwFileInfo info(picture, "a.png", "/p/a.png");
    info.setAction(' ');
    // The backup is made at this point, before the signature is set on the next line, which is why
    // the backup signature is empty in the expected text after reset().
    info.setFileName("b.png");
    info.setSignature("S");
    info.setFileSize(10);
    info.setByteOffset(4);
    info.setSerializeWithFile(false);
    info.setMemCache(buffer("m"));

    FwFileInfo forgotten(info);
    // Dropping the backups leaves the action at 'U'. A rollback after that still runs and restores
    // from the empty backups, which empties the name and the signature as well. Code that has
    // called resetBackup() must not count on rolling back to the earlier state.
    forgotten.resetBackup();
    EXPECT_EQ(describe(forgotten), "name=b.png path=/p/a.png field=30 core=- id=0 mem=m withFile=0 size=10 "
                                   "offset=4 sig=S bname= bsig= action=U");
    forgotten.rollback();
    EXPECT_EQ(describe(forgotten), "name= path= field=30 core=- id=0 mem=m withFile=0 size=10 "
                                   "offset=4 sig= bname= bsig= action= ");

    // Reset empties the name and path, sets size and offset to 0 and turns sending with content on
    // again. The signature, the memory copy, the backups and the action stay, so the change can
    // still be rolled back.
    info.reset();
    EXPECT_EQ(describe(info), "name= path= field=30 core=- id=0 mem=m withFile=1 size=0 offset=0 sig=S "
                              "bname=a.png bsig= action=U");
}

// ---- Copies and comparisons ------------------------------------------------------

TEST_F(FwFileInfoTest, CopyTakesContentDescriptionButNotPlaceOrBackups)
{
    const std::string path = source("c.bin", "content");
    auto core = FwObjCore::makeShared(5, media);
    auto other = std::make_shared<FwFileInfo>(nullptr, "shown.bin", path);
    other->setSignature("OTHER");
    other->setObjCoreId(55);
    other->setAction('U');
    other->setSerializeWithFile(false);
    other->setMemCache(buffer("mem"));
    other->setByteOffset(3);

    FwFileInfo info(picture, "old.bin", "");
    info.setObjCore(core.get());
    info.setByteOffset(1);
    info.setAction(' ');
    // The copy brings the name, path, id, signature, memory copy and content switch of the other
    // info. The target's own field, core and byte offset stay: the offset remains 1, not 3. The
    // backup name is the target's former "old.bin", so the copy can be undone like a rename.
    EXPECT_TRUE(info.copy(other));
    EXPECT_EQ(describe(info), "name=shown.bin path=" + path + " field=30 core=5 id=55 mem=mem withFile=0 size=7 "
                              "offset=1 sig=OTHER bname=old.bin bsig= action=U");
    EXPECT_NE(info.memCache(), other->memCache()) << "the memory copy is copied, not shared";

    // Equality of name and path decides whether there is anything to copy, so a difference in
    // other fields alone does not lead to a copy.
    EXPECT_FALSE(info.copy(other)) << "equal name and path";
    EXPECT_FALSE(info.copy(nullptr));
}

// Unlike copy(), a clone carries over the backups, the action, the core and the offset too, and
// points to the same memory buffer. Changing the bytes of that buffer would show in both infos.
TEST_F(FwFileInfoTest, CloneIsMemberwiseAndSharesTheMemoryCopy)
{
    auto core = FwObjCore::makeShared(5, media);
    FwFileInfo info(picture, "a.png", "/p/a.png");
    info.setObjCore(core.get());
    info.setObjCoreId(5);
    info.setAction(' ');
    info.setFileName("b.png");
    info.setMemCache(buffer("m"));
    info.setFileSize(3);
    info.setByteOffset(2);
    info.setSignature("S");

    const std::shared_ptr<IFileInfo> copy = info.clone();
    auto *fw = dynamic_cast<FwFileInfo *>(copy.get());
    ASSERT_NE(fw, nullptr);
    EXPECT_EQ(describe(*fw), describe(info));
    EXPECT_EQ(fw->memCache(), info.memCache());
}

// Equality needs the same name and the same path and ignores the field, whereas the ordering looks
// at names alone. So a1 and a2 are unequal, yet neither is less than the other, and both <= and >=
// hold. Ordered containers would treat the two as one key.
TEST_F(FwFileInfoTest, ComparisonsUseNamesAndPaths)
{
    const FwFileInfo a1(nullptr, "a.png", "/1/a.png");
    const FwFileInfo a1b(picture, "a.png", "/1/a.png");
    const FwFileInfo a2(nullptr, "a.png", "/2/a.png");
    const FwFileInfo b0(nullptr, "b.png", "/0/b.png");
    EXPECT_TRUE(a1 == a1b);
    EXPECT_TRUE(a1 != a2);
    EXPECT_TRUE(a2 < b0) << "names only, whatever the paths";
    EXPECT_FALSE(a1 < a2);
    EXPECT_TRUE(a1 <= a2 && a2 >= a1 && b0 > a1);
    EXPECT_FALSE(b0 <= a2);
}

TEST_F(FwFileInfoTest, DataSizeCountsTextsFieldFileAndMemory)
{
    const std::string path = source("d.bin", pattern(1000));
    FwFileInfo info(nullptr, "d.bin", "");
    info.setSignature("1234");
    // An info without a field has a fixed part of 48, to which the 5 characters of the name and
    // the 4 of the signature are added.
    EXPECT_EQ(info.dataSize(), 48u + 5 + 4);

    info.setField(picture);
    info.setFilePathIntern(path);
    // The field adds 8 to the fixed part, and the path adds its length. Since the info is to be
    // sent with its file, the 1000 bytes of the file count as well.
    EXPECT_EQ(info.dataSize(), 56u + 5 + 4 + path.size() + 1000);

    info.setSerializeWithFile(false);
    info.setMemCache(buffer("0123456789"));
    // With sending of content turned off the file no longer counts, and the 10 bytes of the memory
    // copy are what remains of the content.
    EXPECT_EQ(info.dataSize(), 56u + 5 + 4 + path.size() + 10);
}

TEST_F(FwFileInfoTest, MemoryAndInternalPathChangesReportTheCore)
{
    const std::string path = source("e.bin", "loaded bytes");
    auto core = FwObjCore::makeShared(7, media);
    graphfixture::EventRecorder events;
    FwFileInfo info(picture, "e.bin", "");
    info.loadFileIntoMemory();
    EXPECT_EQ(bytesOf(info.memCache()), "<none>");
    EXPECT_TRUE(events.events().empty()) << "no path, nothing loaded";

    info.setObjCore(core.get());
    info.setFilePathIntern(path);
    info.loadFileIntoMemory();
    info.setMemCache(nullptr);
    // The three events come from setting the internal path, loading the file and clearing the
    // memory copy. Attaching the core reports nothing by itself.
    EXPECT_EQ(graphfixture::lines(events.events()), "changed core(7)\nchanged core(7)\nchanged core(7)\n");
    EXPECT_EQ(bytesOf(info.memCache()), "<none>");

    info.loadFileIntoMemory();
    EXPECT_EQ(bytesOf(info.memCache()), "loaded bytes");
    EXPECT_EQ(info.action(), 'N') << "loading is no change of the file";
}

TEST_F(FwFileInfoTest, InterfaceMakersBuildThisImplementation)
{
    // This leaves the whole process without makers, so they are installed again a few lines below,
    // and SetUp() does it for the following test should this one stop early.
    IFileInfo::setMakers(nullptr, nullptr);
    EXPECT_EQ(text(thrown([] { IFileInfo::Create(); })),
              "0|No file info implementation is installed|IFileInfo::Create|src/tessary/ifileinfo");
    FwFileInfo::installMakers();

    const std::shared_ptr<IFileInfo> made = IFileInfo::Create();
    auto *empty = dynamic_cast<FwFileInfo *>(made.get());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(describe(*empty), "name= path= field=- core=- id=0 mem=<none> withFile=1 size=0 offset=0 "
                                "sig= bname= bsig= action=N");
    // The texts given at creation are stored as they are, blanks included, unlike those passed to
    // setFileName() and setFilePath(), which are trimmed.
    const std::shared_ptr<IFileInfo> named = IFileInfo::Create(" a.png ", dst.path() + "missing.png ");
    ASSERT_NE(dynamic_cast<FwFileInfo *>(named.get()), nullptr);
    EXPECT_EQ(describe(*dynamic_cast<FwFileInfo *>(named.get())),
              "name= a.png  path=" + dst.path() + "missing.png  field=- core=- id=0 mem=<none> withFile=1 "
              "size=0 offset=0 sig= bname= bsig= action=N");
}

// ---- Record --------------------------------------------------------------------

TEST_F(FwFileInfoTest, RecordWithoutContentGoldenBytes)
{
    // A round trip would still succeed if writer and reader changed together; fixed bytes fail on
    // any change of the format that a peer would notice. The path is empty, so no file content
    // follows even though the content switch is on.
    FwFileInfo info(nullptr, "a", "");
    info.setObjCoreId(5);
    info.setFileSize(3);
    info.setSignature("s");
    info.setMemCache(buffer("xy"));
    schemafixture::StreamTask t;
    info.serialize(&t.task);
    EXPECT_EQ(t.hex(), "09010000006109000000000305000000000000000601"
                       "130300000000000000130000000000000000"
                       "090100000073020000000002000000000"
                       "74e02010000000e020000007879");
}

TEST_F(FwFileInfoTest, RecordRoundTripKeepsEveryField)
{
    struct Case { const char *name; bool withField, withMemory, withService; char action; };
    const Case cases[] = {
        {"field and memory copy", true, true, true, 'U'},
        {"nothing optional", false, false, true, ' '},
        {"field unknown without service context", true, false, false, 'N'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The path does not exist here, and it need not, because the content switch is turned off
        // below and the file is not opened. The id is negative and the size needs more than 32
        // bits, so a narrower type on either side would show.
        FwFileInfo info(c.withField ? picture : nullptr, "shown name.png", "/server/files/x-1-30.png");
        info.setObjCoreId(-12);
        info.setSerializeWithFile(false);
        info.setFileSize(123456789012ull);
        info.setByteOffset(4096);
        info.setSignature("c2lnbmF0dXJl");
        info.setAction(c.action);
        if (c.withMemory)
            info.setMemCache(buffer(std::string("m\0m", 3)));

        schemafixture::StreamTask t(c.withService ? ctx.get() : nullptr);
        info.serialize(&t.task);
        const std::shared_ptr<FwFileInfo> read = FwFileInfo::deserialize(&t.task, dst.path());
        EXPECT_EQ(t.stream->available(), 0u);

        // The expectation starts as a copy of what was sent, so any field that is lost on the way
        // shows as a difference. The field is the one exception: without a service context the
        // receiver cannot find it by its id.
        FwFileInfo expected(info);
        if (!c.withService)
            expected.setField(nullptr);
        EXPECT_EQ(describe(*read), describe(expected));
        EXPECT_EQ(listing(dst.path()), "") << "no content travelled";
    }
}

// A value that is read as a variant has no parameter for a target directory, so its content goes
// to the temporary directory of the current thread, under the base name of the sender's path.
TEST_F(FwFileInfoTest, FileValueLandsInTheThreadTemporaryDirectory)
{
    const std::string path = source("value.bin", pattern(300));
    auto stream = IByteBufferStream::Create();
    ProgressTask task(stream, ctx.get());
    IVariantEx(std::shared_ptr<IFileInfo>(storedInfo(path))).serialize(&task);

    const std::shared_ptr<IFileInfo> read = IVariantEx::deserialize(&task).toFileInfo();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->filePath(), ctx->createTmpThrdDir() + "value.bin");
    EXPECT_EQ(readFile(read->filePath()), pattern(300));
}

TEST_F(FwFileInfoTest, PeerRecordsKeepOnlyThePathsOfContentReceivedInTheCall)
{
    // The umask belongs to the process and would otherwise depend on who runs the tests. With 022
    // an ordinary new file gets 0666 less 022, which is the 0644 expected below. The destructor
    // puts the old mask back even when an ASSERT leaves the test early.
    struct Umask {
        mode_t old = ::umask(022);
        ~Umask() { ::umask(old); }
    } umask;
    const std::string path = source("poster.png", pattern(300));
    struct Case {
        const char *name;
        bool fromPeer;
        bool withContent;
    };
    const Case cases[] = {
        {"peer, content", true, true},
        {"peer, path alone", true, false},
        {"own process, content", false, true},
        {"own process, path alone", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir target;
        auto info = storedInfo(path);
        info->setSerializeWithFile(c.withContent);
        auto stream = std::make_shared<FaultStream>();
        ProgressTask sender(stream, ctx.get());
        info->serialize(&sender);
        // The same record goes out twice, so that the second file meets a name already taken in
        // the target directory and becomes "poster-1.png".
        info->serialize(&sender);

        ProgressTask receiver(stream, ctx.get());
        receiver.p()->setReceivesFromPeer(c.fromPeer);
        std::vector<std::string> paths;
        for (int i = 0; i < 2; ++i)
            paths.push_back(FwFileInfo::deserialize(&receiver, target.path())->filePath());
        // Without content, a path from a peer is dropped, because it names a file on the peer's
        // side, while a path from the own process is kept as sent. With content, the path of the
        // received file replaces it in both cases.
        std::vector<std::string> expected(2, c.fromPeer ? std::string() : path);
        if (c.withContent)
            expected = {target.path() + "poster.png", target.path() + "poster-1.png"};
        EXPECT_EQ(paths, expected);
        EXPECT_EQ(receiver.p()->receivedFiles(),
                  c.fromPeer && c.withContent ? expected : std::vector<std::string>());
        // What a peer sends is the receiving process owner's alone.
        for (const std::string &received : c.withContent ? expected : std::vector<std::string>()) {
            struct stat info {};
            ASSERT_EQ(::stat(received.c_str(), &info), 0) << received;
            EXPECT_EQ(info.st_mode & 07777, c.fromPeer ? 0600u : 0644u) << received;
        }
        // A worker starts every call afresh.
        receiver.p()->reset();
        // The peer flag is cleared with the list of received files, so it has to be set again for
        // the next call before its records are read.
        EXPECT_FALSE(receiver.p()->receivesFromPeer());
        EXPECT_TRUE(receiver.p()->receivedFiles().empty());
    }
}

// ---- Transfer ------------------------------------------------------------------

/// The bytes the sender is expected to write for a record with content and
/// no memory copy: the values up to the content flag, size and time, the
/// raw bytes from the offset on, the action and the memory flag.
std::string expectedWire(const FwFileInfo &info, const std::string &content)
{
    // The info must have a field and no memory copy, because the field's presence flag of 1 and
    // the final memory flag of 0 are fixed here. Sender tests compare against these bytes, so the
    // order of the lines is the order on the wire.
    auto s = std::make_shared<FaultStream>();
    IVariant(info.fileName()).serialize(s);
    IVariant(info.filePath()).serialize(s);
    IVariant(info.objCoreId()).serialize(s);
    IVariant(info.serializeWithFile()).serialize(s);
    IVariant(info.fileSize()).serialize(s);
    IVariant(info.byteOffset()).serialize(s);
    IVariant(info.signature()).serialize(s);
    IVariant(1).serialize(s);
    IVariant(info.field()->typeId()).serialize(s);
    IVariant(1).serialize(s);
    // The full size of the file is sent even when the transfer resumes at an offset. The raw bytes
    // below carry no length of their own; the receiver has to work out their number as size minus
    // offset.
    IVariant(static_cast<uint64_t>(content.size())).serialize(s);
    IVariant(SOURCE_TIME).serialize(s);
    s->bytes += content.substr(info.byteOffset());
    IVariant(info.action()).serialize(s);
    IVariant(0).serialize(s);
    return s->bytes;
}

TEST_F(FwFileInfoTest, WholeFilesTravelInBlocks)
{
    struct Case { const char *name; size_t size; const char *reports; };
    // Progress is reported after every second full block, that is each 16384 bytes, and after a
    // shorter rest. So 20000 bytes report 16384 and then 20000, while the third block of 24576
    // bytes ends without a report. The last report can thus lie below the size, although
    // progressValue() reaches it in each case.
    const Case cases[] = {
        {"empty file", 0, ""},
        {"one byte", 1, "1"},
        {"one byte short of a block", 8191, "8191"},
        {"one full block reports nothing", 8192, ""},
        {"two blocks report once", 16384, "16384"},
        {"two blocks and a rest", 20000, "16384,20000"},
        {"three blocks", 24576, "16384"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The pauses are counted per case below. Even an empty file makes the sender pause once.
        g_pauses.clear();
        TempDir target;
        const std::string content = pattern(c.size);
        const std::string path = source("file.bin", content);
        auto info = storedInfo(path);

        auto stream = std::make_shared<FaultStream>();
        ProgressTask sender(stream, ctx.get());
        info->serialize(&sender);
        // The bytes are compared as hex so that a difference stays readable in the failure
        // message.
        EXPECT_EQ(hex(stream->bytes), hex(expectedWire(*info, content)));
        EXPECT_EQ(sender.p()->progressValue(), c.size);
        EXPECT_EQ(joined(sender.reports), c.reports);
        ASSERT_EQ(g_pauses.size(), 1u);
        EXPECT_EQ(g_pauses[0], std::chrono::milliseconds(1000));

        ProgressTask receiver(stream, ctx.get());
        const std::shared_ptr<FwFileInfo> read = FwFileInfo::deserialize(&receiver, target.path());
        EXPECT_EQ(read->filePath(), target.path() + "file.bin");
        EXPECT_EQ(readFile(read->filePath()), content);
        EXPECT_EQ(getFileLastModified(read->filePath()), SOURCE_TIME);
        EXPECT_EQ(listing(target.path()), "file.bin");
        EXPECT_EQ(receiver.p()->progressValue(), c.size);
        EXPECT_EQ(joined(receiver.reports), c.reports);
        EXPECT_EQ(stream->shutdowns, 0);
        // The receiver has consumed the record to its last byte, so another record on the same
        // stream would start at the right place.
        EXPECT_EQ(stream->readPos, stream->bytes.size());
    }
}

TEST_F(FwFileInfoTest, ResumedTransferAppendsTheRestToThePartFile)
{
    const std::string content = pattern(20000);
    auto info = storedInfo(source("movie.bin", content));
    // The offset tells the sender where to start and travels in the record, where it tells the
    // receiver to append to the part file. What goes over the wire is 20000 - 8192 = 11808 bytes,
    // one full block and 3616 more; the single full block brings no report of its own.
    info->setByteOffset(8192);
    writeFile(dst.path() + "movie.bin.part", content.substr(0, 8192));

    auto stream = std::make_shared<FaultStream>();
    ProgressTask sender(stream);
    info->serialize(&sender);
    EXPECT_EQ(hex(stream->bytes), hex(expectedWire(*info, content)));
    EXPECT_EQ(joined(sender.reports), "20000") << "one block and a rest of 3616 bytes";

    ProgressTask receiver(stream);
    const std::shared_ptr<FwFileInfo> read = FwFileInfo::deserialize(&receiver, dst.path());
    EXPECT_EQ(read->filePath(), dst.path() + "movie.bin");
    EXPECT_EQ(readFile(read->filePath()), content);
    EXPECT_EQ(listing(dst.path()), "movie.bin");
    EXPECT_EQ(receiver.p()->progressValue(), 20000u);
    EXPECT_EQ(joined(receiver.reports), "20000");
}

// An offset of 0 means a new transfer, which has no claim on an existing part file. The part file
// makes "doc.bin" count as taken, so the content goes to "doc-1.bin".
TEST_F(FwFileInfoTest, FreshTransferLeavesAStalePartFileAlone)
{
    const std::string content = pattern(9000);
    auto info = storedInfo(source("doc.bin", content));
    writeFile(dst.path() + "doc.bin.part", "stale bytes of another transfer");

    auto stream = std::make_shared<FaultStream>();
    ProgressTask task(stream);
    info->serialize(&task);
    // The target is passed with a blank in front and without its final slash, so the test also
    // shows that the receiver trims the directory and completes it before appending a name.
    const std::shared_ptr<FwFileInfo> read = FwFileInfo::deserialize(&task, " " + dst.path().substr(0, dst.path().size() - 1));
    EXPECT_EQ(read->filePath(), dst.path() + "doc-1.bin");
    EXPECT_EQ(readFile(read->filePath()), content);
    EXPECT_EQ(readFile(dst.path() + "doc.bin.part"), "stale bytes of another transfer");
    EXPECT_EQ(listing(dst.path()), "doc-1.bin doc.bin.part");
}

// Appending is correct only if the part file ends exactly where the sender starts; otherwise the
// file would have a gap or doubled bytes. A missing part file is reported as -1 bytes, which keeps
// it apart from an empty one. An existing one is left as it was.
TEST_F(FwFileInfoTest, ResumeNeedsAPartFileOfExactlyTheOffset)
{
    struct Case { const char *name; const char *part; const char *message; };
    const Case cases[] = {
        {"part file missing", nullptr, "Part file holds -1 bytes, resume offset is 8192: "},
        {"part file too short", "short", "Part file holds 5 bytes, resume offset is 8192: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir target;
        const std::string content = pattern(10000);
        auto info = storedInfo(source("r.bin", content));
        info->setByteOffset(8192);
        if (c.part)
            writeFile(target.path() + "r.bin.part", c.part);

        auto stream = std::make_shared<FaultStream>();
        ProgressTask task(stream);
        info->serialize(&task);
        const IException e = thrown([&] { FwFileInfo::deserialize(&task, target.path()); });
        EXPECT_EQ(text(e), std::string("9|") + c.message + target.path() +
                               "r.bin.part|FwFileInfo::recvFile|src/tessary/fwfileinfo");
        // The three raw parts of the record that follow the error cannot be told from values, so a
        // later read would take file content for the next record. Shutting the stream down
        // prevents that.
        EXPECT_EQ(stream->shutdowns, 1) << "the content stays unread on the stream";
        EXPECT_EQ(listing(target.path()), c.part ? "r.bin.part" : "");
        if (c.part) {
            EXPECT_EQ(readFile(target.path() + "r.bin.part"), c.part);
        }
    }
}

TEST_F(FwFileInfoTest, EachPeerCallReceivesIntoADirectoryOfItsOwn)
{
    const std::string content = pattern(10000);
    auto stream = std::make_shared<FaultStream>();
    ProgressTask first(stream, ctx.get());
    first.p()->setReceivesFromPeer(true);
    storedInfo(source("r.bin", content))->serialize(&first);
    // An empty target leaves the choice of directory to the task, which makes one for the call and
    // reports it through receiveDir().
    const std::string received = FwFileInfo::deserialize(&first, std::string())->filePath();
    const std::string firstDir = first.p()->receiveDir();
    ASSERT_FALSE(firstDir.empty());
    EXPECT_EQ(received, firstDir + "r.bin");
    EXPECT_EQ(firstDir.rfind(ctx->tmpDir(), 0), 0u) << firstDir;
    EXPECT_EQ(firstDir.find(ctx->tmpThrdDir()), std::string::npos) << "not the worker's shared directory";
    // A transfer of the first call broke off and left its part file.
    writeFile(firstDir + "s.bin.part", content.substr(0, 8192));

    // A later call on the same thread, of any peer, that claims to resume
    // the same name continues nothing.
    auto resumeStream = std::make_shared<FaultStream>();
    ProgressTask second(resumeStream, ctx.get());
    second.p()->setReceivesFromPeer(true);
    auto resumed = storedInfo(source("s.bin", content));
    // The part file above holds exactly these 8192 bytes and has the right name, so the resume
    // would succeed if the two calls shared a directory. Its failure comes from the separate
    // directories alone.
    resumed->setByteOffset(8192);
    resumed->serialize(&second);
    const IException e = thrown([&] { FwFileInfo::deserialize(&second, std::string()); });
    EXPECT_NE(e.message().find("Part file holds -1 bytes, resume offset is 8192: "), std::string::npos) << text(e);
    EXPECT_NE(second.p()->receiveDir(), firstDir);
    EXPECT_EQ(listing(second.p()->receiveDir()), "");
    EXPECT_EQ(readFile(firstDir + "s.bin.part"), content.substr(0, 8192));

    // A worker clears the directory with the rest of the call's state.
    second.p()->reset();
    EXPECT_EQ(second.p()->receiveDir(), "");
}

TEST_F(FwFileInfoTest, SignatureMismatchKeepsNothing)
{
    const std::string content = pattern(10000);
    auto info = storedInfo(source("s.bin", content));
    // The signature is replaced after storedInfo() has taken the right one, so the content arrives
    // intact and the comparison at the end is what fails. The part file is deleted then, whereas a
    // broken stream leaves it for a later attempt.
    info->setSignature(sha256_base64("something else"));

    auto stream = std::make_shared<FaultStream>();
    ProgressTask task(stream);
    info->serialize(&task);
    const IException e = thrown([&] { FwFileInfo::deserialize(&task, dst.path()); });
    EXPECT_EQ(text(e), "9|File signature is invalid: " + dst.path() + "s.bin|FwFileInfo::recvFile|src/tessary/fwfileinfo");
    ASSERT_EQ(e.args().size(), 2u);
    // The first argument is the signature that the record announced, the second the one computed
    // from the bytes received.
    EXPECT_EQ(e.args()[0].toString(), sha256_base64("something else"));
    EXPECT_EQ(e.args()[1].toString(), sha256_file(info->filePath()));
    EXPECT_EQ(listing(dst.path()), "");
    EXPECT_EQ(stream->shutdowns, 0) << "every byte was read: the stream is still in step";
}

TEST_F(FwFileInfoTest, SenderRefusesAnOffsetBeyondTheFileBeforeWriting)
{
    auto info = storedInfo(source("o.bin", pattern(100)));
    // One byte past the end is the smallest offset that must be refused. The check comes before
    // the first value is written, so the peer has seen nothing, the stream needs no shutdown and
    // can carry the next record.
    info->setByteOffset(101);
    auto stream = std::make_shared<FaultStream>();
    ProgressTask task(stream);
    const IException e = thrown([&] { info->serialize(&task); });
    EXPECT_EQ(text(e), "9|Resume offset 101 exceeds size 100 of file " + info->filePath() +
                           "|FwFileInfo::sendFile|src/tessary/fwfileinfo");
    EXPECT_EQ(stream->bytes, "");
    EXPECT_EQ(stream->shutdowns, 0);
    EXPECT_TRUE(g_pauses.empty());
}

TEST_F(FwFileInfoTest, SenderThatCannotOpenTheFileWritesNothingAndLogs)
{
    TempDir logDir;
    initMainLogger("ERROR", logDir.path() + "main.log");
    const std::string missing = src.path() + "gone.bin";
    FwFileInfo info(picture, "gone.bin", missing);
    auto stream = std::make_shared<FaultStream>();
    ProgressTask task(stream);
    const IException e = thrown([&] { info.serialize(&task); });
    // The logger is taken off the temporary file before the checks, because a failing ASSERT
    // returns at once and would leave it writing into a directory that is about to be removed.
    initMainLogger("ERROR", "");

    EXPECT_EQ(text(e), "1|File could not be opened: " + missing + "|FwFileInfo::sendFile|src/tessary/fwfileinfo");
    ASSERT_EQ(e.args().size(), 1u);
    EXPECT_EQ(e.args()[0].toInt(), ENOENT);
    EXPECT_EQ(stream->bytes, "");
    const std::string log = readFile(logDir.path() + "main.log");
    // The beginning of a log line varies from run to run, so the comparison starts at the level.
    // The marker has 10 characters, which are skipped to reach the message.
    const size_t start = log.find("ERROR   : ");
    ASSERT_NE(start, std::string::npos) << log;
    EXPECT_EQ(log.substr(start + 10), e.formatAll() + "\n");
}

TEST_F(FwFileInfoTest, ReceiverRefusesAnOffsetBeyondTheSize)
{
    // A record that claims to resume at 30000 of a 10-byte file.
    auto stream = std::make_shared<FaultStream>();
    // These are the values of a record up to the content: name, path, id, content switch, size,
    // offset, signature, a 0 for no field, a 1 for content, then size and time. They are written
    // by hand because the sender itself refuses such an offset.
    for (const IVariant &v : {IVariant("x.bin"), IVariant("/far/x.bin"), IVariant(int64_t(1)), IVariant(true),
                              IVariant(uint64_t(10)), IVariant(uint64_t(30000)), IVariant(""), IVariant(0),
                              IVariant(1), IVariant(uint64_t(10)), IVariant(SOURCE_TIME)})
        v.serialize(stream);
    // The part file has exactly the claimed 30000 bytes, so the check of its size would pass and
    // it is the comparison of offset and size that must refuse. Otherwise the unsigned 10 - 30000
    // would become a huge number of bytes to read.
    writeFile(dst.path() + "x.bin.part", std::string(30000, 'p'));
    ProgressTask task(stream);
    const IException e = thrown([&] { FwFileInfo::deserialize(&task, dst.path()); });
    EXPECT_EQ(text(e), "9|Resume offset 30000 exceeds size 10 of file " + dst.path() +
                           "x.bin|FwFileInfo::recvFile|src/tessary/fwfileinfo");
    EXPECT_EQ(stream->shutdowns, 1);
    EXPECT_EQ(listing(dst.path()), "x.bin.part");
}

TEST_F(FwFileInfoTest, SenderPathIsReducedToItsBaseName)
{
    struct Case { const char *name, *senderPath, *expected; };
    const Case cases[] = {
        {"parent directories", "../../outside/evil.bin", "evil.bin"},
        {"backslashes", "..\\..\\evil2.bin", "evil2.bin"},
        {"absolute", "/etc/passwd", "passwd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir parent;
        // The target lies one level below the temporary directory, so a file that ended up beside
        // it would show in the listing of the parent.
        const std::string target = parent.path() + "in/";
        std::filesystem::create_directory(target);
        auto stream = std::make_shared<FaultStream>();
        for (const IVariant &v : {IVariant("../shown.bin"), IVariant(c.senderPath), IVariant(int64_t(1)),
                                  IVariant(true), IVariant(uint64_t(3)), IVariant(uint64_t(0)), IVariant(""),
                                  IVariant(0), IVariant(1), IVariant(uint64_t(3)), IVariant(SOURCE_TIME)})
            v.serialize(stream);
        // Three raw bytes match the announced size of 3, then come the action and a 0 for no
        // memory copy. The signature in the record is empty, and the content is accepted without a
        // comparison.
        stream->bytes += "abc";
        IVariant('N').serialize(stream);
        IVariant(0).serialize(stream);

        ProgressTask task(stream);
        const std::shared_ptr<FwFileInfo> read = FwFileInfo::deserialize(&task, target);
        EXPECT_EQ(read->filePath(), target + c.expected);
        EXPECT_EQ(read->fileName(), "../shown.bin") << "the shown name is kept as sent";
        EXPECT_EQ(read->toBackendFilename(), "shown-1-0.bin");
        EXPECT_EQ(listing(parent.path()), "in");
        EXPECT_EQ(listing(target), c.expected);
    }
}

// Nothing usable is left of ".." once directories are dropped, so the search for a free name
// throws before a file is created. The content is still unread at that point, hence the shutdown.
TEST_F(FwFileInfoTest, SenderPathWithoutBaseNameIsRefused)
{
    auto stream = std::make_shared<FaultStream>();
    for (const IVariant &v : {IVariant("a"), IVariant(".."), IVariant(int64_t(1)), IVariant(true),
                              IVariant(uint64_t(3)), IVariant(uint64_t(0)), IVariant(""), IVariant(0),
                              IVariant(1), IVariant(uint64_t(3)), IVariant(SOURCE_TIME)})
        v.serialize(stream);
    stream->bytes += "abc";
    ProgressTask task(stream);
    const IException e = thrown([&] { FwFileInfo::deserialize(&task, dst.path()); });
    EXPECT_EQ(text(e), "0|File name is invalid: \"..\"|IFileInfo::getNextFreeFilePath|src/tessary/ifileinfo");
    EXPECT_EQ(stream->shutdowns, 1);
    EXPECT_EQ(listing(dst.path()), "");
}

TEST_F(FwFileInfoTest, StreamFailureDuringContentShutsTheStreamDown)
{
    const std::string content = pattern(30000);
    auto info = storedInfo(source("w.bin", content));
    const std::string wire = expectedWire(*info, content);
    const size_t contentStart = wire.size() - content.size() - 2 - 5; // before the raw bytes, action, flag

    auto stream = std::make_shared<FaultStream>();
    // The budget covers the values, the first block and 100 bytes more. The second block of 8192
    // exceeds those 100 and is refused whole, so the stream ends exactly at a block boundary. The
    // peer would still be waiting for content, which is why the sender must shut the stream down.
    stream->writeBudget = static_cast<int64_t>(contentStart + 8192 + 100);
    ProgressTask task(stream);
    const IException e = thrown([&] { info->serialize(&task); });
    EXPECT_EQ(text(e), "9|Connection reset|FaultStream::write|tests/fault");
    EXPECT_EQ(stream->shutdowns, 1);
    EXPECT_EQ(hex(stream->bytes), hex(wire.substr(0, contentStart + 8192))) << "nothing after the failed block";
}

TEST_F(FwFileInfoTest, FileShrinkingDuringTheTransferIsAShortRead)
{
    const std::string content = pattern(20000);
    auto info = storedInfo(source("shrink.bin", content));
    // The sender has already announced 20000 bytes when the file is cut to 10000. The first block
    // can still be read in full, but the second finds 1808 of its 8192 bytes; that incomplete
    // block is not sent.
    g_duringPause = [&] { std::filesystem::resize_file(info->filePath(), 10000); };

    TempDir logDir;
    initMainLogger("ERROR", logDir.path() + "main.log");
    auto stream = std::make_shared<FaultStream>();
    ProgressTask task(stream);
    const IException e = thrown([&] { info->serialize(&task); });
    initMainLogger("ERROR", "");
    EXPECT_EQ(text(e), "9|Unexpected end of file|fread_exact|src/tessary/fwfileinfo");
    const std::string log = readFile(logDir.path() + "main.log");
    // Reaching the end of a file is not a system error, so the logged errno is 0. The text is
    // compared from behind the "] " on, because what comes before it varies.
    EXPECT_EQ(log.substr(log.find("] ") + 2), "ERROR   : fread: errno 0, Unexpected end of file\n");
    EXPECT_EQ(stream->shutdowns, 1);
    const std::string wire = expectedWire(*info, content);
    const size_t contentStart = wire.size() - content.size() - 2 - 5;
    EXPECT_EQ(hex(stream->bytes), hex(wire.substr(0, contentStart + 8192)));
}

TEST_F(FwFileInfoTest, StreamEndingEarlyLeavesThePartFileForResuming)
{
    const std::string content = pattern(20000);
    auto info = storedInfo(source("cut.bin", content));
    auto stream = std::make_shared<FaultStream>();
    ProgressTask sender(stream);
    info->serialize(&sender);
    const size_t contentStart = stream->bytes.size() - content.size() - 2 - 5;
    // The receiver gets one full block and 100 bytes of the second. It writes to the part file in
    // whole blocks, so those 100 bytes are dropped and the file holds 8192 bytes, the offset from
    // which the second attempt can resume.
    stream->readLimit = contentStart + 8192 + 100;

    ProgressTask receiver(stream);
    const IException e = thrown([&] { FwFileInfo::deserialize(&receiver, dst.path()); });
    EXPECT_EQ(e.type(), IEX_CONNECTION);
    EXPECT_EQ(stream->shutdowns, 1);
    EXPECT_EQ(listing(dst.path()), "cut.bin.part");
    EXPECT_EQ(readFile(dst.path() + "cut.bin.part"), content.substr(0, 8192));

    // The next attempt resumes from what the part file holds.
    info->setByteOffset(8192);
    // The second attempt needs a stream of its own: the first still carries the unread rest of the
    // broken record, and its limit would stop the reader again.
    auto again = std::make_shared<FaultStream>();
    ProgressTask sender2(again);
    info->serialize(&sender2);
    ProgressTask receiver2(again);
    const std::shared_ptr<FwFileInfo> read = FwFileInfo::deserialize(&receiver2, dst.path());
    EXPECT_EQ(readFile(read->filePath()), content);
    EXPECT_EQ(listing(dst.path()), "cut.bin");
}

TEST_F(FwFileInfoTest, TransferThroughASocketPair)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    auto senderStream = std::make_shared<SocketStream>(fds[0]);
    auto receiverStream = std::make_shared<SocketStream>(fds[1]);
    const std::string content = pattern(300000, 3);
    auto info = storedInfo(source("big.bin", content));
    info->setMemCache(buffer("thumbnail"));

    std::string sendError;
    // A socket holds a limited amount of data, so the sender may block until somebody reads; on a
    // single thread that could wait forever. An exception that left the thread would end the
    // process, so its text is kept in a string for the main thread.
    std::jthread senderThread([&] {
        ProgressTask sender(senderStream);
        try {
            info->serialize(&sender);
        } catch (const IException &e) {
            sendError = e.formatAll();
        }
    });
    ProgressTask receiver(receiverStream, ctx.get());
    std::shared_ptr<FwFileInfo> read;
    std::string receiveError;
    try {
        read = FwFileInfo::deserialize(&receiver, dst.path());
    } catch (const IException &e) {
        receiveError = e.formatAll();
        // If reading fails, the sender may still be blocked on a full socket. Shutting down this
        // end makes its write fail, so that the join below can return.
        receiverStream->shutdown();
    }
    // The join must come before sendError is read, since the string belongs to the other thread
    // until then.
    senderThread.join();
    ASSERT_EQ(sendError, "");
    ASSERT_EQ(receiveError, "");
    FwFileInfo expected(*info);
    // The path is the one value that should differ from the sender's. The memory copy follows the
    // file content in the record, so finding it intact also shows that the receiver stopped
    // reading content at the right byte.
    expected.setFilePathIntern(dst.path() + "big.bin");
    EXPECT_EQ(describe(*read), describe(expected));
    // The comparison is reduced to a bool so that a failure does not print 300000 bytes.
    EXPECT_EQ(readFile(read->filePath()) == content, true);
    EXPECT_EQ(receiver.p()->progressValue(), content.size());
}

} // namespace
