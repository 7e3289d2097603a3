// MainWindow: the signage client's main window. A page toolbar on the left
// switches between the media, template, playlist, platform, device and
// protocol pages; one dock (the media dock, on the media page) and one page
// toolbar at the top are shown at a time. The window's destruction ends the
// signed-in connection.
#pragma once

#include "shell/connectionsettings.h"
#include "devices/devicetable.h"
#include "devices/logcentral.h"
#include "media/mediacentral.h"
#include "media/mediadockw.h"
#include "devices/platformcentral.h"
#include "playlists/playlistcentral.h"
#include "templates/templatecentral.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>

class QAction;
class QActionGroup;
class QDockWidget;
class QMenu;
class QSettings;
class QStackedWidget;
class QToolBar;

/// The main window. GUI thread only; one exists from the end of the sign-in
/// to the return of the event loop. Its pages and dock are children. Every
/// slot and event handler catches what it calls; failures are shown in a
/// box titled "Error".
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    /// Waits for the background transfers, then closes the session,
    /// disconnects the application, stops the in-process listener when the
    /// sign-in started it, deletes the client context and releases the
    /// server bindings. Each step runs even when an earlier one failed.
    ~MainWindow() override;

    /// The process's user-settings store; not owned, must outlive the window.
    void setSettings(QSettings *settings) { m_settings = settings; }
    void setConnectionSettings(const ConnectionSettings &settings) { m_connectionSettings = settings; }
    /// Checks "English" (true) or "German" (false).
    void setLanguageChecked(bool english);
    /// Restores geometry and state from the user settings.
    void restoreSettings();
    /// The first load: the client context's roots, the media tree, the
    /// devices and the platforms. Throws the server's IException.
    void loadData();

    MediaDockW *mediaDock() const { return m_mediaDock.data(); }
    MediaCentral *mediaPage() const { return m_mediaPage.data(); }
    TemplateCentral *templatePage() const { return m_templatePage.data(); }
    PlaylistCentral *playlistPage() const { return m_playlistPage.data(); }
    PlatformCentral *platformPage() const { return m_platformPage.data(); }
    DeviceTable *devicePage() const { return m_devicePage.data(); }
    LogCentral *logPage() const { return m_logPage.data(); }
    QStackedWidget *stackedWidget() const { return m_stack; }
    QToolBar *pageToolBar() const { return m_pageToolBar; }
    QToolBar *currentPageToolBar() const { return m_currentToolBar; }
    QDockWidget *currentDock() const { return m_currentDock; }
    QMenu *addOnsMenu() const { return m_addOnsMenu; }
    QAction *englishAction() const { return m_englishAction; }
    QAction *germanAction() const { return m_germanAction; }

public slots:
    void showMedia();
    void showTemplates();
    void showPlaylists();
    void showPlatforms();
    void showDevices();
    void showLogs();
    void setLanguageEnglish();
    void setLanguageGerman();
    void openAddonDialog();
    void setMediaNodeView();
    void mediaListDoubleClicked(const QModelIndex &index);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void createMenus();
    void createPageToolBar();
    void setDock(QDockWidget *dock);
    void setPageToolBar(QToolBar *toolBar);
    void setLanguage(const QString &language);

    QSettings *m_settings = nullptr; // not owned
    // The dock and the pages are children; closeEvent schedules their
    // deletion, so the pointers clear themselves.
    ConnectionSettings m_connectionSettings;
    QStackedWidget *m_stack = nullptr;
    QPointer<MediaDockW> m_mediaDock;
    QPointer<MediaCentral> m_mediaPage;
    QPointer<TemplateCentral> m_templatePage;
    QPointer<PlaylistCentral> m_playlistPage;
    QPointer<PlatformCentral> m_platformPage;
    QPointer<DeviceTable> m_devicePage;
    QPointer<LogCentral> m_logPage;
    QDockWidget *m_currentDock = nullptr;
    QToolBar *m_currentToolBar = nullptr;
    QToolBar *m_pageToolBar = nullptr;
    QAction *m_mediaAction = nullptr;
    QAction *m_templatesAction = nullptr;
    QAction *m_playlistsAction = nullptr;
    QAction *m_platformsAction = nullptr;
    QAction *m_devicesAction = nullptr;
    QAction *m_protocolAction = nullptr;
    QActionGroup *m_languageGroup = nullptr;
    QAction *m_englishAction = nullptr;
    QAction *m_germanAction = nullptr;
    QMenu *m_addOnsMenu = nullptr;
    QAction *m_manageAddOnsAction = nullptr;
};
