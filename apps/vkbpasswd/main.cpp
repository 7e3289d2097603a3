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
#include "hiddeninput.h"

#include "dornhall/service/svrdbpassword.h"

#include "cmconfigfile.h"
#include "cmcrypto.h"
#include "iexception.h"

#include <iostream>
#include <string>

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
        const std::string password = readHiddenLine("Database password: ");
        std::cout << encrPassword(password, key) << '\n';
        return 0;
    } catch (const IException &e) {
        std::cerr << "vkbpasswd: " << e.formatAll() << '\n';
        return 1;
    }
}
