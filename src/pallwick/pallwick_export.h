// Export macro of the widget kit.
#pragma once

// Default visibility: the kit's classes (with their Qt meta-objects) are
// derived from by client programs, and class type information must be shared
// across libraries.
#define PALLWICK_EXPORT __attribute__((visibility("default")))
