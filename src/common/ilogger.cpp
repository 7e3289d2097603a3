/*
 * Turns messages into time-stamped lines and writes them to a file or to standard error, moving
 * the file's content to a dated archive once the local day has changed. LogMessage gathers the
 * text; ILogger::write then takes the mutex, reads the clock once, formats the line and hands it
 * to ILoggerPrivate. There rotateIfDue must run before writeLine, because appending a line renews
 * the modification time from which the old day is recognised. The level is atomic and stays
 * outside the mutex, so callers can test it without waiting for a write in progress.
 */
#include "ilogger.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// LogMessage

LogMessage::LogMessage(int level) : m_level(level) {}
LogMessage::LogMessage(LogMessage &&) noexcept = default;
LogMessage &LogMessage::operator=(LogMessage &&) noexcept = default;
LogMessage::~LogMessage() = default;

std::string LogMessage::text() const { return m_text.str(); }

LogMessage &LogMessage::operator<<(const char *text)
{
    // Inserting a null character pointer into a standard stream is undefined, so a visible
    // placeholder takes its place.
    m_text << (text ? text : "(null)");
    return *this;
}

LogMessage &LogMessage::operator<<(const std::string &text)
{
    m_text << text;
    return *this;
}

LogMessage &LogMessage::operator<<(std::string_view text)
{
    m_text << text;
    return *this;
}

LogMessage &LogMessage::operator<<(char c)
{
    m_text.put(c);
    return *this;
}

LogMessage &LogMessage::operator<<(int value)
{
    m_text << value;
    return *this;
}

LogMessage &LogMessage::operator<<(unsigned int value)
{
    m_text << value;
    return *this;
}

LogMessage &LogMessage::operator<<(long value)
{
    m_text << value;
    return *this;
}

LogMessage &LogMessage::operator<<(unsigned long value)
{
    m_text << value;
    return *this;
}

LogMessage &LogMessage::operator<<(long long value)
{
    m_text << value;
    return *this;
}

LogMessage &LogMessage::operator<<(unsigned long long value)
{
    m_text << value;
    return *this;
}

LogMessage &LogMessage::operator<<(double value)
{
    // The stream's default precision is six significant digits: 0.1234567 is logged as 0.123457.
    m_text << value;
    return *this;
}

// ---------------------------------------------------------------------------
// Local calendar helpers

namespace {

struct LocalDate {
    int year = 0;
    int month = 0;
    int day = 0;

    bool operator<(const LocalDate &o) const
    {
        // Compares lexicographically, so the year decides before the month: 2024-12-31 comes
        // before 2025-01-01.
        return std::tie(year, month, day) < std::tie(o.year, o.month, o.day);
    }
};

// Broken-down local time of a time point (whole seconds) and its milliseconds.
std::tm localTm(std::chrono::system_clock::time_point time, int *millis)
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(time.time_since_epoch());
    // duration_cast truncates toward zero, so a time before 1970 leaves a negative remainder: -1
    // ms gives 0 s and -1 ms, which the borrow below turns into -1 s and 999 ms.
    auto secs = duration_cast<seconds>(sinceEpoch);
    auto ms = (sinceEpoch - secs).count();
    if (ms < 0) { // before 1970: borrow a second so that 0 <= ms < 1000
        ms += 1000;
        secs -= seconds(1);
    }
    if (millis)
        *millis = static_cast<int>(ms);
    const std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm tm{};
    // localtime_r fills the caller's own struct; localtime would share a static one between
    // threads, and formatLine can be called without the logger's mutex.
    localtime_r(&t, &tm);
    return tm;
}

LocalDate localDate(std::chrono::system_clock::time_point time)
{
    const std::tm tm = localTm(time, nullptr);
    // tm counts years from 1900 and months from 0: 125 and 1 become 2025 and 2.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// Reports a failure of the logger itself. Standard error is the only place left
// to say it; nothing here may throw.
void reportFailure(const std::string &text) noexcept
{
    std::fprintf(stderr, "ILogger: %s\n", text.c_str());
    std::fflush(stderr);
}

void writeToStderr(const std::string &line) noexcept
{
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::string upper(std::string s)
{
    // The lambda takes unsigned char because toupper is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

std::string trimBlanks(const std::string &s)
{
    const auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto b = std::find_if_not(s.begin(), s.end(), isBlank);
    // The backward search stops at b, so a text of blanks alone gives an empty range instead of
    // running past the start.
    auto e = std::find_if_not(s.rbegin(), std::string::const_reverse_iterator(b), isBlank).base();
    return std::string(b, e);
}

} // namespace

// ---------------------------------------------------------------------------
// ILoggerPrivate

class ILoggerPrivate {
public:
    // Atomic because level() and setLevel() access it without the mutex.
    std::atomic<int> level;
    std::mutex mutex;            // serialises lines; guards everything below
    std::string path;            // empty: standard error
    ILogger::Clock clock;        // empty: system clock
    std::ofstream stream;        // open on the log file once a line was written
    std::optional<LocalDate> pendingArchive; // day of a rotation that failed, to retry

    // Call with the mutex held. A custom clock therefore runs under the lock and must not write to
    // the same logger, which would deadlock.
    std::chrono::system_clock::time_point now() const
    {
        return clock ? clock() : std::chrono::system_clock::now();
    }

    // Also resets the error flags, so that a failed write or close does not make the next file
    // look broken.
    void closeStream()
    {
        if (stream.is_open())
            stream.close();
        stream.clear();
    }

    // Moves the log's content to the archive of its last day when that day is
    // earlier than today's. Returns false when the log file does not exist.
    bool rotateIfDue(std::chrono::system_clock::time_point now);
    // Appends or copies the log file to the archive path. On failure returns
    // false with the reason in `error`.
    bool archive(const std::string &archivePath, std::string &error);
    void writeLine(const std::string &line, bool fileExists);
};

// Needs the mutex held and a non-empty path. The result tells writeLine whether an open stream can
// still be used; a failed archive also returns true, since the log file is still there and takes
// the line.
bool ILoggerPrivate::rotateIfDue(std::chrono::system_clock::time_point now)
{
    std::error_code ec;
    const auto written = fs::last_write_time(path, ec);
    if (ec) {
        if (ec != std::errc::no_such_file_or_directory)
            reportFailure("last_write_time: " + path + ": " + ec.message());
        // Without a file the old content is gone: nothing is left to archive.
        pendingArchive.reset();
        // Errors other than a missing file count as "exists", so an open stream stays in use.
        return ec != std::errc::no_such_file_or_directory;
    }

    LocalDate day;
    // A pending day wins over the modification time, which lines written since the failed attempt
    // have already moved on.
    if (pendingArchive) {
        day = *pendingArchive;
    } else {
        // The file clock may have another epoch than the system clock, so the time is converted
        // before its local day is taken.
        const auto writtenSys = std::chrono::file_clock::to_sys(written);
        day = localDate(std::chrono::time_point_cast<std::chrono::system_clock::duration>(writtenSys));
        // Only a strictly earlier day rotates; a file dated today, or later because the clock was
        // set back, is left alone.
        if (!(day < localDate(now)))
            return true;
    }

    // Buffered data of the open stream belongs to the old day's content.
    closeStream();
    const std::string target = ILogger::archivePath(path, day.year, day.month, day.day);
    std::string error;
    if (!archive(target, error)) {
        reportFailure("cannot archive " + path + " to " + target + ": " + error);
        // Example: the log was last written on 2025-02-28 and archiving fails on 03-01. The line
        // that follows dates the file 03-01, so without this note the old day would be lost; the
        // next write tries "-2025-02-28" again, with the new lines included.
        pendingArchive = day;
        return true;
    }
    pendingArchive.reset();

    // Emptied only after the archive succeeded, so a failed copy loses nothing. Truncating keeps
    // the same file with its permissions.
    fs::resize_file(path, 0, ec);
    if (ec)
        reportFailure("resize_file: " + path + ": " + ec.message());
    return true;
}

bool ILoggerPrivate::archive(const std::string &target, std::string &error)
{
    std::error_code ec;
    // A missing target is no error here; ec is set only when its state cannot be determined.
    const bool targetExists = fs::exists(target, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    if (!targetExists) {
        fs::copy_file(path, target, ec);
        if (ec) {
            error = ec.message();
            return false;
        }
        return true;
    }

    // An archive of that day exists already (a second rotation of the same day,
    // or a copy made by hand): add the log's content to it instead of losing it.
    const auto size = fs::file_size(path, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    // Inserting an empty stream buffer sets the failbit on the output, so without this exit an
    // empty log would be reported as a failed append.
    if (size == 0)
        return true;
    std::ifstream in(path, std::ios::binary);
    std::ofstream out(target, std::ios::binary | std::ios::app);
    if (!in || !out) {
        error = std::string("cannot open ") + (!in ? path : target);
        return false;
    }
    out << in.rdbuf();
    // Flushed before the check, so that a full disk shows up now, while the caller can still keep
    // the log's content.
    out.flush();
    if (!out) {
        error = "cannot append to " + target;
        return false;
    }
    return true;
}

void ILoggerPrivate::writeLine(const std::string &line, bool fileExists)
{
    // When the file was removed, an open stream would go on writing to the deleted file, so it is
    // closed and the path opened afresh.
    if (!fileExists || !stream.is_open()) {
        closeStream();
        // The log tells of the work of everyone the program serves: only
        // its owner reads it, also when the file was made by someone else.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The mode given to open applies only to a file it creates; an existing one needs
            // fchmod. Failure is reported but does not stop the logging.
            if (::fchmod(fd, 0600) != 0)
                reportFailure("cannot restrict the log file " + path);
            ::close(fd);
        }
        stream.open(path, std::ios::binary | std::ios::app);
        if (!stream) {
            reportFailure("cannot open log file " + path);
            stream.clear();
            // The stream stays closed, so the next line tries the file again.
            writeToStderr(line);
            return;
        }
    }
    stream.write(line.data(), static_cast<std::streamsize>(line.size()));
    // Flushing each line brings a write error to light while the line is still at hand for
    // standard error, and keeps the modification time current for the rotation.
    stream.flush();
    if (!stream) {
        reportFailure("cannot write to log file " + path);
        closeStream();
        writeToStderr(line);
    }
}

// ---------------------------------------------------------------------------
// ILogger

ILogger::ILogger(int level, const std::string &filePath, Clock clock) : d(new ILoggerPrivate)
{
    d->level.store(level);
    d->path = filePath;
    d->clock = std::move(clock);
}

// Defined here because unique_ptr needs the complete ILoggerPrivate to delete it.
ILogger::~ILogger() = default;

// Relaxed order is enough: no other data is published through the level, so a thread may at worst
// see a change slightly late.
int ILogger::level() const { return d->level.load(std::memory_order_relaxed); }

void ILogger::setLevel(int level) { d->level.store(level, std::memory_order_relaxed); }

std::string ILogger::filePath() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->path;
}

void ILogger::setFilePath(const std::string &filePath)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Nothing is opened here; the next write finds the stream closed and opens the new path.
    d->closeStream();
    d->pendingArchive.reset();
    d->path = filePath;
}

void ILogger::setClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->clock = std::move(clock);
}

void ILogger::write(const LogMessage &message) noexcept
{
    try {
        const std::string text = message.text();
        std::lock_guard<std::mutex> lock(d->mutex);
        // Works under the lock because level() does not take the mutex.
        if (level() <= ILOG_OFF)
            return;
        // One reading serves both the stamp and the rotation, so a line written around midnight
        // cannot carry one day and be filed by another.
        const auto now = d->now();
        const std::string line = formatLine(now, message.level(), text);
        if (d->path.empty()) {
            writeToStderr(line);
            return;
        }
        const bool exists = d->rotateIfDue(now);
        d->writeLine(line, exists);
    } catch (const std::exception &e) {
        // The log is the place of last resort for errors: it must not add its own.
        reportFailure(std::string("write failed: ") + e.what());
    } catch (...) {
        // A custom clock may throw something not derived from std::exception; leaving a noexcept
        // function that way would end the process.
        reportFailure("write failed");
    }
}

const char *ILogger::levelName(int level)
{
    switch (level) {
    case ILOG_CRITICAL: return "CRITICAL";
    case ILOG_ERROR: return "ERROR";
    case ILOG_WARNING: return "WARNING";
    case ILOG_INFO: return "INFO";
    case ILOG_DEBUG: return "DEBUG";
    case ILOG_TRACE: return "TRACE";
    default: return "UNKNOWN";
    }
}

int ILogger::levelFromName(const std::string &name)
{
    static const struct {
        const char *name;
        int level;
    } names[] = {
        {"OFF", ILOG_OFF},         {"CRITICAL", ILOG_CRITICAL}, {"ERROR", ILOG_ERROR},
        {"WARNING", ILOG_WARNING}, {"INFO", ILOG_INFO},         {"DEBUG", ILOG_DEBUG},
        {"TRACE", ILOG_TRACE},
    };
    const std::string key = upper(trimBlanks(name));
    for (const auto &n : names) {
        if (key == n.name)
            return n.level;
    }
    int number = 0;
    const char *first = key.data();
    const char *last = first + key.size();
    const auto [end, ec] = std::from_chars(first, last, number);
    // The whole key must be a number that fits an int: " 5 " gives 5 and "-1" gives -1, while
    // "5x", "+5" and "99999999999" fall through to INFO.
    if (!key.empty() && ec == std::errc() && end == last)
        return number;
    return ILOG_INFO;
}

std::string ILogger::formatLine(std::chrono::system_clock::time_point time, int level,
                                const std::string &text)
{
    int millis = 0;
    const std::tm tm = localTm(time, &millis);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d.%03d] %-8s: ",
                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  millis, levelName(level));
    // The text is appended outside the fixed buffer, so its length is not limited by it; an
    // ordinary stamp with level takes 36 characters.
    std::string line(stamp);
    line += text;
    line += '\n';
    return line;
}

std::string ILogger::archivePath(const std::string &filePath, int year, int month, int day)
{
    char date[32];
    std::snprintf(date, sizeof date, "-%04d-%02d-%02d", year, month, day);
    const std::size_t slash = filePath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = filePath.rfind('.');
    std::string result = filePath;
    // For "logs.d/server" the dot at 4 lies before the name's start at 7, so the date goes at the
    // end; "a.tar.gz" becomes "a.tar-2025-02-28.gz".
    if (dot == std::string::npos || dot < nameStart)
        result += date;
    else
        result.insert(dot, date);
    return result;
}

// ---------------------------------------------------------------------------
// The main log

ILogger *getMainLogger()
{
    // Never destroyed: threads and static destructors may still log at exit.
    static ILogger *const mainLogger = new ILogger(ILOG_ERROR);
    return mainLogger;
}

ILogger *initMainLogger(const std::string &levelName, const std::string &fileName)
{
    ILogger *logger = getMainLogger();
    try {
        // Level and path change in two steps, so a line from another thread in between still goes
        // to the old destination under the new level.
        logger->setLevel(ILogger::levelFromName(levelName));
        logger->setFilePath(fileName);
    } catch (const std::exception &e) {
        reportFailure(std::string("initMainLogger failed: ") + e.what());
    }
    return logger;
}

void sysLog(int level, const std::string &text)
{
    ILogger *logger = getMainLogger();
    // Tested before the message is built, so a rejected one costs no copy: a main level of 2 turns
    // away level 3.
    if (logger->level() < level)
        return;
    try {
        LogMessage message(level);
        message << text;
        logger->write(message);
    } catch (const std::exception &e) {
        reportFailure(std::string("sysLog failed: ") + e.what());
    }
}
