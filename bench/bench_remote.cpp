// Remote calls over loopback TLS: a keepApplicationAlive_i round trip
// through the stub and the server's accept thread and workers, against the
// floor of one TLS connection that sends one byte and gets it back.
#include "quillet/stubmain.h"

#include "dornhall/server/svrmain.h"

#include "support/testtls.h"

#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/iservertask.h"

#include "cmtcpsocket.h"
#include "iexception.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <iostream>
#include <thread>

namespace {

/// One server without services on a free loopback port, and a stub
/// application connected to it; made once for the process.
struct RemoteSetup {
    RemoteSetup()
    {
        const auto files = ca.issueServer("bench", "IP:127.0.0.1");
        const std::string ini = "DATAROOT = " + dir.path() + "data\nSERVERPORT = 0\nLISTEN_ADDRESS = 127.0.0.1\n" +
                                "SSL_CERTFILE = " + files.certFile + "\nSSL_KEYFILE = " + files.keyFile + "\n";
        main = SvrMain::instance(dir.write("vkb_server.ini", ini), nullptr);
        main->startServer();
        StubMain *stub = StubMain::instance();
        CmTcpSocket::setDefaultClientContext(CmTlsContext::client({"", "", ca.caFile(), true}));
        application = FwApplication::Create("127.0.0.1", main->listeningPort());
        application->setIsRemote(true);
        application->setSvrInterface(stub);
        IServerTask task;
        task.connectApplication(application);
        echoServer = CmTcpSocket::Create(true);
        echoServer->setTlsContext(CmTlsContext::server({files.certFile, files.keyFile, "", true}));
        echoServer->listen(0, "127.0.0.1");
        echoThread = std::thread([this] { echo(); });
    }
    ~RemoteSetup()
    {
        echoServer->shutdown();
        echoThread.join();
        IServerTask task;
        task.disconnectApplication(application);
        application.reset();
        main->stopServer();
        delete main;
    }
    void echo()
    {
        for (;;) {
            std::unique_ptr<CmTcpSocket> peer;
            try {
                peer = echoServer->accept();
                char byte;
                peer->read(&byte, 1);
                peer->write(&byte, 1);
                peer->flushData();
                peer->shutdown();
                peer->close();
            } catch (const IException &) {
                if (!peer)
                    return; // the listener was shut down
            }
        }
    }

    vktest::TempDir dir;
    vktest::TestCa ca;
    SvrMain *main = nullptr;
    std::shared_ptr<FwApplication> application;
    std::shared_ptr<CmTcpSocket> echoServer;
    std::thread echoThread;
};

RemoteSetup &setup()
{
    static RemoteSetup s;
    return s;
}

void BM_KeepAliveRoundTrip(benchmark::State &state)
{
    RemoteSetup &s = setup();
    IServerTask task;
    SvrInterface *server = s.application->svrInterface();
    for (auto _ : state)
        server->keepApplicationAlive_i(&task, s.application.get());
}
BENCHMARK(BM_KeepAliveRoundTrip)->UseRealTime();

void BM_RawTlsEcho(benchmark::State &state)
{
    RemoteSetup &s = setup();
    const int port = s.echoServer->localPort();
    for (auto _ : state) {
        auto socket = CmTcpSocket::Create(true);
        socket->connect("127.0.0.1", port);
        char byte = 'x';
        socket->write(&byte, 1);
        socket->read(&byte, 1);
        socket->shutdown();
        socket->close();
    }
}
BENCHMARK(BM_RawTlsEcho)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
