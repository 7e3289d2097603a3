// IGroupTree and IUserTree: the user groups and the users of a service's
// role context as trees. In edit mode their actions create, open and delete
// groups and users and attach users to groups and detach them; every change
// becomes sync entries stored with one saveRoles call through the session's
// service context and application, then applied back to the trees. In
// browse mode they only serve for choosing.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QIcon>
#include <QObject>
#include <QTreeWidget>

#include <memory>
#include <vector>

class FwGroup;
class FwGroupUser;
class FwRoleContext;
class FwSyncEntries;
class FwSyncEntry;
class FwUser;
class IGroup;
class IGroupTree;
class IRoleContext;
class ISession;
class IUser;
class IUserTree;
class QAction;
class QMenu;
class UITreeWidgetItem;
struct FwScopePathEntry;

/// How a role tree is used.
enum IWidgetShowMode : int {
    IWIDGET_SHOW_MODE_BROWSE = 0, ///< choosing only: no menu, no memberships, no "admin"
    IWIDGET_SHOW_MODE_EDIT = 1,   ///< context menu, editors, memberships
};

/// State and slots of the group tree. Qt child of the tree.
class PALLWICK_EXPORT IGroupTreePrivate : public QObject {
    Q_OBJECT
public:
    IGroupTreePrivate(IGroupTree *tree, const std::shared_ptr<ISession> &session, IRoleContext *roleContext,
                      IWidgetShowMode mode, bool flat);

    QList<QAction *> groupActions() const { return {newAction, delAction, openAction, attAction, detAction}; }
    void reload();
    UITreeWidgetItem *addGroup(FwGroup *group, QTreeWidgetItem *parent);
    UITreeWidgetItem *addGroupLocal(FwGroup *group, QTreeWidgetItem *parent);
    UITreeWidgetItem *addGroupUser(FwGroupUser *link, QTreeWidgetItem *parent);
    /// The delete cascade of `group`: for each group from the deepest up,
    /// its membership deletes, its link deletes (with the updates of linked
    /// sub groups that inherited its scopes), then its own delete.
    void fillDelSyncUGroups(FwSyncEntries &entries, FwGroup *group) const;
    /// Every item whose step `entry` contains, depth first.
    void readItemsByScopePathEntry(std::vector<UITreeWidgetItem *> &result, const FwScopePathEntry &entry) const;

    IGroupTree *tree;
    FwRoleContext *roleContext;          // not owned
    std::shared_ptr<ISession> session;   // the session changes are stored with
    IWidgetShowMode showMode;
    QIcon groupIcon;
    QIcon userIcon;
    QMenu *menu = nullptr;
    QAction *newAction = nullptr;
    QAction *delAction = nullptr;
    QAction *openAction = nullptr;
    QAction *attAction = nullptr;
    QAction *detAction = nullptr;
    bool flat = false;

public slots:
    void newGroup();
    void delGroup();
    void openGroup();
    void attUser();
    void detUser();
    void setEnabledActions();
    void itemDoubleClick(QTreeWidgetItem *item, int column);
    /// Applies one stored entry to the tree.
    void synchronize(FwSyncEntry *entry);

private:
    /// Stores `entries` and applies them; a failed store throws before
    /// anything is applied (the calling slot shows the "Error" box).
    void store(FwSyncEntries &entries);
};

/// The group tree. GUI thread only.
class PALLWICK_EXPORT IGroupTree : public QTreeWidget {
    Q_OBJECT
public:
    IGroupTree(const std::shared_ptr<ISession> &session, IRoleContext *roleContext, IWidgetShowMode mode,
               bool flat, QWidget *parent = nullptr);
    ~IGroupTree() override;
    /// The groups of the selected group items, in selection order.
    std::vector<IGroup *> selectedGroups() const;
    IGroupTreePrivate *p() const { return d; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    IGroupTreePrivate *d;
};

/// State and slots of the user tree. Qt child of the tree.
class PALLWICK_EXPORT IUserTreePrivate : public QObject {
    Q_OBJECT
public:
    IUserTreePrivate(IUserTree *tree, const std::shared_ptr<ISession> &session, IRoleContext *roleContext,
                     IWidgetShowMode mode);

    QList<QAction *> userActions() const { return {newAction, openAction, delAction}; }
    void reload();
    UITreeWidgetItem *addUser(FwUser *user);
    void synchronize(FwSyncEntry *entry);
    void readItemsByScopePathEntry(std::vector<UITreeWidgetItem *> &result, const FwScopePathEntry &entry) const;

    IUserTree *tree;
    FwRoleContext *roleContext;        // not owned
    std::shared_ptr<ISession> session; // used for the calls, not kept beyond the tree
    IWidgetShowMode showMode;
    QIcon userIcon;
    QMenu *menu = nullptr;
    QAction *newAction = nullptr;
    QAction *delAction = nullptr;
    QAction *openAction = nullptr;

signals:
    /// A user or membership change the group tree should apply.
    void synchronizeSignal(FwSyncEntry *sync_entry);

public slots:
    void newUser();
    void delUser();
    void openUser();
    void setEnabledActions();
    void itemDoubleClick(QTreeWidgetItem *item, int column);
};

/// The user tree. GUI thread only.
class PALLWICK_EXPORT IUserTree : public QTreeWidget {
    Q_OBJECT
public:
    IUserTree(const std::shared_ptr<ISession> &session, IRoleContext *roleContext, IWidgetShowMode mode,
              QWidget *parent = nullptr);
    ~IUserTree() override;
    std::vector<IUser *> selectedUsers() const;
    IUserTreePrivate *p() const { return d; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    IUserTreePrivate *d;
};
