// On a real X server: the class editor of Folder on its "Associations"
// page and the association editor of FolderAsset, each grabbed as an image
// (kept beside the test as classedit_xtest.png and assocedit_xtest.png).
// Rows that hold an element show text; the rows below them are blank.
#include "../schematree_fixture.h"

#include "pallwick/schemaedit/uiassociationedit.h"
#include "pallwick/schemaedit/uiclassedit.h"

#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

// Number of pixels within `rect` of `image` clearly darker than the area's
// lightest pixel: the strokes of text, not the faint grey of a disabled
// edit.
int darkPixels(const QImage &image, const QRect &rect)
{
    const QRect r = rect.intersected(image.rect());
    int lightest = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            lightest = std::max(lightest, qGray(image.pixel(x, y)));
    }
    int dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            dark += qGray(image.pixel(x, y)) < lightest - 60 ? 1 : 0;
    }
    return dark;
}

// The rectangle of `widget` in the coordinates of `top`.
QRect rectIn(const QWidget *widget, const QWidget *top)
{
    return QRect(widget->mapTo(top, QPoint(0, 0)), widget->size());
}

// Row `row` of `table` in the coordinates of `top`.
QRect rowIn(const QTableWidget *table, int row, const QWidget *top)
{
    const QPoint origin = table->viewport()->mapTo(top, QPoint(0, 0));
    return QRect(origin.x(), origin.y() + table->rowViewportPosition(row), table->viewport()->width(),
                 table->rowHeight(row));
}

} // namespace

TEST(UIClassEditXTest, AssociationsPageShowsOwnAndInheritedRows)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    schematreefixture::SchemaKit kit;
    FwSyncEntries entries;
    UIClassEdit dialog(&entries, false, kit.media, kit.folder, false, nullptr);
    dialog.tabs()->setCurrentIndex(2);
    dialog.show();
    QApplication::processEvents();

    const QImage image = dialog.grab().toImage();
    const QString artefact = QDir::current().filePath(QStringLiteral("classedit_xtest.png"));
    EXPECT_TRUE(image.save(artefact)) << artefact.toStdString();

    QTableWidget *own = dialog.ownAssociationsTable();
    ASSERT_EQ(own->rowCount(), 2);
    for (int row = 0; row < own->rowCount(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_GT(darkPixels(image, rowIn(own, row, &dialog)), 20);
    }
    // Below the last row the table is empty.
    const QRect lastRow = rowIn(own, own->rowCount() - 1, &dialog);
    const QRect below(lastRow.left(), lastRow.bottom() + 2, lastRow.width(), lastRow.height());
    ASSERT_TRUE(rectIn(own->viewport(), &dialog).contains(below));
    EXPECT_EQ(darkPixels(image, below), 0);
    // IClassObject, Folder's parent, has no associations of its own.
    EXPECT_EQ(dialog.inheritedAssociationsTable()->rowCount(), 0);
}

TEST(UIAssociationEditXTest, GeneralPageShowsNameRolesAndClasses)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    schematreefixture::SchemaKit kit;
    FwSyncEntries entries;
    UIAssociationEdit dialog(&entries, false, kit.folder, kit.folderAsset, nullptr);
    dialog.show();
    QApplication::processEvents();

    const QImage image = dialog.grab().toImage();
    const QString artefact = QDir::current().filePath(QStringLiteral("assocedit_xtest.png"));
    EXPECT_TRUE(image.save(artefact)) << artefact.toStdString();

    // The class edits are disabled: their grey text is too faint to count.
    for (QLineEdit *edit : {dialog.nameEdit(), dialog.roleEdit(1), dialog.roleEdit(2)}) {
        SCOPED_TRACE(edit->text().toStdString());
        EXPECT_GT(darkPixels(image, rectIn(edit, &dialog).adjusted(3, 3, -3, -3)), 10);
    }
    // Without focus, so that no cursor is drawn.
    dialog.nameEdit()->clear();
    dialog.nameEdit()->setEnabled(false);
    QApplication::processEvents();
    const QImage cleared = dialog.grab().toImage();
    EXPECT_EQ(darkPixels(cleared, rectIn(dialog.nameEdit(), &dialog).adjusted(4, 4, -4, -4)), 0);
}
