/*
 * Creates sessions and carries them between processes as a record of eight variants on a task's
 * stream. Writing and reading are a mirrored pair: both get the stream through the same helper and
 * go through the values in one fixed order, so a change to either side needs the same change to
 * the other. The record holds plain values; the service context and the user, which are pointers,
 * are found again from the receiving task. A session read here is not open.
 */
#include "tessary/runtime/fwsession.h"

#include "tessary/runtime/fwservicectx.h"
#include "tessary/roles/irolecontext.h"
#include "tessary/schema/ischema.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

namespace {

const char *const SOURCE = "src/tessary/fwsession";

// A null task is treated like a task without a stream. The line and function come from the caller,
// so the exception names the record function and not this helper.
std::shared_ptr<IIStream> streamOf(IServerTask *task, int line, const char *function)
{
    std::shared_ptr<IIStream> stream = task ? task->p()->istream() : nullptr;
    if (!stream)
        throw IException(IEX_INTERNAL, SOURCE, line, function, "Request has no stream");
    return stream;
}

} // namespace

ISession::~ISession() = default;

std::shared_ptr<ISession> ISession::Create(const std::shared_ptr<IServiceCtx> &serviceCtx,
                                           const std::string &username,
                                           const std::string &password)
{
    // The id -1 marks a session the server has not numbered yet, and the false flag says that the
    // password is plain.
    return std::make_shared<FwSession>(serviceCtx, -1, username, password, false);
}

FwSession::FwSession(std::shared_ptr<IServiceCtx> serviceCtx, int sessionId,
                     const std::string &username, const std::string &password,
                     bool passwordHashed)
    : m_serviceCtx(std::move(serviceCtx)),
      m_sessionId(sessionId),
      m_username(username),
      m_password(password),
      m_passwordHashed(passwordHashed)
{
}

FwSession::~FwSession() = default;

void FwSession::serialize(IServerTask *task) const
{
    const std::shared_ptr<IIStream> stream = streamOf(task, __LINE__, "FwSession::serialize");
    const bool withPassword = task->p()->transferUserPassword();
    // A pointer means nothing in another process, so the user travels as an id. 0 stands for no
    // user, and deserialize skips the lookup for it.
    const int userId = m_user ? static_cast<const ISchema *>(m_user)->id() : 0;

    IVariant(m_sessionId).serialize(stream);
    IVariant(m_username).serialize(stream);
    // An empty string takes the place of a withheld password, because the reader finds the values
    // by position. The hashed flag goes out unchanged in both cases.
    IVariant(withPassword ? m_password : std::string()).serialize(stream);
    IVariant(m_passwordHashed).serialize(stream);
    IVariant(userId).serialize(stream);
    IVariant(m_applicationID).serialize(stream);
    IVariant(m_openTS).serialize(stream);
    IVariant(m_autoCommit).serialize(stream);
}

std::shared_ptr<FwSession> FwSession::deserialize(IServerTask *task)
{
    const std::shared_ptr<IIStream> stream = streamOf(task, __LINE__, "FwSession::deserialize");

    // One statement per value fixes the reading order; calls placed directly in an argument list
    // could run in another order and mix up the values. A stream failure here leaves before a
    // session exists.
    const int sessionId = IVariant::deserialize(stream).toInt();
    const std::string username = IVariant::deserialize(stream).toString();
    const std::string password = IVariant::deserialize(stream).toString();
    const bool passwordHashed = IVariant::deserialize(stream).toBool();
    const int userId = IVariant::deserialize(stream).toInt();
    const std::string applicationID = IVariant::deserialize(stream).toString();
    const IDateTime openTS = IVariant::deserialize(stream).toDateTime();
    const bool autoCommit = IVariant::deserialize(stream).toBool();

    std::shared_ptr<IServiceCtx> serviceCtx;
    // The task holds the context by plain pointer. Sharing ownership lets the session keep it
    // alive after the task has ended.
    if (auto *ctx = dynamic_cast<FwServiceCtx *>(task->p()->serviceCtx()))
        serviceCtx = ctx->shared_from_this();

    auto session = std::make_shared<FwSession>(serviceCtx, sessionId, username, std::string(),
                                               passwordHashed);
    session->setPassword(password);
    // A peer's record names a user, but who the session's user is stays the
    // receiver's to decide: a session read from a peer has none.
    if (userId != 0 && !task->p()->receivesFromPeer()) {
        // The user belongs to the service's role context; a task without a
        // service context looks in the role context it carries.
        IServiceCtx *serviceCtxOfTask = task->p()->serviceCtx();
        IRoleContext *roles = serviceCtxOfTask ? serviceCtxOfTask->roleContext() : nullptr;
        if (!roles)
            roles = task->p()->roleContext();
        if (roles)
            session->setUser(roles->findUserById(userId));
    }
    session->setApplicationID(applicationID);
    session->setOpenTS(openTS);
    // Takes over the flag as read; no request goes to the server.
    session->setAutoCommitLocally(autoCommit);
    return session;
}
