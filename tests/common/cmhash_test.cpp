/*
 * Pins the results of the hash, Base64 and SHA-256 functions to fixed values, so that a changed
 * output fails a test. Most tests walk a table of cases and name the current row with a scoped
 * trace. One table of 32-bit hashes serves both the direct check and a test that starts this
 * program again and compares the values sent back through a pipe. File digests are compared with
 * digests of the same bytes in memory, and bad input is checked by its exception type and exact
 * message.
 */
#include "cmhash.h"

#include "ibytebuffer.h"
#include "iexception.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using vktest::hex;
using vktest::TempDir;

// Lets a fixed-size digest array be printed directly. The two-argument call selects the pointer
// and length overload brought in above, so this does not call itself.
template <size_t N>
std::string hex(const std::array<uint8_t, N> &bytes)
{
    return hex(bytes.data(), bytes.size());
}

// ---------------------------------------------------------------------------
// computeHash

struct HashCase {
    const char *name;
    std::string text;
    int64_t expected;
};

// Expected values are 32-bit FNV-1a read as signed 32-bit numbers.
const std::vector<HashCase> &hashCases()
{
    // Built once, on the first call, so the returned reference stays valid. The literal before "e"
    // is split because e is a hex digit and would otherwise join the \x9f escape. The text with a
    // zero byte needs its explicit length of 3, or it would end after "a". The first row shows the
    // signed reading: 2166136261 - 4294967296 = -2128831035.
    static const std::vector<HashCase> cases = {
        {"empty text is the offset basis", "", -2128831035},
        {"one byte", "a", -468965076},
        {"ascii word", "foobar", -1080231576},
        {"qualified type name", "FwPackage::FwClass", -1864070177},
        {"positive result", "root.admin", 592813456},
        {"latin letters with diacritics", "Gr\xc3\xbc\xc3\x9f" "e", -1205703112},
        {"cjk text", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", -2141233945},
        {"four-byte character", "\xf0\x9f\x98\x80", 866293256},
        {"long text", std::string(1000, 'a'), 500786573},
        {"embedded zero byte counts", std::string("a\0b", 3), 284404690},
    };
    return cases;
}

TEST(CmHashTest, KnownValues)
{
    for (const HashCase &c : hashCases()) {
        SCOPED_TRACE(c.name);
        int64_t h = computeHash(c.text);
        EXPECT_EQ(h, c.expected);
        // On a mismatch, the range checks tell a value that was never narrowed to signed 32 bits,
        // such as 2166136261, from one that is merely wrong.
        EXPECT_GE(h, INT_MIN);
        EXPECT_LE(h, INT_MAX);
    }
}

/// The lines a process writes for hashCases(): one decimal value each.
std::string hashLines()
{
    std::string out;
    for (const HashCase &c : hashCases())
        out += std::to_string(computeHash(c.text)) + "\n";
    return out;
}

// The same texts hash to the same values in a freshly started process (a new
// program image with its own address layout, not a fork of this one). The
// test program runs itself with this test selected and an environment
// variable naming the pipe to write its values to.
TEST(CmHashTest, SameValuesInAnotherProcess)
{
    // This branch is the child's part and must come first: without the return the child would go
    // on to spawn a child of its own.
    if (const char *fdText = std::getenv("CM_HASH_PROBE_FD")) {
        std::string lines = hashLines();
        int fd = std::atoi(fdText);
        // One write is enough: ten lines of at most 12 bytes fit into a pipe even before the
        // parent starts to read.
        ASSERT_EQ(::write(fd, lines.data(), lines.size()), ssize_t(lines.size()));
        return;
    }

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3); // the duplicate is inherited
    // The child's own test report goes to /dev/null, so that it does not mix with the output of
    // this process.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    std::vector<std::string> env;
    // The child runs this one test whatever shard this process is: the
    // shard variables would otherwise give it another share of the one
    // filtered test, possibly none.
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "GTEST_TOTAL_SHARDS=", 19) != 0 && std::strncmp(*e, "GTEST_SHARD_INDEX=", 18) != 0)
            env.emplace_back(*e);
    env.emplace_back("CM_HASH_PROBE_FD=3");
    // The pointers refer into the strings of env, so they are taken only after env is complete; a
    // later growth of env could move the strings.
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=CmHashTest.SameValuesInAnotherProcess";
    char *argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno, hence the message prints rc.
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        FAIL() << "posix_spawn failed: " << rc;
    }

    std::string received;
    char buf[4096];
    // End of file arrives only when no write end is open any more, which is why this process
    // closed fds[1] first. A read interrupted by a signal is repeated.
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        received.append(buf, size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Exit status 0 alone would not prove that the child ran the test; missing output shows up
    // here.
    EXPECT_EQ(received, hashLines());
}

// ---------------------------------------------------------------------------
// Base64

TEST(Base64Test, StandardVectors)
{
    struct Case {
        std::string bytes, text;
    };
    // The lengths cover all three remainders modulo 3, hence two, one or no padding characters.
    // The bytes fb ff bf split into the 6-bit values 62, 63, 62, 63, which reach both
    // non-alphanumeric characters.
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\xbf", 3), "+/+/"},
        {std::string("\0\0\0\0", 4), "AAAAAA=="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(toBase64(c.bytes.data(), c.bytes.size()), c.text);
        std::vector<uint8_t> decoded = fromBase64(c.text);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), c.bytes);
    }
}

TEST(Base64Test, EveryByteValueAndLengthRoundTrips)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(uint8_t(255 - i));
    for (size_t len : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(4), size_t(254), size_t(255), size_t(256)}) {
        SCOPED_TRACE(len);
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(len));
        std::string text = toBase64(part);
        // Each started group of 3 bytes yields 4 characters: 4 bytes give (4 + 2) / 3 * 4 = 8, and
        // 256 bytes give 344.
        EXPECT_EQ(text.size(), (len + 2) / 3 * 4);
        EXPECT_EQ(fromBase64(text), part);
    }
}

TEST(Base64Test, RejectsNonCanonicalText)
{
    struct Case {
        const char *text, *message;
    };
    // The unused bits are those of the last character before the padding. In "Zh==" h is 33,
    // binary 100001, whose low four bits belong to no byte and must be zero; "Zg==" with 32 is the
    // valid form. "Zg=" has a padding fault too, but the length is reported.
    const Case cases[] = {
        {"Zg=", "Invalid Base64 text (length not a multiple of 4): \"Zg=\""},
        {"Zm9", "Invalid Base64 text (length not a multiple of 4): \"Zm9\""},
        {"Zg==Zg==", "Invalid Base64 text (misplaced padding): \"Zg==Zg==\""},
        {"Z===", "Invalid Base64 text (misplaced padding): \"Z===\""},
        {"Zg=a", "Invalid Base64 text (misplaced padding): \"Zg=a\""},
        {"====", "Invalid Base64 text (misplaced padding): \"====\""},
        {"Zh==", "Invalid Base64 text (non-zero unused bits): \"Zh==\""},
        {"Zm9=", "Invalid Base64 text (non-zero unused bits): \"Zm9=\""},
        {"Zm9v!A==", "Invalid Base64 text (invalid character): \"Zm9v!A==\""},
        {"Zm 9", "Invalid Base64 text (invalid character): \"Zm 9\""},
        {"Zm9-", "Invalid Base64 text (invalid character): \"Zm9-\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            fromBase64(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_INTERNAL);
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

// ---------------------------------------------------------------------------
// SHA-256

TEST(Sha256Test, KnownDigests)
{
    struct Case {
        std::string text, hex, base64;
    };
    // Both spellings describe the same 32 bytes. The last text has 56 bytes, so the padding byte
    // and the 8-byte length no longer fit into its 64-byte block and a second block is needed.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
         "JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hex(sha256(c.text.data(), c.text.size())), c.hex);
        EXPECT_EQ(sha256_base64(c.text), c.base64);
        std::shared_ptr<IByteBuffer> digest = hash_sha256(IByteBuffer::Create(c.text.data(), c.text.size()));
        ASSERT_TRUE(digest);
        EXPECT_EQ(hex(digest->data(), digest->size()), c.hex);
    }
}

TEST(Sha256Test, NullBufferHashesAsNoBytes)
{
    std::shared_ptr<IByteBuffer> digest = hash_sha256(nullptr);
    ASSERT_TRUE(digest);
    EXPECT_EQ(hex(digest->data(), digest->size()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Sha256Test, FileDigestEqualsDigestOfContent)
{
    TempDir dir;
    // Sizes around the read block size catch a lost or repeated block.
    for (size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(200003)}) {
        SCOPED_TRACE(size);
        std::string content(size, '\0');
        // The i / 251 term keeps 64 KiB blocks different: 65536 bytes further on, i * 131 repeats
        // modulo 256 while i / 251 has grown by 261 or 262, which shifts each byte by 5 or 6.
        for (size_t i = 0; i < size; ++i)
            content[i] = char((i * 131 + i / 251) & 0xff);
        std::string path = dir.write("f" + std::to_string(size), content);
        EXPECT_EQ(sha256_file(path), sha256_base64(content));
    }
}

TEST(Sha256Test, FileOfOneMillionLettersA)
{
    TempDir dir;
    std::string path = dir.write("million", std::string(1000000, 'a'));
    // A fixed digest also catches a fault shared by the file and memory functions, which comparing
    // the two would miss.
    EXPECT_EQ(sha256_file(path), "zcduXJkU+5KBocfihNc+Z/GAmkiklyAOBG05zMcRLNA=");
}

TEST(Sha256Test, FileThatCannotBeOpened)
{
    TempDir dir;
    struct Case {
        const char *name;
        std::string path;
        int err;
        std::string message;
    };
    // On Linux a directory can be opened for reading, so a check of the open call alone does not
    // cover the second row.
    const Case cases[] = {
        {"missing file", dir.path() + "missing", ENOENT, "File could not be opened: " + dir.path() + "missing"},
        {"directory", dir.path(), EISDIR, "File could not be opened: " + dir.path() + " is a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            sha256_file(c.path);
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(e.type(), IEX_FILE);
            EXPECT_EQ(e.message(), c.message);
            // Stops the test here if the count differs, so that args()[0] is not read from an
            // empty list.
            ASSERT_EQ(e.args().size(), 1u);
            EXPECT_EQ(e.args()[0].toInt(), c.err);
        }
    }
}

} // namespace
