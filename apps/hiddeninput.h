// Reading a secret from standard input for the programs: one line, with echo
// switched off while standard input is a terminal, so that the secret shows
// neither on the screen nor in the process list.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>

/// Reads one line from standard input; on a terminal `prompt` goes to
/// standard error first and echo is off while the line is typed. A trailing
/// '\r' is dropped; the result is empty at the end of input.
inline std::string readHiddenLine(const std::string &prompt)
{
    termios saved{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::cerr << prompt << std::flush;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << '\n';
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}
