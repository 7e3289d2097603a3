// Remote calls over loopback TLS: a keepApplicationAlive_i round trip
// through the stub and the server's accept thread and workers, against the
// floor of one TLS connection that sends one byte and gets it back; and a
// 100 MB file fetch through the stub and the server's wire dispatch,
// against a plain copy of the same bytes over one TLS connection.
//
// `bench_remote --load SECONDS [--clients N]` runs the load run instead: N
// clients (default 200) at once sign in, save a new object, read it back
// and sign out, over and over, against a server with one SQLite service,
// for the given time; then every saved object must be found and all sixteen
// workers must still serve. It prints calls per second and the latency
// percentiles of each call.
//
// `bench_remote --readers SECONDS [--clients N] [--repeats R] [--batch B]`
// runs the reader run: N clients (default 8), half of them saving B new
// media at once (default 1) over and over, the other half reading the same
// 50 stored media over and over,
// each on an application and session of its own, against a server with one
// SQLite service, for SECONDS per phase. Phases alternate R times (default
// 3): "one connection", where the service has no reader connections and
// every call takes its one connection, and "readers", where calls that only
// read take reader connections (the service's default). It prints saves
// and reads per second and the longest wait of one read of each phase, the
// median with minimum and maximum of each mode, and their ratios.
#include "quillet/stubmain.h"

#include "dornhall/server/svraccepthandler.h"
#include "dornhall/server/svrmain.h"
#include "dornhall/service/svrservicedb.h"

#include "support/nullserver.h"
#include "support/testtls.h"

#include "quillet/wireserver.h"

#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/inode.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/istartupcallback.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/iscope.h"

#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/iservertask.h"

#include "cmtcpsocket.h"
#include "iexception.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <latch>
#include <map>
#include <mutex>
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
        // The file fetch's wire server clears the process-wide client
        // context when it goes; signing off needs it again.
        CmTcpSocket::setDefaultClientContext(CmTlsContext::client({"", "", ca.caFile(), true}));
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

// --- The load run ------------------------------------------------------------------

using LoadClock = std::chrono::steady_clock;

class AdminPassword : public IStartupCallback {
public:
    void newAdminPassword(std::string &password) override { password = "Secret-1"; }
};

/// The calls of one load cycle, in order.
enum LoadCall { SIGN_IN, SAVE, READ, SIGN_OUT, LOAD_CALLS };
const char *const loadCallNames[LOAD_CALLS] = {"sign-in", "save", "read", "sign-out"};

/// What the clients did: latencies per call in microseconds, the objects
/// saved (id and title), and the failures.
struct LoadResults {
    std::mutex mutex; // guards everything below
    std::vector<int64_t> latencies[LOAD_CALLS];
    std::map<int64_t, std::string> saved;
    std::vector<std::string> failures;
};

/// A server with one SQLite service "load" holding the class
/// "Signage::Media" (title), listening on a free loopback port with TLS.
class LoadServer {
public:
    /// `settings`: more lines of the configuration's unnamed section.
    explicit LoadServer(const std::string &settings = std::string())
    {
        const auto files = ca.issueServer("load", "IP:127.0.0.1");
        const std::string ini = "DATAROOT = " + dir.path() + "data\nSERVERPORT = 0\nLISTEN_ADDRESS = 127.0.0.1\n" +
                                "SSL_CERTFILE = " + files.certFile + "\nSSL_KEYFILE = " + files.keyFile + "\n" +
                                settings + "[load]\nDBTYPE = sqlite\nDBSTRING = load.db\n";
        main = SvrMain::instance(dir.write("vkb_server.ini", ini), &password);
        storeSchema();
        main->startServer();
        CmTcpSocket::setDefaultClientContext(CmTlsContext::client({"", "", ca.caFile(), true}));
    }
    ~LoadServer()
    {
        CmTcpSocket::setDefaultClientContext(nullptr);
        main->stopServer();
        delete main;
    }

    int port() const { return main->listeningPort(); }
    SvrServiceDb *serviceDb() const { return main->serviceDb("load"); }

    /// Stores `count` media titled "seed <n>" in-process; returns the
    /// highest id they took.
    int64_t storeSeeds(int count) const
    {
        std::shared_ptr<FwSession> admin = signIn();
        const int64_t title = titleId(media());
        int64_t last = 0;
        for (int n = 0; n < count; ++n) {
            auto object = FwClassObject::Create(ctx(), media());
            object->setValueByTypeId(title, IVariantEx("seed " + std::to_string(n)));
            main->saveNode_i(ownTask().get(), admin, object);
            last = std::max(last, object->id());
        }
        main->closeSession_i(ownTask().get(), admin);
        return last;
    }

    /// Every stored media, read in-process: id -> title.
    std::map<int64_t, std::string> storedMedia() const
    {
        std::map<int64_t, std::string> stored;
        std::shared_ptr<FwSession> admin = signIn();
        auto all = FwClassObjectV::Create(ctx(), media());
        main->readNode_i(ownTask().get(), admin, all, std::static_pointer_cast<FwScope>(IScope::Create(ctx(), "Signage::Media")));
        const int64_t title = titleId(media());
        for (uint64_t i = 0; i < all->size(); ++i)
            stored[all->at(i)->id()] = all->at(i)->valueByTypeId(title).toString();
        main->closeSession_i(ownTask().get(), admin);
        return stored;
    }

    /// Occupies every worker with a connection that sends nothing and
    /// answers whether all sixteen took theirs, then lets them go.
    bool allWorkersServe() const
    {
        SvrAcceptHandler *handler = main->acceptHandler();
        const uint64_t before = handler->counters().accepted;
        std::vector<std::shared_ptr<CmTcpSocket>> silent;
        for (int i = 0; i < SvrAcceptHandler::WORKER_COUNT; ++i) {
            silent.push_back(CmTcpSocket::Create(false));
            silent.back()->connect("127.0.0.1", port());
        }
        const LoadClock::time_point deadline = LoadClock::now() + std::chrono::seconds(10);
        bool taken = false;
        while (!taken && LoadClock::now() < deadline) {
            const SvrAcceptHandler::Counters now = handler->counters();
            taken = now.accepted == before + SvrAcceptHandler::WORKER_COUNT && now.queued == 0;
            if (!taken)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (auto &socket : silent)
            socket->close();
        return taken;
    }

    static FwClass *media(const std::shared_ptr<IServiceCtx> &serviceCtx)
    {
        FwPackage *root = std::static_pointer_cast<FwServiceCtx>(serviceCtx)->fwRootPackage();
        return dynamic_cast<FwClass *>(root->findClassByQualifiedName("Signage::Media"));
    }
    static int64_t titleId(FwClass *media)
    {
        for (FwField *field : media->fields())
            if (field->name() == "title")
                return field->typeId();
        throw IException(IEX_INTERNAL, "bench/bench_remote", __LINE__, "titleId", "Media has no title");
    }

private:
    std::shared_ptr<IServiceCtx> ctx() const { return main->getServiceCtx_i(ownTask().get(), main->ownApplication(), "load"); }
    FwClass *media() const { return media(ctx()); }
    std::unique_ptr<IServerTask> ownTask() const
    {
        auto task = std::make_unique<IServerTask>();
        task->p()->setApplication(main->ownApplication());
        task->p()->setServiceCtx(main->getServiceCtxByServiceName("load"));
        return task;
    }
    std::shared_ptr<FwSession> signIn() const
    {
        auto session = std::make_shared<FwSession>(std::shared_ptr<IServiceCtx>(), -1, "admin", "Secret-1", false);
        session->setAutoCommitLocally(true);
        main->openSession_i(ownTask().get(), session);
        return session;
    }
    void storeSchema()
    {
        auto *serviceCtx = dynamic_cast<FwServiceCtx *>(main->getServiceCtxByServiceName("load"));
        FwPackage *root = serviceCtx->fwRootPackage();
        auto *classObject = dynamic_cast<FwClass *>(root->findClassById(-2));
        FwSyncEntries entries;
        auto *package = new FwPackage(serviceCtx, -11, "Signage", root, true);
        auto *mediaClass = new FwClass(serviceCtx, -12, "Media", false, "", false, package, true);
        entries.add(new FwSyncEntry(nullptr, package, 'N', 1));
        entries.add(new FwSyncEntry(nullptr, mediaClass, 'N', 1));
        entries.add(new FwSyncEntry(
            nullptr, new FwGeneralization(serviceCtx, -13, "IClassObject<-Media", classObject, mediaClass, true), 'N', 1));
        entries.add(
            new FwSyncEntry(nullptr, new FwField(serviceCtx, -14, "title", IV_STRING, 255, false, mediaClass, true), 'N', 1));
        std::shared_ptr<FwSession> admin = signIn();
        main->saveSchema_i(ownTask().get(), admin, entries, false);
        main->closeSession_i(ownTask().get(), admin);
    }

    vktest::TempDir dir;
    vktest::TestCa ca;
    AdminPassword password;
    SvrMain *main = nullptr;
};

/// One client of the load run: connects its own application, then signs
/// in, saves a media with a title of its own, reads it back by its id and
/// signs out, until `end`.
void loadClient(int index, int port, LoadClock::time_point end, LoadResults &results)
{
    std::vector<int64_t> latencies[LOAD_CALLS];
    std::map<int64_t, std::string> saved;
    std::vector<std::string> failures;
    IServerTask task;
    auto app = FwApplication::Create("127.0.0.1", port);
    app->setIsRemote(true);
    app->setSvrInterface(StubMain::instance());
    LoadClock::time_point last = LoadClock::now();
    auto lap = [&](LoadCall call) {
        const LoadClock::time_point now = LoadClock::now();
        latencies[call].push_back(std::chrono::duration_cast<std::chrono::microseconds>(now - last).count());
        last = now;
    };
    try {
        task.connectApplication(app);
        std::shared_ptr<IServiceCtx> ctx = task.getServiceCtx(app, "load");
        FwClass *media = LoadServer::media(ctx);
        const int64_t title = LoadServer::titleId(media);
        for (int n = 0; LoadClock::now() < end; ++n) {
            const std::string text = "client " + std::to_string(index) + " item " + std::to_string(n);
            last = LoadClock::now();
            auto session = std::make_shared<FwSession>(ctx, -1, "admin", "Secret-1", false);
            task.openSession(session, true);
            lap(SIGN_IN);
            auto object = FwClassObject::Create(ctx, media);
            object->setValueByTypeId(title, IVariantEx(text));
            task.saveNode(session, INode::fromFwNode(object));
            lap(SAVE);
            const int64_t id = object->id();
            saved[id] = text;
            auto read = FwClassObjectV::Create(ctx, media);
            task.readNode(session, INode::fromFwNode(read),
                          IScope::Create(ctx, "Signage::Media[ID == " + std::to_string(id) + "]"));
            lap(READ);
            if (read->size() != 1 || read->at(0)->id() != id || read->at(0)->valueByTypeId(title).toString() != text)
                failures.push_back(text + ": read back " + std::to_string(read->size()) + " objects");
            task.closeSession(session);
            lap(SIGN_OUT);
        }
        task.disconnectApplication(app);
    } catch (const IException &e) {
        failures.push_back("client " + std::to_string(index) + ": " + e.formatAll());
    }
    std::lock_guard<std::mutex> lock(results.mutex);
    for (int call = 0; call < LOAD_CALLS; ++call)
        results.latencies[call].insert(results.latencies[call].end(), latencies[call].begin(), latencies[call].end());
    results.saved.insert(saved.begin(), saved.end());
    results.failures.insert(results.failures.end(), failures.begin(), failures.end());
}

/// The value below which `percent` of the sorted `values` lie.
int64_t percentile(const std::vector<int64_t> &sorted, double percent)
{
    if (sorted.empty())
        return 0;
    const size_t at = static_cast<size_t>(percent / 100.0 * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
}

int loadRun(int seconds, int clients)
{
    LoadServer server;
    LoadResults results;
    std::printf("load run: %d clients, %d s, server on port %d\n", clients, seconds, server.port());
    const LoadClock::time_point start = LoadClock::now();
    const LoadClock::time_point end = start + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back(loadClient, i, server.port(), end, std::ref(results));
    for (auto &thread : threads)
        thread.join();
    const double elapsed = std::chrono::duration<double>(LoadClock::now() - start).count();

    size_t calls = 0;
    for (int call = 0; call < LOAD_CALLS; ++call)
        calls += results.latencies[call].size();
    std::printf("%zu calls in %.1f s: %.0f calls/s, %zu objects saved\n", calls, elapsed,
                static_cast<double>(calls) / elapsed, results.saved.size());
    std::printf("%-9s %8s %8s %8s %8s %8s  (ms)\n", "call", "count", "p50", "p90", "p99", "max");
    for (int call = 0; call < LOAD_CALLS; ++call) {
        std::vector<int64_t> &l = results.latencies[call];
        std::sort(l.begin(), l.end());
        std::printf("%-9s %8zu %8.1f %8.1f %8.1f %8.1f\n", loadCallNames[call], l.size(), percentile(l, 50) / 1000.0,
                    percentile(l, 90) / 1000.0, percentile(l, 99) / 1000.0, percentile(l, 100) / 1000.0);
    }

    const std::map<int64_t, std::string> stored = server.storedMedia();
    size_t missing = 0;
    for (const auto &[id, title] : results.saved) {
        auto it = stored.find(id);
        if (it == stored.end() || it->second != title)
            ++missing;
    }
    const bool workers = server.allWorkersServe();
    std::printf("stored objects: %zu, saved objects missing or changed: %zu, client failures: %zu, "
                "all %d workers serve: %s\n",
                stored.size(), missing, results.failures.size(), SvrAcceptHandler::WORKER_COUNT,
                workers ? "yes" : "no");
    for (size_t i = 0; i < results.failures.size() && i < 10; ++i)
        std::printf("failure: %s\n", results.failures[i].c_str());
    const bool ok = missing == 0 && stored.size() == results.saved.size() && results.failures.empty() && workers;
    std::printf("%s\n", ok ? "load run passed" : "load run FAILED");
    return ok ? 0 : 1;
}

// --- The reader run -----------------------------------------------------------------

/// What the clients of one phase of the reader run did.
struct MixResults {
    std::mutex mutex; // guards everything below
    int64_t saves = 0;
    int64_t reads = 0;
    int64_t longestRead = 0; // microseconds
    std::vector<std::string> failures;
};

/// How the clients of the reader run work.
struct MixWork {
    int port = 0;
    int64_t lastSeed = 0; ///< the highest id of the stored media read
    size_t seeds = 0;     ///< the number of stored media read
    int seconds = 0;      ///< of each phase
    int batch = 1;        ///< new media per save
};

/// One client of the reader run: connects its own application and opens a
/// session, waits at `ready` for the others, then saves new media (`saver`)
/// or reads the stored media for the phase's time.
void mixClient(bool saver, int index, const MixWork &work, std::latch &ready, MixResults &results)
{
    int64_t saves = 0;
    int64_t reads = 0;
    int64_t longestRead = 0;
    std::vector<std::string> failures;
    IServerTask task;
    auto app = FwApplication::Create("127.0.0.1", work.port);
    app->setIsRemote(true);
    app->setSvrInterface(StubMain::instance());
    bool arrived = false;
    try {
        task.connectApplication(app);
        std::shared_ptr<IServiceCtx> ctx = task.getServiceCtx(app, "load");
        FwClass *media = LoadServer::media(ctx);
        const int64_t title = LoadServer::titleId(media);
        auto session = std::make_shared<FwSession>(ctx, -1, "admin", "Secret-1", false);
        task.openSession(session, true);
        const std::shared_ptr<IScope> seedScope = IScope::Create(ctx, "Signage::Media[ID <= " + std::to_string(work.lastSeed) + "]");
        ready.arrive_and_wait();
        arrived = true;
        const LoadClock::time_point end = LoadClock::now() + std::chrono::seconds(work.seconds);
        while (LoadClock::now() < end) {
            if (saver) {
                auto batch = FwClassObjectV::Create(ctx, media);
                for (int n = 0; n < work.batch; ++n) {
                    auto object = FwClassObject::Create(ctx, media);
                    object->setValueByTypeId(title, IVariantEx("client " + std::to_string(index) + " save " +
                                                               std::to_string(saves) + " item " + std::to_string(n)));
                    batch->Add(object);
                }
                task.saveNode(session, INode::fromFwNode(batch));
                ++saves;
                continue;
            }
            const LoadClock::time_point start = LoadClock::now();
            auto read = FwClassObjectV::Create(ctx, media);
            task.readNode(session, INode::fromFwNode(read), seedScope);
            longestRead = std::max<int64_t>(
                longestRead, std::chrono::duration_cast<std::chrono::microseconds>(LoadClock::now() - start).count());
            ++reads;
            if (read->size() != work.seeds)
                failures.push_back("read " + std::to_string(read->size()) + " of " + std::to_string(work.seeds) +
                                   " media");
        }
        task.closeSession(session);
        task.disconnectApplication(app);
    } catch (const IException &e) {
        if (!arrived)
            ready.count_down();
        failures.push_back("client " + std::to_string(index) + ": " + e.formatAll());
    }
    std::lock_guard<std::mutex> lock(results.mutex);
    results.saves += saves;
    results.reads += reads;
    results.longestRead = std::max(results.longestRead, longestRead);
    results.failures.insert(results.failures.end(), failures.begin(), failures.end());
}

/// The figures of one phase.
struct MixFigures {
    double savesPerSecond = 0;
    double readsPerSecond = 0;
    double longestReadMs = 0;
};

/// Median, minimum and maximum of `values`.
std::string spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    char text[96];
    std::snprintf(text, sizeof text, "%.1f (%.1f-%.1f)", values[values.size() / 2], values.front(), values.back());
    return text;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int readerRun(int seconds, int clients, int repeats, int batch)
{
    // The server's shares of one user and one address are wide enough for
    // every client of the run to be in work at once.
    LoadServer server("MAX_USER_CALLS = 15\nMAX_ADDRESS_CALLS = 15\n");
    constexpr int seedCount = 50;
    const MixWork work{server.port(), server.storeSeeds(seedCount), size_t(seedCount), seconds, batch};
    const size_t readers = server.serviceDb()->maxReaders();
    const int savers = std::max(clients / 2, 1);
    std::printf("reader run: %d clients (%d saving %d media at once, %d reading %d media each), %d s per phase, "
                "%d repeats, %zu reader connections\n",
                clients, savers, batch, clients - savers, seedCount, seconds, repeats, readers);
    std::printf("%-15s %10s %10s %24s\n", "mode", "saves/s", "reads/s", "longest read wait (ms)");
    const char *const modes[2] = {"one connection", "readers"};
    std::vector<MixFigures> figures[2];
    std::vector<std::string> failures;
    for (int repeat = 0; repeat < repeats; ++repeat) {
        for (int mode = 0; mode < 2; ++mode) {
            server.serviceDb()->setMaxReaders(mode == 0 ? 0 : readers);
            MixResults results;
            std::latch ready(clients);
            std::vector<std::thread> threads;
            for (int i = 0; i < clients; ++i)
                threads.emplace_back(mixClient, i < savers, i, std::cref(work), std::ref(ready), std::ref(results));
            for (auto &thread : threads)
                thread.join();
            const MixFigures f{double(results.saves) / seconds, double(results.reads) / seconds,
                               double(results.longestRead) / 1000.0};
            figures[mode].push_back(f);
            failures.insert(failures.end(), results.failures.begin(), results.failures.end());
            std::printf("%-15s %10.1f %10.1f %24.1f\n", modes[mode], f.savesPerSecond, f.readsPerSecond,
                        f.longestReadMs);
        }
    }
    const auto column = [&](int mode, double MixFigures::*member) {
        std::vector<double> values;
        for (const MixFigures &f : figures[mode])
            values.push_back(f.*member);
        return values;
    };
    std::printf("\nmedian (min-max) of %d phases each\n", repeats);
    std::printf("%-15s %22s %22s %24s\n", "mode", "saves/s", "reads/s", "longest read wait (ms)");
    for (int mode = 0; mode < 2; ++mode)
        std::printf("%-15s %22s %22s %24s\n", modes[mode], spread(column(mode, &MixFigures::savesPerSecond)).c_str(),
                    spread(column(mode, &MixFigures::readsPerSecond)).c_str(),
                    spread(column(mode, &MixFigures::longestReadMs)).c_str());
    // The ratio of the medians, then of each repeat's two phases.
    const auto ratios = [&](double MixFigures::*member) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f (", median(column(1, member)) / median(column(0, member)));
        std::string out = text;
        for (int repeat = 0; repeat < repeats; ++repeat) {
            std::snprintf(text, sizeof text, "%s%.2f", repeat > 0 ? ", " : "",
                          figures[1][repeat].*member / figures[0][repeat].*member);
            out += text;
        }
        return out + ")";
    };
    std::printf("ratio readers / one connection: saves/s %s, reads/s %s, longest read wait %s\n",
                ratios(&MixFigures::savesPerSecond).c_str(), ratios(&MixFigures::readsPerSecond).c_str(),
                ratios(&MixFigures::longestReadMs).c_str());
    for (size_t i = 0; i < failures.size() && i < 10; ++i)
        std::printf("failure: %s\n", failures[i].c_str());
    std::printf("%s\n", failures.empty() ? "reader run passed" : "reader run FAILED");
    return failures.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    int loadSeconds = 0;
    int readerSeconds = 0;
    int clients = 0;
    int repeats = 3;
    int batch = 1;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--load")
            loadSeconds = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--readers")
            readerSeconds = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--clients")
            clients = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--repeats")
            repeats = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--batch")
            batch = std::atoi(argv[i + 1]);
    }
    if (loadSeconds > 0)
        return loadRun(loadSeconds, clients > 0 ? clients : 200);
    if (readerSeconds > 0)
        return readerRun(readerSeconds, clients > 1 ? clients : 8, std::max(repeats, 1), std::max(batch, 1));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
