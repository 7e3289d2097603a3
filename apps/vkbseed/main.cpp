// vkbseed: prepares a service for the signage client.
//
//   vkbseed CONFIGFILE [--admin-password-file FILE]
//
// Starts the server of CONFIGFILE in this process and makes its service
// "VelkarisTQ" hold the signage schema, the administrator's owner group and
// the media folder "root" (see signageseed.h); a rerun changes nothing. The
// administrator password comes from the file FILE (its first line), else from
// the environment variable VKB_ADMIN_PASSWORD, else as one line from standard
// input (without echo on a terminal); never from the command line. A new
// database takes it as the password of "admin". Prints one line per step that
// stored something, or that nothing was to do. Exit status: 0 on success, 1
// on failure (the reason on standard error), 2 on wrong usage. A failed run
// leaves nothing behind: the data directories it made (the data root and
// the services' directories with their databases) are removed again.
#include "hiddeninput.h"
#include "startfailure.h"
#include "signageseed.h"

#include "tessary/runtime/iapplication.h"

#include "cmconfigfile.h"
#include "cmfile.h"
#include "iexception.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::cerr << "usage: vkbseed CONFIGFILE [--admin-password-file FILE]\n";
    return 2;
}

/// The password from the first line of `path`; throws when it cannot be read.
std::string passwordFromFile(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        throw IException(IEX_INTERNAL, "apps/vkbseed", __LINE__, "passwordFromFile",
                         "cannot read the password file " + path);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

/// The outermost directory that does not exist yet on the way to `dir`
/// (ending in '/'); empty when `dir` exists.
std::string firstMissing(std::string dir)
{
    std::string missing;
    while (!dir.empty() && dir != "/" && !dirExists(dir)) {
        missing = dir;
        dir = dirName(dir.substr(0, dir.size() - 1));
    }
    return missing;
}

/// The directories a start on `configFile` would make: the data root and
/// every service's data directory that does not exist yet, outermost first.
/// Empty when the file cannot be read (the start then fails before it makes
/// any).
std::vector<std::string> directoriesToMake(const std::string &configFile)
{
    CmConfigFile config;
    try {
        config.loadConfigFile(configFile);
    } catch (const IException &) {
        return {};
    }
    std::vector<std::string> missing;
    for (const CmConfigFile::Section &section : config.sections()) {
        if (section.name.empty())
            continue;
        const std::string serviceDir = joinPath(joinPath(config.serviceDataRoot(section.name), section.name), "");
        const std::string dir = firstMissing(serviceDir);
        bool covered = dir.empty();
        for (const std::string &made : missing)
            covered = covered || dir.compare(0, made.size(), made) == 0;
        if (!covered)
            missing.push_back(dir);
    }
    return missing;
}

} // namespace

int main(int argc, char **argv)
{
    std::string configFile, passwordFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--admin-password-file" && i + 1 < argc)
            passwordFile = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && configFile.empty())
            configFile = arg;
        else
            return usage();
    }
    if (configFile.empty())
        return usage();

    const std::vector<std::string> made = directoriesToMake(configFile);
    int status = 0;
    try {
        std::string password;
        if (!passwordFile.empty())
            password = passwordFromFile(passwordFile);
        else if (const char *fromEnvironment = std::getenv("VKB_ADMIN_PASSWORD"))
            password = fromEnvironment;
        else
            password = readHiddenLine(std::string("Password of the administrator \"admin\" of the service \"") +
                                      signageseed::kServiceName + "\": ");
        const signageseed::SeedResult result = signageseed::seed(configFile, password);
        if (result.schemaStored)
            std::cout << "vkbseed: stored the signage schema\n";
        if (result.groupLinked)
            std::cout << "vkbseed: admin joined the group adminGroup\n";
        if (result.rootFolderSaved)
            std::cout << "vkbseed: saved the media folder root\n";
        if (!result.schemaStored && !result.groupLinked && !result.rootFolderSaved)
            std::cout << "vkbseed: the service is already seeded; nothing changed\n";
    } catch (const IException &e) {
        std::cerr << "vkbseed: " << startFailureText(e, "vkbseed") << '\n';
        status = 1;
    }
    try {
        IApplication::cleanup();
    } catch (const IException &e) {
        std::cerr << "vkbseed: " << e.formatAll() << '\n';
        status = 1;
    }
    // Half a service (a database holding only the administrator, say) would
    // make the next run or the client start from it: the run is undone.
    if (status != 0) {
        for (const std::string &dir : made) {
            try {
                removeDirectoryRecursive(dir);
            } catch (const IException &e) {
                std::cerr << "vkbseed: " << e.formatAll() << '\n';
            }
        }
    }
    return status;
}
