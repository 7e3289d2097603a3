// idefs.h: the standard definitions every header of the framework's SDK
// relies on. Part of the public SDK that the C++ code generator copies beside
// the model classes it writes; those classes include the SDK headers by
// relative paths from the root of the generated tree.
//
// Compiling against the SDK needs the framework's header roots on the include
// path: in a build tree the source directory "src" and "src/common"; after
// installation the directory holding this file and its "common" directory.
#pragma once

#include "common/common_export.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>
