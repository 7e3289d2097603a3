// MediaDockW: the dock that holds the media tree and its toolbar. A
// stand-in with what the main window relies on.
#pragma once

#include <QDockWidget>

class MediaTree;
class QToolBar;

/// The media dock. GUI thread only; owned by its window.
class MediaDockW : public QDockWidget {
    Q_OBJECT
public:
    /// `mode` as MediaTree's.
    MediaDockW(int mode, QWidget *parent = nullptr);

    MediaTree *mediaTree() const { return m_tree; }
    /// The toolbar the main window shows while the media page is shown.
    QToolBar *toolBar() const { return m_toolBar; }

private:
    MediaTree *m_tree;
    QToolBar *m_toolBar;
};
