// SvrRemoteCall: the server's side of the wire protocol. Reads one request
// (call type, the caller's application record, the call's arguments) from
// the stream of a request object, calls the matching server operation and
// writes the reply: status 1 and the results, or status 0 and the
// exception.
//
// Every item on the wire is an IVariant or a stream record; nothing frames
// them. Bytes come from any peer that reaches the port, so every reader
// refuses lengths and counts above the stream's limit, and no failure of a
// request reaches past the reply.
#pragma once

#include "dornhall/dornhall_export.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class FwSession;
class IApplication;
class IServerTask;
class IServiceCtx;
class SvrInterface;
class SvrReplySpool;

/// The call types of the wire: the server interface's slot plus 2.
enum SvrCallType : int {
    SVR_CALL_OPEN_SESSION = 3,
    SVR_CALL_COMMIT_SESSION = 4,
    SVR_CALL_ROLLBACK_SESSION = 5,
    SVR_CALL_CLOSE_SESSION = 6,
    SVR_CALL_SET_AUTO_COMMIT = 7,
    SVR_CALL_CONNECT_APPLICATION = 9,
    SVR_CALL_DISCONNECT_APPLICATION = 10,
    SVR_CALL_READ_OTHER_APPLICATIONS = 12,
    SVR_CALL_REGISTER_USER_CLASS_OBJECTS = 13,
    SVR_CALL_KEEP_APPLICATION_ALIVE = 14,
    SVR_CALL_GET_SERVICE_CTX = 15,
    SVR_CALL_READ_SCOPES = 16,
    SVR_CALL_SAVE_SCOPES = 17,
    SVR_CALL_READ_NODE = 18,
    SVR_CALL_SAVE_NODE = 19,
    SVR_CALL_DELETE_NODE = 20,
    SVR_CALL_READ_NODES = 21,
    SVR_CALL_SAVE_NODES = 22,
    SVR_CALL_SAVE_SCHEMA = 23,
    SVR_CALL_SAVE_ROLES = 24,
    SVR_CALL_SAVE_SCHED_TASKS = 25,
    SVR_CALL_TRANSFER_FILE = 26,
    SVR_CALL_READ_SYNC_ENTRIES = 27,
    SVR_CALL_READ_EXT_LIBS = 30,
    SVR_CALL_INVOKE_METHOD = 31,
    SVR_CALL_LOCK_OBJECT = 32,
    SVR_CALL_UNLOCK_OBJECT = 33,
};

/// The digest that stands for another application in the list sent to a
/// client: the hex SHA-256 of "peer:", the id and the eight bytes of `ts`
/// (least significant first); the empty text for an empty id. It names
/// the application without being anything the identity check accepts.
DORNHALL_EXPORT std::string peerDigest(const std::string &applicationID, int64_t ts);

/// One call's dispatch. Reentrant: holds only the server and the service
/// look-up, both shared by every worker.
class DORNHALL_EXPORT SvrRemoteCall {
public:
    /// The context of a service by name. Throws IException for an unknown
    /// name (the server's "ServiceCtx not found: ").
    using ServiceLookup = std::function<IServiceCtx *(const std::string &)>;

    /// `server` (not owned) serves the operations; `lookup` resolves the
    /// service name that opens most argument lists.
    SvrRemoteCall(SvrInterface *server, ServiceLookup lookup);

    /// The check of a call's application before its arguments are read:
    /// throws IException (kind 11 for an application the server does not
    /// know) to refuse the call.
    using IdentityCheck = std::function<void(IApplication *)>;

    /// Sets the identity check; none (the default) reads the arguments of
    /// every call and leaves the check to the operation.
    void setIdentityCheck(IdentityCheck check) { m_check = std::move(check); }

    /// The check of a call's session before anything after the session
    /// record is read, in the calls whose records may carry file content
    /// (node reads, saves and deletes, file transfers, methods): throws
    /// IException (kind 10 for a session that is not open for the call's
    /// application or whose user is gone) to refuse the call.
    using SessionCheck = std::function<void(IServerTask *, const std::shared_ptr<FwSession> &)>;

    /// Sets the session check; none (the default) leaves it to the operation.
    void setSessionCheck(SessionCheck check) { m_sessionCheck = std::move(check); }

    /// The check of a call that names a service but carries no session
    /// record before records of that service (role and task changes, user
    /// class objects), run before those records are read: throws IException
    /// unless the call's application holds an open session of the task's
    /// service (an administrator's when the flag is set).
    using SignedInCheck = std::function<void(IServerTask *, bool administrator)>;

    /// Sets the signed-in check; none (the default) leaves it to the
    /// operation.
    void setSignedInCheck(SignedInCheck check) { m_signedInCheck = std::move(check); }

    /// Limit of the bytes of file content one call may carry, all files
    /// together (IServerTaskPrivate::fileContentLimit); UINT64_MAX, the
    /// default: none. Content is taken only after the session check of a
    /// call that may carry files; any other call gets none.
    void setFileLimit(uint64_t bytes) { m_fileLimit = bytes; }

    /// Limit of the bytes of one request after its application record,
    /// file content aside (IIStream::setReadLimit); UINT64_MAX, the
    /// default: none.
    void setRequestLimit(uint64_t bytes) { m_requestLimit = bytes; }
    /// Lower limit of the same kind for a registration of user class
    /// objects, whose objects the server holds while their application
    /// lives; UINT64_MAX, the default: only the request limit.
    void setRegistrationLimit(uint64_t bytes) { m_registrationLimit = bytes; }

    /// Least rate at which a peer must take its reply, judged over every
    /// `window` of waiting for it (CmTcpSocket::setWriteFloor); a peer that
    /// takes it slower is cut off. 0, the default: none.
    void setReplyFloor(uint64_t bytesPerSecond, std::chrono::milliseconds window)
    {
        m_replyFloor = bytesPerSecond;
        m_replyFloorWindow = window;
    }

    /// Serves the request on the task's stream, which must be set: reads it,
    /// calls the server, writes the reply, flushes, shuts the stream down
    /// and closes it. The call type must be a 32-bit integer value of a
    /// known call, and the application record that follows stays within
    /// HEADER_LIMIT bytes; unless the call connects or disconnects, the
    /// application passes the identity check before anything of the call's
    /// arguments is read; that check alone judges the request time, when
    /// the request arrives. The records of a call that names a service are
    /// read under that service's context lock (SvrContextLock), held until
    /// the reply is built, for reading; the lock is taken only once the
    /// call proved that its peer signed in to the service (the session
    /// check of its session record, or the signed-in check), so that a peer
    /// that never signed in holds no lock however slowly it sends. A schema
    /// or role change then trades it for the write lock to apply the
    /// change, and is refused when another change ran in between (so a peer
    /// still sending records never holds the write lock). The reply of a
    /// call that holds the lock is built whole first (SvrReplySpool: in
    /// memory up to the request limit, beyond it in an unnamed file of the
    /// service's temporary directory) and sent once the lock is let go, so
    /// that a peer that takes its reply slowly holds up no change; a peer
    /// that takes it slower than the reply floor is cut off. A read answers
    /// only what it read: the node it fills is a new one of the kind,
    /// type, association end, parent and page of the one the peer sent,
    /// so that nothing the peer put in it comes back. A failure of kind 9
    /// (the connection) is only logged; any
    /// other becomes the error reply, after which the connection is closed
    /// at once (what the peer had sent already is read first, so that the
    /// reply is not lost to a reset). Never throws. The task's application
    /// and service context point at objects of this call only until it
    /// returns. The records are read as a peer's (the task's
    /// receivesFromPeer is set): file paths the peer names are cleared, a
    /// save takes attached content only from the files received in this
    /// call, and those files are deleted when the call ends. File content is
    /// taken only after the session check of a call that may carry it, and
    /// only up to the file limit; any other is refused with kind 0 before
    /// its first byte is read.
    void handle(IServerTask *task) const noexcept;

    /// The trace text of a call type; null for an unknown one.
    static const char *traceText(int callType);

    /// Most bytes of a request's call type and application record.
    static constexpr uint64_t HEADER_LIMIT = 4096;

private:
    /// Reads the call's arguments, calls the server and writes the reply;
    /// a reply built under the context lock is left in `spool` for the
    /// caller to send once dispatch has let go of the lock.
    void dispatch(IServerTask *task, int callType, std::shared_ptr<SvrReplySpool> &spool) const;

    SvrInterface *m_server; // not owned
    ServiceLookup m_lookup;
    IdentityCheck m_check;
    SessionCheck m_sessionCheck;
    SignedInCheck m_signedInCheck;
    uint64_t m_requestLimit = UINT64_MAX;
    uint64_t m_registrationLimit = UINT64_MAX;
    uint64_t m_fileLimit = UINT64_MAX;
    uint64_t m_replyFloor = 0;
    std::chrono::milliseconds m_replyFloorWindow{0};
};
