// The main log of a process: leveled, time-stamped lines in one file, rotated daily.
//
// Every library writes its diagnostics through the process's one main logger
// (getMainLogger). Lines are short and written one at a time from any thread;
// the common case is a handful of lines per request at level 6 or none at all,
// so a message of levels 5 and 6 is only built when the logger's level asks for
// it (CM_LOG). A line is
//
//   [YYYY-MM-DD HH:MM:SS.mmm] LEVEL   : message
//
// with the local time of the write and the level name padded to eight
// characters. When the log file was last written on an earlier local day than
// the write's, its content first moves to an archive beside it whose name
// carries that day ("server.log" -> "server-2025-02-28.log").
#pragma once

#include "common_export.h"

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

/// Level numbers of log messages and of loggers. A logger of level L admits
/// messages whose level is at most L; level 0 admits nothing.
enum ILogLevel : int {
    ILOG_OFF = 0,
    ILOG_CRITICAL = 1,
    ILOG_ERROR = 2,
    ILOG_WARNING = 3,
    ILOG_INFO = 4,
    ILOG_DEBUG = 5,
    ILOG_TRACE = 6,
};

/// One log message under construction: its level and its text.
///
/// Values are appended with operator<<, which returns the message so that
/// calls chain: `LogMessage(ILOG_INFO) << "port " << 49588`. Integers are
/// written in decimal, doubles as std::ostream writes them by default.
/// Move-only. Reentrant.
class COMMON_EXPORT LogMessage {
public:
    /// An empty message of the given level (any number; see ILogger::levelName).
    explicit LogMessage(int level);
    LogMessage(LogMessage &&) noexcept;
    LogMessage &operator=(LogMessage &&) noexcept;
    ~LogMessage();

    int level() const { return m_level; }
    /// The text appended so far; empty for a new message.
    std::string text() const;

    /// Appends the text; a null pointer appends "(null)".
    LogMessage &operator<<(const char *text);
    LogMessage &operator<<(const std::string &text);
    LogMessage &operator<<(std::string_view text);
    /// Appends the character itself, not its code.
    LogMessage &operator<<(char c);
    LogMessage &operator<<(int value);
    LogMessage &operator<<(unsigned int value);
    LogMessage &operator<<(long value);
    LogMessage &operator<<(unsigned long value);
    LogMessage &operator<<(long long value);
    LogMessage &operator<<(unsigned long long value);
    LogMessage &operator<<(double value);

private:
    int m_level;
    std::ostringstream m_text;
};

class ILoggerPrivate;

/// A log: a level, a destination (a file, or standard error) and a clock.
///
/// Thread-safe: any thread may write; a mutex serialises whole lines,
/// including a rotation of the file. level() is a lock-free read, so callers
/// can test it cheaply before building a message.
///
/// Nothing in the logger throws to its caller: failures of the file system
/// (a log file that cannot be opened, a rotation that fails) are reported on
/// standard error and the message is still written, to standard error when the
/// file cannot take it. A failed rotation is tried again on the next write; an
/// archive of the same day that already exists gets the log's content appended.
/// A log file removed while the logger runs is created afresh on the next write.
///
/// The process's main log is the instance getMainLogger() returns; other
/// instances (tests, tools) are created directly.
class COMMON_EXPORT ILogger {
public:
    /// Source of the current time; used for the time of each line and for the
    /// day that decides the rotation.
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    /// A logger of the given level writing to filePath, opened (created when
    /// missing, appended to otherwise) on the first write. An empty path writes
    /// to standard error. An empty clock means the system clock.
    explicit ILogger(int level, const std::string &filePath = std::string(), Clock clock = Clock());
    ~ILogger();
    ILogger(const ILogger &) = delete;
    ILogger &operator=(const ILogger &) = delete;

    /// The level: messages of this level and below are meant to be written.
    int level() const;
    void setLevel(int level);

    /// The log file's path; empty when the log goes to standard error.
    std::string filePath() const;
    /// Switches to another file (empty: standard error); the current file is
    /// closed and a rotation pending for it is forgotten.
    void setFilePath(const std::string &filePath);

    /// Replaces the clock; an empty function restores the system clock.
    void setClock(Clock clock);

    /// Writes the message as one line and flushes it, rotating the file first
    /// when it was last written on an earlier local day than now.
    ///
    /// The message's level is not compared with the logger's: the caller
    /// decides (see CM_LOG and sysLog). A logger of level 0 or below writes
    /// nothing at all. Never throws.
    void write(const LogMessage &message) noexcept;

    /// "CRITICAL", "ERROR", "WARNING", "INFO", "DEBUG", "TRACE" for 1 to 6,
    /// "UNKNOWN" for any other number.
    static const char *levelName(int level);

    /// The level for a name: "OFF" 0, "CRITICAL" 1, "ERROR" 2, "WARNING" 3,
    /// "INFO" 4, "DEBUG" 5, "TRACE" 6, without regard to case and surrounding
    /// blanks; a decimal number gives itself. Any other text, the empty one
    /// included, gives 4 (INFO).
    static int levelFromName(const std::string &name);

    /// The line for a message: "[", the local time as "YYYY-MM-DD HH:MM:SS.mmm",
    /// "] ", levelName padded with blanks to eight characters, ": ", the text
    /// and "\n".
    static std::string formatLine(std::chrono::system_clock::time_point time, int level,
                                  const std::string &text);

    /// The archive path for a log file last written on the given local date:
    /// "-YYYY-MM-DD" inserted before the last "." of the file name, or appended
    /// when the file name has none. Dots in directory names do not count.
    static std::string archivePath(const std::string &filePath, int year, int month, int day);

private:
    std::unique_ptr<ILoggerPrivate> d;
};

/// Sets up the process's main log (getMainLogger) and returns it.
///
/// levelName as ILogger::levelFromName reads it ("OFF" writes nothing; an
/// unknown or empty name gives INFO); fileName the log file, empty for standard
/// error. May be called again to change both. Thread-safe; never throws.
COMMON_EXPORT ILogger *initMainLogger(const std::string &levelName, const std::string &fileName);

/// The process's main log (instance 0). Never null. Until initMainLogger runs
/// it has level 2 (ERROR) and writes to standard error, so errors of early
/// start-up are not lost. The object lives until the process ends: it is never
/// destroyed, so threads and static destructors may write to it at any time.
COMMON_EXPORT ILogger *getMainLogger();

/// Writes text at the given level to the main log when its level admits it
/// (main level >= level). Never throws.
COMMON_EXPORT void sysLog(int level, const std::string &text);

/// Writes `LogMessage(msgLevel) << expr` to the main log, building the message
/// only when the main log's level admits it, so that detailed messages cost
/// nothing when the log does not ask for them:
///
///   CM_LOG(ILOG_TRACE, operation << "() : applicationId: " << id);
#define CM_LOG(msgLevel, expr)                                                                     \
    do {                                                                                           \
        ILogger *cmLogTarget_ = getMainLogger();                                                   \
        if (cmLogTarget_->level() >= (msgLevel)) {                                                 \
            cmLogTarget_->write(LogMessage(msgLevel) << expr);                                     \
        }                                                                                          \
    } while (0)
