#include "tessary/runtime/fwservicectx.h"

#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwdecl.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwmethod.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwtaskscheduler.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "cmconfigfile.h"
#include "cmfile.h"
#include "iexception.h"
#include "iistream.h"
#include "ilogger.h"
#include "ithread.h"
#include "ivariant.h"

#include <filesystem>
#include <iterator>
#include <system_error>

namespace {

const char *const SOURCE = "src/tessary/fwservicectx";

// The system schema version this process writes ahead of a plain-stream
// service context record.
constexpr int SYSTEM_SCHEMA_VERSION = 1;

// Error number of a directory that exists already (EEXIST).
constexpr int ERR_EXISTS = 17;

std::shared_ptr<IIStream> streamOf(IServerTask *task, int line, const char *function)
{
    std::shared_ptr<IIStream> stream = task ? task->p()->istream() : nullptr;
    if (!stream)
        throw IException(IEX_INTERNAL, SOURCE, line, function, "Request has no stream");
    return stream;
}

// The permission of every directory a context makes: its owner's alone,
// since data, uploads and temporary copies of stored files lie below.
constexpr unsigned PRIVATE_DIR = 0700;

// The name of a process directory: "instance" or "instance_<n>".
bool isInstanceName(const std::string &name)
{
    static const std::string stem = "instance";
    if (name.compare(0, stem.size(), stem) != 0)
        return false;
    if (name.size() == stem.size())
        return true;
    return name.size() > stem.size() + 1 && name[stem.size()] == '_' &&
           name.find_first_not_of("0123456789", stem.size() + 1) == std::string::npos;
}

// Claims the first free process directory below `tmpRoot` ("instance",
// "instance_2", ...) by creating it and taking its lock, which `lock`
// keeps for the context's life; an existing entry of that name is skipped,
// so two contexts never share a directory. A directory that a sweep of dead
// ones (FwServiceCtx::removeDeadInstanceDirs) took or removed between the
// two steps is given up for the next name. Returns it with '/'.
std::string claimInstanceDir(const std::string &tmpRoot, std::unique_ptr<CmDirLock> &lock)
{
    for (int n = 1;; ++n) {
        const std::string candidate =
            tmpRoot + (n == 1 ? std::string("instance") : "instance_" + std::to_string(n));
        try {
            createDirectory(candidate, PRIVATE_DIR);
        } catch (const IException &e) {
            const bool exists = !e.args().empty() && e.args()[0].toInt() == ERR_EXISTS;
            if (!exists)
                throw;
            continue;
        }
        try {
            lock = std::make_unique<CmDirLock>(candidate);
        } catch (const IException &e) {
            if (!CmDirLock::isInUse(e) && dirExists(candidate))
                throw;
            continue;
        }
        if (lock->holds(candidate))
            return candidate + "/";
        lock.reset();
    }
}

} // namespace

IServiceCtx::~IServiceCtx() = default;

std::shared_ptr<IServiceCtx> IServiceCtx::deserialize(const std::shared_ptr<IIStream> &stream)
{
    IServerTask task;
    task.p()->setIStream(stream);
    const int remoteVersion = IVariant::deserialize(stream).toInt();
    task.p()->setRemoteSystemSchemaVersion(remoteVersion);
    return FwServiceCtx::deserialize(&task);
}

FwServiceCtx::FwServiceCtx(const std::string &serviceName)
    : m_serviceName(serviceName)
{
    const std::string root = CmConfigFile::instance().serviceDataRoot(serviceName);
    m_dataDir = joinPath(joinPath(root, serviceName), "");
    if (!dirExists(m_dataDir))
        createDirectoryRecursive(m_dataDir, "", PRIVATE_DIR);

    const std::string tmpRoot = m_dataDir + "tmp/";
    if (!dirExists(tmpRoot)) {
        try {
            createDirectory(tmpRoot, PRIVATE_DIR);
        } catch (const IException &) {
            // Another context of the service may have made it meanwhile.
            if (!dirExists(tmpRoot))
                throw;
        }
    }
    m_tmpDir = claimInstanceDir(tmpRoot, m_tmpDirLock);
}

FwServiceCtx::~FwServiceCtx()
{
    delete m_rootPackage;
    m_rootPackage = nullptr;
    setRoleContext(nullptr);
    m_retiredRoleContexts.clear();
    setTaskScheduler(nullptr);
    delete m_objectIdField;
    delete m_objectUserOwnerIdField;
    delete m_objectGroupOwnerIdField;
    m_builtInDecls.clear();

    try {
        removeDirectoryRecursive(m_tmpDir);
    } catch (const IException &) {
        // What could not be removed stays behind; the context is gone anyway.
    }
    m_tmpDirLock.reset();
}

void FwServiceCtx::removeDeadInstanceDirs() const noexcept
{
    const std::string tmpRoot = m_dataDir + "tmp/";
    std::vector<std::string> candidates;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(tmpRoot, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code statusError;
        if (isInstanceName(name) && it->symlink_status(statusError).type() == std::filesystem::file_type::directory &&
            tmpRoot + name + "/" != m_tmpDir)
            candidates.push_back(tmpRoot + name);
    }
    for (const std::string &dir : candidates) {
        try {
            // A context that runs holds the lock of its directory, in this
            // process or another one; a directory whose lock is free belongs
            // to none.
            const CmDirLock lock(dir);
            removeDirectoryRecursive(dir);
            sysLog(ILOG_WARNING, "FwServiceCtx: " + dir + " of a process that no longer runs removed");
        } catch (const IException &e) {
            if (!CmDirLock::isInUse(e))
                sysLog(ILOG_ERROR, "FwServiceCtx: " + dir + " not removed: " + e.formatAll());
        }
    }
}

IPackage *FwServiceCtx::rootPackage() const
{
    return m_rootPackage;
}

void FwServiceCtx::setRootPackage(FwPackage *package)
{
    if (package == m_rootPackage)
        return;
    delete m_rootPackage;
    m_rootPackage = package;
}

IRoleContext *FwServiceCtx::roleContext() const
{
    return m_roleContext;
}

void FwServiceCtx::setRoleContext(FwRoleContext *context)
{
    if (context == m_roleContext)
        return;
    // No task may keep a user of the context that goes.
    if (m_taskScheduler)
        m_taskScheduler->relinkUsers(context);
    if (m_roleContext)
        m_retiredRoleContexts.emplace_back(m_roleContext);
    m_roleContext = context;
}

void FwServiceCtx::setTaskScheduler(FwTaskScheduler *scheduler)
{
    if (scheduler == m_taskScheduler)
        return;
    delete m_taskScheduler;
    m_taskScheduler = scheduler;
}

std::string FwServiceCtx::createTmpThrdDir() const
{
    const std::string dir = m_tmpDir + IThread::threadDirName() + "/";
    createDirectoryRecursive(dir, "", PRIVATE_DIR);
    return dir;
}

std::string FwServiceCtx::tmpThrdDir() const
{
    return m_tmpDir + IThread::threadDirName();
}

bool FwServiceCtx::createBuiltInClasses()
{
    bool created = false;
    if (!m_rootPackage) {
        m_rootPackage = new FwPackage(this, -1, "/", nullptr, false);
        created = true;
    }
    FwPackage *root = m_rootPackage;

    // A class of the schema is kept as it is; a missing one is made with its
    // stored fields and its generalization below `parent`.
    const auto ensureClass = [&](int id, const char *name, FwClass *parent, int generalizationId) {
        if (IClass *existing = root->findClassById(id))
            return dynamic_cast<FwClass *>(existing);
        created = true;
        auto *clazz = new FwClass(this, id, name, false, std::string(), false, root, false);
        if (parent)
            new FwGeneralization(this, generalizationId, parent->name() + "<-" + name, parent,
                                 clazz, false);
        return clazz;
    };

    const bool hadObject = root->findClassById(-1) != nullptr;
    FwClass *object = ensureClass(-1, "IObject", nullptr, 0);
    if (!hadObject && object) {
        new FwField(this, -2, "validFrom", IV_DATETIME, 8, false, object, false);
        new FwField(this, -3, "validUntil", IV_DATETIME, 8, false, object, false);
        new FwField(this, -4, "updateTS", IV_DATETIME, 8, false, object, false);
    }
    FwClass *classObject = ensureClass(-2, "IClassObject", object, -1);
    ensureClass(-3, "IAssocObject", object, -2);
    const bool hadScopeProxy = root->findClassById(-4) != nullptr;
    FwClass *scopeProxy = ensureClass(-4, "IScopeProxy", classObject, -3);
    if (!hadScopeProxy && scopeProxy)
        new FwField(this, -5, "scopeID", IV_INT, 4, false, scopeProxy, false);

    return created;
}

void FwServiceCtx::init()
{
    if (createBuiltInClasses())
        m_rootPackage->prepare();

    if (!m_objectIdField)
        m_objectIdField = new FwField(this, -1, "ID", IV_INT64, 8, false, nullptr, false);
    if (!m_objectUserOwnerIdField)
        m_objectUserOwnerIdField =
            new FwField(this, -7, "user_owner_id", IV_INT, 4, false, nullptr, false);
    if (!m_objectGroupOwnerIdField)
        m_objectGroupOwnerIdField =
            new FwField(this, -8, "group_owner_id", IV_INT, 4, false, nullptr, false);

    struct BuiltInMethod {
        int id;
        const char *name;
        int classId;
        const char *parameter; // null: no parameter
    };
    static const BuiltInMethod methods[] = {
        {-3, "min", -3, "min_count"},
        {-4, "max", -3, "max_count"},
        {-6, "exact", -3, "exact_count"},
        {-5, "all", -3, nullptr},
        {-7, "isNull", -1, nullptr},
    };
    // One result declaration per built-in method for the context's life:
    // a tree put in place later (a schema reloaded) takes the same ones.
    constexpr size_t methodCount = std::size(methods);
    if (m_builtInDecls.size() < methodCount)
        m_builtInDecls.resize(methodCount);
    for (size_t i = 0; i < methodCount; ++i) {
        const BuiltInMethod &m = methods[i];
        auto *owner = dynamic_cast<FwClass *>(m_rootPackage->findClassById(m.classId));
        if (!owner || owner->findMethodById(m.id))
            continue;
        if (!m_builtInDecls[i])
            m_builtInDecls[i] = std::make_unique<FwBTypeDecl>(std::string(), IV_BOOL, false);
        auto *method = new FwMethod(m.id, m.name, owner, false, m_builtInDecls[i].get());
        if (m.parameter)
            method->addParameter(new FwBTypeDecl(m.parameter, IV_INT, false));
    }
}

void FwServiceCtx::serialize(IServerTask *task) const
{
    const std::shared_ptr<IIStream> stream = streamOf(task, __LINE__, "FwServiceCtx::serialize");
    if (!m_rootPackage)
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, "FwServiceCtx::serialize",
                         "Service context has no root package: " + m_serviceName);

    IVariant(m_serviceName).serialize(stream);
    IVariant(m_userSchemaVersion).serialize(stream);
    m_rootPackage->serialize(task);
    if (m_taskScheduler)
        m_taskScheduler->serialize(task);
    else
        FwTaskScheduler().serialize(task);
}

std::shared_ptr<FwServiceCtx> FwServiceCtx::deserialize(IServerTask *task)
{
    const std::shared_ptr<IIStream> stream =
        streamOf(task, __LINE__, "FwServiceCtx::deserialize");
    IServerTaskPrivate *p = task->p();

    // The name becomes a directory below the data root: only a plain name.
    const std::string name = IVariant::deserialize(stream).toString();
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, "FwServiceCtx::deserialize",
                         "Service name is not a plain name: " + name, {IVariant(name)});
    auto ctx = std::make_shared<FwServiceCtx>(name);
    ctx->m_userSchemaVersion = IVariant::deserialize(stream).toInt();

    IServiceCtx *previousCtx = p->serviceCtx();
    IPackage *previousRoot = p->rootPackage();
    p->setServiceCtx(ctx.get());
    try {
        ctx->setRootPackage(FwPackage::deserialize(task));
        ctx->init();
        ctx->setRoleContext(new FwRoleContext(ctx.get()));
        ctx->setTaskScheduler(FwTaskScheduler::deserialize(task));
        ctx->m_rootPackage->prepare();
    } catch (...) {
        p->setServiceCtx(previousCtx);
        p->setRootPackage(previousRoot);
        throw;
    }
    return ctx;
}

void FwServiceCtx::serialize(const std::shared_ptr<IIStream> &stream) const
{
    IServerTask task;
    task.p()->setIStream(stream);
    task.p()->setServiceCtx(const_cast<FwServiceCtx *>(this));
    IVariant(SYSTEM_SCHEMA_VERSION).serialize(stream);
    serialize(&task);
}
