// What a person sees picked, and only that, is what the actions act on after
// the list that shows the pick changed under it: a series cut by the schedule
// dialog's exception and moved to another row. Each path clicks and types
// through the windows, answers the boxes and dialogs as they open, keeps a
// checked screenshot and reads back what the server holds.
#include "devicefixture.h"
#include "journeys/person.h"
#include "platformfixture.h"
#include "playerwriter.h"
#include "screenfixture.h"
#include "xserver/xshot.h"

#include "devices/devicesynchronizer.h"
#include "devices/devicetable.h"
#include "devices/eventdialog.h"
#include "devices/eventtable.h"
#include "devices/platformcentral.h"
#include "devices/scheduledialog.h"
#include "editors/playlistdialog.h"
#include "editors/playlisttree.h"
#include "media/mediaactionhandler.h"
#include "media/mediacentral.h"
#include "media/mediachooserdialog.h"
#include "media/mediadockw.h"
#include "media/medialist.h"
#include "media/mediatree.h"
#include "media/mediatreeitem.h"
#include "playlists/playlistcentral.h"
#include "playlists/playlistlist.h"
#include "rig/clientsignin.h"
#include "shell/clientcontext.h"
#include "signagemodel.h"

#include "pallwick/kit/uinodeviewmodel.h"
#include "support/testsupport.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/fwnodeview.h"
#include "testpaths.h"

#include <QComboBox>
#include <QDateEdit>
#include <QInputDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using person::Answers;
using person::click;
using person::menuEntry;
using person::on;
using person::queuedClick;

/// Keeps a checked screenshot of `window` (see person::shoot) among the
/// build tree's artefacts.
void keepShot(QWidget *window, const QString &name, const std::vector<QWidget *> &expected)
{
    person::shoot(window, QStringLiteral("stale-") + name, expected, testpaths::artifactDir());
}

/// A main window that shows `page` with `bar` on top (and `dock` on the
/// left), as the client's main window shows a page; the page, its bar and
/// the dock go back to their owners at the end.
class Host {
public:
    Host(QWidget *page, QToolBar *bar, QDockWidget *dock = nullptr)
        : m_page(page), m_bar(bar), m_barParent(bar ? bar->parentWidget() : nullptr), m_dock(dock)
    {
        if (bar) {
            m_window.addToolBar(Qt::TopToolBarArea, bar);
            bar->show();
        }
        if (dock)
            m_window.addDockWidget(Qt::LeftDockWidgetArea, dock);
        m_window.setCentralWidget(page);
        m_window.resize(1500, 800);
        m_window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        m_window.activateWindow();
        person::waitFor([&] { return QApplication::activeWindow() == &m_window; }, 5000);
    }
    ~Host()
    {
        person::closeLeftovers();
        m_window.hide();
        if (m_bar) {
            m_window.removeToolBar(m_bar);
            m_bar->hide();
            m_bar->setParent(m_barParent);
        }
        if (m_dock) {
            m_window.removeDockWidget(m_dock);
            m_dock->setParent(nullptr);
        }
        m_window.takeCentralWidget();
        m_page->setParent(nullptr);
    }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;
    QMainWindow *window() { return &m_window; }

private:
    QMainWindow m_window;
    QWidget *m_page;
    QToolBar *m_bar;
    QWidget *m_barParent;
    QDockWidget *m_dock;
};

/// The node view shown at `row` of `view` (through its sort proxy).
template <typename View>
FwNodeView *rowView(View *view, int row)
{
    QModelIndex index = view->model()->index(row, 0);
    if (auto *proxy = qobject_cast<const QSortFilterProxyModel *>(index.model()))
        index = proxy->mapToSource(index);
    return view->nodeViewModel()->nodeViewOf(index);
}

/// The rows `view` shows picked, as a person sees them highlighted.
template <typename View>
std::vector<int> pickedRows(View *view)
{
    std::set<int> rows;
    for (const QModelIndex &index : view->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    return {rows.begin(), rows.end()};
}

/// Processes events until every step of `answers` ran and `front` (null:
/// nothing) is the modal widget in front again.
void settle(Answers &answers, QWidget *front = nullptr)
{
    EXPECT_TRUE(answers.settle([front] {
        return QApplication::activeModalWidget() == front && !QApplication::activePopupWidget();
    })) << "stuck at: "
        << answers.pending();
}

// ---------------------------------------------------------------- events

/// One event's dates and times of day.
struct Ev {
    IDate from;
    IDate to;
    ITime start;
    ITime end;
    bool operator==(const Ev &o) const { return from == o.from && to == o.to && start == o.start && end == o.end; }
};

std::ostream &operator<<(std::ostream &out, const Ev &e)
{
    return out << e.from.toString("yyyy-MM-dd") << ".." << e.to.toString("yyyy-MM-dd") << " "
               << e.start.toString("hh:mm") << "-" << e.end.toString("hh:mm");
}

Ev fieldsOf(const std::shared_ptr<Event> &event)
{
    return {event->getStartDate(), event->getEndDate(), event->getStartTime(), event->getEndTime()};
}

/// The event the table shows at `row`.
std::shared_ptr<Event> eventAt(EventTable *table, int row)
{
    FwNodeView *view = rowView(table, row);
    return view ? Event::fromFwNode(view->node()) : nullptr;
}

/// Types the date `ddMMyyyy` into `edit`: the day section clicked, the
/// digits typed, Tab.
void typeDate(QDateEdit *edit, const QString &digits)
{
    click(edit, QPoint(6, edit->height() / 2));
    QTest::keyClicks(edit, digits);
    QTest::keyClick(edit, Qt::Key_Tab);
}

/// Clicks the row of `view` that shows the platform or playlist `name`.
template <typename View>
void clickNamed(View *view, const std::string &name)
{
    for (int row = 0; view->model() && row < view->model()->rowCount(); ++row) {
        const QModelIndex index = view->model()->index(row, 0);
        if (platformfixture::Page::rowName(view, index) == name) {
            click(view->viewport(), view->visualRect(index).center());
            return;
        }
    }
    ADD_FAILURE() << "no row " << name;
}

// A daily series from 1 to 31 March and a short one from 10 to 20 March run
// a playlist on a platform. The person picks the long series and cuts 1 to
// 15 March out of it with Exception: it now starts on 16 March and the
// table, sorted by start date, shows it below the short series. The row
// shown picked is the one Delete takes away, and Save stores the other.
TEST(StaleSelectionX, ASeriesMovedByTheExceptionStaysTheOnePicked)
{
    const Ev month{IDate(2030, 3, 1), IDate(2030, 3, 31), ITime(8, 0), ITime(17, 0, 59)};
    const Ev shortOne{IDate(2030, 3, 10), IDate(2030, 3, 20), ITime(12, 0), ITime(13, 0, 59)};
    Ev cut = month;
    cut.from = IDate(2030, 3, 16);
    IApplication::cleanup();
    int64_t id = 0;
    platformfixture::Page page("admin", [&](platformfixture::Store &store) {
        auto platform = Platform::Create(store.ctx());
        platform->setName("Moving cut");
        auto link = platform->getPlaylistAssocV()->Attach(store.newPlaylist({"Moving loop", true, -1}));
        auto schedule = Schedule::Create(store.ctx());
        for (const Ev &e : {month, shortOne}) {
            auto event = Event::Create(store.ctx());
            event->setStartDate(e.from);
            event->setEndDate(e.to);
            event->setStartTime(e.start);
            event->setEndTime(e.end);
            event->setRepeatType(1);
            event->setRepeatFrequency(1);
            schedule->getEventV()->Add(event);
        }
        link->getScheduleAssoc()->Attach(schedule, nullptr);
        store.writer.task.saveNodeAndCommit(store.writer.connection.session, platform);
        id = platform->id();
    });
    PlatformCentral *central = page.page.get();
    Host host(central, central->toolBar());
    clickNamed(central->platformTable(), "Moving cut");
    clickNamed(central->playlistList(), "Moving loop");
    ASSERT_TRUE(person::waitFor([&] { return central->scheduleAction()->isEnabled(); }, 5000));

    Ev shownPicked;
    Answers answers;
    answers.then("the schedule dialog", on<ScheduleDialog>([&](ScheduleDialog *schedule) {
        EventTable *table = schedule->eventTable();
        ASSERT_EQ(table->model()->rowCount(), 2);
        ASSERT_EQ(fieldsOf(eventAt(table, 0)), month);
        click(table->viewport(), table->visualRect(table->model()->index(0, 1)).center());
        ASSERT_TRUE(schedule->exceptionButton()->isEnabled());
        answers.then("the range", on<EventDialog>([](EventDialog *range) {
            typeDate(range->startDateEdit(), QStringLiteral("01032030"));
            typeDate(range->endDateEdit(), QStringLiteral("15032030"));
            queuedClick(range->buttonBox()->button(QDialogButtonBox::Ok));
        }));
        click(schedule->exceptionButton());
        settle(answers, schedule);
        ASSERT_EQ(table->model()->rowCount(), 2);
        EXPECT_EQ(fieldsOf(eventAt(table, 0)), shortOne) << "the rows are not by start date";
        const std::vector<int> rows = pickedRows(table);
        ASSERT_EQ(rows.size(), 1u) << "no row is shown picked after the exception";
        shownPicked = fieldsOf(eventAt(table, rows.front()));
        EXPECT_EQ(shownPicked, cut) << "the cut series is not the one shown picked";
        keepShot(schedule, QStringLiteral("exception-moved"), {table});
        ASSERT_TRUE(schedule->deleteButton()->isEnabled());
        click(schedule->deleteButton());
        EXPECT_EQ(table->model()->rowCount(), 1);
        queuedClick(schedule->buttonBox()->button(QDialogButtonBox::Save));
    }));
    person::clickAction(central->toolBar(), central->scheduleAction());
    settle(answers);

    std::vector<Ev> stored;
    auto platform = page.store.platform(id);
    ASSERT_NE(platform, nullptr);
    auto schedule = platform->getPlaylistAssocV()->at(0)->getSchedule();
    ASSERT_TRUE(schedule && !schedule->isNull());
    for (uint64_t i = 0; i < schedule->getEventV()->size(); ++i)
        stored.push_back(fieldsOf(schedule->getEventV()->at(i)));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_NE(stored.front(), shownPicked) << "Delete took away another event than the one shown picked";
    EXPECT_EQ(stored.front(), shortOne);
}

} // namespace
