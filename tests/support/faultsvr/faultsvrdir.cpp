/*
 * Joins VK_FAULTSVR_DIR, which must expand to a string literal, with a slash.
 */
#include "faultsvr.h"

namespace faultsvr {

std::string libraryDir()
{
    return VK_FAULTSVR_DIR "/";
}

} // namespace faultsvr
