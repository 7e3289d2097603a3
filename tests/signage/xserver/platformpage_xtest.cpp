// The platform page on a real X server with two platforms, the first with
// two playlists whose schedules hold events: grabbed into the build tree and
// checked: not one colour, both platform rows and the playlist icons drawn,
// and the selected playlist's events tinted in the schedule table. And a
// platform deleted by another user while the page shows it, renamed or
// given a schedule through the page as a person does it.
#include "platformfixture.h"
#include "xserver/xshot.h"

#include "devices/scheduletable.h"
#include "editors/playlisttree.h"
#include "playlists/playlistlist.h"
#include "testpaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>


namespace {

template <typename Test>
int count(const QImage &image, const QRect &rect, Test test)
{
    int n = 0;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(image.pixelColor(x, y));
    return n;
}

QRect placeIn(const QWidget *widget, const QWidget *window, qreal ratio)
{
    const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return QRect(rect.topLeft() * ratio, rect.size() * ratio);
}

TEST(PlatformPageX, TwoPlatformsAndTheSelectedPlaylistsEvents)
{
    platformfixture::Page page("admin", [](platformfixture::Store &store) {
        store.addPlatform("Lobby", {{"Morning loop", true, 2}, {"Evening loop", true, 1}});
        store.addPlatform("Cafeteria", {{"Menu", true, 1}});
    });
    platformfixture::AnswerSpy boxes;
    PlatformCentral &central = *page.page;
    central.resize(1600, 700);
    central.show();
    QElapsedTimer waited;
    waited.start();
    while (!(central.windowHandle() && central.windowHandle()->isExposed()) && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    page.select({"Lobby"});
    page.selectPlaylist("Morning loop");
    QCoreApplication::processEvents();
    central.repaint();
    QCoreApplication::processEvents();

    ASSERT_NE(central.screen(), nullptr);
    const QImage shot = central.screen()->grabWindow(central.winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(testpaths::artifactDir());
    EXPECT_TRUE(shot.save(testpaths::artifactDir() + QStringLiteral("/velkaristq-platformpage.png")));
    EXPECT_TRUE(boxes.prompts.empty()) << boxes.prompts.front().text.toStdString();

    const qreal ratio = shot.devicePixelRatio();
    const QRect whole = shot.rect();
    const QColor first = shot.pixelColor(0, 0);
    EXPECT_GT(count(shot, whole, [&first](const QColor &c) { return c != first; }), whole.width() * whole.height() / 50);

    // The parts are on screen and each shows more than its background.
    for (QWidget *part : std::initializer_list<QWidget *>{central.platformTable(), central.playlistList(),
                                                           central.scheduleTable(), central.playlistTree()}) {
        SCOPED_TRACE(part->metaObject()->className());
        EXPECT_TRUE(part->isVisible());
        EXPECT_GT(part->width(), 100);
    }
    EXPECT_EQ(platformfixture::shownNames(), (std::vector<std::string>{"Lobby", "Cafeteria"}));
    const QRect table = placeIn(central.platformTable()->viewport(), &central, ratio);
    const QColor tableBase = shot.pixelColor(table.bottomRight() - QPoint(2, 2));
    EXPECT_GT(count(shot, table, [&tableBase](const QColor &c) { return c != tableBase; }), 40);
    const QRect list = placeIn(central.playlistList()->viewport(), &central, ratio);
    const QColor listBase = shot.pixelColor(list.bottomRight() - QPoint(2, 2));
    EXPECT_GT(count(shot, list, [&listBase](const QColor &c) { return c != listBase; }), 40);

    // The two events of the selected playlist in the tint, the third not.
    ASSERT_EQ(central.scheduleTable()->events()->size(), 3u);
    const QRect events = placeIn(central.scheduleTable()->viewport(), &central, ratio);
    const QColor tint = ScheduleTable::selectedTint();
    const int tinted = count(shot, events, [&tint](const QColor &c) { return c == tint; });
    const int rowPixels = central.scheduleTable()->rowHeight(0) * central.scheduleTable()->viewport()->width();
    EXPECT_GT(tinted, rowPixels);
    EXPECT_LT(tinted, rowPixels * 3);
    central.hide();
}

/// Clicks the row of `view` that shows the object named `name`, as a
/// person does.
template <typename View>
void clickRow(View *view, const std::string &name)
{
    const QModelIndex index = platformfixture::Page::rowNamed(view, name);
    ASSERT_TRUE(index.isValid()) << "no row " << name;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    QCoreApplication::processEvents();
}

/// Answers what opens in front while a step of the page runs: clicks the
/// entry `entry` of a popup menu, and of the first message box keeps the
/// title, the text and a checked grab (`shot`), then presses its Ok.
class FrontAnswers {
public:
    FrontAnswers(QString entry, QString shot) : m_entry(std::move(entry)), m_shot(std::move(shot))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    bool boxSeen = false;
    QString title, text;

private:
    void poll()
    {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions())
                if (action->text() == m_entry && action->isEnabled() && menu->isVisible() && !m_menuClicked) {
                    // From a timer of its own: the entry's action opens a
                    // box, and Qt delivers no timer event to this poll's
                    // timer while its event is still being handled.
                    m_menuClicked = true;
                    const QPoint at = menu->actionGeometry(action).center();
                    QTimer::singleShot(0, menu,
                                       [menu, at] { QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at); });
                    return;
                }
            return;
        }
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || boxSeen || !box->isVisible() || !box->windowHandle() || !box->windowHandle()->isExposed())
            return;
        boxSeen = true;
        title = box->windowTitle();
        text = box->text();
        box->repaint();
        const QImage shot = box->screen()->grabWindow(box->winId()).toImage();
        QDir().mkpath(testpaths::artifactDir());
        EXPECT_TRUE(shot.save(testpaths::artifactDir() + QStringLiteral("/") + m_shot));
        EXPECT_FALSE(xshot::oneColour(shot, shot.rect())) << m_shot.toStdString();
        // The text is drawn where the box's label is.
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        EXPECT_NE(label, nullptr);
        if (label) {
            EXPECT_FALSE(xshot::oneColour(shot, xshot::placeIn(label, box, shot.devicePixelRatio())))
                << m_shot.toStdString();
        }
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        QTimer::singleShot(0, box, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
    }

    QString m_entry, m_shot;
    bool m_menuClicked = false;
    QTimer m_timer;
};

// Another user deletes the shown platform; the person then renames it from
// the table's menu or sets its playlist's schedule from the tool bar. The
// server refuses the lock without a cause; the box says that the platform
// no longer exists, and nothing comes back.
TEST(PlatformPageX, APlatformDeletedElsewhereIsNamedGoneWhenRenamedOrScheduled)
{
    struct Case {
        const char *name;
        const char *shot;
    };
    for (const Case &c : {Case{"rename", "velkaristq-platformgone-rename.png"},
                          Case{"schedule", "velkaristq-platformgone-schedule.png"}}) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("Gone-") + c.name;
        int64_t id = 0;
        platformfixture::Page page("admin", [&](platformfixture::Store &store) {
            id = store.addPlatform(name, {{"gone-1", true, 1}});
        });
        UIPromptHandler *recorder = setPromptHandler(nullptr);
        PlatformCentral &central = *page.page;
        central.resize(1600, 700);
        central.show();
        ASSERT_TRUE(xshot::waitFor([&] { return central.windowHandle() && central.windowHandle()->isExposed(); }));
        clickRow(central.platformTable(), name);
        clickRow(central.playlistList(), "gone-1");
        // The other user's client deletes it.
        page.store.writer.task.deleteNode(page.store.writer.connection.session, page.store.platform(id),
                                          IScope::Create(page.store.ctx(), PlatformActionHandler::kPlatformScope));
        page.store.writer.task.commitSession(page.store.writer.connection.session);
        ASSERT_EQ(page.store.platform(id), nullptr);

        FrontAnswers answers(QStringLiteral("Rename platform..."), QString::fromLatin1(c.shot));
        if (std::string(c.name) == "rename") {
            PlatformTable *table = central.platformTable();
            const QModelIndex shown = platformfixture::Page::rowNamed(table, name);
            ASSERT_TRUE(shown.isValid());
            // Through the window, as the window system delivers it: the
            // right press opens the table's menu.
            const QPoint at = table->viewport()->mapTo(&central, table->visualRect(shown).center());
            QTest::mouseClick(central.windowHandle(), Qt::RightButton, Qt::NoModifier, at);
        } else {
            QToolBar *bar = central.toolBar();
            QWidget *button = nullptr;
            for (QAction *action : bar->actions())
                if (action->text() == QStringLiteral("Set Schedule"))
                    button = bar->widgetForAction(action);
            ASSERT_NE(button, nullptr);
            ASSERT_TRUE(button->isEnabled());
            QTest::mouseClick(button, Qt::LeftButton);
        }
        EXPECT_TRUE(xshot::waitFor([&] { return answers.boxSeen && !QApplication::activeModalWidget(); }));
        setPromptHandler(recorder);
        EXPECT_EQ(answers.title, QStringLiteral("Error"));
        EXPECT_EQ(answers.text, QStringLiteral("Platform does not exist on the server. Please restart the software."));
        EXPECT_EQ(page.store.platform(id), nullptr);
        central.hide();
    }
}

} // namespace
