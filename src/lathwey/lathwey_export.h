// Export macro of the database access library.
#pragma once

// Default visibility on both sides: the connection and statement classes are
// used through their virtual tables and type information from other libraries.
#define LATHWEY_EXPORT __attribute__((visibility("default")))
