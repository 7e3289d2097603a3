// UIGeneralizationEdit: sets the parent ("General") of a class
// ("Specialization"). A change of parent is recorded as the delete of the
// class's current generalization followed by a new generalization named
// parent name + "<-" + sub class name; with the send flag the dialog stores
// them itself.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QDialog>

class FwClass;
class FwGeneralization;
class FwSyncEntries;
class QLineEdit;
class QPushButton;

/// The generalization editor. GUI thread only.
class PALLWICK_EXPORT UIGeneralizationEdit : public QDialog {
    Q_OBJECT
public:
    /// `parentClass` may be null (then "Browse..." chooses it); the sub
    /// class is the sub class of `generalization` when one is given.
    UIGeneralizationEdit(FwSyncEntries *entries, bool send, FwClass *parentClass, FwGeneralization *generalization,
                         QWidget *parent);

    FwClass *parentClass() const { return m_parentClass; }
    FwClass *subClass() const { return m_subClass; }
    /// Sets the class the chooser would set.
    void setParentClass(FwClass *clazz);
    void setSubClass(FwClass *clazz);
    QPushButton *parentBrowseButton() const { return m_parentBrowse; }

public slots:
    void browseParent();
    void browseSubClass();
    /// Checks ("parent class is not set", "subclass is not set", "A parent
    /// class cannot be IObject or a sub class of the sub class", "Sub class
    /// has at least one association as a sub TypeEx and therefore the parent
    /// class must be equal to or a sub class of IAssocObject"), records 'D'
    /// and 'N' unless the parent is unchanged, stores with the send flag and
    /// accepts.
    void accept() override;

private:
    FwSyncEntries *m_entries;
    bool m_send;
    FwClass *m_parentClass;
    FwClass *m_subClass = nullptr;
    FwGeneralization *m_generalization;
    QLineEdit *m_parentEdit = nullptr;
    QLineEdit *m_subEdit = nullptr;
    QPushButton *m_parentBrowse = nullptr;
    QPushButton *m_subBrowse = nullptr;
};
