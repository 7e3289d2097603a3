// UITaskTree, UISchedTaskEdit and UIExtLibDialog: the scheduled tasks of a
// service as a tree, the dialog that creates or changes one task, and the
// chooser of the task libraries the server offers.
//
// Every change is sent to the server at once as sync entries
// (UIServerCalls::saveSchedTasks, with the session the tree was given) and
// reaches the tree only through synchronize with the entries the server
// returned. The tree reads the service's task scheduler in reload and
// synchronize and never re-reads the server. The checks of the dialog are a
// convenience: the server refuses task changes of a session that is no
// administrator's and task libraries whose names are not plain.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

class FwSchedTask;
class FwSyncEntries;
class FwSyncEntry;
class FwTaskScheduler;
class ISession;
class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class UITreeWidgetItem;
struct FwScopePathEntry;

/// What the task dialog's fields hold.
struct UISchedTaskFields {
    std::string name;    ///< as typed
    std::string library; ///< as chosen
    std::string method;  ///< as typed
    std::string cron;    ///< leading and trailing blanks removed
    int userEntry = 0;   ///< entry of the user box: 0 none, i + 1 the role context's user i
    bool active = false;
};

/// The text of the first of the dialog's checks that `fields` fail, in this
/// order: "Name format is not valid", "Library must be given", "Method name
/// must be given", "Please choose a user", "An schedule task with the same
/// name is already exists" (another task of `scheduler` than `editing`, which
/// is null for a new task, has that name); empty when all pass. The cron
/// string is not checked here: it is compiled when the task is made.
PALLWICK_EXPORT std::string schedTaskFieldsError(const UISchedTaskFields &fields, const FwTaskScheduler *scheduler,
                                                 const FwSchedTask *editing);

/// The chooser of a task library: a one-column table of the names the
/// server offers. GUI thread only.
class PALLWICK_EXPORT UIExtLibDialog : public QDialog {
    Q_OBJECT
public:
    /// Reads the names through UIServerCalls::readExtLibs on a request bound
    /// to `session`; a failure shows the box "Read external libraries" with
    /// the error and leaves the table empty. OK is disabled until the
    /// selection first changes.
    explicit UIExtLibDialog(const std::shared_ptr<ISession> &session, QWidget *parent = nullptr);

    /// The chosen name; empty until a row is accepted.
    const std::string &libraryName() const { return m_libraryName; }
    QTableWidget *table() const { return m_table; }
    QPushButton *okButton() const { return m_ok; }

public slots:
    /// Takes the selected row's name and closes the dialog; without a
    /// selected row it closes without a choice.
    void accept() override;

private:
    QTableWidget *m_table = nullptr;
    QPushButton *m_ok = nullptr;
    std::string m_libraryName;
};

/// The dialog of one scheduled task, new or existing. GUI thread only.
class PALLWICK_EXPORT UISchedTaskEdit : public QDialog {
    Q_OBJECT
public:
    /// `entries` receives the change (not owned; it outlives the dialog);
    /// with `save` an accepted change is stored by the dialog itself. `task`
    /// is the task edited, null for a new one; it belongs to the service's
    /// task scheduler. The user box lists an empty entry, then the users of
    /// the session's role context; a task whose user is not among them opens
    /// on the empty entry.
    UISchedTaskEdit(FwSyncEntries *entries, bool save, FwSchedTask *task, const std::shared_ptr<ISession> &session,
                    QWidget *parent = nullptr);

    QLineEdit *nameEdit() const { return m_name; }
    QLineEdit *libraryEdit() const { return m_library; }
    QPushButton *browseButton() const { return m_browse; }
    QLineEdit *methodEdit() const { return m_method; }
    QComboBox *userBox() const { return m_user; }
    QLineEdit *cronEdit() const { return m_cron; }
    QCheckBox *activeBox() const { return m_active; }
    /// The fields as accept reads them.
    UISchedTaskFields fields() const;

public slots:
    /// Runs the library chooser; an accepted choice fills the library field.
    void browseExtLib();
    /// Checks the fields (a failure shows "Error" with the check's text and
    /// keeps the dialog open), makes the entry ('N' for a new task, 'U' for a
    /// changed one, none for an unchanged one), stores the list when saving
    /// (an empty one too) and closes. A cron string that does not compile
    /// and a refusal of the server show "Error" and keep the dialog open.
    void accept() override;

private:
    FwSyncEntries *m_entries;            // not owned
    bool m_save;
    FwSchedTask *m_task;                 // not owned; null for a new task
    std::shared_ptr<ISession> m_session; // the session changes are stored with
    QLineEdit *m_name = nullptr;
    QLineEdit *m_library = nullptr;
    QPushButton *m_browse = nullptr;
    QLineEdit *m_method = nullptr;
    QComboBox *m_user = nullptr;
    QLineEdit *m_cron = nullptr;
    QCheckBox *m_active = nullptr;
};

/// The scheduled tasks of the session's service, one top-level item
/// (UITreeWidgetItem, schema type 11) per task, sorted by name. GUI thread
/// only; the session and its service context outlive the tree.
class PALLWICK_EXPORT UITaskTree : public QTreeWidget {
    Q_OBJECT
public:
    /// Builds the actions "new...", "delete..." and "open...", loads the
    /// tasks and selects nothing. With `noContextMenu` the tree shows no
    /// context menu (for choosing a task).
    UITaskTree(const std::shared_ptr<ISession> &session, bool noContextMenu, QWidget *parent = nullptr);
    ~UITaskTree() override;

    /// Empties the tree and adds one item per task of the scheduler.
    void reload();
    /// Adds an item for `task` under `parent` and returns it.
    UITreeWidgetItem *addSchedTask(FwSchedTask *task, QTreeWidgetItem *parent);
    /// The actions new, delete and open, in this order, for a window's menu.
    QList<QAction *> userActions() const;

public slots:
    /// "new..." always; "delete..." and "open..." only while the first
    /// selected item is a stored task.
    void setEnabledActions();
    /// Opens a stored task.
    void itemDoubleClick(QTreeWidgetItem *item, int column);
    /// Applies one stored entry of a scheduled task: 'N' adds and selects the
    /// scheduler's task, 'U' renames its item, 'D' removes it; other entries
    /// change nothing.
    void synchronize(FwSyncEntry *sync_entry);

private slots:
    void newSchedTask();
    void delSchedTask();
    void openSchedTask();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    /// A press on no item clears the current item, so nothing is selected.
    void mousePressEvent(QMouseEvent *event) override;

private:
    /// The items whose step `entry` contains, breadth first.
    void readItemsByScopePathEntry(std::vector<UITreeWidgetItem *> &result, const FwScopePathEntry &entry) const;
    /// Runs the task dialog on `task` (null: a new one) and applies what it
    /// stored.
    void runEdit(FwSchedTask *task);

    std::shared_ptr<ISession> m_session;
    FwTaskScheduler *m_scheduler = nullptr; // the service context's; not owned
    bool m_noContextMenu = false;
    QIcon m_icon;
    QMenu *m_menu = nullptr;
    QAction *m_newAction = nullptr;
    QAction *m_delAction = nullptr;
    QAction *m_openAction = nullptr;
};

/// The task chooser: a task tree without context menu above OK and Cancel.
/// OK accepts only with a task item current; else it shows "Error" with
/// "No user selected" and stays open. Nothing in the administration program
/// opens it; it is offered for hosts that need a task picked. GUI thread
/// only; the session outlives the dialog.
class PALLWICK_EXPORT UISchedTaskBrowse : public QDialog {
    Q_OBJECT
public:
    explicit UISchedTaskBrowse(const std::shared_ptr<ISession> &session, QWidget *parent = nullptr);

    UITaskTree *tree() const { return m_tree; }
    /// The item chosen by OK; null until then.
    UITreeWidgetItem *chosenItem() const { return m_chosen; }

public slots:
    void accept() override;

private:
    UITaskTree *m_tree = nullptr;
    UITreeWidgetItem *m_chosen = nullptr;
};

