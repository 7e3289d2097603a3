// MediaDockW: the dock that holds the media tree, and the toolbar with the
// "New" button ("New Media", "New Folder") that its window shows above it.
#pragma once

#include <QDockWidget>

class MediaTree;
class QAction;
class QMenu;
class QToolBar;
class QToolButton;

/// The media dock. GUI thread only; owned by its window. The toolbar is a
/// child of the dock; the window places it (the main window in its top
/// toolbar area while the media page is shown, the media chooser above its
/// inner window).
class MediaDockW : public QDockWidget {
    Q_OBJECT
public:
    /// `mode` as MediaTree's; the tree is made with it.
    MediaDockW(int mode, QWidget *parent = nullptr);
    ~MediaDockW() override;

    MediaTree *mediaTree() const { return m_tree; }
    /// The toolbar the main window shows while the media page is shown.
    QToolBar *toolBar() const { return m_toolBar; }
    QToolButton *newButton() const { return m_newButton; }
    QAction *newMediaAction() const { return m_newMediaAction; }
    QAction *newFolderAction() const { return m_newFolderAction; }

public slots:
    /// Fits "New Media" and "New Folder" to the tree's selected item.
    void itemSelectionChanged();

private:
    MediaTree *m_tree;
    QToolBar *m_toolBar;
    QMenu *m_menu;
    QAction *m_newMediaAction;
    QAction *m_newFolderAction;
    QToolButton *m_newButton;
};
