/*
 * Changes a folder's media links in memory first and then writes them to the server with one
 * commit, for imports and deletions alike. Deleting takes two steps: delObject collects media in
 * the static s_markedMedia, and confirmAndDelete takes the whole list over, asks and deletes. Both
 * server paths keep their links pointer outside the try block, so that the handlers can tell
 * whether there is anything to undo. They roll back the session before the in-memory links.
 */
#include "media/mediaactionhandler.h"
#include "shell/errortext.h"

#include "media/mediadialog.h"
#include "media/mediatreeitem.h"
#include "shell/clientcontext.h"
#include "shell/progresssynctask.h"

#include "pallwick/kit/uiprompt.h"
#include "tessary/runtime/iservertask.h"

#include "Folder.h"
#include "Folder_Media.h"
#include "Media.h"

#include "iexception.h"

#include <QAction>

#include <vector>

std::vector<std::shared_ptr<Media>> MediaActionHandler::s_markedMedia;

namespace {

/// Rolls the client's session back, dropping any failure: the caller is
/// already handling one.
void rollbackQuietly(ClientContext &context)
{
    try {
        context.rollbackSession(context.session);
    } catch (const IException &) {
        // The session is gone or the connection lost; the server drops the
        // work with it.
    }
}

} // namespace

MediaActionHandler::MediaActionHandler(QWidget *parent) : IActionHandler(parent)
{
    connect(delAction(), &QAction::triggered, this, &MediaActionHandler::confirmAndDelete);
}

MediaActionHandler::~MediaActionHandler() = default;

void MediaActionHandler::newObject(const std::shared_ptr<FwNode> &, int)
{
    ClientContext &context = *ClientContext::instance();
    std::shared_ptr<Folder_MediaV_F> links;
    ProgressSyncTask task(tr("Saving media files..."), nullptr);
    try {
        if (!m_treeItem || !m_treeItem->folder())
            return;
        if (context.localServerStarted) {
            task.setProgressBarHidden(true);
            task.setCancelButtonHidden(true);
        }
        // Before anything changes: a user in no group stops here.
        const int groupId = context.ownerGroupId();

        MediaDialog dialog(m_treeItem->kind(), nullptr);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const std::shared_ptr<MediaV> created = dialog.createdMedia();
        // Set only after the dialog was accepted, so a failure in the group lookup or the dialog
        // finds links null and skips the rollback.
        links = m_treeItem->folder()->getMediaAssocV();
        std::vector<std::shared_ptr<Folder_Media_F>> added;
        for (uint64_t i = 0; i < created->size(); ++i)
            added.push_back(links->Attach(created->at(i)));
        // Only the new links and their media get the group: the media
        // already in the folder keep their owners.
        for (const std::shared_ptr<Folder_Media_F> &link : added)
            link->setGroupOwnerIdRecursive(groupId, nullptr);
        context.ensureSessionOpen(task);
        task.saveNodeAndCommit(context.session, links);
    } catch (const IException &e) {
        if (links) {
            rollbackQuietly(context);
            links->rollback();
        }
        // Checked after the rollback: a cancelled save is undone like a failed one and only the
        // box is left out.
        if (task.isCancelled())
            return;
        if (e.type() == IEX_CONNECTION)
            showCritical(nullptr, tr("Error"), tr("Connection to server was lost, please try again."));
        else
            showCritical(nullptr, tr("Error"), QString::fromStdString(e.whatAll()));
    } catch (...) {
        showCurrentError(nullptr);
    }
}

void MediaActionHandler::delObject(const std::shared_ptr<FwNode> &node, size_t index)
{
    // With npos the node is itself the media, otherwise a collection that index points into. A
    // node of another class or an index past the end marks nothing.
    if (index == npos) {
        if (std::shared_ptr<Media> object = Media::fromFwNode(node))
            s_markedMedia.push_back(std::move(object));
        return;
    }
    const std::shared_ptr<MediaV> media = MediaV::fromFwNode(node);
    if (!media || index >= media->size())
        return;
    s_markedMedia.push_back(media->at(index));
}

void MediaActionHandler::confirmAndDelete()
{
    std::vector<std::shared_ptr<Media>> marked;
    // Emptied before any check, so that answering No or having no current folder leaves no marks
    // behind; they would otherwise be deleted along with the next selection.
    marked.swap(s_markedMedia);
    ClientContext &context = *ClientContext::instance();
    std::shared_ptr<Folder_MediaV_F> links;
    try {
        if (marked.empty())
            return;
        if (!askYesNo(nullptr, tr("Delete item"), tr("Do you really want to delete this item?")))
            return;
        if (!m_treeItem || !m_treeItem->folder())
            return;
        links = m_treeItem->folder()->getMediaAssocV();
        const std::shared_ptr<MediaV> media = links->getMediaV();
        for (const std::shared_ptr<Media> &object : marked) {
            // The scan starts at 0 for each mark and stops after its Delete, so no index or size
            // from before a removal is used again. Media are matched by id, and a mark that is not
            // in this folder is passed over.
            for (uint64_t i = 0; i < media->size(); ++i) {
                if (media->at(i)->id() == object->id()) {
                    media->Delete(i);
                    break;
                }
            }
        }
        context.ensureSessionOpen(context);
        context.saveNodeAndCommit(context.session, links);
    } catch (...) {
        if (links) {
            rollbackQuietly(context);
            // Caught on its own, so that a failing rollback is only logged. Once the inner handler
            // ends, the current exception is the first failure again, and that is the one
            // showCurrentError reports.
            try {
                links->rollback();
            } catch (...) {
                logCurrentException("MediaActionHandler::confirmAndDelete");
            }
        }
        showCurrentError(nullptr);
    }
}
