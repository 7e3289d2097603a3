// UIFieldEdit: creates a field of a class or association, changes an
// existing field's name or history flag, or shows an inherited field
// read-only. On accept it records one schema sync entry and, with the send
// flag, stores it itself; the type table comes from CmCSValidate. A string
// field's size is the one typed into the size row, which shows for strings
// only; every other type takes the table's size.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QDialog>
#include <QLineEdit>

class FwField;
class FwSchema;
class FwSyncEntries;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;

/// A line edit that puts the cursor at the start on a mouse press, so that
/// typing into its input mask starts at the left.
class PALLWICK_EXPORT UISizeEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

/// The field editor. GUI thread only.
class PALLWICK_EXPORT UIFieldEdit : public QDialog {
    Q_OBJECT
public:
    /// A new field of `owner` (a class or association) when `field` is null,
    /// else `field`. `entries` belongs to the caller.
    UIFieldEdit(FwSyncEntries *entries, bool send, FwSchema *owner, FwField *field, QWidget *parent);

    /// Read-only view of an inherited field: OK closes, nothing recorded.
    void setInheritedView();
    /// The field changes a type editor holds for the owner but has not
    /// stored yet (not owned; may be null): the name checks then see the
    /// owner's fields as they will be, pending new and renamed fields
    /// included and fields pending deletion left out.
    void setPendingFields(const FwSyncEntries *pending) { m_pending = pending; }

    QLineEdit *nameEdit() const { return m_name; }
    QComboBox *typeCombo() const { return m_type; }
    QCheckBox *historyBox() const { return m_history; }
    UISizeEdit *sizeEdit() const { return m_size; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }

public slots:
    void typeChanged(int index);
    /// Checks ("Name format is not valid", "Field type must be set", "Field
    /// name already exists" against the owner's stored fields and the
    /// pending fields, "name already used by owner class for
    /// referencing other classes"), records 'N' or 'U' (nothing unchanged),
    /// stores with the send flag and accepts. A failed check or save shows
    /// "Error" and keeps the dialog open.
    void accept() override;

private:
    /// The type code shown at combo position `index`.
    int codeAt(int index) const;

    FwSyncEntries *m_entries;
    bool m_send;
    FwSchema *m_owner;
    FwField *m_field;
    const FwSyncEntries *m_pending = nullptr;
    bool m_inheritedView = false;
    QLineEdit *m_name = nullptr;
    QComboBox *m_type = nullptr;
    QCheckBox *m_history = nullptr;
    QLabel *m_sizeLabel = nullptr;
    UISizeEdit *m_size = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
