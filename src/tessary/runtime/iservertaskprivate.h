// IServerTaskPrivate: the state of a request object. Records reach it through
// IServerTask::p() for the stream and the contexts they read against.
#pragma once

#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class IApplication;
class IIStream;
class IPackage;
class IRoleContext;
class IServiceCtx;

/// State of one request object. A new one has everything empty, null, 0 or
/// false. The stream is guarded by a mutex so that IServerTask::interrupt
/// can reach it from another thread; everything else belongs to the thread
/// that uses the request.
class TESSARY_EXPORT IServerTaskPrivate {
public:
    IServerTaskPrivate();
    virtual ~IServerTaskPrivate();
    IServerTaskPrivate(const IServerTaskPrivate &) = delete;
    IServerTaskPrivate &operator=(const IServerTaskPrivate &) = delete;

    IApplication *application() const { return m_application; }
    void setApplication(IApplication *application) { m_application = application; }
    /// The service context the request is bound to (not owned). Readers
    /// construct what they read in it.
    IServiceCtx *serviceCtx() const { return m_serviceCtx; }
    void setServiceCtx(IServiceCtx *ctx) { m_serviceCtx = ctx; }
    /// The root package that schema records are read against (not owned).
    IPackage *rootPackage() const { return m_rootPackage; }
    void setRootPackage(IPackage *package) { m_rootPackage = package; }
    /// The role context that role records are read against (not owned).
    IRoleContext *roleContext() const { return m_roleContext; }
    void setRoleContext(IRoleContext *context) { m_roleContext = context; }

    /// The stream of the remote call under way, or the stream a record is
    /// written to or read from; empty otherwise.
    std::shared_ptr<IIStream> istream() const;
    void setIStream(std::shared_ptr<IIStream> stream);

    uint64_t progressValue() const { return m_progressValue; }
    void setProgressValue(uint64_t value) { m_progressValue = value; }
    void incrProgressValue(uint64_t amount) { m_progressValue += amount; }

    int remoteSystemSchemaVersion() const { return m_remoteSystemSchemaVersion; }
    void setRemoteSystemSchemaVersion(int version) { m_remoteSystemSchemaVersion = version; }
    int remoteObjectSchemaVersion() const { return m_remoteObjectSchemaVersion; }
    void setRemoteObjectSchemaVersion(int version) { m_remoteObjectSchemaVersion = version; }

    /// When true, session records carry the password.
    bool transferUserPassword() const { return m_transferUserPassword; }
    void setTransferUserPassword(bool on) { m_transferUserPassword = on; }

    /// True while the request reads what a peer sent to this server: a file
    /// record then keeps a path only where its content arrived in this call
    /// (the path the sender names means nothing here and is cleared), and
    /// every file so received is listed by receivedFiles. False for an
    /// in-process caller, whose paths are its own files, and on the client.
    bool receivesFromPeer() const { return m_receivesFromPeer; }
    void setReceivesFromPeer(bool on) { m_receivesFromPeer = on; }
    /// The files whose content the record readers received in this call
    /// while receivesFromPeer was true, in the order they arrived.
    const std::vector<std::string> &receivedFiles() const { return m_receivedFiles; }
    void addReceivedFile(const std::string &path) { m_receivedFiles.push_back(path); }
    /// The directory, ending in '/', that holds what the record readers
    /// receive from a peer in this call (part files included): made by the
    /// first file of the call, below the service's temporary directory, and
    /// to be removed whole by the server when the call ends, failed or not.
    /// Empty while no file has arrived.
    const std::string &receiveDir() const { return m_receiveDir; }
    void setReceiveDir(const std::string &dir) { m_receiveDir = dir; }

    /// Most bytes of file content the record readers take in this call, all
    /// files together; a file whose content would go beyond it is refused
    /// before any of its bytes is read. UINT64_MAX (the default): no limit.
    /// The server keeps it at 0 for a peer's call until it has checked the
    /// call's session.
    uint64_t fileContentLimit() const { return m_fileContentLimit; }
    void setFileContentLimit(uint64_t bytes) { m_fileContentLimit = bytes; }
    /// Bytes of file content received in this call so far.
    uint64_t fileContentReceived() const { return m_fileContentReceived; }
    void addFileContentReceived(uint64_t bytes) { m_fileContentReceived += bytes; }

    /// Drops the stream and empties application, service context, root
    /// package, role context, progress value, remote system schema version,
    /// the peer flag, the received files, the receive directory and the
    /// file content limit and count (a server worker does this before every
    /// call).
    void reset();

    /// Shuts the stream's connection down when there is one.
    void interrupt();

private:
    mutable std::mutex m_mutex; // guards m_istream
    std::shared_ptr<IIStream> m_istream;
    IApplication *m_application = nullptr;
    IServiceCtx *m_serviceCtx = nullptr;
    IPackage *m_rootPackage = nullptr;
    IRoleContext *m_roleContext = nullptr;
    uint64_t m_progressValue = 0;
    int m_remoteSystemSchemaVersion = 0;
    int m_remoteObjectSchemaVersion = 0;
    bool m_transferUserPassword = false;
    bool m_receivesFromPeer = false;         // see receivesFromPeer
    std::vector<std::string> m_receivedFiles; // files received in this call
    std::string m_receiveDir;                 // see receiveDir
    uint64_t m_fileContentLimit = UINT64_MAX; // see fileContentLimit
    uint64_t m_fileContentReceived = 0;       // see fileContentReceived
};

/// A request state that adds nothing; kept for callers that construct the
/// synchronous form by name.
class TESSARY_EXPORT ISyncServerTaskPrivate : public IServerTaskPrivate {
public:
    ISyncServerTaskPrivate();
    ~ISyncServerTaskPrivate() override;
};
