// UIAdminCommands: the admin-mode File-menu commands of the administration
// program: C++ and Java class generation, export and import of the schema,
// the roles and the scheduled tasks as exchange files, the export of chosen
// recorded schema changes, and the data archive export and import.
// UIAdminDialogs: the file and scope dialogs those commands open, behind one
// replaceable object so that tests answer them.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class IGroupTree;
class IScopeV;
class IUserTree;
class QWidget;
class UIPackageTree;
class UITaskTree;

/// The dialogs of the commands. GUI thread only. The default opens Qt's
/// file dialogs; an empty result means cancelled.
class PALLWICK_EXPORT UIAdminDialogs {
public:
    virtual ~UIAdminDialogs();
    /// QFileDialog::getExistingDirectory with ShowDirsOnly and
    /// DontResolveSymlinks.
    virtual QString existingDirectory(QWidget *parent, const QString &caption, const QString &start);
    /// QFileDialog::getSaveFileName without filter.
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &start);
    /// QFileDialog::getOpenFileName without filter.
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &start);
    /// Lets the administrator define the scopes of a data export (data-view
    /// mode) into `scopes`; true when accepted. The default asks for one
    /// scope string per line in a plain dialog.
    virtual bool defineScopes(QWidget *parent, const std::shared_ptr<IScopeV> &scopes);

    /// The installed dialogs.
    static UIAdminDialogs &instance();
    /// Installs `dialogs` (not owned; null restores the default).
    static void setInstance(UIAdminDialogs *dialogs);
};

/// The commands, reached from the admin-mode "File" menu of `window`. They
/// start their file dialogs in `*lastDir` and set it to the directory of
/// each chosen file, and bring the admin-mode trees up to date. Each command
/// runs synchronously on the GUI thread with UIMain's service context,
/// application and administrator's session, catches every exception (an
/// "Error" box with its text) and resets the cursor. Owned by the window
/// (its Qt parent); `lastDir` must outlive the commands.
class PALLWICK_EXPORT UIAdminCommands : public QObject {
    Q_OBJECT
public:
    UIAdminCommands(QWidget *window, QString *lastDir);
    ~UIAdminCommands() override;

    /// The trees that imports update (each may be null; a deleted tree
    /// counts as null).
    void setTrees(UIPackageTree *schemaTree, IUserTree *userTree, IGroupTree *groupTree, UITaskTree *taskTree);

public slots:
    void exportCpp();
    void exportJava();
    void exportSchemaAll();
    void exportSchemaSelected();
    void exportRoles();
    void exportSchedTasks();
    void importSchema();
    void importRoles();
    void importSchedTasks();
    void exportDataAll();
    void exportDataSelected();
    void importData();

public:
    /// Asks for the archive ("Export Data") and writes the archive of what
    /// the scopes of `scopes` read; reports its own failures. The export
    /// directory is removed whatever happens.
    void exportData(const std::shared_ptr<IScopeV> &scopes);

private:
    enum class Exchange { Schema, Roles, Tasks };
    void exportExchange(Exchange kind);
    void importExchange(Exchange kind);
    /// Sets lastDir to the directory of `file`.
    void rememberDir(const QString &file);

    QWidget *m_window;   // not owned; the Qt parent
    QString *m_lastDir;  // not owned; the window's
    QPointer<UIPackageTree> m_schemaTree;
    QPointer<IUserTree> m_userTree;
    QPointer<IGroupTree> m_groupTree;
    QPointer<UITaskTree> m_taskTree;
};
