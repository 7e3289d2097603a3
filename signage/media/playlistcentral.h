// PlaylistCentral: the playlist page. A stand-in with what the main window relies on.
#pragma once

#include <QWidget>

class PlaylistList;
class QToolBar;

/// The playlist page. GUI thread only; owned by the main window.
class PlaylistCentral : public QWidget {
    Q_OBJECT
public:
    explicit PlaylistCentral(QWidget *parent = nullptr);

    /// The toolbar the main window shows at the top while the page is shown.
    QToolBar *toolBar() const { return m_toolBar; }
    PlaylistList *list() const { return m_list; }
    /// Whether the page was bound to its list once.
    bool loaded() const { return m_loaded; }
    void setLoaded(bool loaded) { m_loaded = loaded; }

private:
    QToolBar *m_toolBar;
    PlaylistList *m_list;
    bool m_loaded = false;
};
