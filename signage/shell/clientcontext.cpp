/*
 * Holds the process-wide context and the operations on it that go beyond reading a member.
 * instance() creates the object on demand, the program entry then stores the sign-in's handles in
 * it, and createRoots() builds the root folder and the collections from serviceCtx, which
 * therefore has to be set first. ownerGroupId() depends on the session in the same way.
 */
#include "shell/clientcontext.h"

#include "Device.h"
#include "Folder.h"
#include "Platform.h"
#include "Playlist.h"
#include "Template.h"

#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/runtime/isession.h"
#include "tessary/schema/ischema.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/inodeview.h"

#include "iexception.h"

#include <QCoreApplication>

namespace {

const char *const kSource = "signage/shell/clientcontext.cpp";

ClientContext *g_context = nullptr;

} // namespace

std::mutex ClientContext::s_sessionMutex;

ClientContext::ClientContext() = default;

ClientContext::~ClientContext() = default;

ClientContext *ClientContext::instance()
{
    // Test and creation run without a lock, so the first call has to be finished before a second
    // thread can make one.
    if (!g_context)
        g_context = new ClientContext();
    return g_context;
}

void ClientContext::deleteInstance()
{
    delete g_context;
    g_context = nullptr;
}

void ClientContext::createRoots()
{
    rootFolder = Folder::CreateRef(serviceCtx);
    templateV = TemplateV::Create(serviceCtx);
    playlistV = PlaylistV::Create(serviceCtx);
    platformV = PlatformV::Create(serviceCtx);
    deviceV = DeviceV::Create(serviceCtx);
}

int ClientContext::ownerGroupId() const
{
    IUser *user = session ? session->user() : nullptr;
    if (!user)
        throw IException(IEX_MISSING_ARGUMENT, kSource, __LINE__, "ClientContext::ownerGroupId", "Object is null");
    if (user->ownerGroupCount() == 0 || !user->ownerGroup(0))
        throw IException(IEX_INTERNAL, kSource, __LINE__, "ClientContext::ownerGroupId",
                         QCoreApplication::translate("ClientContext", "You are not a member of any user group. "
                                                                      "Please contact your administrator.")
                             .toStdString());
    return user->ownerGroup(0)->id();
}

void ClientContext::ensureSessionOpen(IServerTask &task)
{
    // The open check sits inside the lock: a thread that waited here while another one reopened
    // the session finds it open and leaves it alone.
    std::lock_guard<std::mutex> guard(s_sessionMutex);
    if (session && !session->isOpen())
        task.reopenSession(session);
}
