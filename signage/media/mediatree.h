// MediaTree: the tree of media folders in the media dock. A stand-in with
// what the main window relies on: loading the root folder, the selected
// item, the action handler and the preferred size.
#pragma once

#include <QSize>
#include <QTreeWidget>

class IActionHandler;
class MediaTreeItem;

/// The media folder tree. GUI thread only; owned by its dock.
class MediaTree : public QTreeWidget {
    Q_OBJECT
public:
    /// `mode`: bit 1 shows video nodes, bit 2 image nodes.
    MediaTree(int mode, QWidget *parent = nullptr);

    /// Reads the media folder "root" into ClientContext::rootFolder. Throws
    /// the server's IException.
    void load();
    /// The first selected item, or null.
    MediaTreeItem *selectedItem() const;
    void setActionHandler(IActionHandler *handler) { m_actionHandler = handler; }
    IActionHandler *actionHandler() const { return m_actionHandler; }
    /// The size sizeHint answers once its width is not -1.
    void setPreferredSize(const QSize &size) { m_preferredSize = size; }
    QSize preferredSize() const { return m_preferredSize; }
    QSize sizeHint() const override;

private:
    int m_mode;
    IActionHandler *m_actionHandler = nullptr; // not owned
    QSize m_preferredSize{-1, -1};
};
