/*
 * Runs the server side of the program as one process-wide object: it reads the configuration,
 * opens the configured services, keeps the registry of connected applications and passes calls on
 * sessions to the database of their service. A call on a session goes through asCallerSees and
 * checkedServiceDb, which check the application and bind the session to it, and then to
 * SvrServiceDb, SvrNodeCalls or the service's scheduler. The registry maps m_applications,
 * m_unsigned and m_addresses change together under m_applicationLock, while m_callMutex guards the
 * counts of calls in work and m_acceptMutex the accept handler. Start and end follow a fixed
 * order: services open before the network listens, and the network and the cleaner stop before
 * services close.
 */
#include "dornhall/server/svrmain.h"
#include "dornhall/server/svraccepthandler.h"
#include "dornhall/server/svrpeerform.h"

#include "dornhall/objectstore/svrnodecalls.h"
#include "dornhall/schemastore/svrhelper.h"
#include "dornhall/schemastore/svrschema.h"
#include "dornhall/service/svrdbpassword.h"

#include "tessary/graph/fwattribute.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/iclassobject.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwtaskscheduler.h"
#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwtypeex.h"

#include "sommbase/sqlsystemrows.h"

#include "cmconfigfile.h"
#include "cmfile.h"
#include "cmtcpsocket.h"
#include "cmtext.h"
#include "iexception.h"
#include "ilogger.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <random>

namespace {

const char *const sourceFile = "src/dornhall/svrmain";

SvrMain *g_instance = nullptr; // set by instance() before init runs; null when none

// A fresh 32-character lower-case hexadecimal id, drawn whole from the
// operating system's random source (eight digits per 32-bit draw): the id is
// what identifies an application, so no id may be derivable from another.
std::string drawApplicationId()
{
    static const char digits[] = "0123456789abcdef";
    std::random_device source;
    std::string id;
    id.reserve(32);
    for (int draw = 0; draw < 4; ++draw) {
        const uint32_t bits = source();
        // Going from the top four bits down writes leading zeros too, so each draw gives exactly
        // eight digits: 0x00A1B2C3 becomes "00a1b2c3", and four draws fill the 32 characters.
        for (int shift = 28; shift >= 0; shift -= 4)
            id += digits[(bits >> shift) & 0xF];
    }
    return id;
}


// Where a save of `task` may take attached content from: anywhere for an
// in-process caller, only from the files received in the call for a peer.
const std::vector<std::string> *uploadsOf(IServerTask *task)
{
    // Null and an empty list mean different things: null sets no limit, while a peer that sent no
    // file gets a pointer to an empty list and so may name none. The pointer aims into the task's
    // own list and is of use only as long as that list lives.
    return task->p()->receivesFromPeer() ? &task->p()->receivedFiles() : nullptr;
}

// Runs `call`, a call on a session. A client in this process gets a failure
// as a peer over the wire gets it (svrPeerForm: the database's reason
// without SQL text, no source places, no server paths), the whole failure
// going to the log; a call that came over the wire fails unchanged, since
// the call handler logs it and sends the peer form itself.
template <typename Call>
decltype(auto) asCallerSees(IServerTask *task, Call &&call)
{
    // A null task counts as a caller in this process. The return type decltype(auto) hands on
    // whatever the call gives, so the same wrapper serves calls with and without a result.
    if (task && task->p()->receivesFromPeer())
        return call();
    try {
        return call();
    } catch (const IException &e) {
        // The log entry comes first because the exception thrown next no longer holds the details
        // that a maintainer needs to find the cause.
        CM_LOG(ILOG_ERROR, e.formatAll());
        throw svrPeerForm(e);
    }
}

// The address of the peer that sent the task's request; empty for a caller
// in this process.
std::string peerAddressOf(IServerTask *task)
{
    // The cast tells the two kinds of caller apart: only a request read from a socket has a
    // CmTcpSocket as its input stream. connectApplication_i takes the empty result as "no address"
    // and then applies no limits per address.
    if (task)
        if (auto *socket = dynamic_cast<CmTcpSocket *>(task->p()->istream().get()))
            return socket->peerAddress();
    return std::string();
}

// Throws IException kind 0 when a text or byte value of `object` is longer
// than its field allows: a registered object is held in memory for as long
// as its application lives, and no store of it would take such a value.
void checkFieldSizes(const FwClassObject &object)
{
    const std::shared_ptr<FwObjCore> &core = object.objCore();
    FwTypeEx *type = core ? core->typeEx() : nullptr;
    // An object without a core or a type has no field limits to compare with, so it passes.
    if (!type)
        return;
    for (int pos = 0; pos < core->attrCount(); ++pos) {
        // Attributes and fields are matched by position. A field of another class than FwField, or
        // one with a size of 0, sets no limit here.
        const auto *field = dynamic_cast<const FwField *>(type->fieldAll(pos));
        if (!field || field->typeSize() == 0)
            continue;
        const IVariantEx &value = core->attribute(pos)->value();
        // Stays 0 for values that are neither text nor bytes, so these pass whatever the field's
        // size. For text, "é" is the two bytes 0xC3 0xA9: the first gives 0xC0 under the mask and
        // counts, the second gives 0x80 and does not, so the size is 1.
        uint64_t size = 0;
        if (value.type() == IV_STRING) {
            // Characters, not bytes: a UTF-8 byte that continues one counts not.
            for (const char c : value.toString())
                size += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        } else if (value.type() == IV_BYTEBUFFER) {
            // The buffer pointer may be null; such a value counts as empty.
            const auto buffer = value.toByteBuffer();
            size = buffer ? buffer->size() : 0;
        }
        // A value of exactly the field's size is still accepted.
        if (size > field->typeSize())
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrMain::registerApplicationUserClassObjects_i",
                             "Value of field " + field->name() + " longer than " +
                                 std::to_string(field->typeSize()));
    }
}

// The value of `key` as a decimal number from `min` to `max`. Throws
// IException kind 0 "<key> invalid value: <value>" for anything else: a
// port or a limit read wrongly would quietly serve elsewhere or unbounded.
int64_t configNumber(const std::string &key, const std::string &value, int64_t min, int64_t max)
{
    int64_t number = 0;
    const char *first = value.data();
    const char *last = first + value.size();
    const auto [end, error] = std::from_chars(first, last, number);
    // The parser has to use up the whole text. "8080x" and "8080 " stop before the end, " 8080"
    // and "+8080" do not parse at all, and a number too large for 64 bits sets the error. A number
    // that parses is then held against the range: "70000" fails for a port with the range 0 to
    // 65535.
    if (value.empty() || error != std::errc() || end != last || number < min || number > max)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrMain::init", key + " invalid value: " + value);
    return number;
}

} // namespace

// --- Configuration -------------------------------------------------------------

SvrServerConfig readServerConfig(const CmConfigFile &config)
{
    // Works in two stages: the sections fill the result key by key, and only then are the shares
    // settled, because a share and the limit it belongs to may stand in any order in the file.
    SvrServerConfig result;
    std::vector<const CmConfigFile::Section *> sections;
    for (const CmConfigFile::Section &section : config.sections())
        sections.push_back(&section);
    // The empty name sorts first, so the server's own settings are read before those of the
    // services. The sort is stable: should a name occur twice, its sections keep their order and
    // the later entry for a key wins.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const auto *a, const auto *b) { return a->name < b->name; });
    for (const CmConfigFile::Section *section : sections) {
        // The section without a name holds the settings of the whole server; each named section
        // describes one service and is handled further down.
        if (section->name.empty()) {
            // Text values are taken as they stand, numbers pass through configNumber with their
            // range. A key that nobody knows stops the start, so a misspelled limit cannot
            // silently leave the default in force. DATAROOT, DBPASSWD_KEYFILE and SSL_CAFILE are
            // accepted but not stored in the result.
            for (const auto &[key, value] : section->entries) {
                if (key == CmConfigFile::SERVERPORT)
                    result.serverPort = static_cast<int>(configNumber(key, value, 0, 65535));
                else if (key == CmConfigFile::APPLICATION_TIMEOUT_SEC)
                    result.applicationTimeoutSec = static_cast<int>(configNumber(key, value, 1, 86400));
                else if (key == CmConfigFile::LOGFILE)
                    result.logFile = value;
                else if (key == CmConfigFile::LOGLEVEL)
                    result.logLevel = value;
                else if (key == CmConfigFile::EXTLIBDIR)
                    result.extLibDir = value;
                else if (key == CmConfigFile::SSL_CERTFILE)
                    result.sslCertFile = value;
                else if (key == CmConfigFile::SSL_KEYFILE)
                    result.sslKeyFile = value;
                else if (key == CmConfigFile::LISTEN_ADDRESS)
                    result.listenAddress = value;
                else if (key == CmConfigFile::CONNECTION_TIMEOUT_SEC)
                    result.connectionTimeoutSec = static_cast<int>(configNumber(key, value, 1, 86400));
                else if (key == CmConfigFile::CALL_TIMEOUT_SEC)
                    result.callTimeoutSec = static_cast<int>(configNumber(key, value, 1, 86400));
                else if (key == CmConfigFile::MIN_REPLY_BYTES_PER_SEC)
                    result.minReplyBytesPerSec = configNumber(key, value, 0, int64_t(1) << 40);
                else if (key == CmConfigFile::REQUEST_WINDOW_SEC)
                    result.requestWindowSec = static_cast<int>(configNumber(key, value, 1, 86400));
                else if (key == CmConfigFile::MAX_APPLICATIONS)
                    result.maxApplications = static_cast<int>(configNumber(key, value, 0, 1000000));
                else if (key == CmConfigFile::REQUEST_TIMEOUT_SEC)
                    result.requestTimeoutSec = static_cast<int>(configNumber(key, value, 1, 86400));
                else if (key == CmConfigFile::HANDSHAKE_TIMEOUT_SEC)
                    result.handshakeTimeoutSec = static_cast<int>(configNumber(key, value, 1, 86400));
                else if (key == CmConfigFile::MAX_USER_CALLS)
                    result.maxUserCalls = static_cast<int>(configNumber(key, value, 1, 1000000));
                else if (key == CmConfigFile::MAX_ADDRESS_CALLS)
                    result.maxAddressCalls = static_cast<int>(configNumber(key, value, 1, 1000000));
                else if (key == CmConfigFile::MAX_CONNECTIONS_PER_ADDRESS)
                    result.maxConnectionsPerAddress = static_cast<int>(configNumber(key, value, 1, 100000));
                else if (key == CmConfigFile::MAX_REQUEST_BYTES)
                    result.maxRequestBytes = configNumber(key, value, 1, INT64_MAX);
                else if (key == CmConfigFile::SIGNIN_TIMEOUT_SEC)
                    result.signInTimeoutSec = static_cast<int>(configNumber(key, value, 1, 86400));
                else if (key == CmConfigFile::MAX_UNSIGNED_PER_ADDRESS)
                    result.maxUnsignedPerAddress = static_cast<int>(configNumber(key, value, 1, 1000000));
                else if (key == CmConfigFile::MAX_FILE_BYTES)
                    result.maxFileBytes = configNumber(key, value, 1, INT64_MAX);
                else if (key == CmConfigFile::MAX_REGISTRATION_BYTES)
                    result.maxRegistrationBytes = configNumber(key, value, 1, INT64_MAX);
                else if (key == CmConfigFile::MAX_USER_APPLICATIONS)
                    result.maxUserApplications = static_cast<int>(configNumber(key, value, 1, 1000000));
                else if (key == CmConfigFile::MAX_APPLICATIONS_PER_ADDRESS)
                    result.maxApplicationsPerAddress = static_cast<int>(configNumber(key, value, 1, 1000000));
                else if (key == CmConfigFile::CLIENT_TIMEOUT_SEC)
                    configNumber(key, value, 1, 86400); // the stub's; checked so that a typo refuses the start
                else if (key == CmConfigFile::USE_SSL) {
                    // Only the exact lower-case words count: "YES", "1" or an empty value refuse
                    // the start instead of being read as one or the other.
                    if (value == "yes")
                        result.useSSL = true;
                    else if (value == "no")
                        result.useSSL = false;
                    else
                        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrMain::init",
                                         "USE_SSL unknown value: " + value);
                } else if (key != CmConfigFile::DATAROOT && key != CmConfigFile::DBPASSWD_KEYFILE &&
                           key != CmConfigFile::SSL_CAFILE)
                    throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrMain::init",
                                     "vkb_server.ini: unknown server key: " + key);
            }
            continue;
        }
        // Creates the entry even if the section has no keys at all; init opens a service for each
        // entry it finds here.
        SvrServiceConfig &service = result.services[section->name];
        // Same rule as above: unknown keys are refused. An empty DBPASSWD stays empty and is not
        // deciphered, and DATADIR is accepted without being stored here.
        for (const auto &[key, value] : section->entries) {
            if (key == CmConfigFile::DBTYPE)
                service.dbType = value;
            else if (key == CmConfigFile::DBUSER)
                service.dbUser = value;
            else if (key == CmConfigFile::DBPASSWD)
                service.dbPasswd = value.empty() ? std::string() : decipherDbPassword(value, config);
            else if (key == CmConfigFile::DBSTRING)
                service.dbString = value;
            else if (key == CmConfigFile::MAXCONNECTIONS)
                service.maxConnectionsInUse = static_cast<int>(configNumber(key, value, 1, 100000));
            else if (key == CmConfigFile::MAXOWNCONNECTIONS)
                service.maxOwnConnections = static_cast<int>(configNumber(key, value, 1, 100000));
            else if (key == CmConfigFile::MAXAPPSESSIONS)
                service.maxApplicationSessions = static_cast<int>(configNumber(key, value, 1, 100000));
            else if (key == CmConfigFile::MAXUSEROWNCONNECTIONS)
                service.maxUserOwnConnections = static_cast<int>(configNumber(key, value, 1, 100000));
            else if (key != CmConfigFile::DATADIR)
                throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrMain::init",
                                 "vkb_server.ini: unknown service key: " + key);
        }
    }
    // One user's share of what every user shares stays below the whole
    // (a cap of 1 aside): half of it unless set.
    const auto share = [](const char *key, int &value, int cap) {
        // A cap of 0 means that the whole is unlimited, so the share stays as given, possibly 0.
        // That is why connectApplication_i tests maxApplicationsPerAddress for being above 0
        // before it applies it.
        if (cap <= 0)
            return;
        // A 0 can only mean "not set", since configNumber takes no share below 1. With a cap of
        // 16, an unset share becomes 8, 15 is accepted and 16 is refused. With a cap of 1, an
        // unset share becomes 1, which equals the cap, and 2 is refused.
        if (value == 0)
            value = std::max(1, cap / 2);
        else if (value > std::max(1, cap - 1))
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrMain::init",
                             std::string(key) + " invalid value: " + std::to_string(value) + " (not below " +
                                 std::to_string(cap) + ")");
    };
    share(CmConfigFile::MAX_USER_APPLICATIONS, result.maxUserApplications, result.maxApplications);
    share(CmConfigFile::MAX_APPLICATIONS_PER_ADDRESS, result.maxApplicationsPerAddress, result.maxApplications);
    share(CmConfigFile::MAX_USER_CALLS, result.maxUserCalls, SvrAcceptHandler::WORKER_COUNT);
    share(CmConfigFile::MAX_ADDRESS_CALLS, result.maxAddressCalls, SvrAcceptHandler::WORKER_COUNT);
    // The services get their copy of maxUserApplications here, after share has settled it; copied
    // earlier, it could still be the 0 of an unset value.
    for (auto &[name, service] : result.services) {
        share(CmConfigFile::MAXUSEROWNCONNECTIONS, service.maxUserOwnConnections, service.maxOwnConnections);
        service.maxUserApplications = result.maxUserApplications;
    }
    return result;
}

// --- The cleaner ---------------------------------------------------------------

SvrApplicationCleaner::SvrApplicationCleaner(SvrMain *main) : m_main(main) {}

// The thread uses this object and m_main, so it has to be over before either goes. The destructor
// of SvrMain has ended it by then; this covers any other way the object may end.
SvrApplicationCleaner::~SvrApplicationCleaner()
{
    stop();
    join();
}

// One pass per period, where the period is the shorter of the two time limits but at least one
// second: with limits of 600 and 30 seconds a pass runs every 30. An application can therefore
// outlast its limit by about one period before it is removed.
void SvrApplicationCleaner::run()
{
    // Applications that do not sign in go after a shorter time than silent ones.
    const auto period = std::chrono::seconds(
        std::max(1, std::min(m_main->applicationTimeoutSec(), m_main->config().signInTimeoutSec)));
    while (wait_for(period))
        m_main->cleanApplicationsTimedOut();
}

// --- Start and end -------------------------------------------------------------

SvrMain::SvrMain() : m_applicationCleaner(this) {}

// The first call builds and starts the server; later calls return the same object and ignore both
// arguments. After a failed start nothing remains, so the next call tries again from the
// beginning.
SvrMain *SvrMain::instance(const std::string &path, IStartupCallback *callback)
{
    if (g_instance)
        return g_instance;
    // The pointer is set before init so that code which asks for the instance during the start
    // gets this object and does not begin a second one.
    g_instance = new SvrMain();
    try {
        g_instance->init(path, callback);
    } catch (const IException &) {
        // The destructor also takes down a server that got only part of the way: it closes the
        // services that were opened before the failing one and clears the loaded configuration.
        delete g_instance;
        g_instance = nullptr;
        throw;
    }
    return g_instance;
}

// Never starts a server: gives null before the first instance() and after the server was deleted.
SvrMain *SvrMain::existingInstance()
{
    return g_instance;
}

// The steps build on each other. The own application must exist before openService hands it to the
// contexts, and the configuration must be read before the library directory, the log and the
// services are set up from it.
void SvrMain::init(const std::string &path, IStartupCallback *callback)
{
    m_startupCallback = callback;
    CmConfigFile &configFile = CmConfigFile::instance();
    configFile.loadConfigFile(path.empty() ? configPath(&svrInstance) + "vkb_server.ini" : path);

    // The server's own application: the application of every service
    // context, so that task functions and in-process callers reach the
    // server through it. Local, so it never times out.
    auto own = std::make_unique<FwApplication>(std::string(), std::string(), -1);
    own->setSvrInterface(this);
    own->setIsConnected(true);
    m_ownApplication = own.get();
    // Registered under the empty id, it stays in m_applications until the destructor. The map
    // therefore holds one entry more than there are clients, which applicationCount includes and
    // the limit in connectApplication_i allows for.
    m_applications.emplace(std::string(), std::move(own));

    m_config = readServerConfig(configFile);
    m_extLibDir = m_config.extLibDir.empty() ? modulePath(&svrInstance) + "extlibs/" : m_config.extLibDir;
    // Neither source of the path can be empty at this point, so back() has a character to look at.
    if (m_extLibDir.back() != '/')
        m_extLibDir += '/';
    // Set before the first service opens, because openService starts the service's scheduler at
    // once.
    SvrTaskScheduler::setExtLibDir(m_extLibDir);
    initMainLogger(m_config.logLevel, m_config.logFile);

    for (const auto &[name, service] : m_config.services) {
        // Holds the name of the service in work while openService runs and is empty again once all
        // are open. If an open fails it stays set, but instance() then deletes the whole object.
        m_openingService = name;
        openService(name, service);
    }
    m_openingService.clear();
}

// Builds one service in local variables and puts it into the maps only when everything has loaded.
// If a step before that throws, the maps know nothing of the service and the locals go in reverse
// order: the database first, then the directory lock, then the context that the database points
// to.
void SvrMain::openService(const std::string &name, const SvrServiceConfig &config)
{
    auto ctx = std::make_shared<FwServiceCtx>(name);
    auto *rootPackage = new FwPackage(ctx.get(), -1, "/", nullptr, false);
    auto *roleContext = new FwRoleContext(ctx.get());
    auto *tasks = new FwTaskScheduler();
    ctx->setRootPackage(rootPackage);
    ctx->setRoleContext(roleContext);
    ctx->setTaskScheduler(tasks);
    ctx->setSvrInterface(this);
    ctx->setApplication(m_ownApplication);
    // Taken before the directory is looked at or the database opened, and kept in m_dataDirLocks
    // until the databases are closed.
    auto dataDirLock = std::make_unique<CmDirLock>(ctx->dataDir());

    // A refused first start (no administrator password, a failed set-up)
    // leaves no database file behind that its open created: the next start
    // finds the service as new again. (A connect string of another kind
    // names no file there.)
    const std::string dbFile = config.dbString.empty() ? std::string() : joinPath(ctx->dataDir(), config.dbString);
    // Has to be asked before the database opens, as the open may create the file. Without a
    // configured name the answer is true, so that the clean-up below deletes nothing.
    const bool hadDbFile = dbFile.empty() || fileExists(dbFile);
    std::unique_ptr<SvrServiceDb> db;
    try {
        db = std::make_unique<SvrServiceDb>(config, ctx.get(), m_startupCallback);
    } catch (const IException &) {
        // The empty suffix is the database file itself; the others are the names SQLite gives its
        // journal, write-ahead log and shared memory file. They go too, since a leftover journal
        // or log would otherwise lie beside a database file created later under the same name.
        if (!hadDbFile)
            for (const char *suffix : {"", "-journal", "-wal", "-shm"})
                if (fileExists(dbFile + suffix))
                    deleteFile(dbFile + suffix);
        throw;
    }
    // From here on the context leads to the database: checkedServiceDb finds it through the
    // context of the task. The destructor takes the pointer back before it deletes the database.
    ctx->setServiceDbInterface(db.get());
    // A change waits for the calls in work; a peer still sending its request
    // is cut off after REQUEST_TIMEOUT_SEC, so twice that (a minute at
    // least) lets every change in that is not up against a hung call.
    db->contextLock().setWriterWait(std::chrono::seconds(std::max(60, 2 * m_config.requestTimeoutSec)));
    // Without this record the context keeps the schema version it was created with.
    if (const SqlInfo *info = db->sqlInfo())
        ctx->setUserSchemaVersion(info->user_schema_version);

    // Each part is loaded and then prepared before the next one is read: first the packages, then
    // the context itself, then the roles, then the scheduled tasks. Keep this order when adding a
    // step.
    SvrSchema schema(db.get(), db->firstConnection(), rootPackage);
    schema.loadSchema(rootPackage);
    rootPackage->prepare();
    ctx->init();
    schema.loadRoles(roleContext);
    roleContext->prepare();
    schema.loadSchedTasks(tasks);
    tasks->prepare();
    // Files whose commit a crash interrupted match their rows again before
    // the first request, and nothing of a process that ended without its
    // clean stop (uploads of its sessions, its temporary directory) stays.
    completeInterruptedFiles(db.get(), db->firstConnection(), rootPackage);
    ctx->removeDeadInstanceDirs();

    // The scheduler keeps the plain address of the database. Moving the owning pointer into the
    // map below does not change that address.
    auto scheduler = std::make_unique<SvrTaskScheduler>(db.get());
    db->setTaskScheduler(scheduler.get());
    m_serviceDbs[name] = std::move(db);
    m_serviceCtxs[name] = std::move(ctx);
    m_dataDirLocks[name] = std::move(dataDirLock);
    // Started only after the database and the context are in their maps, so that a task that is
    // due at once and comes back through this object finds its service.
    scheduler->start();
    m_schedulers[name] = std::move(scheduler);
}

SvrMain::~SvrMain()
{
    // Workers call into this object; none may outlive it.
    stopServer();
    // A pass of the cleaner deletes sessions in m_serviceDbs and entries in m_applications, so the
    // thread has to be over before these are taken apart.
    m_applicationCleaner.stop();
    m_applicationCleaner.join();
    for (auto &[name, ctx] : m_serviceCtxs) {
        // The scheduler goes first because it works on the database. Once it is stopped and
        // deleted, the context lets go of the database, and only then is the database deleted.
        if (auto it = m_schedulers.find(name); it != m_schedulers.end()) {
            it->second->stop();
            m_schedulers.erase(it);
        }
        ctx->setServiceDbInterface(nullptr);
        m_serviceDbs.erase(name);
    }
    m_serviceDbs.clear();
    // The contexts outlive the databases, which were built with a pointer to them. The directory
    // locks follow when no database is open any more, and the applications come last because the
    // contexts point to the server's own one.
    m_serviceCtxs.clear();
    m_dataDirLocks.clear();
    m_applications.clear();
    m_ownApplication = nullptr;
    if (g_instance == this)
        g_instance = nullptr;
    // The configuration is shared by the whole process; cleared, it hands nothing of this server
    // on to the next one started in the same process.
    CmConfigFile::instance().clear();
}

// The time limits of the applications in this class are measured with this clock, so a clock set
// with setClock moves them all alike.
IDateTime SvrMain::now() const
{
    return m_clock ? m_clock() : IDateTime::now();
}

void SvrMain::setClock(Clock clock)
{
    // Stored without a lock: set the clock while no other thread calls now(). An empty clock
    // brings the system time back.
    m_clock = std::move(clock);
}

// Does nothing while a server is running. The handler becomes a member only when it is ready, so
// if its constructor throws, for example because the port is taken, m_acceptHandler stays null and
// the start can be repeated.
void SvrMain::startServer()
{
    std::lock_guard<std::mutex> lock(m_acceptMutex);
    if (m_acceptHandler)
        return;
    auto handler = std::make_unique<SvrAcceptHandler>(this);
    handler->start();
    // Waits with m_acceptMutex held. Whatever the new thread does before it is ready must
    // therefore not call listeningPort, acceptHandler or startServer: both threads would wait for
    // each other for good.
    handler->waitUntilReady();
    m_acceptHandler = std::move(handler);
}

// The handler is moved out under the lock but stopped and joined without it. A worker that
// finishes its call may still ask for listeningPort or acceptHandler; if the lock were held, that
// worker would wait for it while join waited for the worker. For the same reason this must not be
// called from the accept thread or a worker.
void SvrMain::stopServer()
{
    std::unique_ptr<SvrAcceptHandler> handler;
    {
        std::lock_guard<std::mutex> lock(m_acceptMutex);
        handler = std::move(m_acceptHandler);
    }
    if (!handler)
        return;
    handler->stop();
    handler->join();
}

int SvrMain::listeningPort() const
{
    std::lock_guard<std::mutex> lock(m_acceptMutex);
    // 0 means that no server is listening, which is also the answer as soon as stopServer has
    // begun.
    return m_acceptHandler ? m_acceptHandler->port() : 0;
}

SvrAcceptHandler *SvrMain::acceptHandler() const
{
    std::lock_guard<std::mutex> lock(m_acceptMutex);
    // Null when no server runs. The handler still belongs to this object, so the pointer is good
    // only until stopServer is called.
    return m_acceptHandler.get();
}

void SvrMain::startApplicationCleaner()
{
    m_applicationCleaner.start();
}

void SvrMain::stopApplicationCleaner()
{
    // join waits for a pass that is under way, and such a pass may need m_applicationLock; the
    // caller must not hold that lock.
    m_applicationCleaner.stop();
    m_applicationCleaner.join();
}

// --- Services ------------------------------------------------------------------

IServiceCtx *SvrMain::getServiceCtxByServiceName(const std::string &serviceName) const
{
    // The maps of services change only in init and in the destructor, so this and the two look-ups
    // after it need no lock. An unknown name is an error here, logged and thrown, while serviceDb
    // and taskScheduler answer with null.
    auto it = m_serviceCtxs.find(serviceName);
    if (it == m_serviceCtxs.end()) {
        sysLog(ILOG_ERROR, "ServiceCtx not found: " + serviceName);
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrMain::getServiceCtxByServiceName",
                         "ServiceCtx not found: " + serviceName);
    }
    return it->second.get();
}

SvrServiceDb *SvrMain::serviceDb(const std::string &serviceName) const
{
    auto it = m_serviceDbs.find(serviceName);
    return it == m_serviceDbs.end() ? nullptr : it->second.get();
}

SvrTaskScheduler *SvrMain::taskScheduler(const std::string &serviceName) const
{
    auto it = m_schedulers.find(serviceName);
    return it == m_schedulers.end() ? nullptr : it->second.get();
}

std::shared_ptr<IServiceCtx> SvrMain::getServiceCtx_i(IServerTask *task, IApplication *application,
                                                      const std::string &serviceName)
{
    (void)application;
    // The application checked is the one of the task, not the one passed as argument.
    checkSvrApplication(task->p()->application());
    auto it = m_serviceCtxs.find(serviceName);
    if (it == m_serviceCtxs.end())
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrMain::getServiceCtx_i",
                         "No service context found for " + serviceName);
    return it->second;
}

void SvrMain::readExtLibs_i(IServerTask *task, std::vector<std::string> &libraries)
{
    checkSvrApplication(task->p()->application());
    // A missing directory is no error: the list stays as it was.
    if (!dirExists(m_extLibDir))
        return;
    // File names are turned into plain library names: "libreport.so" loses "lib" and its extension
    // and becomes "report", "report.so" gives the same. The loop works on a copy because the name
    // is cut in place.
    for (std::string name : CmDirInfo(m_extLibDir).fileNames()) {
        if (startsWith(name, "lib"))
            name.erase(0, 3);
        libraries.push_back(removeFileExtension(name));
    }
}

// --- Applications --------------------------------------------------------------

FwApplication *SvrMain::findApplication(IApplication *application) const
{
    // The caller holds m_applicationLock, shared or exclusive, and may use the result only as long
    // as it does. A null pointer or an object of another class gives null, like an unknown
    // application.
    auto *presented = dynamic_cast<FwApplication *>(application);
    if (!presented)
        return nullptr;
    // A caller in this process presents the id itself, so one look-up is enough; the empty id
    // leads to the server's own application.
    if (!presented->isRemote()) {
        auto it = m_applications.find(presented->applicationID());
        return it == m_applications.end() ? nullptr : it->second.get();
    }
    // A remote request carries a digest of the id and its time stamp in place of the id, so there
    // is no key to look up. The digest is computed again for each registered id with the time
    // stamp of the request until one matches, which makes the cost grow with the number of
    // applications.
    for (const auto &[id, registered] : m_applications) {
        // The server's own application (empty id) is never remote, and the
        // digest of an empty id is anybody's to compute.
        if (id.empty())
            continue;
        if (FwApplication::identityDigest(id, presented->hashTS()) == presented->applicationID())
            return registered.get();
    }
    return nullptr;
}

FwApplication *SvrMain::checkApplicationLocked(IApplication *application, bool judgeTime)
{
    FwApplication *registered = findApplication(application);
    if (!registered)
        throw IException(IEX_CONNECT, sourceFile, __LINE__, "SvrMain::checkSvrApplication", "ApplicationID not found");
    // A remote request replayed long after it was made is refused.
    auto *presented = static_cast<FwApplication *>(application);
    // The window is configured in seconds and passed on in milliseconds: 300 becomes 300000.
    // judgeTime is false for peer calls from checkedServiceDb, which only need the application to
    // be still registered.
    if (judgeTime && presented->isRemote() &&
        !registered->acceptRequestTime(presented->hashTS(), int64_t(m_config.requestWindowSec) * 1000))
        throw IException(IEX_CONNECT, sourceFile, __LINE__, "SvrMain::checkSvrApplication",
                         "Request time stamp too old");
    // Each successful check counts as a sign of life and moves the moment at which
    // cleanApplicationsTimedOut would remove the application. A refused request does not.
    registered->setLastCallTS(now());
    return registered;
}

IApplication *SvrMain::checkSvrApplication(IApplication *application)
{
    // The lock ends with this method, so another thread may remove the application right after it.
    // Callers that need the object itself have to look it up again under their own lock, as
    // registerApplicationUserClassObjects_i does.
    std::shared_lock lock(m_applicationLock);
    return checkApplicationLocked(application);
}

size_t SvrMain::applicationCount() const
{
    std::shared_lock lock(m_applicationLock);
    return m_applications.size();
}

void SvrMain::connectApplication_i(IServerTask *task, IApplication *application)
{
    (void)task;
    auto *presented = dynamic_cast<FwApplication *>(application);
    if (!presented)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrMain::connectApplication_i", "application is null");
    // Held exclusively to the end, so that the numbers checked below are still true when the new
    // entry goes in.
    std::unique_lock lock(m_applicationLock);
    // The server's own application is registered for as long as the server.
    if (presented == m_ownApplication)
        return;
    // An application that is already registered keeps its entry and only has its time renewed. An
    // id that is not found is no error; the caller is registered like a new one.
    if (!presented->applicationID().empty()) {
        // A replayed connect would hand out the id in the clear: an old
        // request time registers anew instead.
        FwApplication *registered = findApplication(presented);
        if (registered && presented->isRemote() &&
            !registered->acceptRequestTime(presented->hashTS(), int64_t(m_config.requestWindowSec) * 1000))
            registered = nullptr;
        if (registered) {
            registered->setLastCallTS(now());
            // A remote caller presented a digest; this writes the id itself into its object.
            presented->setApplicationID(registered->applicationID());
            return;
        }
    }
    // Applications that never sign in must not fill the registry: they
    // last a short time, one address holds a few, and they make room for
    // newcomers; signed-in ones are never pushed out.
    removeUnsignedTimedOut();
    const std::string address = peerAddressOf(task);
    if (presented->isRemote() && !address.empty()) {
        // An address's share of them is full: its oldest one makes room,
        // as at the cap of all, so that peers that never sign in cannot
        // keep out one that would.
        auto oldest = m_unsigned.end();
        // One walk over the unsigned applications both counts those of this address and finds the
        // oldest of them.
        int fromAddress = 0;
        for (auto it = m_unsigned.begin(); it != m_unsigned.end(); ++it) {
            if (it->second.address != address)
                continue;
            ++fromAddress;
            if (oldest == m_unsigned.end() || it->second.connectTS < oldest->second.connectTS)
                oldest = it;
        }
        // With a limit of 4 and four waiting, the oldest goes and the newcomer becomes the fourth
        // again. One removal is enough because applications are added one at a time under the
        // lock.
        if (fromAddress >= m_config.maxUnsignedPerAddress && oldest != m_unsigned.end()) {
            CM_LOG(ILOG_WARNING, "Application " << applicationLogName(oldest->first)
                                                    << " without session dropped for a new one from " << address);
            // The id is copied because removeApplication erases the very entry whose key it is; a
            // reference to the key would dangle halfway through. The iterator must not be used
            // afterwards.
            removeApplication(std::string(oldest->first));
        }
        // Signed in or not, one place does not take what all share.
        const auto all = std::count_if(m_addresses.begin(), m_addresses.end(),
                                       [&](const auto &entry) { return entry.second == address; });
        // Counted after the removal above, so a place just freed is available. With a limit of 10,
        // the tenth application is admitted and the eleventh refused.
        if (m_config.maxApplicationsPerAddress > 0 && all >= m_config.maxApplicationsPerAddress)
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrMain::connectApplication_i",
                             "Too many applications from " + address);
    }
    // The map also holds the server's own application, hence "greater than": with a limit of 100
    // it may grow to 101 entries, and a newcomer that finds 101 has to displace one or is refused.
    if (m_config.maxApplications > 0 && m_applications.size() > static_cast<size_t>(m_config.maxApplications)) {
        if (m_unsigned.empty())
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrMain::connectApplication_i",
                             "Too many connected applications");
        const auto oldest = std::min_element(m_unsigned.begin(), m_unsigned.end(), [](const auto &a, const auto &b) {
            return a.second.connectTS < b.second.connectTS;
        });
        CM_LOG(ILOG_WARNING, "Application " << applicationLogName(oldest->first)
                                                << " without session dropped for a new one");
        removeApplication(std::string(oldest->first));
    }
    std::string id = drawApplicationId();
    // Draws again in the unlikely case that the id is taken, since an entry with a known id would
    // not be stored.
    while (m_applications.count(id))
        id = drawApplicationId();
    // The registry keeps an object of its own and never the caller's. What the server needs later
    // has to be copied over here, and what the caller needs is written back into its object below.
    auto entry = std::make_unique<FwApplication>(id, presented->hostname(), presented->port());
    entry->setLastCallTS(now());
    entry->setConnectTS(now());
    entry->setIsRemote(presented->isRemote());
    entry->setApplicationTimeoutSec(m_config.applicationTimeoutSec);
    entry->setHashTS(presented->hashTS());
    entry->setRemoteSystemSchemaVersion(presented->remoteSystemSchemaVersion());
    presented->setApplicationID(id);
    presented->setApplicationTimeoutSec(m_config.applicationTimeoutSec);
    presented->setConnectTS(entry->connectTS());
    // Only remote applications get a time limit for signing in; markSignedIn lifts it. These
    // entries are made before the object is moved into m_applications, as the pointer is null
    // after that.
    if (entry->isRemote())
        m_unsigned[id] = UnsignedApplication{address, entry->connectTS()};
    if (entry->isRemote() && !address.empty())
        m_addresses[id] = address;
    m_applications.emplace(id, std::move(entry));
}

// The caller holds m_applicationLock exclusively. The sessions go first: if a database throws, the
// application is still registered and a later pass can try again. The databases are called with
// the lock held, so deleting sessions must not lead back into a method that takes it.
void SvrMain::removeApplication(const std::string &applicationId)
{
    for (auto &[name, db] : m_serviceDbs)
        db->deleteSessionsByApplicationID(applicationId);
    m_unsigned.erase(applicationId);
    m_addresses.erase(applicationId);
    m_applications.erase(applicationId);
}

void SvrMain::removeUnsignedTimedOut()
{
    // At 12:00:00 with a limit of 60 seconds the threshold is 11:59:00: an application connected
    // at 11:58:59 goes, one connected at 11:59:00 stays. The caller holds the lock exclusively.
    const IDateTime threshold = now().addSeconds(-m_config.signInTimeoutSec);
    // The ids are collected first because removeApplication erases from m_unsigned, which would
    // break a loop running over it.
    std::vector<std::string> late;
    for (const auto &[id, entry] : m_unsigned)
        if (entry.connectTS < threshold)
            late.push_back(id);
    for (const std::string &id : late) {
        CM_LOG(ILOG_WARNING, "Application " << applicationLogName(id) << " without session in time, will be deleted");
        removeApplication(id);
    }
}

void SvrMain::markSignedIn(IApplication *application)
{
    std::unique_lock lock(m_applicationLock);
    // Saves the search through the digests when nobody is waiting to sign in.
    if (m_unsigned.empty())
        return;
    // Only the entry in m_unsigned goes. The one in m_addresses stays, so a signed-in application
    // still counts against the limit of its address.
    if (FwApplication *registered = findApplication(application))
        m_unsigned.erase(registered->applicationID());
}

void SvrMain::disconnectApplication_i(IServerTask *task, IApplication *application)
{
    (void)task;
    {
        std::unique_lock lock(m_applicationLock);
        // An application that is not registered is passed over without an error, so disconnecting
        // twice does no harm.
        FwApplication *registered = findApplication(application);
        // The server's own application stays for as long as the server.
        if (registered && registered != m_ownApplication)
            removeApplication(registered->applicationID());
    }
    // The caller's own object is marked as disconnected even if the registry no longer knew it.
    if (auto *presented = dynamic_cast<FwApplication *>(application); presented && presented != m_ownApplication)
        presented->setIsConnected(false);
}

void SvrMain::keepApplicationAlive_i(IServerTask *task, IApplication *application)
{
    (void)task;
    // The check is all that is needed: it renews the time of the last call, and it throws when the
    // application is gone.
    checkSvrApplication(application);
}

void SvrMain::readOtherApplications_i(IServerTask *task, IApplication *application,
                                      std::vector<IApplication *> &applications)
{
    (void)task;
    // Used only to compare addresses, never followed, because the entry may be removed before the
    // lock is taken again.
    IApplication *own = checkSvrApplication(application);
    std::shared_lock lock(m_applicationLock);
    for (const auto &[id, registered] : m_applications) {
        // Copies are handed out, since the registered objects may go as soon as the lock is
        // released. They are created with new, and the caller has to delete them.
        if (registered.get() != own)
            applications.push_back(new FwApplication(*registered));
    }
}

void SvrMain::registerApplicationUserClassObjects_i(
    IServerTask *task, IApplication *application,
    const std::map<std::string, std::shared_ptr<FwClassObject>> &userClassObjects)
{
    (void)task;
    checkSvrApplication(application);
    // All objects are checked before the first one is stored, so one value that is too long leaves
    // the registry unchanged. The check needs no lock.
    for (const auto &[serviceName, classObject] : userClassObjects)
        if (classObject)
            checkFieldSizes(*classObject);
    std::unique_lock lock(m_applicationLock);
    // Looked up again, because the application may have been removed since the check above; in
    // that case nothing is stored and no error is raised.
    FwApplication *registered = findApplication(application);
    if (!registered)
        return;
    for (const auto &[serviceName, classObject] : userClassObjects)
        registered->addUserClassObjectByService(serviceName, std::make_shared<IClassObject>(classObject));
}

void SvrMain::cleanApplicationsTimedOut()
{
    const IDateTime threshold = now().addSeconds(-m_config.applicationTimeoutSec);
    const IDateTime signInThreshold = now().addSeconds(-m_config.signInTimeoutSec);
    // Works in two passes. The first only reads, under the shared lock, so the usual case of
    // nothing to remove does not hold up running calls. Applications in this process are left out,
    // however long they are silent.
    std::vector<std::string> silent;
    bool lateSignIn = false;
    {
        std::shared_lock lock(m_applicationLock);
        for (const auto &[id, registered] : m_applications) {
            if (registered->isRemote() && registered->lastCallTS() < threshold)
                silent.push_back(id);
        }
        for (const auto &[id, entry] : m_unsigned)
            lateSignIn = lateSignIn || entry.connectTS < signInThreshold;
    }
    if (silent.empty() && !lateSignIn)
        return;
    std::unique_lock lock(m_applicationLock);
    // A failure ends this pass but not the cleaner thread; what was not removed is found again
    // after the next period.
    try {
        // May already remove applications that are also on the silent list, which is one reason
        // why each of those is looked up again below.
        removeUnsignedTimedOut();
        for (const std::string &id : silent) {
            auto it = m_applications.find(id);
            // A call since the first pass keeps the application.
            if (it == m_applications.end() || !(it->second->lastCallTS() < threshold))
                continue;
            CM_LOG(ILOG_WARNING, "Application {} time out, will be deleted " << applicationLogName(id));
            removeApplication(id);
        }
    } catch (const IException &e) {
        sysLog(ILOG_ERROR, "SvrApplicationCleaner: " + e.formatAll());
    }
}

// --- Operations on a service ---------------------------------------------------

SvrServiceDb *SvrMain::checkedServiceDb(IServerTask *task, FwSession *session)
{
    {
        // Released before the database is used, so that a long operation does not hold up
        // applications that connect or leave. The session may be null, as checkSignedIn has none
        // to pass.
        std::shared_lock lock(m_applicationLock);
        // A peer's request time was judged when the request arrived (the
        // identity check of the wire comes before its arguments are read):
        // a call that waited for a lock since is not refused for the wait.
        FwApplication *registered =
            checkApplicationLocked(task->p()->application(), !task->p()->receivesFromPeer());
        // A session belongs to the application authenticated on the call,
        // whatever application the caller's record names.
        if (session && session->applicationID() != registered->applicationID())
            session->setApplicationID(registered->applicationID());
    }
    // The service comes from the task, not from the session. The database returned belongs to
    // m_serviceDbs.
    auto *ctx = dynamic_cast<FwServiceCtx *>(task->p()->serviceCtx());
    auto *db = ctx ? dynamic_cast<SvrServiceDb *>(ctx->serviceDbInterface()) : nullptr;
    if (!db)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrMain::checkedServiceDb",
                         "request without service database");
    return db;
}

void SvrMain::checkSvrSession(IServerTask *task, const std::shared_ptr<FwSession> &session)
{
    SvrServiceDb *db = checkedServiceDb(task, session.get());
    // The use ends at once: it only proves that the session and its user
    // are there.
    const int32_t userId = db->useSession(session).record().userId;
    // One user's calls leave workers for the others: whatever its calls
    // wait for (a slow peer, a slow query), the user holds its share.
    std::string key = db->serviceCtx()->serviceName() + "/" + std::to_string(userId);
    // Taken only after the session was checked, so no other call waits here for the database. The
    // key joins service and user, for example "sales/7", so users with the same number in two
    // services are counted apart.
    std::lock_guard<std::mutex> lock(m_callMutex);
    // A call that checks its session more than once still takes only one place.
    if (m_callUsers.count(task))
        return;
    int &calls = m_userCalls[key]; // the share is 1 at least: no zero stays
    // With a share of 8 the ninth call is refused. Nothing is recorded for it, so a later endCall
    // for that task gives back no place that was never taken.
    if (calls >= m_config.maxUserCalls)
        throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrMain::checkSvrSession",
                         "too many calls of the user in work: " + std::to_string(m_config.maxUserCalls));
    // The place is held until endCall is called with the same task; a call path that leaves this
    // out would use up the user's share for good.
    ++calls;
    m_callUsers.emplace(task, std::move(key));
}

void SvrMain::endCall(const IServerTask *task)
{
    // A task that was never counted is passed over, so this can be called at the end of any call.
    // It matters beyond the count: a worker uses the same task object for one call after another,
    // and an entry left behind would let its next call pass as already counted.
    std::lock_guard<std::mutex> lock(m_callMutex);
    auto it = m_callUsers.find(task);
    if (it == m_callUsers.end())
        return;
    auto calls = m_userCalls.find(it->second);
    // Users without a call in work are erased, so the map does not grow with the number of users
    // ever seen.
    if (calls != m_userCalls.end() && --calls->second <= 0)
        m_userCalls.erase(calls);
    m_callUsers.erase(it);
}

void SvrMain::checkSignedIn(IServerTask *task, bool administrator)
{
    SvrServiceDb *db = checkedServiceDb(task, nullptr);
    // The id is copied while the lock is held, as the registered object may go afterwards. It has
    // to come from the registry because a remote caller presents only a digest. If the application
    // was removed meanwhile, the id stays empty.
    std::string applicationId;
    {
        std::shared_lock lock(m_applicationLock);
        if (FwApplication *registered = findApplication(task->p()->application()))
            applicationId = registered->applicationID();
    }
    db->requireApplicationSession(applicationId, administrator);
}

void SvrMain::openSession_i(IServerTask *task, std::shared_ptr<FwSession> session)
{
    asCallerSees(task, [&] {
        SvrServiceDb *db = checkedServiceDb(task, session.get());
        db->openSession(session, SvrSessionOrigin::Request, peerAddressOf(task));
        // The application may have been forgotten, with its sessions, while
        // this one was opened; the new session then goes too.
        bool registered = false;
        {
            std::shared_lock lock(m_applicationLock);
            registered = m_applications.count(session->applicationID()) > 0;
        }
        if (!registered) {
            db->closeSession(session);
            throw IException(IEX_CONNECT, sourceFile, __LINE__, "SvrMain::checkSvrApplication",
                             "ApplicationID not found");
        }
        // Reached only when the session is open. After a failed sign-in the application stays
        // among the unsigned ones, and its time limit goes on counting from its connect.
        markSignedIn(task->p()->application());
    });
}

void SvrMain::commitSession_i(IServerTask *task, std::shared_ptr<FwSession> session)
{
    // The form of the calls on a session: checkedServiceDb runs inside asCallerSees, so a failed
    // identity check reaches a local caller in the same form as a failure of the database.
    asCallerSees(task, [&] {
        checkedServiceDb(task, session.get())->commitSession(session);
    });
}

void SvrMain::rollbackSession_i(IServerTask *task, std::shared_ptr<FwSession> session)
{
    asCallerSees(task, [&] {
        checkedServiceDb(task, session.get())->rollbackSession(session);
    });
}

void SvrMain::closeSession_i(IServerTask *task, std::shared_ptr<FwSession> session)
{
    asCallerSees(task, [&] {
        checkedServiceDb(task, session.get())->closeSession(session);
    });
}

void SvrMain::setAutoCommit_i(IServerTask *task, std::shared_ptr<FwSession> session, bool autoCommit)
{
    asCallerSees(task, [&] {
        checkedServiceDb(task, session.get())->setAutoCommit(session, autoCommit);
    });
}

void SvrMain::transferFile_i(IServerTask *task, std::shared_ptr<FwSession> session,
                             std::shared_ptr<FwFileInfo> fileInfo, const std::string &directory, bool toMemory)
{
    asCallerSees(task, [&] {
        SvrServiceDb *serviceDb = checkedServiceDb(task, session.get());
        // The right to read is checked before either way of sending the file. Without file
        // information there is nothing to check, and the call goes on to transferFile below.
        if (fileInfo)
            SvrNodeCalls::checkFileRead(*serviceDb, session, *fileInfo);
        // A peer's reply streams the stored file itself: a copy would need
        // room on the server's disk for every download.
        if (fileInfo && task && task->p()->receivesFromPeer())
            serviceDb->sendStoredFile(session, fileInfo);
        else
            serviceDb->transferFile(session, fileInfo, directory, toMemory);
    });
}

bool SvrMain::lockObject_i(IServerTask *task, std::shared_ptr<FwSession> session, int64_t objectId,
                           ILockType lockType)
{
    return asCallerSees(task, [&] {
        SvrServiceDb *serviceDb = checkedServiceDb(task, session.get());
        // Runs first, so that a refused request throws before any lock is set.
        SvrNodeCalls::checkLock(*serviceDb, session, objectId, lockType);
        return serviceDb->lockObject(session, objectId, lockType);
    });
}

bool SvrMain::unlockObject_i(IServerTask *task, std::shared_ptr<FwSession> session, int64_t objectId)
{
    return asCallerSees(task, [&] {
        return checkedServiceDb(task, session.get())->unlockObject(session, objectId);
    });
}

void SvrMain::readScopes_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwScopeV> scopes)
{
    asCallerSees(task, [&] {
        checkedServiceDb(task, session.get())->readScopes(session, scopes);
    });
}

void SvrMain::saveScopes_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwScopeV> scopes,
                           FwScopeIdMap &idMap)
{
    asCallerSees(task, [&] {
        checkedServiceDb(task, session.get())->saveScopes(session, scopes, idMap);
    });
}

void SvrMain::readNode_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNode> node,
                         std::shared_ptr<FwScope> scope)
{
    asCallerSees(task, [&] {
        SvrNodeCalls::readNode(*checkedServiceDb(task, session.get()), session, node, scope);
    });
}

void SvrMain::saveNode_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNode> node)
{
    asCallerSees(task, [&] {
        // uploadsOf limits a peer to files that came with this very call, so it cannot have
        // another file of the server stored as its content.
        SvrNodeCalls::saveNode(*checkedServiceDb(task, session.get()), session, node, uploadsOf(task));
    });
}

void SvrMain::deleteNode_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNode> node,
                           std::shared_ptr<FwScope> scope)
{
    asCallerSees(task, [&] {
        SvrNodeCalls::deleteNode(*checkedServiceDb(task, session.get()), session, node, scope, uploadsOf(task));
    });
}

void SvrMain::readNodes_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNodeV> nodes,
                          std::shared_ptr<FwScopeV> scopes)
{
    asCallerSees(task, [&] {
        SvrNodeCalls::readNodes(*checkedServiceDb(task, session.get()), session, nodes, scopes);
    });
}

void SvrMain::saveNodes_i(IServerTask *task, std::shared_ptr<FwSession> session, std::shared_ptr<FwNodeV> nodes)
{
    asCallerSees(task, [&] {
        SvrNodeCalls::saveNodes(*checkedServiceDb(task, session.get()), session, nodes, uploadsOf(task));
    });
}

void SvrMain::saveSchema_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries,
                           bool storeEntries)
{
    asCallerSees(task, [&] {
        checkedServiceDb(task, session.get())->saveSchema(session, entries, storeEntries);
    });
}

void SvrMain::saveRoles_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries)
{
    asCallerSees(task, [&] {
        checkedServiceDb(task, session.get())->saveRoles(session, entries);
    });
}

void SvrMain::saveSchedTasks_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries)
{
    asCallerSees(task, [&] {
        checkedServiceDb(task, session.get())->saveSchedTasks(session, entries);
    });
}

void SvrMain::readSyncEntries_i(IServerTask *task, std::shared_ptr<FwSession> session, FwSyncEntries &entries)
{
    asCallerSees(task, [&] {
        checkedServiceDb(task, session.get())->readSyncEntries(session, entries);
    });
}

IVariantEx SvrMain::invokeMethod_i(IServerTask *task, std::shared_ptr<FwSession> session, const std::string &method,
                                   const IVariantEx &argument)
{
    return asCallerSees(task, [&] {
        SvrServiceDb *db = checkedServiceDb(task, session.get());
        // The scheduler is found by the name of the service that the task belongs to, so a method
        // runs in the service whose database was just checked.
        SvrTaskScheduler *scheduler = taskScheduler(db->serviceCtx()->serviceName());
        if (!scheduler)
            throw IException(IEX_INTERNAL, sourceFile, __LINE__, "SvrMain::invokeMethod_i",
                             "task scheduler not available");
        return scheduler->invokeMethod(session, method, argument);
    });
}

// --- The entry -----------------------------------------------------------------

extern "C" SvrInterface *svrInstance(const char *configFile, IStartupCallback *startupCallback)
{
    // A null file name becomes the empty path, for which init loads vkb_server.ini from the
    // configuration directory. C linkage keeps the name of this function plain, so that it can be
    // looked up in the library by name.
    return SvrMain::instance(configFile ? std::string(configFile) : std::string(), startupCallback);
}
