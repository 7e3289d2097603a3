// Helpers shared by the test programs: catching an expected exception, an
// exception as one comparable line, hex dumps of bytes, a scratch directory, and
// an environment variable or the time zone set for a scope.
#pragma once

#include "ibytebuffer.h"
#include "iexception.h"
#include "ivariant.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace vktest {

/// The IException that `call` throws; a test failure (and an empty
/// exception) when it throws none.
inline IException thrown(const std::function<void()> &call)
{
    try {
        call();
    } catch (const IException &e) {
        return e;
    }
    ADD_FAILURE() << "no IException thrown";
    return IException();
}

/// Kind, message, function, source and arguments of an exception as one
/// line: "kind|message|function|file|type:value;type:value;".
inline std::string exceptionText(const IException &e)
{
    std::string out = std::to_string(e.type()) + "|" + e.message() + "|" + e.function() + "|" + e.file() + "|";
    for (const IVariant &arg : e.args())
        out += std::to_string(arg.type()) + ":" + arg.toString() + ";";
    return out;
}

/// Lower-case hex digits of `size` bytes.
inline std::string hex(const uint8_t *data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

inline std::string hex(const std::string &bytes)
{
    return hex(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

/// Hex of `count` bytes of a buffer from `from` on (all of it by default).
inline std::string hex(const std::shared_ptr<IByteBuffer> &buffer, size_t from = 0, size_t count = SIZE_MAX)
{
    const size_t size = buffer->size();
    if (from > size)
        from = size;
    if (count > size - from)
        count = size - from;
    return hex(reinterpret_cast<const uint8_t *>(buffer->data()) + from, count);
}

/// A fresh directory below the system's temporary directory, removed with
/// everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string &prefix = "vktest")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern + "/";
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    /// The directory, ending in '/'.
    const std::string &path() const { return m_path; }
    std::string operator/(const std::string &name) const { return m_path + name; }
    /// Writes `content` to `name` below the directory (creating sub
    /// directories) and returns the file's path.
    std::string write(const std::string &name, const std::string &content) const
    {
        const std::filesystem::path file = m_path + name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }

private:
    std::string m_path;
};

/// Sets the environment variable `name` to `value` while the object lives,
/// then gives it back its old value, or unsets it when it had none.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string &value) : m_name(std::move(name))
    {
        if (const char *old = ::getenv(m_name.c_str()))
            m_old = old;
        ::setenv(m_name.c_str(), value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

/// Sets the process's time zone (TZ, read again by the C library) while the
/// object lives, then gives back the one before.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string &zone) : m_tz("TZ", zone) { ::tzset(); }

private:
    // Declared first, so destroyed last: the C library reads TZ again once
    // m_tz has put the old value back.
    struct ReadAgain {
        ~ReadAgain() { ::tzset(); }
    } m_readAgain;
    ScopedEnv m_tz;
};

/// A scratch directory that is the temporary directory (TMPDIR) while it
/// lives. A child process started meanwhile makes its temporary files there,
/// so what it leaves when it ends without unwinding (a death test's child,
/// a program that ends by _Exit) goes with this object.
class ChildTmpDir {
    TempDir m_dir{"vkchild"};
    ScopedEnv m_tmpdir{"TMPDIR", m_dir.path()};
};

} // namespace vktest
