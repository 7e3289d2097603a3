// On a real X server: the administration program in user mode as "editor",
// the data view "all media" shown in the node-view table and one media in
// the form. The screen grab of the window is kept beside the test as
// usermode_xtest.png; the table's cells show the media titles, the form
// shows the title in its editor, and the grab is not one colour.
#include "../server/usermodefixture.h"

#include "pallwick/kit/inodeviewtable.h"
#include "pallwick/kit/inodeviewwidget.h"
#include "pallwick/kit/uinodeviewmodel.h"
#include "pallwick/admin/uispreadsheetopener.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

using namespace usermode;

namespace {

std::set<QRgb> coloursIn(const QImage &image, const QRect &area)
{
    std::set<QRgb> colours;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            colours.insert(image.pixel(x, y) & 0xffffff);
    }
    return colours;
}

} // namespace

TEST_F(UserModeTest, ShowsACollectionInTheTableAndAnObjectInTheForm)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    UIUserMode *um = w->userMode();
    ASSERT_NE(um, nullptr);
    ASSERT_EQ(um->rootNodeView()->subNodeViewCount(), 2u);
    w->resize(1100, 700);
    w->show();
    select(um, treeRow(um, 0));
    const std::shared_ptr<INodeView> object = treeRow(um, 0, 0);
    um->nodeViewWidget()->setNodeView(object);
    um->nodeViewArea()->tileSubWindows();
    // Bounded wait for the X server to map the window (a busy machine takes
    // seconds).
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 10000));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();

    const QImage image = w->screen()->grabWindow(w->winId()).toImage();
    const QString artefact = QDir::current().filePath(QStringLiteral("usermode_xtest.png"));
    EXPECT_TRUE(image.save(artefact)) << artefact.toStdString();
    const qreal ratio = image.devicePixelRatio();
    EXPECT_EQ(image.size() / ratio, w->size());
    const auto inWindow = [&](QWidget *v) {
        return QRect(v->mapTo(w.get(), QPoint(0, 0)) * ratio, v->size() * ratio);
    };
    EXPECT_GT(coloursIn(image, image.rect()).size(), 1u);

    // The table lists both media; its cells are drawn (more than one colour).
    ASSERT_TRUE(um->nodeViewTable()->isVisible());
    EXPECT_EQ(um->nodeViewTable()->model()->rowCount(), 2);
    EXPECT_GT(coloursIn(image, inWindow(um->nodeViewTable()->viewport())).size(), 1u);
    // The form shows the object's title in a visible editor.
    ASSERT_TRUE(um->nodeViewWidget()->isVisible());
    EXPECT_EQ(um->nodeViewWidget()->nodeView(), object);
    bool titleShown = false;
    for (QLineEdit *edit : um->nodeViewWidget()->findChildren<QLineEdit *>())
        titleShown = titleShown || (edit->isVisible() && edit->text() == QString::fromStdString(titleOf(object)));
    EXPECT_TRUE(titleShown) << titleOf(object);
    EXPECT_GT(coloursIn(image, inWindow(um->nodeViewWidget())).size(), 1u);
    EXPECT_TRUE(um->scopesDock()->isVisible());
    EXPECT_TRUE(um->objectsDock()->isVisible());
    w->close();
}

namespace {

/// The visible tool button of "Export to Excel" in `w`; null when none
/// shows.
QWidget *exportButton(UIMainWindow *w)
{
    QAction *exportExcel = w->userMode()->exportExcelAction();
    EXPECT_TRUE(exportExcel->isEnabled());
    QWidget *button = nullptr;
    for (QToolBar *bar : w->findChildren<QToolBar *>())
        if (QWidget *shown = bar->widgetForAction(exportExcel); shown && shown->isVisible())
            button = shown;
    return button;
}

/// The file a box of the export names after `opening`; checks that it is
/// the workbook (a zip archive that is not empty).
std::string workbookNamed(const std::string &box, const std::string &opening)
{
    EXPECT_EQ(box.rfind(opening, 0), 0u) << box;
    if (box.rfind(opening, 0) != 0)
        return std::string();
    const std::string file = box.substr(opening.size());
    EXPECT_EQ(file.substr(file.size() - 5), ".xlsx") << file;
    std::ifstream workbook(file, std::ios::binary);
    char magic[2] = {};
    EXPECT_TRUE(workbook.read(magic, 2)) << file;
    EXPECT_EQ(std::string(magic, 2), "PK") << file;
    return file;
}

/// The window's grab kept as `name`, checked not to be one colour.
void keepShot(UIMainWindow *w, const QString &name)
{
    const QImage image = w->screen()->grabWindow(w->winId()).toImage();
    EXPECT_TRUE(image.save(QDir::current().filePath(name)));
    EXPECT_GT(coloursIn(image, image.rect()).size(), 1u);
}

} // namespace

// "Export to Excel" clicked where no program opens .xlsx files (no
// xdg-open on the path): a box names the workbook's file, which holds the
// export.
TEST_F(UserModeTest, AnExportNoProgramCanOpenIsNamedInABox)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    installSpreadsheetOpener();
    vktest::TempDir emptyPath;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(emptyPath.path()));
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    w->resize(1100, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 10000));
    select(w->userMode(), treeRow(w->userMode(), 0));
    QWidget *button = exportButton(w.get());
    ASSERT_NE(button, nullptr) << "no visible button for Export to Excel";
    const size_t before = prompts.lines.size();
    QTest::mouseClick(button, Qt::LeftButton);
    qputenv("PATH", path);
    ASSERT_EQ(prompts.lines.size(), before + 1) << "no box after the export";
    const std::string file = workbookNamed(
        prompts.lines.back(), "Export to Excel: No program to open the workbook was found. It was saved as\n");
    keepShot(w.get(), QStringLiteral("usermode_export_xtest.png"));
    std::remove(file.c_str());
    w->close();
}

// The desktop's opener is there but fails (xdg-open that finds no program
// for .xlsx files exits with 3): once it has ended, a box names the
// workbook's file it was given. One that succeeds shows no box. The fake
// openers on the path note the file they were given.
TEST_F(UserModeTest, AnExportWhoseOpenerFailsIsNamedInABox)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    installSpreadsheetOpener();
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    w->resize(1100, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 10000));
    select(w->userMode(), treeRow(w->userMode(), 0));
    QWidget *button = exportButton(w.get());
    ASSERT_NE(button, nullptr) << "no visible button for Export to Excel";
    const QByteArray path = qgetenv("PATH");
    struct Case {
        const char *name;
        int exitCode;
    };
    for (const Case &c : {Case{"an opener that succeeds", 0}, Case{"an opener that fails", 3}}) {
        SCOPED_TRACE(c.name);
        vktest::TempDir bin;
        const std::string noted = bin.path() + "opened";
        {
            std::ofstream script(bin.path() + "xdg-open");
            script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << noted << "'\nexit " << c.exitCode << "\n";
        }
        std::filesystem::permissions(bin.path() + "xdg-open", std::filesystem::perms::owner_all);
        qputenv("PATH", QByteArray::fromStdString(bin.path()));
        const size_t before = prompts.lines.size();
        QTest::mouseClick(button, Qt::LeftButton);
        qputenv("PATH", path);
        // The opener has run once it noted the file, and ended once its
        // process is gone.
        std::string given;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                std::ifstream opened(noted);
                given.clear();
                std::getline(opened, given);
                return !given.empty() && QCoreApplication::instance()->findChildren<QProcess *>().isEmpty();
            },
            20000))
            << "the opener did not run, or did not end";
        if (c.exitCode == 0) {
            EXPECT_EQ(prompts.lines.size(), before) << (prompts.lines.empty() ? "" : prompts.lines.back());
        } else {
            ASSERT_EQ(prompts.lines.size(), before + 1) << "no box after the failed opener";
            EXPECT_EQ(workbookNamed(prompts.lines.back(), "Export to Excel: The workbook could not be opened "
                                                          "(xdg-open failed). It was saved as\n"),
                      given);
            keepShot(w.get(), QStringLiteral("usermode_export_failed_xtest.png"));
        }
        if (!given.empty())
            std::remove(given.c_str());
    }
    w->close();
}
