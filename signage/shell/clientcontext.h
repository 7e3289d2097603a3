// ClientContext: the signage client's one process-wide object. It is the
// request object of the server calls made on the GUI thread and holds the
// signed-in connection, the root collections the pages show, the node views
// the pages share with their choosers, the main window's media tree and the
// signed-in user's editing rights.
#pragma once

#include "tessary/runtime/iservertask.h"

#include <cstdint>
#include <memory>
#include <mutex>

class DeviceV;
class Folder;
class IApplication;
class INodeView;
class IScope;
class IServiceCtx;
class ISession;
class MediaTree;
class PlatformV;
class PlaylistV;
class TemplateV;

/// The client's context. Created by instance() after the sign-in, deleted by
/// the main window's teardown (deleteInstance).
///
/// Threading: the members are written on the GUI thread only, and its
/// IServerTask base is used on the GUI thread only. Other threads (background
/// transfers, the device poller) read `session` and reopen it through
/// ensureSessionOpen with request objects of their own; that call is the one
/// thread-safe member.
class ClientContext : public IServerTask {
public:
    /// The one context, created on the first call with every member null or
    /// false; later calls return it unchanged.
    static ClientContext *instance();
    /// Deletes the context; the next instance() makes a new one. Nothing may
    /// hold a pointer to the old one afterwards.
    static void deleteInstance();

    ~ClientContext() override;
    ClientContext(const ClientContext &) = delete;
    ClientContext &operator=(const ClientContext &) = delete;

    /// Replaces rootFolder with a reference object and the four collections
    /// with new empty ones of serviceCtx, in member order. Throws what the
    /// factories throw (an unknown type id: the service lacks the schema).
    void createRoots();

    /// The id of the signed-in user's first owner group. Throws IException
    /// kind 0 "You are not a member of any user group. Please contact your
    /// administrator." when the user is in none, kind 6 without session or
    /// user.
    int ownerGroupId() const;

    /// Reopens `session` with `task` when it is closed (IServerTask::
    /// reopenSession, reconnecting the application first when needed), under
    /// one process-wide lock so that threads never reopen it at once.
    /// Thread-safe; throws what reopenSession throws.
    void ensureSessionOpen(IServerTask &task);

    // Members in their release order, reversed: the destructor drops
    // deviceNodeView first and application last.
    std::shared_ptr<IApplication> application;   ///< the sign-in's connection
    std::shared_ptr<IServiceCtx> serviceCtx;     ///< the service "VelkarisTQ"
    std::shared_ptr<Folder> rootFolder;          ///< media folder "root" (a reference until loaded)
    std::shared_ptr<TemplateV> templateV;        ///< templates of the template page
    std::shared_ptr<PlaylistV> playlistV;        ///< playlists of the playlist page
    std::shared_ptr<PlatformV> platformV;        ///< platforms of the platform page
    std::shared_ptr<DeviceV> deviceV;            ///< devices of the device page
    std::shared_ptr<ISession> session;           ///< the signed-in user's session
    std::shared_ptr<INodeView> templateNodeView; ///< shared by the template page and chooser
    std::shared_ptr<IScope> templateScope;       ///< the scope the templates were read with
    std::shared_ptr<INodeView> playlistNodeView; ///< shared by the playlist page and chooser
    std::shared_ptr<INodeView> platformNodeView; ///< the platform page's view
    std::shared_ptr<INodeView> deviceNodeView;   ///< the device page's view
    MediaTree *mediaTree = nullptr;              ///< the main window's media tree; not owned
    bool localServerStarted = false;             ///< the sign-in started the in-process listener
    bool templatesEditable = false;              ///< the user may create templates
    bool layoutEditable = false;                 ///< the edited playlist's geometry may change
    bool timingEditable = false;                 ///< the edited playlist's timing may change
    bool textFormatEditable = false;             ///< the selected text item's format may change
    bool structureEditable = false;              ///< items may be added to or removed from the edited playlist

private:
    ClientContext();

    static std::mutex s_sessionMutex; // serialises ensureSessionOpen
};
