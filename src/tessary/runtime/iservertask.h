// IServerTask: the request object of the client API and of the server.
//
// Every stream record is written to and read from the stream the request
// object carries; the request also carries the application and service
// context of the call under way, the root package and role context that
// readers resolve references in, the peer's schema versions and a progress
// value with three overridable hooks.
#pragma once

#include "tessary/core/tessary_export.h"

#include <cstdint>

class IServerTaskPrivate;

/// One request context. Used by one thread at a time, except interrupt(),
/// which any thread may call while the owner waits in a remote call.
/// Reusable: each operation overwrites what it needs.
class TESSARY_EXPORT IServerTask {
public:
    IServerTask();
    /// Takes over the private part of `other`, which may then only be
    /// destroyed.
    IServerTask(IServerTask &&other) noexcept;
    IServerTask(const IServerTask &) = delete;
    IServerTask &operator=(const IServerTask &) = delete;
    virtual ~IServerTask();

    /// Progress hooks; the base class does nothing.
    virtual void startProgress(uint64_t total);
    virtual void progressChanged(uint64_t value);
    virtual void endProgress();

    IServerTaskPrivate *p() const { return m_p; }

    /// Shuts the connection of a remote call under way down, so that its
    /// blocked read or write fails. Nothing happens without a call under way.
    void interrupt();

private:
    IServerTaskPrivate *m_p;
};
