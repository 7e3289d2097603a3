// MediaActionHandler: the edits of the media list that change the media
// library on the server: importing new media into the folder of the current
// "Videos" or "Images" node, and deleting the selected media after asking.
#pragma once

#include "pallwick/kit/iactionhandler.h"

#include <memory>
#include <vector>

class Media;
class MediaTreeItem;

/// The media list's action handler. GUI thread only; owned by its Qt parent
/// (the media page). Needs ClientContext's connection.
class MediaActionHandler : public IActionHandler {
    Q_OBJECT
public:
    /// Connects the kit's Delete action to confirmAndDelete after the kit's
    /// own connection, so that one trigger first marks every selected entry
    /// (delObject) and then asks once.
    explicit MediaActionHandler(QWidget *parent);
    ~MediaActionHandler() override;

    /// Imports media of the current node's kind into its folder: takes the
    /// user's owner group (a user in none gets its "Error" box and nothing
    /// happens), runs MediaDialog and saves the folder's media links with
    /// one save and commit on a progress dialog (its label only with the
    /// in-process server). On failure the session and the new links are
    /// rolled back and an "Error" box follows, except after Cancel. `parent`
    /// and `typeId` are ignored; nothing without a current node.
    void newObject(const std::shared_ptr<FwNode> &parent, int typeId) override;
    /// Marks the media at `index` of the collection `node` (or the media
    /// `node` itself for npos) for deletion; nothing is deleted yet.
    void delObject(const std::shared_ptr<FwNode> &node, size_t index) override;

    /// The node whose media the page shows (not owned; the page keeps it
    /// valid or replaces it); null for none.
    void setTreeItem(MediaTreeItem *item) { m_treeItem = item; }
    MediaTreeItem *treeItem() const { return m_treeItem; }

public slots:
    /// Asks once, then deletes the marked media from the current node's
    /// folder with one save and commit. On failure rolls the session and the
    /// folder's media back and shows an "Error" box. The marks are dropped
    /// in every case.
    void confirmAndDelete();

private:
    MediaTreeItem *m_treeItem = nullptr; // the current node; not owned

    // The media marked by delObject until the confirmAndDelete of the same
    // trigger; shared by every handler of the process (GUI thread only).
    static std::vector<std::shared_ptr<Media>> s_markedMedia;
};
