/*
 * Carries out a client's requests. A typical request checks its arguments, binds the task to the
 * application or to the session's service, and calls the matching "_i" function of the server
 * interface found through that binding. Connected and open flags are set after the server call has
 * returned, so an exception from it leaves them alone. Saves send copies of the node graphs and
 * bring the stored state back with synchronizeWithDB. The end of the code holds the task's private
 * state, whose stream is guarded by a mutex so that another thread can interrupt a running
 * request.
 */
#include "tessary/runtime/iservertask.h"

#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/graph/fwnode.h"
#include "tessary/graph/fwobject.h"
#include "tessary/graph/inode.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/scope/fwscopev.h"
#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/svrinterface.h"

#include "cmconfigfile.h"
#include "cmtext.h"
#include "iexception.h"
#include "iistream.h"
#include "ilogger.h"

namespace {

const char *const SOURCE = "src/tessary/fwservertask";

[[noreturn]] void throwNull(int line, const char *function, const char *message = "Object is null")
{
    throw IException(IEX_MISSING_ARGUMENT, SOURCE, line, function, message);
}

/// The application as the framework class; an empty one throws "Object is
/// null", one without server interface (read from a record) kind 0.
FwApplication *getNoNullFwApplication(const std::shared_ptr<IApplication> &application)
{
    // The cast gives null for an empty pointer and for an application of another class, so both
    // end in the same exception.
    auto *fw = dynamic_cast<FwApplication *>(application.get());
    if (!fw)
        throwNull(__LINE__, "getNoNullFwApplication");
    if (!fw->svrInterface())
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, "getNoNullFwApplication",
                         "Application has no server interface");
    return fw;
}

/// The server interface of the task's bound service context; a session
/// without one cannot reach a server.
SvrInterface *svrOf(IServerTaskPrivate *p, int line)
{
    // Reads the context that bindSession stored, so bindSession has to run first. The line is the
    // caller's, which lets the exception point to the request that failed.
    auto *ctx = dynamic_cast<FwServiceCtx *>(p->serviceCtx());
    if (!ctx || !ctx->svrInterface())
        throw IException(IEX_INTERNAL, SOURCE, line, "IServerTask", "Session has no server interface");
    return ctx->svrInterface();
}

/// The task's application as the framework class.
FwApplication *applicationOf(IServerTaskPrivate *p, int line)
{
    // The application is the one bindSession took from the service context, so a context without
    // an application ends here too.
    auto *application = dynamic_cast<FwApplication *>(p->application());
    if (!application)
        throw IException(IEX_INTERNAL, SOURCE, line, "IServerTask", "Session has no application");
    return application;
}

/// The node behind a facade; an empty facade or node throws "Object is
/// null" for `function`.
std::shared_ptr<FwNode> getNoNullFwNode(const std::shared_ptr<INode> &node, const char *function)
{
    // The returned pointer shares the node, which keeps it alive for the whole request whatever
    // happens to the facade.
    std::shared_ptr<FwNode> fw = node ? node->getNode$() : nullptr;
    if (!fw)
        throwNull(__LINE__, function);
    return fw;
}

/// True for a class-object collection that caches the linked class objects
/// of an association collection.
bool isAssocCache(const std::shared_ptr<FwNode> &node)
{
    // The node type has to be tested first, because the static cast below checks nothing at run
    // time.
    if (node->nodeType() != FW_NODE_CLASSOBJECTV)
        return false;
    return static_cast<FwClassObjectV *>(node.get())->parentAssocV() != nullptr;
}

} // namespace

IServerTask::IServerTask()
    : m_p(new IServerTaskPrivate)
{
}

// The private part changes hands. The source keeps null, which its destructor and interrupt
// accept, but the requests use the pointer untested, so a moved-from task must not make any.
IServerTask::IServerTask(IServerTask &&other) noexcept
    : m_p(other.m_p)
{
    other.m_p = nullptr;
}

IServerTask::~IServerTask()
{
    delete m_p;
}

// The three progress hooks do nothing here. The saving requests call them around their server
// calls, with the graphs' data volume as the total.
void IServerTask::startProgress(uint64_t) {}
void IServerTask::progressChanged(uint64_t) {}
void IServerTask::endProgress() {}

void IServerTask::interrupt()
{
    if (m_p)
        m_p->interrupt();
}

// ---- Client API ------------------------------------------------------------------

std::shared_ptr<FwSession> IServerTask::bindSession(const std::shared_ptr<ISession> &session)
{
    // Binds the task to the session's service and, through it, to the application; svrOf and
    // applicationOf depend on this. The task gets plain pointers, so the session must stay alive
    // during the request.
    auto fw = std::dynamic_pointer_cast<FwSession>(session);
    if (!fw)
        throwNull(__LINE__, "getNoNullFwSession");
    IServiceCtx *ctx = fw->serviceCtx();
    auto *fwCtx = dynamic_cast<FwServiceCtx *>(ctx);
    // Both pointers are stored even when null, so that a reused task keeps nothing of an earlier
    // request.
    m_p->setServiceCtx(ctx);
    m_p->setApplication(fwCtx ? fwCtx->application() : nullptr);
    return fw;
}

void IServerTask::connectApplication(const std::shared_ptr<IApplication> &application)
{
    FwApplication *app = getNoNullFwApplication(application);
    m_p->setApplication(app);
    app->svrInterface()->connectApplication_i(this, app);
    // Reached when the server call did not throw; a failed connect leaves the flag as it was.
    app->setIsConnected(true);
}

void IServerTask::disconnectApplication(const std::shared_ptr<IApplication> &application)
{
    FwApplication *app = getNoNullFwApplication(application);
    m_p->setApplication(app);
    // An application that is not connected makes no request here and keeps its cached service
    // contexts.
    if (!app->isConnected())
        return;
    app->svrInterface()->disconnectApplication_i(this, app);
    // Later getServiceCtx calls find the map empty and ask the server again.
    app->clearServiceCtxMap();
}

std::shared_ptr<IServiceCtx> IServerTask::getServiceCtx(const std::shared_ptr<IApplication> &application,
                                                        const std::string &serviceName)
{
    FwApplication *app = getNoNullFwApplication(application);
    m_p->setApplication(app);
    // A cached context is returned as it is, without a request, so callers of one application
    // share a context until disconnecting clears the map.
    if (std::shared_ptr<IServiceCtx> cached = app->serviceCtxByName(serviceName))
        return cached;
    std::shared_ptr<IServiceCtx> ctx = app->svrInterface()->getServiceCtx_i(this, app, serviceName);
    if (auto *fw = dynamic_cast<FwServiceCtx *>(ctx.get())) {
        // Later session requests find their server through this pointer (svrOf). A context read
        // from a record comes without it.
        fw->setSvrInterface(app->svrInterface());
        // In-process, the server hands over its own context, whose
        // application is the server's; a client must not take it over.
        if (app->isRemote() || !fw->application())
            fw->setApplication(app);
    }
    app->addServiceCtx(serviceName, ctx);
    return ctx;
}

void IServerTask::readOtherApplications(const std::shared_ptr<IApplication> &application,
                                        std::vector<std::shared_ptr<IApplication>> &applications)
{
    FwApplication *app = getNoNullFwApplication(application);
    m_p->setApplication(app);
    // The server call fills this list with plain pointers that belong to this method. If it throws
    // halfway, the ones already made are deleted and the caller's list is untouched.
    std::vector<IApplication *> others;
    try {
        app->svrInterface()->readOtherApplications_i(this, app, others);
    } catch (...) {
        for (IApplication *other : others)
            delete other;
        throw;
    }
    // The new applications are appended; entries the caller's list already had stay.
    for (IApplication *other : others)
        applications.push_back(std::shared_ptr<IApplication>(other));
}

void IServerTask::registerApplicationUserClassObjects(const std::shared_ptr<IApplication> &application)
{
    FwApplication *app = getNoNullFwApplication(application);
    m_p->setApplication(app);
    app->svrInterface()->registerApplicationUserClassObjects_i(this, app, app->userClassObjects());
}

void IServerTask::openSession(const std::shared_ptr<ISession> &session, bool autoCommit)
{
    std::shared_ptr<FwSession> fw = bindSession(session);
    SvrInterface *svr = svrOf(m_p, __LINE__);
    // The auto-commit flag and the application id are part of the session record, so they are set
    // before the request. The server interface was looked up first, so a session without one is
    // left unchanged.
    fw->setAutoCommitLocally(autoCommit);
    fw->setApplicationID(applicationOf(m_p, __LINE__)->applicationID());
    svr->openSession_i(this, fw);
    fw->setIsOpen(true);
}

void IServerTask::reopenSession(const std::shared_ptr<ISession> &session)
{
    std::shared_ptr<FwSession> fw = bindSession(session);
    // An open session needs no request, so calling this repeatedly does no harm. The auto-commit
    // flag stays as the earlier opening set it.
    if (fw->isOpen())
        return;
    SvrInterface *svr = svrOf(m_p, __LINE__);
    FwApplication *app = applicationOf(m_p, __LINE__);
    // A lost connection is restored first, since the session is opened over it. The application id
    // is copied after the connect, so that the session carries the one valid for the new
    // connection.
    if (!app->isConnected()) {
        svr->connectApplication_i(this, app);
        app->setIsConnected(true);
        fw->setApplicationID(app->applicationID());
    }
    svr->openSession_i(this, fw);
    fw->setIsOpen(true);
}

void IServerTask::closeSession(const std::shared_ptr<ISession> &session)
{
    std::shared_ptr<FwSession> fw = bindSession(session);
    svrOf(m_p, __LINE__)->closeSession_i(this, fw);
    // The id changes to 0, the mark of a closed session, after the request, which still has to
    // name the session to the server.
    fw->setSessionId(0);
}

void IServerTask::commitSession(const std::shared_ptr<ISession> &session)
{
    std::shared_ptr<FwSession> fw = bindSession(session);
    svrOf(m_p, __LINE__)->commitSession_i(this, fw);
}

void IServerTask::rollbackSession(const std::shared_ptr<ISession> &session)
{
    std::shared_ptr<FwSession> fw = bindSession(session);
    svrOf(m_p, __LINE__)->rollbackSession_i(this, fw);
}

void IServerTask::setSessionAutoCommit(const std::shared_ptr<ISession> &session, bool autoCommit)
{
    std::shared_ptr<FwSession> fw = bindSession(session);
    // Equal flags make no request. Otherwise the local flag follows once the server has accepted
    // the change, so a failure leaves the two sides in agreement.
    if (fw->autoCommit() == autoCommit)
        return;
    svrOf(m_p, __LINE__)->setAutoCommit_i(this, fw, autoCommit);
    fw->setAutoCommitLocally(autoCommit);
}

void IServerTask::readScopes(const std::shared_ptr<ISession> &session, const std::shared_ptr<IScopeV> &scopes)
{
    std::shared_ptr<FwSession> fw = bindSession(session);
    auto list = std::dynamic_pointer_cast<FwScopeV>(scopes);
    if (!list)
        throwNull(__LINE__, "IServerTask::readScopes");
    svrOf(m_p, __LINE__)->readScopes_i(this, fw, list);
}

void IServerTask::saveScopes(const std::shared_ptr<ISession> &session, const std::shared_ptr<IScopeV> &scopes)
{
    std::shared_ptr<FwSession> fw = bindSession(session);
    auto list = std::dynamic_pointer_cast<FwScopeV>(scopes);
    if (!list)
        throwNull(__LINE__, "IServerTask::saveScopes");
    // The server call fills the map, and synchronizeWithDB then uses it to bring the client's
    // scopes in line with the stored ones.
    FwScopeIdMap idMap;
    svrOf(m_p, __LINE__)->saveScopes_i(this, fw, list, idMap);
    list->synchronizeWithDB(idMap);
}

void IServerTask::saveScope(const std::shared_ptr<ISession> &session, const std::shared_ptr<IScope> &scope)
{
    // A list of one lets saveScopes do the binding, the request and the id update.
    auto list = std::make_shared<FwScopeV>();
    list->addScope(scope);
    saveScopes(session, list);
}

void IServerTask::readNode(const std::shared_ptr<ISession> &session, const std::shared_ptr<INode> &node,
                           const std::shared_ptr<IScope> &scope)
{
    const char *const function = "IServerTask::readNode";
    // The arguments and the session are checked before the target is emptied, so a call refused
    // for one of them leaves the node's present contents in place.
    auto fwScope = std::dynamic_pointer_cast<FwScope>(scope);
    if (!fwScope)
        throwNull(__LINE__, function, "Scope is null");
    std::shared_ptr<FwScopeItem> root = fwScope->fwRootScopeItem();
    if (!root)
        throwNull(__LINE__, function, "RootScopeItem is null");
    std::shared_ptr<FwNode> target = getNoNullFwNode(node, function);
    std::shared_ptr<FwSession> fw = bindSession(session);
    SvrInterface *svr = svrOf(m_p, __LINE__);

    switch (target->nodeType()) {
    case FW_NODE_CLASSOBJECT:
    case FW_NODE_ASSOCOBJECT:
        // The object lets go of its core before the request, so that old values cannot pass for
        // the result of this read.
        static_cast<FwObject *>(target.get())->setObjCore(nullptr);
        break;
    case FW_NODE_CLASSOBJECTV:
        if (isAssocCache(target))
            throw IException(IEX_INTERNAL, SOURCE, __LINE__, function,
                             "This node is a cache that holds associated class objects. Reading into it can be "
                             "done just via its parentAssocV()");
        // A positive read limit, 50 for example, empties the collection first. With 0 or less the
        // present entries stay and go into the server call with the collection. The association
        // collection below follows the same rule.
        if (root->readLimit() > 0)
            static_cast<FwClassObjectV *>(target.get())->clear();
        break;
    case FW_NODE_ASSOCOBJECTV:
        if (root->readLimit() > 0)
            static_cast<FwAssocObjectV *>(target.get())->clear();
        break;
    default:
        break;
    }
    svr->readNode_i(this, fw, target, fwScope);
}

void IServerTask::saveNode(const std::shared_ptr<ISession> &session, const std::shared_ptr<INode> &node)
{
    const char *const function = "IServerTask::saveNode";
    std::shared_ptr<FwNode> source = getNoNullFwNode(node, function);
    std::shared_ptr<FwSession> fw = bindSession(session);
    SvrInterface *svr = svrOf(m_p, __LINE__);
    startProgress(source->dataVolume());
    // The server works on a copy. No scope is passed, unlike in deleteNode, which limits its copy
    // to one level.
    std::shared_ptr<FwNode> saveCopy = source->cloneForSave(nullptr);
    // The copy of a cache stands alone, without the link to its association
    // collection, so the node itself is asked.
    if (isAssocCache(source))
        throw IException(IEX_INTERNAL, SOURCE, __LINE__, function,
                         "This node is a cache that holds associated class objects. Saving can be done just on "
                         "its parentAssocV()");
    progressChanged(0);
    svr->saveNode_i(this, fw, saveCopy);
    // The graph takes over the stored state right after the write, without waiting for a commit.
    // saveNodeAndCommit is the variant that waits until the work is committed.
    source->synchronizeWithDB(saveCopy);
    endProgress();
}

// Gives one of three answers. With auto-commit on it is true whatever the database. With it off,
// the configured type "sqlite" gives true, another type false, and an empty type or a missing
// service context no value, which saveAndCommit treats as false.
std::optional<bool> IServerTask::writeCallCommits(const std::shared_ptr<ISession> &session)
{
    std::shared_ptr<FwSession> fw = bindSession(session);
    if (fw->autoCommit())
        return true;
    IServiceCtx *ctx = m_p->serviceCtx();
    const std::string dbType =
        ctx ? CmConfigFile::instance().value(ctx->serviceName(), CmConfigFile::DBTYPE) : std::string();
    if (dbType.empty())
        return std::nullopt;
    // Case does not matter: "SQLite" in the configuration counts as well.
    return strcmp_insensitive(dbType, "sqlite") == 0;
}

void IServerTask::saveNodeAndCommit(const std::shared_ptr<ISession> &session, const std::shared_ptr<INode> &node)
{
    saveAndCommit(session, {node}, "IServerTask::saveNodeAndCommit");
}

void IServerTask::saveNodesAndCommit(const std::shared_ptr<ISession> &session,
                                     const std::vector<std::shared_ptr<INode>> &nodes)
{
    saveAndCommit(session, nodes, "IServerTask::saveNodesAndCommit");
}

// The common part of the two public methods, whose name comes in for the exceptions. An empty list
// writes nothing and commits nothing, not even work already pending in the session.
void IServerTask::saveAndCommit(const std::shared_ptr<ISession> &session,
                                const std::vector<std::shared_ptr<INode>> &nodes, const char *function)
{
    std::vector<std::shared_ptr<FwNode>> sources;
    uint64_t volume = 0;
    // Every node is checked before the first write, so a null node or a cache late in the list
    // stops the call while the server is still untouched.
    for (const std::shared_ptr<INode> &node : nodes) {
        std::shared_ptr<FwNode> source = getNoNullFwNode(node, function);
        if (isAssocCache(source))
            throw IException(IEX_INTERNAL, SOURCE, __LINE__, function,
                             "This node is a cache that holds associated class objects. Saving can be done just on "
                             "its parentAssocV()");
        volume += source->dataVolume();
        sources.push_back(std::move(source));
    }
    // An unknown database kind commits explicitly (see the header).
    const bool commitsItself = writeCallCommits(session).value_or(false);
    // writeCallCommits has just bound this session, and bindSession proved its class with a
    // dynamic cast. The static cast relies on that, and so does svrOf on the next line.
    std::shared_ptr<FwSession> fw = std::static_pointer_cast<FwSession>(session);
    SvrInterface *svr = svrOf(m_p, __LINE__);

    startProgress(volume);
    // The server writes stored ids into the copies; each graph keeps its own
    // state until its work is committed, so that a failure leaves it pending.
    // A write call that commits by itself has stored its graph for good: that
    // graph takes over at once, so that a later graph's failure does not
    // leave it pending (and a retry would store it twice).
    std::vector<std::shared_ptr<FwNode>> copies(sources.size());
    // Counts the graphs that have taken over their stored state, so that none does it twice. With
    // three graphs and self-committing writes, the loop adopts one per pass and the last call
    // finds nothing left. Otherwise the count stays 0 until that last call adopts all three.
    size_t adopted = 0;
    auto adoptUpTo = [&](size_t end) {
        try {
            for (; adopted < end; ++adopted)
                sources[adopted]->synchronizeWithDB(copies[adopted]);
        } catch (const IException &) {
            // The work is committed: nothing to roll back.
            endProgress();
            throw;
        }
    };
    progressChanged(0);
    for (size_t i = 0; i < sources.size(); ++i) {
        try {
            copies[i] = sources[i]->cloneForSave(nullptr);
            svr->saveNode_i(this, fw, copies[i]);
            // The commit runs in the pass of the last graph, for three graphs at i = 2, and inside
            // the try block, so that a failed commit is rolled back just like a failed write.
            if (!commitsItself && i + 1 == sources.size())
                svr->commitSession_i(this, fw);
        } catch (const IException &) {
            // A failing rollback is logged and not thrown, so the caller gets the exception of the
            // save itself. The throw below, outside the inner handler, passes on that first
            // exception.
            try {
                svr->rollbackSession_i(this, fw);
            } catch (const IException &rollback) {
                sysLog(ILOG_ERROR, "rollback after a failed save: " + rollback.formatAll());
            }
            endProgress();
            throw;
        }
        // Outside the try block on purpose: this graph is already committed, and an exception
        // while adopting it must not start a rollback.
        if (commitsItself)
            adoptUpTo(i + 1);
    }
    // For explicit commits this is where the graphs take over, after the commit in the last pass
    // has succeeded.
    adoptUpTo(sources.size());
    endProgress();
}

void IServerTask::deleteNode(const std::shared_ptr<ISession> &session, const std::shared_ptr<INode> &node,
                             const std::shared_ptr<IScope> &scope)
{
    const char *const function = "IServerTask::deleteNode";
    std::shared_ptr<FwSession> fw = bindSession(session);
    auto fwScope = std::dynamic_pointer_cast<FwScope>(scope);
    std::shared_ptr<FwScopeItem> root = fwScope ? fwScope->fwRootScopeItem() : nullptr;
    // A null scope, one of another class and one without a root item are all refused here, before
    // anything is copied or sent.
    if (!root)
        throwNull(__LINE__, function, "IScopeItem is null");
    std::shared_ptr<FwNode> source = getNoNullFwNode(node, function);
    SvrInterface *svr = svrOf(m_p, __LINE__);

    // Only the objects the root item covers are sent; the server deletes as
    // far as the caller's scope reaches.
    auto oneLevel = std::make_shared<FwScope>(fwScope->id(), fwScope->name(), fwScope->clazz(), 'F');
    // The new root item repeats the id, types and class position of the caller's, but gets none of
    // the items below it. It refers to its scope by plain pointer, so oneLevel has to live as long
    // as the item is used.
    auto oneLevelRoot = std::make_shared<FwScopeItem>(root->id(), root->scopeItemType(), root->typeEx(),
                                                      root->toClassPos(), oneLevel.get());
    // The attributes are copied by value, and just when both items have them, so the caller's item
    // is not shared or changed.
    if (root->fwRootScopeItemAttr() && oneLevelRoot->fwRootScopeItemAttr())
        oneLevelRoot->fwRootScopeItemAttr()->copyFrom(*root->fwRootScopeItemAttr());
    oneLevel->setRootScopeItem(oneLevelRoot);

    std::shared_ptr<FwNode> saveCopy = source->cloneForSave(oneLevel);
    // Two scopes are at work: the one-level scope has limited the copy, while the caller's full
    // scope goes to the server. No synchronizeWithDB follows, so the caller's graph does not take
    // anything over from the copy.
    svr->deleteNode_i(this, fw, saveCopy, fwScope);
}

void IServerTask::transferFile(const std::shared_ptr<ISession> &session, const std::shared_ptr<IFileInfo> &fileInfo,
                               const std::string &directory, bool toMemory)
{
    std::shared_ptr<FwSession> fw = bindSession(session);
    auto file = std::dynamic_pointer_cast<FwFileInfo>(fileInfo);
    if (!file)
        throwNull(__LINE__, "IServerTask::transferFile");
    svrOf(m_p, __LINE__)->transferFile_i(this, fw, file, directory, toMemory);
}

IVariantEx IServerTask::invokeMethod(const std::shared_ptr<ISession> &session, const std::string &method,
                                     const IVariantEx &argument)
{
    std::shared_ptr<FwSession> fw = bindSession(session);
    // Method name and argument are passed on without a check on this side.
    return svrOf(m_p, __LINE__)->invokeMethod_i(this, fw, method, argument);
}

bool IServerTask::lockObject(const std::shared_ptr<ISession> &session, int64_t objectId, ILockType lockType)
{
    std::shared_ptr<FwSession> fw = bindSession(session);
    return svrOf(m_p, __LINE__)->lockObject_i(this, fw, objectId, lockType);
}

bool IServerTask::unlockObject(const std::shared_ptr<ISession> &session, int64_t objectId)
{
    std::shared_ptr<FwSession> fw = bindSession(session);
    return svrOf(m_p, __LINE__)->unlockObject_i(this, fw, objectId);
}

void IServerTask::startLocalServer()
{
    // Works on the in-process server interface of the process, whatever application or session the
    // task is bound to; neither is needed.
    FwMain::instance().svrInterfaceInProc()->startServer();
}

void IServerTask::stopLocalServer()
{
    FwMain::instance().svrInterfaceInProc()->stopServer();
}
IServerTaskPrivate::IServerTaskPrivate() = default;
IServerTaskPrivate::~IServerTaskPrivate() = default;

std::shared_ptr<IIStream> IServerTaskPrivate::istream() const
{
    // The lock covers just the copying of the pointer. The caller then shares the stream and can
    // go on using it while another thread replaces or interrupts it.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_istream;
}

void IServerTaskPrivate::setIStream(std::shared_ptr<IIStream> stream)
{
    // The previous stream may be released during this assignment, while the mutex is held, so its
    // destruction must not call back into this object.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_istream = std::move(stream);
}

void IServerTaskPrivate::reset()
{
    // The stream goes through its setter because interrupt may read it from another thread. The
    // other members are cleared without the lock, so no request may be using the task during a
    // reset.
    setIStream(nullptr);
    m_application = nullptr;
    m_serviceCtx = nullptr;
    m_rootPackage = nullptr;
    m_roleContext = nullptr;
    m_progressValue = 0;
    m_remoteSystemSchemaVersion = 0;
    // Back to the default, with which FwSession::deserialize looks up the user by the id it reads;
    // a task reading from a peer has to set the flag again after a reset.
    m_receivesFromPeer = false;
    m_receivedFiles.clear();
    m_receiveDir.clear();
    // The largest value stands for no limit in practice until one is set.
    m_fileContentLimit = UINT64_MAX;
    m_fileContentReceived = 0;
}

void IServerTaskPrivate::interrupt()
{
    // Holding the lock keeps the stream from being replaced during the shutdown. A thread waiting
    // on the stream does not hold this mutex, so it cannot block the interrupt. Without a stream
    // the call has no effect and is not remembered for a later one.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_istream)
        m_istream->shutdown();
}

ISyncServerTaskPrivate::ISyncServerTaskPrivate() = default;
ISyncServerTaskPrivate::~ISyncServerTaskPrivate() = default;
