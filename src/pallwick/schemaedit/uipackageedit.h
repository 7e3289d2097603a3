// UIPackageBrowse and UIPackageEdit: the chooser that picks a package or a
// class from a read-only schema tree, and the editor that creates a package
// below a parent or renames one. On accept the editor records the change as
// schema sync entries and, with the send flag, stores them itself.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QDialog>

class FwPackage;
class FwSyncEntries;
class QLineEdit;
class QPushButton;
class UIPackageTree;
class UITreeWidgetItem;

/// A modal chooser over the service's root package (UIMain::serviceCtx).
/// GUI thread only.
class PALLWICK_EXPORT UIPackageBrowse : public QDialog {
    Q_OBJECT
public:
    /// `options`: the UIPackageTree content bits (1 packages, 7 packages
    /// flat with stored classes, 39 with the built-in class -2 too).
    UIPackageBrowse(QWidget *parent, int options);
    /// The item current when OK was pressed; null when cancelled or none.
    UITreeWidgetItem *selectedItem() const { return m_chosen; }
    UIPackageTree *tree() const { return m_tree; }

public slots:
    void accept() override;

private:
    UIPackageTree *m_tree = nullptr;
    UITreeWidgetItem *m_chosen = nullptr;
};

/// The package editor. GUI thread only.
class PALLWICK_EXPORT UIPackageEdit : public QDialog {
    Q_OBJECT
public:
    /// A new package below `parent` when `package` is null, else a rename
    /// of `package` (its parent cannot be changed: "Browse..." is disabled).
    /// `entries` belongs to the caller.
    UIPackageEdit(FwSyncEntries *entries, bool send, FwPackage *parent, FwPackage *package, QWidget *parentWidget);

    QLineEdit *nameEdit() const { return m_name; }
    QLineEdit *parentEdit() const { return m_parentEdit; }
    QPushButton *browseButton() const { return m_browse; }
    FwPackage *chosenParent() const { return m_chosenParent; }

public slots:
    /// Runs the package chooser; a chosen package becomes the parent.
    void browse();
    /// Checks the name ("Name format is not valid", "A package with the same
    /// name is already exists", "A class with the same name is already
    /// exists", "Name <n> is already in use by an association of the class
    /// <c>"), records 'N' or 'U' (nothing for an unchanged name), stores
    /// with the send flag and accepts. A failed check or save shows "Error"
    /// and keeps the dialog open.
    void accept() override;

private:
    FwSyncEntries *m_entries;
    bool m_send;
    FwPackage *m_initialParent;
    FwPackage *m_chosenParent;
    FwPackage *m_package;
    QLineEdit *m_parentEdit = nullptr;
    QLineEdit *m_name = nullptr;
    QPushButton *m_browse = nullptr;
};
