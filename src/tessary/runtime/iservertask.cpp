#include "tessary/runtime/iservertask.h"

#include "tessary/runtime/iservertaskprivate.h"

#include "iistream.h"

IServerTask::IServerTask()
    : m_p(new IServerTaskPrivate)
{
}

IServerTask::IServerTask(IServerTask &&other) noexcept
    : m_p(other.m_p)
{
    other.m_p = nullptr;
}

IServerTask::~IServerTask()
{
    delete m_p;
}

void IServerTask::startProgress(uint64_t) {}
void IServerTask::progressChanged(uint64_t) {}
void IServerTask::endProgress() {}

void IServerTask::interrupt()
{
    if (m_p)
        m_p->interrupt();
}

IServerTaskPrivate::IServerTaskPrivate() = default;
IServerTaskPrivate::~IServerTaskPrivate() = default;

std::shared_ptr<IIStream> IServerTaskPrivate::istream() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_istream;
}

void IServerTaskPrivate::setIStream(std::shared_ptr<IIStream> stream)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_istream = std::move(stream);
}

void IServerTaskPrivate::reset()
{
    setIStream(nullptr);
    m_application = nullptr;
    m_serviceCtx = nullptr;
    m_rootPackage = nullptr;
    m_roleContext = nullptr;
    m_progressValue = 0;
    m_remoteSystemSchemaVersion = 0;
}

void IServerTaskPrivate::interrupt()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_istream)
        m_istream->shutdown();
}

ISyncServerTaskPrivate::ISyncServerTaskPrivate() = default;
ISyncServerTaskPrivate::~ISyncServerTaskPrivate() = default;
