/*
 * Lets the user pick one group from a tree and keeps OK in step with the selection. The tree's
 * selection signal drives updateOkButton(), and the caller asks selectedGroup() once the dialog is
 * accepted. The constructor reads the session and the role context through ClientContext and
 * dereferences serviceCtx, so a sign-in has to come first.
 */
#include "shell/groupdialog.h"

#include "shell/clientcontext.h"

#include "pallwick/roleedit/iroletrees.h"

#include "tessary/runtime/iservicectx.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

GroupDialog::GroupDialog(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::WindowCloseButtonHint);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setText(tr("Ok"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    m_buttons->setContentsMargins(0, 20, 0, 0);
    // The tree does not exist yet, so nothing can be selected; from the first selection change on,
    // updateOkButton() decides.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &GroupDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &GroupDialog::reject);

    resize(500, 500);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(tr("Group Tree"));

    ClientContext &context = *ClientContext::instance();
    m_tree = new IGroupTree(context.session, context.serviceCtx->roleContext(), IWIDGET_SHOW_MODE_BROWSE,
                            /*flat=*/false, nullptr);
    m_tree->setVisible(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &GroupDialog::updateOkButton);

    auto *layout = new QVBoxLayout(this);
    // Adding the tree to the layout makes it a child of the dialog, which then deletes it.
    layout->addWidget(m_tree);
    layout->addWidget(m_buttons);
}

GroupDialog::~GroupDialog() = default;

IGroup *GroupDialog::selectedGroup() const
{
    const std::vector<IGroup *> groups = m_tree->selectedGroups();
    return groups.empty() ? nullptr : groups.front();
}

void GroupDialog::accept()
{
    QDialog::accept();
}

void GroupDialog::reject()
{
    QDialog::reject();
}

void GroupDialog::updateOkButton()
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_tree->selectedItems().isEmpty());
}
