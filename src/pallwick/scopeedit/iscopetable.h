// IScopeTable: a scope list (a user's data views or a role's permission
// scopes) as a table, one row per scope with its name and the owner
// restrictions of its items, and the actions "New...", "Delete..." and
// "Edit..." for the host's tool bars and menus.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QTableWidget>

#include <memory>

class IScopeTablePrivate;
class IScopeV;
class QAction;

/// The scope table. GUI thread only. Changes made through the table change
/// the shown list in memory; storing the list is the host's business.
class PALLWICK_EXPORT IScopeTable : public QTableWidget {
    Q_OBJECT
public:
    /// With `scopes` set the table shows it at once; without, it has neither
    /// columns nor rows until IScopeTablePrivate::setScopeV.
    explicit IScopeTable(const std::shared_ptr<IScopeV> &scopes, QWidget *parent = nullptr);
    ~IScopeTable() override;

    QAction *newScopeAction() const;
    QAction *deleteScopeAction() const;
    QAction *editScopeAction() const;
    IScopeTablePrivate *p() const { return d; }

protected:
    /// A press outside every cell clears the selection first.
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    IScopeTablePrivate *d; // Qt child of the table
};
