// MediaTree: the media library as a tree. The library is one root folder
// with a flat set of child folders; the root's "Videos" and "Images" nodes
// stand at the top level, each child folder is a top-level item holding its
// own two nodes. Each media node is bound to a node view of its folder's
// media of one kind, which the media page lists. The tree also makes and
// deletes folders on the server.
#pragma once

#include <QIcon>
#include <QSize>
#include <QTreeWidget>

#include <cstdint>
#include <memory>

class Folder;
class IActionHandler;
class IScope;
class MediaTreeItem;
class QAction;
class QMenu;

/// The media folder tree of the media dock. GUI thread only; owned by its
/// dock. The items share the client context's in-memory root folder
/// (ClientContext::rootFolder); they are rebuilt only by load and
/// buildItems, later folder changes arrive through addFolderItem and
/// deleteFolderItem. Every slot catches what it calls and shows failures in
/// a critical box titled "Error"; none throws.
class MediaTree : public QTreeWidget {
    Q_OBJECT
public:
    /// Bits of the mode: which media nodes the tree shows.
    enum Mode : int {
        ShowVideos = 1,
        ShowImages = 2,
    };

    /// `mode`: ShowVideos, ShowImages or both (the main window's 3).
    MediaTree(int mode, QWidget *parent = nullptr);
    ~MediaTree() override;

    /// Reads the media library into a new ClientContext::rootFolder (the
    /// root folder with its media, its child folders and their media),
    /// starts the background loads of every media's thumbnail and builds
    /// the items. A root folder the read did not find leaves the tree empty
    /// after an "Error" box. Throws the read's IException.
    void load();
    /// Builds the scopes and the items from the in-memory root folder,
    /// without a server call. Throws the scope parser's IException when the
    /// schema lacks a media class.
    void buildItems();
    /// The first selected item, or null.
    MediaTreeItem *selectedItem() const;
    /// The top-level item of `folder` (by object id), or null; null also for
    /// a folder deleted in memory.
    MediaTreeItem *folderItem(const std::shared_ptr<Folder> &folder) const;

    /// The handler whose newObject imports media; not owned, may be null.
    void setActionHandler(IActionHandler *handler) { m_actionHandler = handler; }
    IActionHandler *actionHandler() const { return m_actionHandler; }
    /// The size sizeHint answers once its width is not -1.
    void setPreferredSize(const QSize &size) { m_preferredSize = size; }
    QSize preferredSize() const { return m_preferredSize; }
    QSize sizeHint() const override;
    int mode() const { return m_mode; }

    QAction *newMediaAction() const { return m_newMediaAction; }
    QAction *newFolderAction() const { return m_newFolderAction; }
    QAction *delFolderAction() const { return m_delFolderAction; }
    QMenu *contextMenu() const { return m_contextMenu; }

    /// Makes a folder named `name` (taken as entered) below the root folder
    /// and stores it: the owner group first (a user in no group gets the
    /// "Error" box and nothing changes), then the save and commit. On
    /// success the folder's item is added, selected and announced by
    /// folderItemAdded; on failure the session is rolled back, the new link
    /// leaves the root folder in memory and the "Error" box shows the
    /// failure. Returns the new item, or null on failure. The work behind
    /// "new Folder..." after the name dialog's Ok.
    MediaTreeItem *createFolder(const QString &name);
    /// Deletes the selected item's folder with its media on the server and
    /// then in memory, and its item; announces it by folderItemDeleted.
    /// Nothing happens without a selected folder item or when the root
    /// folder holds no link to that folder. A failure rolls the session
    /// back, shows the "Error" box and changes nothing. Returns whether the
    /// folder was deleted. The work behind "delete Folder..." after Ok.
    bool deleteSelectedFolder();

signals:
    void folderItemAdded(std::shared_ptr<Folder> folder);
    void folderItemDeleted(std::shared_ptr<Folder> folder);

public slots:
    /// Enables and shows the actions that fit the selected item.
    void enableActions();
    /// The action handler's newObject with no node and position -1.
    void newMedia();
    /// Asks for a name in a modal dialog, then createFolder.
    void newFolder();
    /// Asks "Delete folder", then deleteSelectedFolder.
    void delFolder();
    /// Adds the item of `folder` with its media nodes at the top level and
    /// returns it.
    MediaTreeItem *addFolderItem(std::shared_ptr<Folder> folder);
    /// Deletes the first top-level item of `folder` (by object id); nothing
    /// when there is none.
    void deleteFolderItem(std::shared_ptr<Folder> folder);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    /// Clears the selection first, so a press on empty space leaves nothing
    /// selected.
    void mousePressEvent(QMouseEvent *event) override;

private:
    void addMediaItems(const std::shared_ptr<Folder> &folder, QTreeWidgetItem *parent);

    int m_mode;
    IActionHandler *m_actionHandler = nullptr; // not owned
    QSize m_preferredSize{-1, -1};
    std::shared_ptr<IScope> m_videoScope; // "Videos" nodes' scope; null before buildItems
    std::shared_ptr<IScope> m_imageScope; // "Images" nodes' scope; null before buildItems
    QAction *m_newMediaAction;
    QAction *m_newFolderAction;
    QAction *m_delFolderAction;
    QMenu *m_contextMenu;
    // The items' icons, loaded once: a library's tree has three items per
    // folder, and loading an icon file per item was a tenth of a page open.
    QIcon m_folderIcon;
    QIcon m_videoIcon;
    QIcon m_imageIcon;
};
