/*
 * Shows a user tree in a dialog and hands the chosen users to the caller through users(), which is
 * filled only when OK is pressed.
 */
#include "pallwick/roleedit/uiuserbrowse.h"

#include "pallwick/roleedit/iroletrees.h"
#include "pallwick/kit/uiprompt.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

UIUserBrowse::UIUserBrowse(const std::shared_ptr<ISession> &session, IRoleContext *roleContext, QWidget *parent)
    : QDialog(parent)
{
    m_tree = new IUserTree(session, roleContext, IWIDGET_SHOW_MODE_BROWSE, this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tree);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &UIUserBrowse::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &UIUserBrowse::reject);
}

void UIUserBrowse::accept()
{
    // The selection is stored before the test, so an empty one replaces any earlier result; the
    // dialog then stays open for another try.
    m_users = m_tree->selectedUsers();
    if (!m_users.empty()) {
        QDialog::accept();
        return;
    }
    showCritical(this, QStringLiteral("Error"), QStringLiteral("No user selected"));
}
