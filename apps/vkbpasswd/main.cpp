// vkbpasswd: enciphers a database password for the server configuration.
//
//   vkbpasswd CONFIGFILE
//
// Reads the password as one line from standard input (without echo on a
// terminal, so that it shows neither on the screen nor in the process list)
// and prints the text to write after "DBPASSWD =" in a service section of
// CONFIGFILE: the password enciphered under the key text of the file that
// the configuration's DBPASSWD_KEYFILE setting names. Exit status 0 on
// success, 1 on failure, 2 on wrong usage.
#include "dornhall/service/svrdbpassword.h"

#include "cmconfigfile.h"
#include "cmcrypto.h"
#include "iexception.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>

namespace {

/// Reads one line from standard input, echo switched off on a terminal.
std::string readPassword()
{
    termios saved{};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::cerr << "Database password: " << std::flush;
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

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: vkbpasswd CONFIGFILE  (the password is read from standard input)\n";
        return 2;
    }
    try {
        CmConfigFile config;
        config.loadConfigFile(argv[1]);
        const std::string key = dbPasswordKey(config);
        const std::string password = readPassword();
        std::cout << encrPassword(password, key) << '\n';
        return 0;
    } catch (const IException &e) {
        std::cerr << "vkbpasswd: " << e.formatAll() << '\n';
        return 1;
    }
}
