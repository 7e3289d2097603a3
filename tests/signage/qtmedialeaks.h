// Qt Multimedia's FFmpeg backend (Qt 6.4, Debian 12) keeps two allocations of
// every file it plays: the decoder options that avcodec_open2 hands back, and
// the backing store of its video window. Neither is the client's, and Qt's
// libraries have no frame pointers, so LeakSanitizer's short stacks cannot
// name them in a suppression. A test that plays a file declares a
// QtMediaLeaks first: allocations of its thread are then not counted as
// leaks while the object lives.
#pragma once

#include "support/sanitizers.h"

#if VK_ASAN
#include <sanitizer/lsan_interface.h>
using QtMediaLeaks = __lsan::ScopedDisabler;
#else
struct QtMediaLeaks {
    ~QtMediaLeaks() {} // not trivial, so a declared one counts as used
};
#endif
