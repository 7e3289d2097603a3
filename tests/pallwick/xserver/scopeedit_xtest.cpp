// On a real X server: the scope dialog over a scope of Folder whose items
// reach its children and, explicitly, its assets. The grab through the X
// server is kept as scopeedit_xtest.png in the artefact directory; class
// icons show in the class tree, the attribute tree draws its one row and
// nothing below, checked and unchecked rows of one level differ at their
// check box, and the "All fields" row shows its text.
#include "../scopeedit_fixture.h"

#include "pallwick/scopeedit/iscopedialog.h"
#include "pallwick/scopeedit/iscopedialog_p.h"
#include "pallwick/scopeedit/uifieldpermtable.h"
#include "pallwick/scopeedit/uiscopeedit.h"

#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <set>

#ifndef VK_ARTIFACT_DIR
#error "VK_ARTIFACT_DIR names where the screenshot is kept"
#endif

using namespace schematreefixture;
using namespace scopeeditfixture;

namespace {

const QRgb kClassColour = qRgb(40, 90, 170);

// Whether a 3x3 block of `colour` lies within `area` of `image`.
bool hasBlock(const QImage &image, const QRect &area, QRgb colour)
{
    const QRect r = area.intersected(image.rect());
    for (int y = r.top() + 1; y < r.bottom(); ++y) {
        for (int x = r.left() + 1; x < r.right(); ++x) {
            bool block = true;
            for (int dy = -1; dy <= 1 && block; ++dy) {
                for (int dx = -1; dx <= 1 && block; ++dx)
                    block = (image.pixel(x + dx, y + dy) & 0xffffff) == (colour & 0xffffff);
            }
            if (block)
                return true;
        }
    }
    return false;
}

int darkPixels(const QImage &image, const QRect &rect)
{
    const QRect r = rect.intersected(image.rect());
    int dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
    }
    return dark;
}

} // namespace

TEST(UIScopeWidgetXTest, ScopeDialogShowsTheCheckedClassTree)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    SchemaKit kit;
    auto list = std::make_shared<FwScopeV>();
    auto scope = classScope(kit.folder, 'F');
    addEnd(scope->fwRootScopeItem().get(), kit.folderParent, 1);
    addEnd(scope->fwRootScopeItem().get(), kit.folderAsset, 1)->changeAssocToExplicit();
    list->addScope(scope);

    IScopeDialog dialog(list);
    UIScopeWidget *editor = dialog.p()->scopeWidget;
    editor->setScopeType('F');
    UIPackageTree *tree = editor->classTree();
    UITreeWidgetItem *root = findItem(*tree, "Folder");
    ASSERT_NE(root, nullptr);
    tree->expandItem(root);
    UITreeWidgetItem *children = child(root, "children : Folder");
    UITreeWidgetItem *parent = child(root, "parent : Folder");
    UITreeWidgetItem *assets = child(root, "FolderAsset");
    ASSERT_TRUE(children && parent && assets) << dump(*tree);
    EXPECT_EQ(children->checkState(0), Qt::Checked);
    EXPECT_EQ(parent->checkState(0), Qt::Unchecked);
    EXPECT_EQ(assets->checkState(0), Qt::Checked);
    UITreeWidgetItem *end = child(assets, "Asset");
    ASSERT_NE(end, nullptr) << dump(*tree);
    EXPECT_EQ(end->checkState(0), Qt::Checked);

    dialog.resize(1100, 800);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 10000));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();

    const QImage image = dialog.screen()->grabWindow(dialog.winId()).toImage();
    QDir().mkpath(QStringLiteral(VK_ARTIFACT_DIR));
    const QString artefact = QStringLiteral(VK_ARTIFACT_DIR "/scopeedit_xtest.png");
    EXPECT_TRUE(image.save(artefact)) << artefact.toStdString();

    const qreal ratio = image.devicePixelRatio();
    EXPECT_EQ(image.size() / ratio, dialog.size());
    const auto in = [&](const QWidget *w, QRect r) {
        return QRect((w->mapTo(&dialog, r.topLeft())) * ratio, r.size() * ratio);
    };
    const auto whole = [&](const QWidget *w) { return in(w, w->rect()); };
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y) & 0xffffff);
    EXPECT_GT(colours.size(), 2u);

    EXPECT_TRUE(hasBlock(image, whole(tree->viewport()), kClassColour));
    // The attribute tree: its one (selected) row is drawn, the rest blank.
    QTreeWidget *attrs = editor->attrTree();
    ASSERT_EQ(attrs->topLevelItemCount(), 1);
    const QRect attrRow = attrs->visualItemRect(attrs->topLevelItem(0));
    const auto coloursOf = [&](const QRect &r) {
        std::set<QRgb> out;
        const QRect c = r.intersected(image.rect());
        for (int y = c.top(); y <= c.bottom(); ++y)
            for (int x = c.left(); x <= c.right(); ++x)
                out.insert(image.pixel(x, y) & 0xffffff);
        return out;
    };
    EXPECT_GT(coloursOf(in(attrs->viewport(), attrRow)).size(), 2u);
    EXPECT_EQ(coloursOf(in(attrs->viewport(), attrRow.translated(0, 2 * attrRow.height()))).size(), 1u);

    // Checked and unchecked siblings differ where the check box is drawn,
    // left of the icon.
    const QRect checkedRow = tree->visualItemRect(children);
    const QRect uncheckedRow = tree->visualItemRect(parent);
    ASSERT_EQ(checkedRow.left(), uncheckedRow.left());
    const int boxWidth = 20;
    const QImage checkedBox =
        image.copy(in(tree->viewport(), QRect(checkedRow.left(), checkedRow.top(), boxWidth, checkedRow.height())));
    const QImage uncheckedBox = image.copy(
        in(tree->viewport(), QRect(uncheckedRow.left(), uncheckedRow.top(), boxWidth, uncheckedRow.height())));
    EXPECT_NE(checkedBox, uncheckedBox);

    PermFieldTable *table = editor->permTable();
    const QRect allFields = table->visualItemRect(table->item(0, 3));
    EXPECT_GT(darkPixels(image, in(table->viewport(), allFields)), 20);
    EXPECT_EQ(table->rowCount(), editor->currentScopeItemAttr()->fieldPermCount() + 1);
    dialog.reject();
}
