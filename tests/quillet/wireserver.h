// A loopback TLS server for the stub's tests: a thread that accepts
// connections and serves each with the server's wire dispatch over a given
// server interface, and a throwaway CA whose certificate the clients trust.
#pragma once

#include "dornhall/server/svrremotecall.h"

#include "support/testtls.h"

#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "cmtcpsocket.h"
#include "iexception.h"

#include <memory>
#include <thread>

namespace quillettest {

/// Serves calls on 127.0.0.1 until destroyed, one at a time.
class WireServer {
public:
    WireServer(SvrInterface *server, SvrRemoteCall::ServiceLookup lookup)
        : m_call(server, std::move(lookup))
    {
        CmTcpSocket::startup(true, true);
        const auto files = m_ca.issueServer("wire");
        m_listen = CmTcpSocket::Create(true);
        m_listen->setTlsContext(CmTlsContext::server({files.certFile, files.keyFile, "", true}));
        m_listen->listen(0, "127.0.0.1");
        CmTcpSocket::setDefaultClientContext(CmTlsContext::client({"", "", m_ca.caFile(), true}));
        m_thread = std::thread([this] { serve(); });
    }
    ~WireServer()
    {
        m_listen->shutdown();
        m_thread.join();
        m_listen->close();
        CmTcpSocket::setDefaultClientContext(nullptr);
        CmTcpSocket::cleanup(true);
    }
    WireServer(const WireServer &) = delete;
    WireServer &operator=(const WireServer &) = delete;

    int port() const { return m_listen->localPort(); }
    const vktest::TestCa &ca() const { return m_ca; }

private:
    void serve()
    {
        for (;;) {
            std::shared_ptr<CmTcpSocket> connection;
            try {
                connection = m_listen->accept();
            } catch (const IException &) {
                return; // shut down
            }
            connection->setTimeout(std::chrono::seconds(10));
            IServerTask task;
            task.p()->setIStream(connection);
            m_call.handle(&task);
            task.p()->setIStream(nullptr);
        }
    }

    vktest::TestCa m_ca;
    SvrRemoteCall m_call;
    std::shared_ptr<CmTcpSocket> m_listen;
    std::thread m_thread;
};

} // namespace quillettest
