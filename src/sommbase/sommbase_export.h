// Export macro of the meta-table row library.
#pragma once

// Default visibility on both sides: the row classes' type information is
// shared with the server library that uses them.
#define SOMMBASE_EXPORT __attribute__((visibility("default")))
