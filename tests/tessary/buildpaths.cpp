/*
 * Hands out string macros that must be defined when compiling, since there is no fallback.
 */
#include "buildpaths.h"

namespace buildpaths {

const char *fakeServerDir() { return VK_FAKESVR_DIR; }
const char *testCxx() { return VK_TEST_CXX; }
const char *testCxxFlags() { return VK_TEST_CXX_FLAGS; }
const char *sourceDir() { return VK_SOURCE_DIR; }
const char *libraryDir() { return VK_LIBRARY_DIR; }

} // namespace buildpaths
