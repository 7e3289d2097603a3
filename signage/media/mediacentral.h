// MediaCentral: the media page. A stand-in with what the main window relies
// on: its list, its action handler and the selected tree item.
#pragma once

#include <QWidget>

class IActionHandler;
class INodeViewList;
class MediaTreeItem;

/// The media page. GUI thread only; owned by the main window.
class MediaCentral : public QWidget {
    Q_OBJECT
public:
    explicit MediaCentral(QWidget *parent = nullptr);

    INodeViewList *list() const { return m_list; }
    IActionHandler *actionHandler() const { return m_actionHandler; }
    /// Shows the media of `item` (null: none).
    void setMediaTreeItem(MediaTreeItem *item) { m_item = item; }
    MediaTreeItem *mediaTreeItem() const { return m_item; }

private:
    INodeViewList *m_list;
    IActionHandler *m_actionHandler;
    MediaTreeItem *m_item = nullptr; // not owned
};
