#include "playlists/playlistlockguard.h"

#include "shell/clientcontext.h"

#include "pallwick/kit/uiprompt.h"

PlaylistLockGuard::PlaylistLockGuard(ClientContext &context, int64_t objectId)
    : m_context(context), m_objectId(objectId)
{
}

PlaylistLockGuard::~PlaylistLockGuard()
{
    release();
}

void PlaylistLockGuard::release()
{
    if (!m_held)
        return;
    m_held = false;
    try {
        m_context.ensureSessionOpen(m_context);
        m_context.unlockObject(m_context.session, m_objectId);
    } catch (...) {
        // The server drops a session's locks with the session; a release
        // that cannot reach it has nothing left to undo.
        logCurrentException("PlaylistLockGuard::release");
    }
}
