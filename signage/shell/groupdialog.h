// GroupDialog: a modal chooser of one user group of the signed-in service,
// used wherever the client sets the owning group of objects.
#pragma once

#include <QDialog>

class IGroup;
class IGroupTree;
class QDialogButtonBox;

/// GUI thread only. Created per use and run modally; the groups are read
/// from the role context of the client context's service when the dialog is
/// built. Needs a signed-in client context.
class GroupDialog : public QDialog {
    Q_OBJECT
public:
    explicit GroupDialog(QWidget *parent = nullptr);
    ~GroupDialog() override;

    /// The first selected group (owned by the role context), or null when
    /// none is selected.
    IGroup *selectedGroup() const;

    /// The group tree and the button box, for callers and tests that drive
    /// the dialog as a person does.
    IGroupTree *groupTree() const { return m_tree; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }

public slots:
    void accept() override;
    void reject() override;
    /// Enables OK exactly when a group is selected.
    void updateOkButton();

private:
    IGroupTree *m_tree = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
