// UITypeExEdit: the dialog base of the class and association editors. It
// holds what both kinds of type share: the parent class, the own fields
// (stored ones merged with the changes made in the dialog), the inherited
// fields and the inherited associations, on the tabs "General", "Fields"
// and "Associations". Field changes never reach the server from here: they
// are collected as pending sync entries that the derived editor's accept
// merges into its result.
//
// The pending entries hold local copies only, whose references to the
// edited type are reference copies resolved by id, so they stay valid when
// the dialog deletes its working element.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QDialog>

#include <vector>

class FwClass;
class FwSchema;
class FwSyncEntries;
class FwSyncEntry;
class FwTypeEx;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QVBoxLayout;
class QWidget;

/// One shown row of an editor table: the element it shows (stored, or the
/// new element of a pending entry) and the pending entry that produced it,
/// null when the element is unchanged. Neither pointer is owned.
struct UISchemaRow {
    FwSchema *element = nullptr;
    FwSyncEntry *entry = nullptr;
};

/// The type editor base. GUI thread only. Created for one modal run.
class PALLWICK_EXPORT UITypeExEdit : public QDialog {
    Q_OBJECT
public:
    /// `type` is the stored class or association, null for a new one.
    UITypeExEdit(FwTypeEx *type, QWidget *parent);
    ~UITypeExEdit() override;

    QTabWidget *tabs() const { return m_tabs; }
    QTableWidget *ownFieldsTable() const { return m_ownFieldsTable; }
    QTableWidget *inheritedFieldsTable() const { return m_inheritedFieldsTable; }
    QTableWidget *inheritedAssociationsTable() const { return m_inheritedAssociationsTable; }
    QPushButton *newFieldButton() const { return m_newFieldButton; }
    QPushButton *editFieldButton() const { return m_editFieldButton; }
    QPushButton *deleteFieldButton() const { return m_deleteFieldButton; }
    QPushButton *parentClassBrowse() const { return m_parentClassBrowse; }
    QLineEdit *parentClassEdit() const { return m_parentClassEdit; }
    QDialogButtonBox *buttonBox() const { return m_buttonBox; }
    FwClass *parentClass() const { return m_parentClass; }
    const FwSyncEntries &pendingFieldEntries() const { return *m_pendingFieldEntries; }
    const std::vector<UISchemaRow> &ownFieldRows() const { return m_ownFieldRows; }

    /// Sets the parent class and shows its name; refills the inherited
    /// tables.
    void setParentClass(FwClass *parent);

public slots:
    /// Runs the field editor (recording only) for a new field of the working
    /// type; an accepted field joins the pending entries.
    void newField();
    /// Runs the field editor on the field of the current own-field row; the
    /// table is refilled whether accepted or not.
    void editField();
    /// Shows the inherited field of the current row read-only.
    void showInheritedField();
    /// Asks "Delete field?"; on Yes records a 'D' of the current row's field
    /// (which cancels a pending new field) and removes the row.
    void deleteField();
    /// Shows the inherited association of the current row read-only.
    void showInheritedAssociation();
    /// Runs the package chooser; a class becomes the parent, anything else
    /// the built-in IClassObject (class) or IAssocObject (association).
    void browseParentClass();
    void setFieldButtonsEnabled();

protected:
    /// Rebuild the three tables from the stored type, the pending entries
    /// and the parent class.
    void fillOwnFields();
    void fillInheritedFields();
    void fillInheritedAssociations();
    /// The built-in class `id` (-2 or -3) of the service's root package.
    static FwClass *builtInClass(int id);
    /// Sends `entries` with the wait cursor shown; false after showing the
    /// failure in "Error".
    bool sendEntries(FwSyncEntries *entries);

    QLabel *m_parentClassLabel = nullptr;
    QLineEdit *m_parentClassEdit = nullptr;
    QPushButton *m_parentClassBrowse = nullptr;
    QTabWidget *m_tabs = nullptr;
    QWidget *m_generalPage = nullptr;
    QWidget *m_fieldsPage = nullptr;
    QWidget *m_associationsPage = nullptr;
    QVBoxLayout *m_associationsLayout = nullptr;
    QTableWidget *m_inheritedFieldsTable = nullptr;
    QTableWidget *m_ownFieldsTable = nullptr;
    QTableWidget *m_inheritedAssociationsTable = nullptr;
    QPushButton *m_newFieldButton = nullptr;
    QPushButton *m_editFieldButton = nullptr;
    QPushButton *m_deleteFieldButton = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
    FwSyncEntries *m_pendingFieldEntries = nullptr; // owned
    FwClass *m_parentClass = nullptr;               // in the schema
    FwTypeEx *m_storedType = nullptr;               // in the schema; null for a new type
    FwTypeEx *m_workingType = nullptr;              // the stored type or the derived editor's local one
    std::vector<UISchemaRow> m_ownFieldRows;

    /// A table with the given columns and the editors' conventions.
    QTableWidget *makeTable(const QStringList &columns);
    /// Sets a read-only cell.
    static void setCell(QTableWidget *table, int row, int column, const std::string &text);
    /// The display name of a field type code; empty when the table lacks it.
    static std::string typeName(int code);
    /// The rows of `stored` (elements of one kind) merged with the pending
    /// entries of that kind: a pending 'U' shows its new element, another
    /// pending action hides the element, and every pending 'N' is appended.
    static std::vector<UISchemaRow> mergeRows(const std::vector<FwSchema *> &stored, const FwSyncEntries &pending,
                                              int kind);
};
