// On a real X server: the administrator's schema tree with the recursive
// association FolderParent expanded both ways, grabbed as an image (kept
// beside the test as schematree_xtest.png), and at every row the icon of
// the row's kind found by its colour.
#include "../schematree_fixture.h"

#include "pallwick/schemaedit/uiclassedit.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The solid centre colour of each kind's icon.
const std::map<std::string, QRgb> kKindColours = {
    {"package", qRgb(214, 140, 40)}, {"class", qRgb(40, 90, 170)},  {"module", qRgb(130, 60, 160)},
    {"field", qRgb(46, 139, 87)},    {"assoc", qRgb(200, 50, 50)}, {"general", qRgb(30, 140, 140)},
};

std::string expectedKind(const UITreeWidgetItem *i)
{
    switch (i->fwType()) {
    case IST_PACKAGE: return "package";
    case IST_CLASS: return dynamic_cast<FwClass *>(i->fwSchema())->isModule() ? "module" : "class";
    case IST_FIELD: return "field";
    case IST_ASSOCIATION: return "assoc";
    default: return "general";
    }
}

// The kinds whose colour fills at least a 3x3 block within `row` of `image`.
std::vector<std::string> kindsIn(const QImage &image, const QRect &row)
{
    std::vector<std::string> found;
    for (const auto &[kind, colour] : kKindColours) {
        bool hit = false;
        for (int y = row.top() + 1; y < row.bottom() - 1 && !hit; ++y) {
            for (int x = row.left() + 1; x < row.right() - 1 && !hit; ++x) {
                bool block = true;
                for (int dy = -1; dy <= 1 && block; ++dy) {
                    for (int dx = -1; dx <= 1 && block; ++dx)
                        block = (image.pixel(x + dx, y + dy) & 0xffffff) == (colour & 0xffffff);
                }
                hit = block;
            }
        }
        if (hit)
            found.push_back(kind);
    }
    return found;
}

} // namespace

TEST(UIPackageTreeXTest, RecursiveAssociationExpandedBothWaysShowsTheIconOfEachKind)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    schematreefixture::SchemaKit kit;
    UIPackageTree tree(kit.root, 6143, false, false);
    tree.setIconSize(QSize(24, 24));
    tree.resize(520, 900);
    tree.show();
    QApplication::processEvents();

    // Folder, both FolderParent items below it, and the class each reaches.
    std::vector<UITreeWidgetItem *> folders;
    tree.readItemsByScopePathEntry(folders, FwScopePathEntry(23, IST_CLASS, 0, 0, -1, 1));
    ASSERT_EQ(folders.size(), 1u);
    tree.expandItem(folders.front());
    std::vector<UITreeWidgetItem *> recursive;
    tree.readItemsByScopePathEntry(recursive, FwScopePathEntry(52, IST_ASSOCIATION, 0, 0, -1, 0));
    ASSERT_EQ(recursive.size(), 2u);
    for (UITreeWidgetItem *a : recursive) {
        tree.expandItem(a);
        for (int i = 0; i < a->childCount(); ++i)
            tree.expandItem(a->child(i));
    }
    tree.clearSelection();
    tree.setCurrentItem(nullptr);
    tree.scrollToItem(folders.front(), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();

    const QImage image = tree.viewport()->grab().toImage();
    const QString artefact = QDir::current().filePath(QStringLiteral("schematree_xtest.png"));
    EXPECT_TRUE(image.save(artefact)) << artefact.toStdString();

    // Every row wholly in view below Folder shows exactly its kind's icon.
    int rows = 0;
    std::vector<QTreeWidgetItem *> stack{folders.front()};
    while (!stack.empty()) {
        QTreeWidgetItem *item = stack.back();
        stack.pop_back();
        for (int i = item->childCount() - 1; i >= 0; --i)
            stack.push_back(item->child(i));
        const QRect rect = tree.visualItemRect(item);
        if (rect.isEmpty() || !tree.viewport()->rect().contains(rect))
            continue;
        auto *u = static_cast<UITreeWidgetItem *>(item);
        SCOPED_TRACE(u->getPathString() + "| " + u->text(0).toStdString());
        EXPECT_EQ(kindsIn(image, QRect(0, rect.top(), tree.viewport()->width(), rect.height())),
                  std::vector<std::string>{expectedKind(u)});
        ++rows;
    }
    // Folder, its fields and generalization rows, the three association
    // rows and what the two FolderParent rows reach.
    EXPECT_GE(rows, 8);
}

// A person selects the package Media::Images, clicks the empty space below
// the items and chooses "New Class..." from the context menu: the class
// editor offers the root package and the stored class lands there.
TEST(UIPackageTreeXTest, ClickOnEmptySpaceSendsANewClassToTheRootPackage)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    schematreefixture::SchemaKit kit;
    UIPackageTree tree(kit.root, 6143, false, false);
    EXPECT_EQ(tree.sizeHint().width(), 400);
    tree.resize(tree.sizeHint().width(), 700);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));

    UITreeWidgetItem *images = schematreefixture::findItem(tree, QStringLiteral("Media::Images"));
    ASSERT_NE(images, nullptr);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(images).center());
    ASSERT_EQ(tree.currentItem(), images);

    // Below the last visible row the viewport is empty.
    QTreeWidgetItem *last = tree.rootItem();
    while (last->childCount() && last->isExpanded())
        last = last->child(last->childCount() - 1);
    const QPoint empty(tree.viewport()->width() / 2, tree.visualItemRect(last).bottom() + 40);
    ASSERT_LT(empty.y(), tree.viewport()->height());
    ASSERT_EQ(tree.itemAt(empty), nullptr);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, empty);
    EXPECT_EQ(tree.currentItem(), nullptr);

    // The context menu at the same place; "New Class..." clicked in it, the
    // class editor answered as it opens.
    QString offeredPackage;
    bool menuShown = false;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        menuShown = true;
        for (QAction *a : menu->actions()) {
            if (a->text() == QLatin1String("New Class..."))
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        }
    });
    QTimer dialogPoll;
    QObject::connect(&dialogPoll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<UIClassEdit *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialogPoll.stop();
        offeredPackage = dialog->packageEdit()->text();
        dialog->classNameEdit()->setFocus();
        QTest::keyClicks(dialog->classNameEdit(), QStringLiteral("Playlist"));
        const auto box = dialog->findChild<QDialogButtonBox *>();
        QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
        if (dialog->isVisible())
            dialog->reject();
    });
    dialogPoll.start(10);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, empty, tree.viewport()->mapToGlobal(empty));
    QApplication::sendEvent(tree.viewport(), &menuEvent);
    for (int i = 0; i < 100 && dialogPoll.isActive(); ++i)
        QTest::qWait(10);
    dialogPoll.stop();

    EXPECT_TRUE(menuShown);
    EXPECT_EQ(offeredPackage.toStdString(), kit.root->qualifiedName());
    std::vector<UITreeWidgetItem *> classes;
    tree.readItemsByScopePathEntry(classes, FwScopePathEntry(0, IST_CLASS, 0, 0, -1, 1));
    FwClass *created = nullptr;
    for (UITreeWidgetItem *c : classes) {
        if (c->text(0) == QLatin1String("Playlist"))
            created = dynamic_cast<FwClass *>(c->fwSchema());
    }
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->ownerPackage(), kit.root);
    tree.grab().save(QDir::current().filePath(QStringLiteral("schematree_newclass_xtest.png")));
}
