// Running the JDK's tools from the Java bridge's tests.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace jdktools {

/// Runs `command` in the shell, appends what it prints (both streams) to
/// `output` and gives its exit code; -1 when it could not run or did not
/// exit.
inline int runCommand(const std::string &command, std::string &output)
{
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The bin directory of OpenJDK 17: under JAVA_HOME, else Debian's; empty
/// when javac or java is missing.
inline std::string jdkBin()
{
    std::vector<std::string> candidates;
    if (const char *home = std::getenv("JAVA_HOME"); home && *home)
        candidates.push_back(std::string(home) + "/bin/");
    candidates.push_back("/usr/lib/jvm/java-17-openjdk-amd64/bin/");
    for (const std::string &bin : candidates)
        if (std::filesystem::exists(bin + "javac") && std::filesystem::exists(bin + "java"))
            return bin;
    return "";
}

/// `text` in single quotes for the shell (the tests' paths hold none).
inline std::string shellQuoted(const std::string &text)
{
    return "'" + text + "'";
}

} // namespace jdktools
