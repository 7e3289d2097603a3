// What vkbserver and vkbseed print when they cannot start: a data directory
// that another program holds is named with what to do, without the places in
// the source; any other failure as its whole chain with places, for whoever
// reads the program's output to find it in the code.
#pragma once

#include "cmfile.h"
#include "iexception.h"

#include <string>

/// The line `program` prints on standard error for `e`, without the
/// program's name and the line end.
inline std::string startFailureText(const IException &e, const std::string &program)
{
    const std::string held = CmDirLock::heldDirectory(e);
    if (held.empty())
        return e.formatAll();
    return "the service's data directory " + held +
           " is in use by another program started with the same configuration file (VelkarisTQ, vkbserver, "
           "vkbadmin or vkbseed); close that program first, then start " + program + " again";
}
