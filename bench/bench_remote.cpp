// Remote calls over loopback TLS: a keepApplicationAlive_i round trip
// through the stub and the server's accept thread and workers, against the
// floor of one TLS connection that sends one byte and gets it back; and a
// 100 MB file fetch through the stub and the server's wire dispatch,
// against a plain copy of the same bytes over one TLS connection.
#include "quillet/stubmain.h"

#include "dornhall/server/svrmain.h"

#include "support/nullserver.h"
#include "support/testtls.h"

#include "quillet/wireserver.h"

#include "tessary/graph/fwfileinfo.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/iservertask.h"

#include "cmtcpsocket.h"
#include "iexception.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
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

constexpr uint64_t FILE_BYTES = 100ull << 20;

/// A server that answers every fetch with one 100 MB file.
class FileServer : public vktest::NullServer {
public:
    explicit FileServer(std::string path) : m_path(std::move(path)) {}
    void transferFile_i(IServerTask *, std::shared_ptr<FwSession>, std::shared_ptr<FwFileInfo> fileInfo,
                        const std::string &, bool) override
    {
        fileInfo->setFilePathIntern(m_path);
        fileInfo->setFileSize(FILE_BYTES);
    }

private:
    std::string m_path;
};

std::string makeBigFile(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    std::vector<char> block(1 << 20, 'v');
    for (uint64_t done = 0; done < FILE_BYTES; done += block.size())
        std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    return path;
}

void BM_FileFetch100MB(benchmark::State &state)
{
    RemoteSetup &s = setup();
    FwFileInfo::setPauseFunction([](std::chrono::milliseconds) {}); // the sender's fixed pause is not measured
    FileServer files(makeBigFile(s.dir / "big.bin"));
    auto ctx = std::make_shared<FwServiceCtx>("bench");
    ctx->init();
    quillettest::WireServer wire(&files, [&](const std::string &) { return ctx.get(); });
    auto app = FwApplication::Create("127.0.0.1", wire.port());
    app->setIsRemote(true);
    auto session = std::make_shared<FwSession>(ctx, 1, "admin", "", false);
    IServerTask task;
    task.p()->setApplication(app.get());
    task.p()->setServiceCtx(ctx.get());
    const std::string target = s.dir / "fetched/";
    std::filesystem::create_directories(target);
    for (auto _ : state) {
        auto info = std::make_shared<FwFileInfo>(nullptr, "big.bin", "");
        StubMain::instance()->transferFile_i(&task, session, info, target, false);
        std::filesystem::remove(info->filePath());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILE_BYTES));
    FwFileInfo::setPauseFunction(nullptr);
}
BENCHMARK(BM_FileFetch100MB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RawTlsCopy100MB(benchmark::State &state)
{
    RemoteSetup &s = setup();
    const std::string source = makeBigFile(s.dir / "raw.bin");
    const auto files = s.ca.issueServer("copy", "IP:127.0.0.1");
    auto listen = CmTcpSocket::Create(true);
    listen->setTlsContext(CmTlsContext::server({files.certFile, files.keyFile, "", true}));
    listen->listen(0, "127.0.0.1");
    std::thread sender([&] {
        for (;;) {
            std::unique_ptr<CmTcpSocket> peer;
            try {
                peer = listen->accept();
            } catch (const IException &) {
                return;
            }
            FILE *f = std::fopen(source.c_str(), "rb");
            std::vector<char> block(8192);
            size_t n;
            while ((n = std::fread(block.data(), 1, block.size(), f)) > 0)
                peer->write(block.data(), n);
            std::fclose(f);
            peer->flushData();
            peer->shutdown();
            peer->close();
        }
    });
    const std::string target = s.dir / "raw-copy.bin";
    auto trust = CmTlsContext::client({"", "", s.ca.caFile(), true});
    for (auto _ : state) {
        auto socket = CmTcpSocket::Create(true);
        socket->setTlsContext(trust);
        socket->connect("127.0.0.1", listen->localPort());
        FILE *out = std::fopen(target.c_str(), "wb");
        std::vector<char> block(8192);
        for (uint64_t done = 0; done < FILE_BYTES;) {
            const size_t n = socket->readSome(block.data(), block.size());
            if (n == 0)
                break;
            std::fwrite(block.data(), 1, n, out);
            done += n;
        }
        std::fclose(out);
        socket->close();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILE_BYTES));
    listen->shutdown();
    sender.join();
}
BENCHMARK(BM_RawTlsCopy100MB)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
