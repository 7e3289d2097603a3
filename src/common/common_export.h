// Export macro of the base library.
#pragma once

// Default visibility on both sides: exception and class type information must
// be shared between the libraries that throw and the ones that catch.
#define COMMON_EXPORT __attribute__((visibility("default")))
