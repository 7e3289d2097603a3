// Export macro of the server library.
#pragma once

// Default visibility on both sides: the server's classes are used through
// their virtual tables and type information from the server host and tests.
#define DORNHALL_EXPORT __attribute__((visibility("default")))
