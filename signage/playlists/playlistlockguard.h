// PlaylistLockGuard: releases the server's write lock on one playlist on
// every way out of the code that took it.
#pragma once

#include <cstdint>

class ClientContext;

/// Owns one granted object lock of the client context's session: the
/// destructor releases it (unlockObject), whether the scope ends normally or
/// by any exception. A failing release is logged, never thrown. Not
/// copyable. GUI thread only, like the context's request object.
class PlaylistLockGuard {
public:
    /// Takes over the lock on `objectId`, which the caller was granted.
    PlaylistLockGuard(ClientContext &context, int64_t objectId);
    ~PlaylistLockGuard();
    PlaylistLockGuard(const PlaylistLockGuard &) = delete;
    PlaylistLockGuard &operator=(const PlaylistLockGuard &) = delete;

    /// Releases the lock now; afterwards the destructor does nothing.
    void release();

private:
    ClientContext &m_context;
    int64_t m_objectId; // the locked object
    bool m_held = true; // false once released
};
