// UIMainWindow: the administration program's one window. Its constructor
// signs the administrator in and enters admin mode: the "Schema", "Roles"
// and "Tasks" docks on the left, the class code editors in tabs in the
// middle. UIDockWidget: a dock that reports being shown and closed.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QDockWidget>
#include <QIcon>
#include <QMainWindow>

#include <memory>

class IGroupTree;
class ISession;
class IUserTree;
class UIAdminCommands;
class QAction;
class QActionGroup;
class QMdiArea;
class UITaskTree;
class QMenu;
class QToolBar;
class QTreeWidgetItem;
class UIPackageTree;
class UIUserMode;

/// A dock that emits visibilityChanged(false) when closed and (true) when
/// shown, and raises itself when made visible. GUI thread only.
class PALLWICK_EXPORT UIDockWidget : public QDockWidget {
    Q_OBJECT
public:
    UIDockWidget(const QString &title, QWidget *parent);
    void setVisible(bool visible) override;

signals:
    void visibilityChanged(bool b);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
};

/// GUI thread only. Every widget, dock and menu is owned by its Qt parent;
/// the window keeps plain pointers, valid while their mode lasts. The
/// connection handles are UIMain's.
class PALLWICK_EXPORT UIMainWindow : public QMainWindow {
    Q_OBJECT
public:
    /// The modes of the window.
    enum Mode { ModeNone = 0, ModeAdmin = 1, ModeUser = 2 };

    /// Signs the administrator in (signInLoop; cancelled: the process ends
    /// with code 0), builds the shared menus and enters admin mode (an
    /// IException there: the "Error" box, then the process ends with code
    /// 1), and restores the geometry kept under "geometry".
    explicit UIMainWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~UIMainWindow() override;

    /// Shows sign-in dialogs for the user "admin" until one signs an
    /// administrator in; stores the session with UIMain::setAdminSession
    /// and returns it. A non-administrator gets "You must be an
    /// administrator to open the data model" and a new dialog; the refused
    /// session is closed and its application disconnected first. Null when
    /// a dialog is cancelled.
    static std::shared_ptr<ISession> signInLoop(QWidget *parent);

    /// Leaves admin mode: closes the code editors first (each stores its
    /// change as it closes), clears the "File" and "View" menus and the menu
    /// bar and deletes the docks, trees and code-editor area later.
    void clearAdminMode();
    /// Leaves user mode (UIUserMode::clear): closes the user's session and
    /// clears UIMain's user session; failures are shown in the "Error" box.
    void clearUserMode();

    Mode mode() const { return m_mode; }
    QString lastDir() const { return m_lastDir; }
    void setLastDir(const QString &dir) { m_lastDir = dir; }

    UIDockWidget *schemaDock() const { return m_schemaDock; }
    UIDockWidget *rolesDock() const { return m_rolesDock; }
    UIDockWidget *tasksDock() const { return m_tasksDock; }
    UIPackageTree *schemaTree() const { return m_schemaTree; }
    IUserTree *userTree() const { return m_userTree; }
    IGroupTree *groupTree() const { return m_groupTree; }
    /// The placeholder of the "Tasks" dock, which hosts the task tree.
    UITaskTree *taskTree() const { return m_taskTree; }
    QMdiArea *codeArea() const { return m_codeArea; }
    QAction *adminModeAction() const { return m_adminModeAction; }
    QAction *userModeAction() const { return m_userModeAction; }
    QAction *exitAction() const { return m_exitAction; }
    /// The admin-mode File-menu commands; null before admin mode was first
    /// entered.
    UIAdminCommands *commands() const { return m_commands; }
    /// User mode's widgets and state; null outside user mode.
    UIUserMode *userMode() const { return m_userMode; }

protected slots:
    /// Opens a code editor for a stored class (one per class); any other
    /// item does nothing.
    void editCode(QTreeWidgetItem *item, int column);
    void showAdmin();
    void showUser();
    void showInfo();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    friend class UIUserMode; // builds user mode into the shared menus

    void buildSharedMenus();
    void buildAdminMode();
    /// The geometry of a first start: the size hint within the screen's
    /// available area, centred on it.
    void fitToScreen();
    /// Leaves user mode when in it and builds admin mode; throws what the
    /// building throws.
    void enterAdminMode();
    /// Leaves admin mode and builds user mode over UIMain's user session;
    /// throws what the building throws.
    void enterUserMode();
    /// After a failed enterUserMode: removes what user mode built, closes
    /// the chosen user's session, clears UIMain's user session and returns
    /// to admin mode, built anew.
    void leaveFailedUserMode();
    /// The "Generate Classes", "Export" and "Import" menus of admin mode,
    /// wired to the commands.
    void addAdminCommands();
    /// One "View" entry and menu-bar menu for `dock`, kept in step.
    QMenu *addDockMenu(UIDockWidget *dock, const QString &menuTitle, const QString &viewTitle);

    // admin mode
    UIDockWidget *m_schemaDock = nullptr;
    UIDockWidget *m_rolesDock = nullptr;
    UIDockWidget *m_tasksDock = nullptr;
    UIPackageTree *m_schemaTree = nullptr;
    IUserTree *m_userTree = nullptr;
    IGroupTree *m_groupTree = nullptr;
    UITaskTree *m_taskTree = nullptr;
    QMdiArea *m_codeArea = nullptr;
    UIAdminCommands *m_commands = nullptr; // child of the window

    UIUserMode *m_userMode = nullptr; // user mode; Qt child, deleted when it ends

    QIcon m_icon;
    QIcon m_excelIcon;
    QMenu *m_fileMenu = nullptr;
    QMenu *m_modeMenu = nullptr;
    QMenu *m_viewMenu = nullptr;
    QMenu *m_helpMenu = nullptr;
    QToolBar *m_fileToolBar = nullptr;
    QAction *m_exitAction = nullptr;
    QAction *m_adminModeAction = nullptr;
    QAction *m_userModeAction = nullptr;
    QAction *m_infoAction = nullptr;
    QActionGroup *m_modeGroup = nullptr;
    QString m_lastDir;
    Mode m_mode = ModeNone;
};
