// The group chooser answered as a person answers it in the client's window
// tests: the group picked with a click on its row.
#pragma once

#include "journeys/person.h"
#include "shell/groupdialog.h"

#include "pallwick/roleedit/iroletrees.h"

#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

namespace groupchooserx {

/// Clicks the row of the group `name` in the group chooser `dialog`, its
/// tree expanded and the row scrolled into view; the group the chooser then
/// holds picked, null when it lists no such group (a failure) or picks
/// none.
inline IGroup *pickGroup(GroupDialog *dialog, const QString &name)
{
    IGroupTree *tree = dialog->groupTree();
    tree->expandAll();
    QTreeWidgetItem *row = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == name)
            row = *it;
    EXPECT_NE(row, nullptr) << "the chooser does not list the group " << name.toStdString();
    if (!row)
        return nullptr;
    tree->scrollToItem(row);
    person::click(tree->viewport(), tree->visualItemRect(row).center());
    return dialog->selectedGroup();
}

} // namespace groupchooserx
