// On a real X server: the node-view widget with a table page, New and Delete
// reached by clicking into the table.
#include "../kitfixture.h"

#include "pallwick/kit/iactionhandler.h"
#include "pallwick/kit/inodeviewtable.h"
#include "pallwick/kit/inodeviewwidget.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

// Adds and deletes an object through a node-view table by way of mouse clicks, checking the
// table's rows against the folder's media each time. click() sends press and release straight to a
// widget and then processes events, so their effects are in place before the next check. Both
// actions come from one handler, whose state follows what was clicked last, so each click has to
// come before the action it prepares.
void click(QWidget *target, const QPoint &pos)
{
    const QPointF local(pos);
    const QPointF global(target->mapToGlobal(pos));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents();
}

} // namespace

TEST(INodeViewWidgetXTest, TablePageClicksThroughNewAndDelete)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    kitfixture::FolderGallery g;
    auto s = g.scope("Gallery::Folder(name){media(title)}");
    s->rootScopeItem()->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_NONE, true);
    auto list = FwClassObjectV::Create(g.ctx, g.folder);
    list->Add(g.folderObject);
    auto root = FwNodeView::Create(list, s);
    // The root shows the list; its first child is the folder, which the widget displays.
    INodeViewWidget widget(root->subNodeView(0));
    // This leaves empty space under the three rows, so a click 5 pixels above the viewport's
    // bottom hits none of them.
    widget.resize(800, 600);
    widget.show();
    QApplication::processEvents();
    // The table's page must be the current one, or the visibility check below fails.
    widget.setCurrentIndex(1);
    auto *page = qobject_cast<INodeViewTableWidget *>(widget.roleWidget("media"));
    ASSERT_TRUE(page);
    INodeViewTable *table = page->nodeviewTable();
    QApplication::processEvents();
    ASSERT_TRUE(table->isVisible());
    ASSERT_EQ(table->model()->rowCount(), 3);

    // A click below the rows leaves the handler on the collection: New.
    click(table->viewport(), QPoint(10, table->viewport()->height() - 5));
    IActionHandler *handler = table->actionHandler();
    ASSERT_TRUE(handler->newEnabled());
    ASSERT_FALSE(handler->newActionList().isEmpty());
    handler->newActionList().front()->trigger();
    EXPECT_EQ(table->model()->rowCount(), 4);
    // Counting the folder's media as well shows that the new row is backed by an object.
    EXPECT_EQ(g.mediaOf(g.folderObject)->size(), 4u);

    // A click on the first row selects it: Delete.
    click(table->viewport(), table->visualRect(table->model()->index(0, 0)).center());
    ASSERT_EQ(table->selectedNodeViews().size(), 1u);
    ASSERT_TRUE(handler->delAction()->isEnabled());
    handler->delAction()->trigger();
    QApplication::processEvents();
    EXPECT_EQ(table->model()->rowCount(), 3);
    EXPECT_EQ(g.mediaOf(g.folderObject)->size(), 3u);
}
