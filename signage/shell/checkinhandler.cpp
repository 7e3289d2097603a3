#include "shell/checkinhandler.h"

#include "shell/clientmain.h"
#include "shell/logindialog.h"

#include "pallwick/kit/uiprompt.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/isession.h"

#include "cmfile.h"
#include "cmtcpsocket.h"
#include "cmtext.h"
#include "iexception.h"

#include <QSettings>

#include <cstdlib>
#include <memory>

CheckinHandler::CheckinHandler(QSettings *settings, const ConnectionSettings &connectionSettings)
    : m_userSettings(settings), m_settings(connectionSettings)
{
}

bool CheckinHandler::run()
{
    for (;;) {
        if (m_state == CheckinState::Cancelled || m_state == CheckinState::Unseeded)
            return false;
        if (m_state == CheckinState::SignedIn)
            return true;

        m_state = CheckinState::Dialog;
        // Only records the path for the in-process server; repeating it is
        // harmless. The client never creates a database, so no callback.
        IApplication::startup(m_settings.configFile, nullptr);

        LoginDialog dialog(m_settings, nullptr);
        if (dialog.exec() != QDialog::Accepted) {
            m_state = CheckinState::Cancelled;
            continue;
        }
        m_settings = dialog.connectionSettings();
        m_state = CheckinState::SigningIn;
        if (login(dialog.userName(), dialog.password(), dialog.serverName())) {
            dialog.saveHistory();
            m_state = CheckinState::SignedIn;
        }
    }
}

bool CheckinHandler::login(const QString &userName, const QString &password, const QString &serverName)
{
    if (!m_settings.application || !m_settings.application->isConnected()) {
        m_state = CheckinState::Connecting;
        connectToServer(m_settings, serverName);
        if (m_state == CheckinState::Unseeded)
            return false;
    }
    if (m_state != CheckinState::ConnectFailed)
        m_settings.connected = true;
    if (!m_settings.connected)
        return false;

    IServerTask task;
    try {
        m_settings.serviceCtx = task.getServiceCtx(m_settings.application, m_settings.applicationName);
        // A database that no vkbseed prepared (empty, or holding only what a
        // server's first start stores) has no signage classes: every user
        // would be refused or find nothing to show.
        if (!serviceHasSignageSchema(m_settings.serviceCtx)) {
            task.disconnectApplication(m_settings.application);
            m_unseededDetail.clear();
            m_state = CheckinState::Unseeded;
            return false;
        }
        m_settings.session = ISession::Create(m_settings.serviceCtx, userName.toStdString(), password.toStdString());
        task.openSession(m_settings.session, /*autoCommit=*/false);
        return true;
    } catch (const IException &e) {
        try {
            task.disconnectApplication(m_settings.application);
        } catch (const IException &) {
            // The refusal below is what the user needs to see; the next pass
            // connects anew either way.
        }
        showCritical(nullptr, tr("Error"), QString::fromStdString(e.whatAll()));
        return false;
    }
}

namespace {

/// The first message of `e`'s chain that holds `text` (thrown by
/// `function`, unless null), and where; null when none does.
const std::string *findInChain(const IException &e, const std::string &text, size_t *at,
                               const char *function = nullptr)
{
    for (const IException *x = &e; x; x = x->other()) {
        if (function && x->function() != function)
            continue;
        const size_t found = x->message().find(text);
        if (found != std::string::npos) {
            *at = found;
            return &x->message();
        }
    }
    return nullptr;
}

/// The word after `prefix` in `message` at `at` up to the next ": " (a file
/// or host:port the socket layer names).
QString namedAfter(const std::string &message, size_t at, const std::string &prefix)
{
    const size_t from = at + prefix.size();
    return QString::fromStdString(trim(message.substr(from, message.find(": ", from) - from)));
}

} // namespace

QString CheckinHandler::connectFailureText(const IException &e)
{
    if (CmDirLock::isInUse(e))
        return tr("The service's data directory is in use by another program started with the same "
                  "configuration file: VelkarisTQ, vkbserver, vkbadmin or vkbseed. Close that program first. "
                  "Where it is a vkbserver, or a VelkarisTQ signed in with the server LOCAL, you can instead "
                  "connect to it by its server address.");
    size_t at = 0;
    const std::string caPrefix = "Cannot load CA certificates ";
    if (const std::string *message = findInChain(e, caPrefix, &at))
        return tr("The CA certificates cannot be loaded from %1.\nSet SSL_CAFILE in the configuration file to a "
                  "readable file with the certificate of the CA that signed the server's certificate.")
            .arg(namedAfter(*message, at, caPrefix));
    const std::string marker = CmTcpSocket::untrustedCertificateMarker;
    if (const std::string *message = findInChain(e, marker, &at)) {
        // OpenSSL's reason, without the handshake detail in parentheses.
        std::string reason = message->substr(at + marker.size());
        reason = trim(reason.substr(0, reason.find(" (")));
        return tr("The server's certificate is not trusted: %1.\nSet SSL_CAFILE in the configuration file to "
                  "the certificate of the CA that signed it, and enter the server by a name or address that the "
                  "certificate names.")
            .arg(QString::fromStdString(reason));
    }
    // What the socket layer says of a server that cannot be reached.
    const char *const connect = "CmTcpSocket::connect";
    for (const std::string prefix : {"Cannot connect to ", "TLS connection to "}) {
        const std::string *message = findInChain(e, prefix, &at, connect);
        if (!message)
            continue;
        const QString server = namedAfter(*message, at, prefix);
        if (message->find("Connection refused", at) != std::string::npos)
            return tr("The server %1 refused the connection: no server listens there.\nCheck the server name and "
                      "port, and that the server runs.")
                .arg(server);
        if (message->find("timed out", at) != std::string::npos)
            return tr("The server %1 did not answer.\nCheck the server name and port, that the server runs, and "
                      "your network connection.")
                .arg(server.endsWith(QLatin1String(" failed")) ? server.chopped(7) : server);
    }
    const std::string resolvePrefix = "Cannot resolve ";
    if (const std::string *message = findInChain(e, resolvePrefix, &at, connect))
        return tr("The server name %1 is not known.\nCheck the server name and your network connection.")
            .arg(namedAfter(*message, at, resolvePrefix));
    // A server that took the connection but sent no answer in time (the
    // stub's deadline names the seconds it waited).
    const std::string silent = "The server did not answer within ";
    if (const std::string *message = findInChain(e, silent, &at)) {
        std::string waited = trim(message->substr(at + silent.size()));
        if (!waited.empty() && waited.back() == '.')
            waited.pop_back();
        return tr("The server did not answer within %1.\nCheck that the server runs and is not overloaded, and "
                  "your network connection.")
            .arg(QString::fromStdString(waited));
    }
    return QString();
}

void CheckinHandler::connectToServer(ConnectionSettings &settings, const QString &serverName)
{
    int port = settings.port;
    const std::string server = trim(serverName.toStdString());
    QString failure;
    try {
        std::string host;
        if (server.empty()) {
            settings.localServer = false;
            port = 0;
        } else if (server == "LOCAL") {
            settings.localServer = true;
            IServerTask::startLocalServer();
            port = 0;
        } else {
            settings.localServer = false;
            const std::vector<std::string> parts = splitString(server, ":", -1);
            if (parts.size() >= 3) {
                showCritical(nullptr, tr("Error"), tr("Too many colons in server name"));
                settings.application.reset();
                settings.connected = false;
                m_state = CheckinState::ConnectFailed;
                return;
            }
            host = trim(parts[0]);
            if (parts.size() == 2)
                port = std::atoi(parts[1].c_str());
        }
        settings.application = IApplication::Create(host, port);
        IServerTask().connectApplication(settings.application);
        return;
    } catch (const IException &e) {
        failure = connectFailureText(e);
        // The in-process server (empty text) starts from the configuration
        // file: when it cannot open its service, typically a database that
        // no vkbseed prepared, retrying cannot help.
        if (failure.isEmpty() && server.empty() && !settings.application) {
            m_unseededDetail = QString::fromStdString(e.whatAll());
            settings.connected = false;
            m_state = CheckinState::Unseeded;
            return;
        }
        // Otherwise the cause is not shown unless it tells the user what to
        // do: the general message below says that.
    }
    if (failure.isEmpty())
        failure = tr("Failed to connect to the entered server. Please make sure you entered the correct "
                     "server name or check your internet connection and try again.");
    showCritical(nullptr, tr("Error"), failure);
    if (settings.application) {
        try {
            IServerTask().disconnectApplication(settings.application);
        } catch (const IException &) {
            // The application is dropped below either way.
        }
        settings.application.reset();
    }
    settings.connected = false;
    m_state = CheckinState::ConnectFailed;
    if (settings.localServer) {
        try {
            IServerTask::stopLocalServer();
        } catch (const IException &) {
            // Nothing more to undo; the user sees the connection failure.
        }
    }
}
