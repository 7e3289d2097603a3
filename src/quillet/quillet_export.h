// Export macro of the client stub library.
#pragma once

// Default visibility: the stub is reached through its virtual table, and
// tests drive it directly.
#define QUILLET_EXPORT __attribute__((visibility("default")))
