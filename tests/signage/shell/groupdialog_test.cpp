// The group chooser on the rig's service: OK only with a group selected, and
// the selected group is the chosen one.
#include "shell/clientcontext.h"
#include "shell/groupdialog.h"

#include "../rig/clientsignin.h"

#include "pallwick/roleedit/iroletrees.h"
#include "tessary/schema/ischema.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QApplication>
#include <QMouseEvent>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <string>

namespace {

class GroupDialogTest : public ::testing::Test {
protected:
    rig::ClientSignIn admin;
};

/// A left click at `pos` of `widget`, as the window system delivers it.
void click(QWidget *widget, QPoint pos)
{
    const QPointF local(pos);
    const QPointF global(widget->mapToGlobal(pos));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

/// The tree item of the group named `name`; null when none shows it.
QTreeWidgetItem *groupItem(QTreeWidget *tree, const QString &name)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == name)
            return *it;
    return nullptr;
}

TEST_F(GroupDialogTest, OkOnlyWithAGroupSelected)
{
    GroupDialog dialog;
    QPushButton *ok = dialog.buttonBox()->button(QDialogButtonBox::Ok);
    EXPECT_EQ(ok->text(), QStringLiteral("Ok"));
    EXPECT_EQ(dialog.buttonBox()->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(dialog.selectedGroup(), nullptr);

    dialog.show();
    QTreeWidget *tree = dialog.groupTree();
    tree->expandAll();
    QTreeWidgetItem *editors = groupItem(tree, QStringLiteral("editors"));
    ASSERT_NE(editors, nullptr);
    // A person clicks the group.
    click(tree->viewport(), tree->visualItemRect(editors).center());
    EXPECT_TRUE(ok->isEnabled());
    ASSERT_NE(dialog.selectedGroup(), nullptr);
    EXPECT_EQ(dialog.selectedGroup()->name(), "editors");

    // Clearing the selection disables OK again.
    tree->clearSelection();
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(dialog.selectedGroup(), nullptr);

    // OK accepts with the chosen group.
    editors->setSelected(true);
    click(ok, ok->rect().center());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedGroup()->name(), "editors");
}

} // namespace
