// On a real X server: the scheduled-task dialog as a person sees it, grabbed
// from the screen and kept as a CI artefact.
#include "../kitfixture.h"

#include "pallwick/admin/uitasktree.h"
#include "pallwick/kit/uitreewidgetitem.h"

#include "tessary/roles/fwschedtask.h"
#include "tessary/roles/fwtaskscheduler.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/schema/fwsyncentries.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#ifndef VK_ARTIFACT_DIR
#error "VK_ARTIFACT_DIR names where the screenshot is kept"
#endif

namespace {

/// True when every pixel of `area` of `image` has the colour of its first.
bool oneColour(const QImage &image, const QRect &area)
{
    const QRect r = area.intersected(image.rect());
    // An area wholly outside the grab counts as one colour, so the callers, which expect false,
    // fail on a widget that is not in the picture instead of passing unseen.
    if (r.isEmpty())
        return true;
    const QRgb first = image.pixel(r.topLeft());
    // QRect's bottom() and right() name the last row and column inside the rectangle (top 10,
    // height 5 gives 14), hence `<=` in both loops.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

/// `widget`'s rectangle in the coordinates of the grabbed `window`.
QRect areaIn(const QWidget *widget, const QWidget *window, qreal ratio)
{
    const QRect r(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // Widgets measure in logical pixels, the grab in device pixels: at ratio 2 a 100x20 field at
    // (10, 30) is looked up as 200x40 at (20, 60).
    return QRect(r.topLeft() * ratio, r.size() * ratio);
}

} // namespace

TEST(UISchedTaskEditXTest, TheDialogShowsItsFields)
{
    // Another platform plugin, such as offscreen, would not put the window on an X server, so the
    // test stops here rather than grab something else.
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    FwSyncEntries entries;
    UISchedTaskEdit edit(&entries, /*save=*/false, nullptr, nullptr);
    edit.nameEdit()->setText("nightly");
    edit.libraryEdit()->setText("vktesttask");
    edit.methodEdit()->setText("record");
    edit.cronEdit()->setText("0 3 * * *");
    edit.activeBox()->setChecked(true);
    edit.show();
    QElapsedTimer waited;
    waited.start();
    // windowHandle() is null until the native window exists, so it is tested before isExposed().
    // Running out of time fails nothing by itself; the checks on the grab decide.
    while (!(edit.windowHandle() && edit.windowHandle()->isExposed()) && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // repaint() paints at once and the event pass after it lets pending window events through, so
    // the grab does not catch a window still unpainted.
    edit.repaint();
    QCoreApplication::processEvents();
    QScreen *screen = edit.screen();
    ASSERT_NE(screen, nullptr);
    // This reads the window's pixels from the screen, so unlike QWidget::grab() it depends on the
    // window being mapped and painted.
    const QImage shot = screen->grabWindow(edit.winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    // Saving an image does not create directories, so this comes first; mkpath also succeeds when
    // the directory already exists.
    QDir().mkpath(QStringLiteral(VK_ARTIFACT_DIR));
    const QString file = QStringLiteral(VK_ARTIFACT_DIR "/schedule-task-dialog.png");
    EXPECT_TRUE(shot.save(file)) << file.toStdString();

    const qreal ratio = shot.devicePixelRatio();
    // Divided by the ratio, a 1200x800 grab at ratio 2 compares as 600x400 with the dialog's
    // logical size.
    EXPECT_EQ(shot.size() / ratio, edit.size());
    EXPECT_FALSE(oneColour(shot, shot.rect()));
    // The filled fields and the button show their texts, not blank boxes.
    for (const QWidget *w : std::initializer_list<const QWidget *>{edit.nameEdit(), edit.libraryEdit(),
                                                                   edit.methodEdit(), edit.cronEdit(),
                                                                   edit.browseButton(), edit.activeBox()}) {
        SCOPED_TRACE(w->metaObject()->className());
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(oneColour(shot, areaIn(w, &edit, ratio)));
    }
}

// The task chooser as a person uses it: OK with no task chosen is refused
// and the dialog stays; a click on a task and OK choose it.
TEST(UISchedTaskBrowseXTest, OkChoosesTheClickedTask)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    schemafixture::DataRootScope dataRoot;
    auto ctx = schemafixture::makeServiceCtx("TaskBrowseX");
    auto *scheduler = new FwTaskScheduler;
    ctx->setTaskScheduler(scheduler);
    // Two tasks with the same method and library but different names, so the name checked at the
    // end shows which row was chosen.
    scheduler->addSchedTask(new FwSchedTask(ctx.get(), 7, "nightly", "record", "vktesttask", nullptr, true,
                                            "0 3 * * *", false));
    scheduler->addSchedTask(new FwSchedTask(ctx.get(), 8, "hourly", "record", "vktesttask", nullptr, false,
                                            "0 * * * *", false));
    auto session = std::make_shared<FwSession>(ctx, 5, "admin", "", false);
    kitfixture::PromptRecorder prompts;

    UISchedTaskBrowse browse(session);
    browse.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browse));
    UITaskTree *tree = browse.tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    QPushButton *ok = browse.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);

    QTest::mouseClick(ok, Qt::LeftButton);
    // Comparing the whole list also proves that the refusal prompted exactly once.
    EXPECT_EQ(prompts.lines, std::vector<std::string>{"critical Error: No user selected"});
    EXPECT_TRUE(browse.isVisible());
    EXPECT_EQ(browse.chosenItem(), nullptr);

    const auto found = tree->findItems(QStringLiteral("nightly"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    // visualItemRect() is in viewport coordinates, so the click goes to the viewport and not to
    // the tree around it.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(found.front()).center());
    // Taken before the second OK, since accepting hides the dialog.
    const QImage shot = browse.grab().toImage();
    QDir().mkpath(QStringLiteral(VK_ARTIFACT_DIR));
    EXPECT_TRUE(shot.save(QStringLiteral(VK_ARTIFACT_DIR "/schedule-task-chooser.png")));
    EXPECT_FALSE(oneColour(shot, areaIn(tree->viewport(), &browse, shot.devicePixelRatio())));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(browse.result(), QDialog::Accepted);
    ASSERT_NE(browse.chosenItem(), nullptr);
    EXPECT_EQ(browse.chosenItem()->fwSchema()->name(), "nightly");
    // Still only the prompt of the first, refused OK: the accepted one added none.
    EXPECT_EQ(prompts.lines.size(), 1u);
}
