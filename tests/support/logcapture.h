// The process's main log redirected into a scratch file, for tests that
// check what a component logs.
#pragma once

#include "support/testsupport.h"

#include "ilogger.h"

#include <fstream>
#include <string>
#include <vector>

namespace vktest {

/// Sends the main log to a file at level WARNING while it lives, then
/// restores the log's file and level.
class MainLogCapture {
public:
    MainLogCapture()
        : m_logger(getMainLogger()), m_level(m_logger->level()), m_path(m_logger->filePath()),
          m_file(m_dir.path() + "main.log")
    {
        m_logger->setFilePath(m_file);
        m_logger->setLevel(ILOG_WARNING);
    }
    ~MainLogCapture()
    {
        m_logger->setFilePath(m_path);
        m_logger->setLevel(m_level);
    }
    MainLogCapture(const MainLogCapture &) = delete;
    MainLogCapture &operator=(const MainLogCapture &) = delete;

    /// Every line written so far without its time stamp.
    std::vector<std::string> lines() const
    {
        std::ifstream in(m_file);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line.substr(line.find("] ") + 2));
        return out;
    }

private:
    TempDir m_dir;
    ILogger *m_logger;
    int m_level;
    std::string m_path;
    std::string m_file;
};

} // namespace vktest
