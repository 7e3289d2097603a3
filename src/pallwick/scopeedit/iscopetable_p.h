// Private part of the scope table; not part of the kit's interface.
// Included by the kit's sources and tests only.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QItemSelection>
#include <QObject>

#include <memory>

class FwScope;
class FwScopeV;
class IScope;
class IScopeTable;
class IScopeV;
class QAction;
class QCheckBox;
class QMenu;

/// State, signals and slots of IScopeTable. Qt child of the table.
///
/// Row i shows scope i of the shown list. Column 0 holds the name (grey for
/// a scope forwarded from a group permission scope), columns 1 and 2 a
/// centred check box for the restriction of every item to the user owner
/// and to the group owner. Each box carries its row in the property
/// "scope_index", renewed whenever rows are inserted or removed above it.
class PALLWICK_EXPORT IScopeTablePrivate : public QObject {
    Q_OBJECT
public:
    explicit IScopeTablePrivate(IScopeTable *table);

    /// Shows `scopes` (every scope an FwScope; null shows nothing): every
    /// former row goes, then one row per scope in list order.
    void setScopeV(const std::shared_ptr<IScopeV> &scopes);
    /// Scopes made through the table are permission scopes ('P').
    void setPermissionScopes() { scopeType = 'P'; }
    /// Inserts the row of `scope` at `row` (0 to rowCount). The scope is not
    /// added to the shown list; the caller keeps list and rows in step.
    void insertScopeRow(const std::shared_ptr<IScope> &scope, int row);
    /// Removes table row `row`; the list is not touched.
    void removeScopeRow(int row);
    const std::shared_ptr<FwScopeV> &scopeV() const { return scopes; }

    IScopeTable *table;
    std::shared_ptr<FwScopeV> scopes; // the shown list, shared with the host
    char scopeType = 'F';             // 'F' data views, 'P' permission scopes
    QMenu *menu = nullptr;
    QAction *newAction = nullptr;
    QAction *deleteAction = nullptr;
    QAction *editAction = nullptr;

signals:
    /// A scope was created, edited or deleted through the table, or an
    /// owner box changed the restrictions of a scope's items.
    void scopesUpdated(bool scopes_changed);

public slots:
    /// Runs the scope dialog over an empty list with the table's scope
    /// type; on OK appends every scope it made to the shown list and the
    /// table and emits scopesUpdated(true), also when it made none.
    void newScope();
    /// Asks "Do you really want to delete this scope?" and on Yes deletes
    /// the current row's scope from the list (a stored one stays as a
    /// removed backup for the next save) and its row. A forwarded scope is
    /// refused without asking.
    void deleteScope();
    /// Runs the scope dialog over the current row's scope; the name cell
    /// follows in any case, and on OK the owner boxes follow and
    /// scopesUpdated(true) is emitted.
    void editScope();
    /// New always; Edit with a selection; Delete with a selection whose
    /// row (the row just selected, by mouse or keyboard) holds a scope that
    /// was not forwarded.
    void setEnabledActions(const QItemSelection &current, const QItemSelection &previous);
    void handleRestrictedToUserOwner(bool restricted_to_user_owner);
    void handleRestrictedToGroupOwner(bool restricted_to_group_owner);

private:
    /// True when `row` shows a scope of the list that was not forwarded.
    bool isOwnScopeRow(int row) const;
    /// Sets box `box` from `scope`'s restrictions of `kind` (8 user owner,
    /// 7 group owner): unchecked when no item carries it, checked when all
    /// do, partially checked otherwise; disabled when the origin permission
    /// scope restricts all of its items.
    void updateOwnerCheckBox(QCheckBox *box, FwScope *scope, int kind) const;
    /// Sets restriction `kind` of every item of `scope` to `value`, except
    /// that lifting keeps it on items whose counterpart in the origin
    /// permission scope carries it.
    void setOwnerRestriction(FwScope *scope, int kind, bool value) const;
    void handleOwnerClick(QObject *sender, int kind, bool value);
    void renumberRows(int from);
};
