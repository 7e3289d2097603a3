// UIClassEdit: creates or changes a class or a module of the schema: its
// name, parent class and persistence flag, and, kept pending in the dialog
// until OK, its own fields, own associations and specializations, edited
// through the nested field, association and generalization editors that
// only record. OK checks the class and writes its own entries followed by
// the pending ones into the caller's list, and with the send flag stores
// them.
#pragma once

#include "pallwick/schemaedit/uitypeexedit.h"

class FwPackage;
class QCheckBox;

/// The class editor. GUI thread only. Created for one modal run.
class PALLWICK_EXPORT UIClassEdit : public UITypeExEdit {
    Q_OBJECT
public:
    /// A new class (or module, with `isModule`) of `package` when `clazz` is
    /// null, else `clazz`. `entries` belongs to the caller; with `send` set
    /// OK also stores them.
    UIClassEdit(FwSyncEntries *entries, bool send, FwPackage *package, FwClass *clazz, bool isModule,
                QWidget *parent);
    ~UIClassEdit() override;

    QLineEdit *classNameEdit() const { return m_classNameEdit; }
    QLineEdit *packageEdit() const { return m_packageEdit; }
    QCheckBox *notPersistentBox() const { return m_notPersistentBox; }
    QTableWidget *ownAssociationsTable() const { return m_ownAssociationsTable; }
    QTableWidget *specializationsTable() const { return m_specializationsTable; }
    QPushButton *newAssociationButton() const { return m_newAssociationButton; }
    QPushButton *editAssociationButton() const { return m_editAssociationButton; }
    QPushButton *deleteAssociationButton() const { return m_deleteAssociationButton; }
    QPushButton *newSpecializationButton() const { return m_newSpecializationButton; }
    QPushButton *deleteSpecializationButton() const { return m_deleteSpecializationButton; }
    FwClass *workingClass() const { return m_workingClass; }

public slots:
    /// Checks the name ("Name format is not valid", "Name already exists",
    /// "Name already reserved for the vector class of " and the class, an
    /// association's name with or without "_F"/"_B", "Name already in use by
    /// a sub package") and the parent (not IObject, not the class or below
    /// it; below IAssocObject when an association is among the sub types),
    /// refusing with "Error" and keeping the dialog open. Then records the
    /// class's entries ('N' class and 'N' generalization; or a re-parent
    /// 'D' and 'N' and a 'U' for a changed name or flag), merges the pending
    /// field, association and specialization entries, stores with the send
    /// flag (an empty list too) and accepts.
    void accept() override;
    void reject() override;
    void newAssociation();
    void editAssociation();
    void deleteAssociation();
    void newSpecialization();
    void deleteSpecialization();
    void setAssociationButtonsEnabled();
    void setSpecializationButtonsEnabled();

private:
    void fillOwnAssociations();
    void fillSpecializations();
    void releaseWorking();

    FwSyncEntries *m_entries;
    bool m_send;
    FwPackage *m_package;
    FwClass *m_storedClass;
    FwClass *m_workingClass = nullptr; // the stored class, or a local one owned by the dialog
    bool m_isModule;
    FwSyncEntries *m_pendingAssociationEntries = nullptr;    // owned
    FwSyncEntries *m_pendingSpecializationEntries = nullptr; // owned
    std::vector<UISchemaRow> m_ownAssociationRows;
    std::vector<UISchemaRow> m_specializationRows;
    QLineEdit *m_classNameEdit = nullptr;
    QLineEdit *m_packageEdit = nullptr;
    QCheckBox *m_notPersistentBox = nullptr;
    QTableWidget *m_ownAssociationsTable = nullptr;
    QTableWidget *m_specializationsTable = nullptr;
    QPushButton *m_newAssociationButton = nullptr;
    QPushButton *m_editAssociationButton = nullptr;
    QPushButton *m_deleteAssociationButton = nullptr;
    QPushButton *m_newSpecializationButton = nullptr;
    QPushButton *m_deleteSpecializationButton = nullptr;
};
