// PlatformCentral: the platform page. A stand-in with what the main window relies on.
#pragma once

#include <QWidget>

class QToolBar;

/// The platform page. GUI thread only; owned by the main window.
class PlatformCentral : public QWidget {
    Q_OBJECT
public:
    explicit PlatformCentral(QWidget *parent = nullptr);

    /// The toolbar the main window shows at the top while the page is shown.
    QToolBar *toolBar() const { return m_toolBar; }
    /// Reads the platforms into ClientContext::platformV and sets
    /// platformNodeView. Throws the server's IException.
    void load();

private:
    QToolBar *m_toolBar;
};
