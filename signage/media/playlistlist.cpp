/*
 * Loads the playlists into the shared client context and builds a node view over them, so other
 * code reads the result there, not from the list.
 */
#include "media/playlistlist.h"

#include "shell/clientcontext.h"

#include "Playlist.h"

#include "tessary/scope/iscope.h"
#include "tessary/view/inodeview.h"

PlaylistList::PlaylistList(QWidget *parent) : INodeViewList(parent, /*sortable=*/true) {}

void PlaylistList::load()
{
    ClientContext *context = ClientContext::instance();
    context->ensureSessionOpen(*context);
    auto scope = IScope::Create(context->serviceCtx, "Playlist");
    // Needs the open session from above; the same scope then describes the view.
    context->readNode(context->session, context->playlistV, scope);
    context->playlistNodeView = INodeView::Create(context->playlistV, scope);
}
