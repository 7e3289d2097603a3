// Export macro of the framework library.
#pragma once

// Default visibility on both sides: class type information (exceptions,
// dynamic casts across the element hierarchy) must be shared between
// libraries.
#define TESSARY_EXPORT __attribute__((visibility("default")))
