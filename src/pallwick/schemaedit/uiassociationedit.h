// UIAssociationEdit: creates or changes an association: the classes at its
// two ends with their roles, multiplicities ("1" or "N") and cascade flags,
// its name (following the roles as they are typed), its history and
// persistence flags and its own fields. The schema tree opens it with the
// send flag set; the class editor nests it recording only; the type editor
// base shows an inherited association read-only with it.
#pragma once

#include "pallwick/schemaedit/uitypeexedit.h"

class FwAssociation;
class QCheckBox;
class QGroupBox;
class QRadioButton;

/// The association editor. GUI thread only. Created for one modal run.
class PALLWICK_EXPORT UIAssociationEdit : public UITypeExEdit {
    Q_OBJECT
public:
    /// A new association starting at `class1` (a class, or an association
    /// for an association on an association; may be null) when
    /// `association` is null, else `association`. `entries` belongs to the
    /// caller; with `send` set OK also stores them.
    UIAssociationEdit(FwSyncEntries *entries, bool send, FwTypeEx *class1, FwAssociation *association,
                      QWidget *parent);
    ~UIAssociationEdit() override;

    /// Read-only view of an inherited association: no Cancel, inputs
    /// disabled, OK only closes.
    void setInheritedView();
    /// Sets the class of end 1 or 2 as Browse does: the end's role becomes
    /// the class's name, with "1" or "2" appended when both ends then hold
    /// the same class.
    void setEndClass(int end, FwClass *clazz);

    QLineEdit *nameEdit() const { return m_nameEdit; }
    QCheckBox *withHistoryBox() const { return m_withHistoryBox; }
    QCheckBox *notPersistentBox() const { return m_notPersistentBox; }
    QLineEdit *classEdit(int end) const { return end == 1 ? m_classEdit1 : m_classEdit2; }
    QPushButton *browseButton(int end) const { return end == 1 ? m_browseButton1 : m_browseButton2; }
    QLineEdit *roleEdit(int end) const { return end == 1 ? m_roleEdit1 : m_roleEdit2; }
    QRadioButton *oneButton(int end) const { return end == 1 ? m_oneButton1 : m_oneButton2; }
    QRadioButton *manyButton(int end) const { return end == 1 ? m_manyButton1 : m_manyButton2; }
    QCheckBox *cascadeBox(int end) const { return end == 1 ? m_cascadeBox1 : m_cascadeBox2; }
    FwAssociation *workingAssociation() const { return m_workingAssociation; }

public slots:
    /// Checks in this order and refuses with "Error", keeping the dialog
    /// open: multiplicities chosen, both classes set, the name valid and
    /// free in class 1's package (sub-packages; classes by the name and the
    /// name with "_F" or "_B"), roles not ending with "Assoc" and valid,
    /// equal roles of a self reference, roles against the far class's fields
    /// and the far class's other associations, and the parent below
    /// IAssocObject but not at or below either end class. Then records the
    /// association's entries ('N' association and 'N' generalization; or a
    /// re-parent and a 'U' when anything, either end's class included,
    /// changed), merges the pending field entries, stores with the send flag
    /// and accepts.
    void accept() override;
    void reject() override;
    void browseClasses1();
    void browseClasses2();
    /// The name becomes role 1, "_" and role 2.
    void setAssociationName(const QString &);

private:
    void releaseWorking();
    FwClass *chooseClass();

    FwSyncEntries *m_entries;
    bool m_send;
    bool m_inheritedView = false;
    FwTypeEx *m_class1 = nullptr;
    FwClass *m_class2 = nullptr;
    FwAssociation *m_storedAssociation = nullptr;
    FwAssociation *m_workingAssociation = nullptr; // the stored one, or a local one owned by the dialog
    QLineEdit *m_nameEdit = nullptr;
    QCheckBox *m_withHistoryBox = nullptr;
    QCheckBox *m_notPersistentBox = nullptr;
    QLineEdit *m_classEdit1 = nullptr;
    QLineEdit *m_classEdit2 = nullptr;
    QPushButton *m_browseButton1 = nullptr;
    QPushButton *m_browseButton2 = nullptr;
    QLineEdit *m_roleEdit1 = nullptr;
    QLineEdit *m_roleEdit2 = nullptr;
    QGroupBox *m_multiplicityGroup1 = nullptr;
    QGroupBox *m_multiplicityGroup2 = nullptr;
    QRadioButton *m_oneButton1 = nullptr;
    QRadioButton *m_oneButton2 = nullptr;
    QRadioButton *m_manyButton1 = nullptr;
    QRadioButton *m_manyButton2 = nullptr;
    QCheckBox *m_cascadeBox1 = nullptr;
    QCheckBox *m_cascadeBox2 = nullptr;
};
