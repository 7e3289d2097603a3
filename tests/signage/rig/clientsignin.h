// A rig user signed in as the client's one context (ClientContext), as the
// client's sign-in leaves it, for tests of pages, dialogs and actions.
#pragma once

#include "rig/rig.h"
#include "shell/clientcontext.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <string>
#include <utility>

namespace rig {

/// Signs `user` in and hands the connection to ClientContext; the destructor
/// waits for background transfers, deletes the context and signs out, in
/// that order (the context's node views refer to the connection).
class ClientSignIn {
public:
    explicit ClientSignIn(const std::string &user = "admin") : ClientSignIn(signIn(user)) {}
    /// Hands `signedIn`, a connection of signIn or signInTo, to the context.
    explicit ClientSignIn(Connection signedIn) : connection(std::move(signedIn))
    {
        ClientContext *context = ClientContext::instance();
        context->application = connection.application;
        context->serviceCtx = connection.serviceCtx;
        context->session = connection.session;
        context->createRoots();
    }
    ~ClientSignIn()
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        ClientContext::deleteInstance();
        signOut(connection);
    }
    ClientSignIn(const ClientSignIn &) = delete;
    ClientSignIn &operator=(const ClientSignIn &) = delete;

    ClientContext &context() const { return *ClientContext::instance(); }

    Connection connection;
};

} // namespace rig
