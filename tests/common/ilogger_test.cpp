// Tests of the main log: line format, level names, daily rotation and its
// failure paths, the main logger's set-up and concurrent writers.
#include "ilogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

// A system-clock time from its calendar fields (UTC, which the tests' local time is).
system_clock::time_point at(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    using namespace std::chrono;
    // The date becomes a day count since the epoch and the time of day is added to it, so at(2025,
    // 2, 28, 12) is noon exactly.
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

ILogger::Clock fixedClock(system_clock::time_point t)
{
    // The time is captured by value, so the clock stays valid after the caller's argument is gone
    // and gives the same time on each call.
    return [t] { return t; };
}

std::string readFile(const fs::path &path)
{
    // Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as empty
    // text, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void setLastWrite(const fs::path &path, system_clock::time_point t)
{
    // The logger decides about rotation by the file's last write time, so tests set that time to
    // place a file on a chosen day. File times have their own clock, hence the conversion.
    fs::last_write_time(path, std::chrono::file_clock::from_sys(t));
}

std::set<std::string> filesIn(const fs::path &dir)
{
    std::set<std::string> names;
    // The walk is recursive and lists directories as well as files, so an expected set must name
    // subdirectories too.
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        names.insert(fs::relative(entry.path(), dir).generic_string());
    return names;
}

// Calls write() directly and so goes round the level filter that sysLog() and CM_LOG apply.
void log(ILogger &logger, int level, const std::string &text)
{
    LogMessage message(level);
    message << text;
    logger.write(message);
}

// A directory of its own for each object, removed with all its contents at the end, so tests
// cannot see each other's files.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable string
        // and not a literal.
        std::string pattern = (fs::temp_directory_path() / "ilogger_test_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir()
    {
        // The overloads taking an error code do not throw on a file system error, which matters in
        // a destructor.
        std::error_code ec;
        // Gives the owner full rights back first, since a directory without write permission could
        // not be emptied.
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_path, ec);
    }
    const fs::path &path() const { return m_path; }

private:
    fs::path m_path;
};

// GoogleTest creates a new fixture object for each test, so each test starts with an empty
// directory.
class ILoggerTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST(LogMessageTest, AppendsEachKindOfValueAsText)
{
    LogMessage message(ILOG_DEBUG);
    // The pieces are joined without separators, so the two 64-bit limits run together in the
    // expected text. A null character pointer gives "(null)".
    message << "a" << std::string("b") << std::string_view("c") << 'd' << -5 << 7u << -6L << 8UL
            << static_cast<long long>(INT64_MIN) << static_cast<unsigned long long>(UINT64_MAX) << 1.5
            << static_cast<const char *>(nullptr);
    EXPECT_EQ(message.level(), ILOG_DEBUG);
    EXPECT_EQ(message.text(), "abcd-57-68-922337203685477580818446744073709551615" "1.5(null)");
}

TEST(ILoggerNamesTest, LevelFromNameReadsNamesNumbersAndFallsBackToInfo)
{
    struct Case {
        const char *name;
        int level;
    };
    // Case and surrounding blanks do not matter. A whole number is taken as it is, even outside
    // the named levels (-1, 7). Anything else gives 4, including "12abc", which only starts with
    // digits, and the short form "WARN".
    const Case cases[] = {
        {"OFF", 0},      {"off", 0},      {"Critical", 1}, {"error", 2},   {"WARNING", 3},
        {"info", 4},     {"Debug", 5},    {"TRACE", 6},    {" trace\t", 6}, {"3", 3},
        {"0", 0},        {"-1", -1},      {"7", 7},        {"", 4},        {"verbose", 4},
        {"12abc", 4},    {"WARN", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ILogger::levelFromName(c.name), c.level);
    }
}

TEST(ILoggerNamesTest, ArchivePathInsertsDateBeforeLastDotOfFileName)
{
    struct Case {
        const char *path, *archive;
    };
    // Only a dot in the file name counts: in "a.b/log" the dot belongs to the directory, so the
    // date goes at the end. In ".log" the last dot is also the first character, so the date comes
    // before everything.
    const Case cases[] = {
        {"server.log", "server-2025-02-28.log"},
        {"/var/log/server.log", "/var/log/server-2025-02-28.log"},
        {"server", "server-2025-02-28"},
        {"a.b/log", "a.b/log-2025-02-28"},
        {"a.b/server.tar.gz", "a.b/server.tar-2025-02-28.gz"},
        {"logs/.log", "logs/-2025-02-28.log"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ILogger::archivePath(c.path, 2025, 2, 28), c.archive);
    }
}

TEST_F(ILoggerTest, WritesWholeLineWithLocalTimeAndPaddedLevelName)
{
    struct Case {
        const char *name;
        int level;
        system_clock::time_point time;
        const char *text, *line;
    };
    // The level name is padded to eight characters: INFO gets four blanks, UNKNOWN one and
    // CRITICAL none. Milliseconds have three digits, so 42 is written as 042.
    const Case cases[] = {
        {"info, four blanks", 4, at(2025, 3, 1, 8, 5, 9, 42), "Server ready...",
         "[2025-03-01 08:05:09.042] INFO    : Server ready...\n"},
        {"unknown level 7, one blank", 7, at(2025, 3, 1, 8, 5, 9, 42), "x",
         "[2025-03-01 08:05:09.042] UNKNOWN : x\n"},
        {"critical fills eight", 1, at(1999, 12, 31, 23, 59, 59, 999), "down",
         "[1999-12-31 23:59:59.999] CRITICAL: down\n"},
        {"level 0 unknown", 0, at(2025, 1, 2, 3, 4, 5, 0), "", "[2025-01-02 03:04:05.000] UNKNOWN : \n"},
        {"error", 2, at(2025, 1, 2), "e", "[2025-01-02 00:00:00.000] ERROR   : e\n"},
        {"warning", 3, at(2025, 1, 2), "w", "[2025-01-02 00:00:00.000] WARNING : w\n"},
        {"debug", 5, at(2025, 1, 2), "d", "[2025-01-02 00:00:00.000] DEBUG   : d\n"},
        {"trace", 6, at(2025, 1, 2), "t", "[2025-01-02 00:00:00.000] TRACE   : t\n"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case a new file, so the whole file can be compared with one line.
        const fs::path file = dir.path() / ("case" + std::to_string(n++) + ".log");
        // The logger's level is 6, yet the case with level 7 is expected in the file: write() does
        // not compare the message's level with the logger's.
        ILogger logger(ILOG_TRACE, file.string(), fixedClock(c.time));
        log(logger, c.level, c.text);
        EXPECT_EQ(readFile(file), c.line);
        EXPECT_EQ(ILogger::formatLine(c.time, c.level, c.text), c.line);
    }
}

TEST_F(ILoggerTest, EmptyPathWritesToStandardError)
{
    ILogger logger(ILOG_INFO, "", fixedClock(at(2025, 3, 1, 8, 5, 9, 42)));
    ::testing::internal::CaptureStderr();
    log(logger, ILOG_INFO, "Server ready...");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[2025-03-01 08:05:09.042] INFO    : Server ready...\n");
}

// Drives one rotation for each shape of file name and checks the archive, the new file and that
// nothing else is left behind.
TEST_F(ILoggerTest, FirstWriteOnNewDayMovesOldContentToDatedArchive)
{
    struct Case {
        const char *log, *archive;
    };
    const Case cases[] = {
        {"server.log", "server-2025-02-28.log"},
        {"server", "server-2025-02-28"},
        {"a.b/log", "a.b/log-2025-02-28"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log);
        // A separate root for each case keeps the files of earlier cases out of the listing below.
        TempDir root;
        fs::create_directories((root.path() / c.log).parent_path());
        const fs::path file = root.path() / c.log;
        ILogger logger(ILOG_INFO, file.string(), fixedClock(at(2025, 2, 28, 12)));
        log(logger, ILOG_INFO, "old");
        // The fixed clock affects only the text of the line; the file system stamps the file with
        // the real time. Setting the stamp to the last second of 28 February makes the write on 1
        // March the first of a new day.
        setLastWrite(file, at(2025, 2, 28, 23, 59, 59));

        logger.setClock(fixedClock(at(2025, 3, 1, 8, 5, 9, 42)));
        log(logger, ILOG_INFO, "Server ready...");

        EXPECT_EQ(readFile(root.path() / c.archive), "[2025-02-28 12:00:00.000] INFO    : old\n");
        EXPECT_EQ(readFile(file), "[2025-03-01 08:05:09.042] INFO    : Server ready...\n");
        std::set<std::string> expected{c.log, c.archive};
        // For "a.b/log" the listing also contains the directory "a.b" itself.
        if (fs::path(c.log).has_parent_path())
            expected.insert(fs::path(c.log).parent_path().string());
        EXPECT_EQ(filesIn(root.path()), expected);
    }
}

// Rotation needs a file day earlier than the clock's day. The same day, from its first to its last
// millisecond, and a later day must leave the file alone.
TEST_F(ILoggerTest, WritesOnTheSameOrALaterFileDayDoNotRotate)
{
    const fs::path file = dir.path() / "server.log";
    ILogger logger(ILOG_INFO, file.string(), fixedClock(at(2025, 3, 1, 0, 0, 0, 0)));
    log(logger, ILOG_INFO, "first");
    // Has to be set again after a write, because writing gives the file the real time.
    setLastWrite(file, at(2025, 3, 1, 0, 0, 0, 0));
    logger.setClock(fixedClock(at(2025, 3, 1, 23, 59, 59, 999)));
    log(logger, ILOG_INFO, "second");
    // A file stamped after "now" (clock set back) is not archived either.
    setLastWrite(file, at(2025, 3, 2, 1));
    log(logger, ILOG_INFO, "third");

    EXPECT_EQ(readFile(file), "[2025-03-01 00:00:00.000] INFO    : first\n"
                              "[2025-03-01 23:59:59.999] INFO    : second\n"
                              "[2025-03-01 23:59:59.999] INFO    : third\n");
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"server.log"});
}

TEST_F(ILoggerTest, RotationAppendsToAnExistingArchiveOfThatDay)
{
    const fs::path file = dir.path() / "server.log";
    const fs::path archive = dir.path() / "server-2025-02-28.log";
    writeFile(archive, "earlier\n");
    writeFile(file, "old\n");
    setLastWrite(file, at(2025, 2, 28, 10));

    // The logger has not written to this file before: the day comes from the existing file's time
    // stamp.
    ILogger logger(ILOG_INFO, file.string(), fixedClock(at(2025, 3, 1, 8)));
    log(logger, ILOG_INFO, "new");

    // The archive is extended, not replaced, so lines from an earlier rotation into the same
    // archive survive.
    EXPECT_EQ(readFile(archive), "earlier\nold\n");
    EXPECT_EQ(readFile(file), "[2025-03-01 08:00:00.000] INFO    : new\n");
}

// When the archive cannot be written, the message still goes into the current file behind the old
// lines, and the next write tries again.
TEST_F(ILoggerTest, FailedArchiveKeepsTheMessageAndIsRetriedOnNextWrite)
{
    const fs::path file = dir.path() / "server.log";
    const fs::path archive = dir.path() / "server-2025-02-28.log";
    writeFile(file, "old\n");
    setLastWrite(file, at(2025, 2, 28, 10));
    fs::create_directory(archive); // the archive cannot be written while a directory holds its name

    ILogger logger(ILOG_INFO, file.string(), fixedClock(at(2025, 3, 1, 8)));
    ::testing::internal::CaptureStderr();
    log(logger, ILOG_INFO, "kept");
    const std::string report = ::testing::internal::GetCapturedStderr();
    // The report on standard error must name the archive path, so that an operator can find what
    // blocks it.
    EXPECT_NE(report.find(archive.string()), std::string::npos) << report;
    EXPECT_EQ(readFile(file), "old\n[2025-03-01 08:00:00.000] INFO    : kept\n");

    // Removes the blocking directory, which is empty, so the next attempt can create the archive.
    fs::remove(archive);
    logger.setClock(fixedClock(at(2025, 3, 1, 9)));
    // The file was appended to in the meantime, which changes its time stamp, and the clock is
    // still on 1 March. The logger must therefore hold on to 28 February from the failed attempt.
    log(logger, ILOG_INFO, "after");

    // The line written on 1 March moves along with the old content, because the file is archived
    // as a whole.
    EXPECT_EQ(readFile(archive), "old\n[2025-03-01 08:00:00.000] INFO    : kept\n");
    EXPECT_EQ(readFile(file), "[2025-03-01 09:00:00.000] INFO    : after\n");
}

TEST_F(ILoggerTest, RemovedLogFileIsCreatedAgain)
{
    const fs::path file = dir.path() / "server.log";
    ILogger logger(ILOG_INFO, file.string(), fixedClock(at(2025, 3, 1, 8)));
    log(logger, ILOG_INFO, "one");
    // The file disappears between two writes of the same logger, as with an outside clean-up. The
    // second line must land in a new file under the same name, not in the removed one.
    fs::remove(file);
    log(logger, ILOG_INFO, "two");

    EXPECT_EQ(readFile(file), "[2025-03-01 08:00:00.000] INFO    : two\n");
}

TEST_F(ILoggerTest, UnopenableFileSendsTheLineToStandardErrorWithoutThrowing)
{
    // The parent directory does not exist and the logger is expected not to create it, so opening
    // the file fails.
    const fs::path file = dir.path() / "missing" / "server.log";
    ILogger logger(ILOG_INFO, file.string(), fixedClock(at(2025, 3, 1, 8)));
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(log(logger, ILOG_INFO, "lost?"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Searches for the line and does not compare the whole output, so other text, such as a report
    // of the failed opening, may stand beside it.
    EXPECT_NE(err.find("[2025-03-01 08:00:00.000] INFO    : lost?\n"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(ILoggerTest, LevelOffWritesNothing)
{
    const fs::path file = dir.path() / "server.log";
    ILogger logger(ILOG_OFF, file.string(), fixedClock(at(2025, 3, 1, 8)));
    // Even the most severe level is dropped, and the file is not created empty either.
    log(logger, ILOG_CRITICAL, "x");
    EXPECT_FALSE(fs::exists(file));
}

// Eight threads with 250 lines each share one logger, and all 2000 lines must arrive unbroken.
TEST_F(ILoggerTest, ConcurrentWritersProduceWholeLines)
{
    const fs::path file = dir.path() / "server.log";
    ILogger logger(ILOG_INFO, file.string(), fixedClock(at(2025, 3, 1, 8, 5, 9, 42)));
    constexpr int threads = 8;
    constexpr int perThread = 250;
    std::vector<std::jthread> writers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop changes t while the thread runs;
        // the logger is the one shared object.
        writers.emplace_back([&logger, t] {
            for (int i = 0; i < perThread; ++i)
                logger.write(LogMessage(ILOG_INFO) << "writer " << t << " line " << i << " "
                                                   << std::string(40, static_cast<char>('a' + t)));
        });
    }
    // All writers must have finished before the file is read.
    for (auto &w : writers)
        w.join();

    std::vector<std::string> expected;
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < perThread; ++i)
            expected.push_back("[2025-03-01 08:05:09.042] INFO    : writer " + std::to_string(t) + " line " +
                               std::to_string(i) + " " + std::string(40, static_cast<char>('a' + t)));
    }
    std::vector<std::string> lines;
    std::istringstream in(readFile(file));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The order of lines from different threads is not fixed, so both lists are sorted first.
    // Lost, doubled or mixed lines still make them differ; the 40 equal letters at the end of each
    // line help to expose mixing.
    std::sort(expected.begin(), expected.end());
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, expected);
}

// The main logger is process-wide: each test puts it back to its start-up state.
class MainLoggerTest : public ILoggerTest {
protected:
    // Runs before the fixture's directory is destroyed, so the main logger has let go of the file
    // there by the time it is removed.
    void TearDown() override
    {
        initMainLogger("ERROR", "");
        getMainLogger()->setClock({});
    }
};

TEST_F(MainLoggerTest, InitSetsLevelAndFileAndSysLogFiltersByLevel)
{
    const fs::path file = dir.path() / "main.log";
    ILogger *logger = initMainLogger("debug", file.string());
    // The function returns the process-wide logger itself, so the settings made through this
    // pointer also apply to sysLog() and CM_LOG.
    ASSERT_EQ(logger, getMainLogger());
    EXPECT_EQ(logger->level(), ILOG_DEBUG);
    EXPECT_EQ(logger->filePath(), file.string());
    logger->setClock(fixedClock(at(2025, 3, 1, 8, 5, 9, 42)));

    sysLog(ILOG_DEBUG, "shown");
    sysLog(ILOG_TRACE, "hidden");
    int built = 0;
    // Counts how often a message is really put together. CM_LOG must not evaluate its text when
    // the level is filtered out, so only the second use counts and prints 1.
    const auto count = [&built] { return ++built; };
    CM_LOG(ILOG_TRACE, "not built " << count());
    CM_LOG(ILOG_ERROR, "built " << count());

    EXPECT_EQ(built, 1);
    EXPECT_EQ(readFile(file), "[2025-03-01 08:05:09.042] DEBUG   : shown\n"
                              "[2025-03-01 08:05:09.042] ERROR   : built 1\n");
}

TEST_F(MainLoggerTest, OffWritesNothingWhateverTheLevel)
{
    const fs::path file = dir.path() / "main.log";
    initMainLogger("OFF", file.string());
    sysLog(ILOG_CRITICAL, "x");
    CM_LOG(ILOG_CRITICAL, "y");
    // The third way in: write() called directly must also respect OFF, although it does not filter
    // by level otherwise.
    getMainLogger()->write(LogMessage(ILOG_CRITICAL) << "z");
    EXPECT_FALSE(fs::exists(file));
}

} // namespace
