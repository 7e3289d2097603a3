// CheckinHandler: the signage client's sign-in loop. Shows the login dialog
// until a session on an object server is open or the user gives up, and turns
// the dialog's server text into a connection: the in-process server without
// its listener (empty text), with it ("LOCAL"), or a remote host with an
// optional port.
#pragma once

#include "shell/checkinstate.h"
#include "shell/connectionsettings.h"

#include <QCoreApplication>
#include <QString>

class IException;
class QSettings;

/// The sign-in loop. GUI thread only; every server call blocks it. Keeps a
/// non-owning pointer to the user-settings store, which must outlive it.
/// Every failure is shown in a box through the kit's prompt handler; no
/// exception leaves run().
class CheckinHandler {
    Q_DECLARE_TR_FUNCTIONS(CheckinHandler)
public:
    /// State Start; `settings` is the process's user-settings store.
    CheckinHandler(QSettings *settings, const ConnectionSettings &connectionSettings);

    /// Runs passes of the dialog until signed in (true), cancelled or the
    /// service turned out unseeded (false; state() tells which).
    bool run();
    /// One attempt: connects when no connected application exists, then opens
    /// a session of `userName` on the service. True when the session is open;
    /// false after a failed connection or a refused sign-in (already shown),
    /// or with state Unseeded when the service lacks the signage schema (the
    /// caller says so; the application is then disconnected).
    bool login(const QString &userName, const QString &password, const QString &serverName);
    /// Turns `serverName` into a connected application in `settings`. On
    /// failure shows why, drops the application, stops a listener this step
    /// started and sets the state ConnectFailed; never throws. When the
    /// in-process server without listener (empty text) cannot open its
    /// service for another reason than connectFailureText names, sets the
    /// state Unseeded instead and shows nothing.
    void connectToServer(ConnectionSettings &settings, const QString &serverName);

    /// What the connection step shows for the failure `e` (or one of its
    /// causes) when the client can name it, each with what to do: the
    /// service's data directory held by another program, CA certificates
    /// that cannot be loaded from SSL_CAFILE, a server certificate the
    /// client could not verify (with OpenSSL's reason), a server that
    /// refused the connection, did not answer or whose name is not known.
    /// Empty for any other cause.
    static QString connectFailureText(const IException &e);

    CheckinState state() const { return m_state; }
    /// With state Unseeded: why the in-process server could not open the
    /// service (its formatAll text), or empty when the service opened but
    /// lacks the signage schema.
    const QString &unseededDetail() const { return m_unseededDetail; }
    /// A copy of the settings filled during the loop.
    ConnectionSettings connectionSettings() const { return m_settings; }

private:
    QSettings *m_userSettings; // not owned
    CheckinState m_state = CheckinState::Start;
    ConnectionSettings m_settings;
    QString m_unseededDetail;
};
