// The event and schedule tables: the scope text, the week-day and repeat-type
// cells, the order of the rows, read-only cells, the events of a platform's
// playlist schedules and the tint of the selected playlist's rows.
#include "devices/eventtable.h"
#include "devices/scheduletable.h"
#include "../rig/clientsignin.h"
#include "../shellfixture.h"

#include "signagemodel.h"

#include "pallwick/kit/uinodeviewmodel.h"
#include "tessary/view/inodeview.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using shelltest::PromptSpy;

namespace {

// Builds events in memory from the admin's service context and reads the tables through their
// models, as a view would. Nothing here is saved to the server.
class EventTableTest : public ::testing::Test {
protected:
    // Varies only what the tests look at: the start, which decides the row order, and the repeat
    // type and week days, which have cells of their own. The end and the frequency are the same
    // for each event.
    std::shared_ptr<Event> makeEvent(IDate start, ITime startTime, int type = 1, int weekDays = 0)
    {
        auto event = Event::Create(admin.context().serviceCtx);
        event->setStartDate(start);
        event->setEndDate(IDate(2025, 12, 31));
        event->setStartTime(startTime);
        event->setEndTime(ITime(23, 0, 59));
        event->setRepeatType(type);
        event->setRepeatFrequency(1);
        event->setWeekDays(weekDays);
        return event;
    }

    // Returns a std::string so that gtest prints a readable text on failure. An invalid value
    // comes out as an empty string.
    static std::string cell(EventTable &table, int row, int column, int role = Qt::DisplayRole)
    {
        QAbstractItemModel *model = table.model();
        return model->data(model->index(row, column), role).toString().toStdString();
    }

    // Finds a column by its header, so the tests need not know its position. Callers check for -1
    // first, since an index built from it is invalid and its cell would read as empty.
    static int column(EventTable &table, const char *caption)
    {
        QAbstractItemModel *model = table.model();
        for (int c = 0; c < model->columnCount(); ++c) {
            if (model->headerData(c, Qt::Horizontal).toString() == caption)
                return c;
        }
        return -1;
    }

    rig::ClientSignIn admin{"admin"};
    PromptSpy spy;
};

} // namespace

TEST_F(EventTableTest, ScopeTextNamesEachColumnWithItsCaption)
{
    EventTable table;
    // The repeat type is turned into text by the scope itself: 1 to 4 have names and any other
    // number reads Unknown. The captions are quoted inside the same string, which is why quotes in
    // a translation matter further down.
    EXPECT_EQ(table.scopeString(),
              "Event(startDate 'Start Date', endDate 'End Date', startTime 'Start Time', endTime 'End Time', "
              "CASE WHEN repeatType == 1 THEN \"Day\" WHEN repeatType == 2 THEN \"Week\" WHEN repeatType == 3 "
              "THEN \"Month\" WHEN repeatType == 4 THEN \"Year\" ELSE \"Unknown\" END 'Repeat Type', "
              "repeatFrequency 'Repeat Frequency', weekDays 'Week Days')");
}

TEST_F(EventTableTest, CellsShowWeekDaysAndRepeatTypesReadOnlyInStartOrder)
{
    auto events = EventV::Create(admin.context().serviceCtx);
    // The first four fields go into the event, the two texts are what its cells must show.
    struct Row {
        IDate start;
        ITime startTime;
        int type, weekDays;
        const char *repeatText, *weekDaysText;
    };
    // Listed out of order; the table runs by start date, then start time.
    const Row rows[] = {
        {IDate(2025, 3, 5), ITime(9, 0), 7, 127, "Unknown", "Mon., Tue., Wed., Thu., Fri., Sat., Sun."},
        {IDate(2025, 3, 1), ITime(12, 0), 3, 0, "Month", ""},
        {IDate(2025, 3, 1), ITime(8, 0), 2, 21, "Week", "Mon., Wed., Fri."},
        {IDate(2025, 3, 2), ITime(8, 0), 4, 64, "Year", "Sun."},
        {IDate(2025, 3, 3), ITime(8, 0), 1, 1, "Day", "Mon."},
    };
    for (const Row &r : rows)
        events->Add(makeEvent(r.start, r.startTime, r.type, r.weekDays));

    EventTable table;
    table.setEvents(events);
    // Checks the model's consistency whenever it signals a change and aborts on the first
    // violation. It is attached after loading, so it watches the later change of an event.
    QAbstractItemModelTester tester(table.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(table.model()->rowCount(), 5);
    ASSERT_EQ(table.model()->columnCount(), 7);
    const int repeat = column(table, "Repeat Type");
    const int days = column(table, "Week Days");
    ASSERT_GE(repeat, 0);
    ASSERT_GE(days, 0);
    // Maps table rows to entries of rows: the two events of 1 March come first, 8:00 (entry 2)
    // before 12:00 (entry 1), then 2, 3 and 5 March (entries 3, 4 and 0).
    const int order[] = {2, 1, 3, 4, 0};
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        const Row &r = rows[order[row]];
        EXPECT_EQ(cell(table, row, repeat), r.repeatText);
        EXPECT_EQ(cell(table, row, days), r.weekDaysText);
        for (int c = 0; c < table.model()->columnCount(); ++c)
            EXPECT_FALSE(table.model()->flags(table.model()->index(row, c)) & Qt::ItemIsEditable) << c;
    }
    EXPECT_EQ(table.scope()->rootScopeItem()->visibleNodeActions(), INA_NONE);
    EXPECT_EQ(table.selectionMode(), QAbstractItemView::SingleSelection);

    // A change of an event shows in its cell.
    Event::fromFwNode(table.eventNodeView()->subNodeView(0)->node())->setWeekDays(2);
    // Mask 2 is bit 1, Tuesday, and replaces the Mon., Wed., Fri. of row 0. The table is not
    // loaded again: the model follows the node.
    EXPECT_EQ(cell(table, 0, days), "Tue.");
}

namespace {

/// Translates every text of the two tables into one holding both quote
/// characters and a backslash.
class QuotingTranslator : public QTranslator {
public:
    // A QTranslator without a loaded file counts as empty, and installTranslator() reports failure
    // for an empty one. This one makes its texts in translate().
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        const QByteArray c(context);
        // A null string means no translation, so texts of other contexts fall through to the next
        // translator or to the source text.
        if (c != "EventTable" && c != "ScheduleTable")
            return QString();
        return QStringLiteral("%1 'o\"%2\\").arg(QString::fromUtf8(source)).arg(source[0]);
    }
};

} // namespace

TEST_F(EventTableTest, TranslatedTextsWithQuotesStayWholeInTheScope)
{
    QuotingTranslator translator;
    // Installed before the table is built, so its captions and repeat-type names are translated
    // from the start.
    QCoreApplication::installTranslator(&translator);
    // Takes the translator out again even when a fatal check leaves the test early. It is declared
    // after the translator and so runs before the translator is destroyed; the table, declared
    // later still, is gone by then.
    struct Removal {
        QTranslator *t;
        ~Removal() { QCoreApplication::removeTranslator(t); }
    } removal{&translator};
    // Repeats the pattern of QuotingTranslator::translate(); the two have to change together.
    const auto translated = [](const char *source) {
        return QStringLiteral("%1 'o\"%2\\").arg(QString::fromUtf8(source)).arg(source[0]).toStdString();
    };

    auto events = EventV::Create(admin.context().serviceCtx);
    events->Add(makeEvent(IDate(2025, 3, 1), ITime(8, 0), 3));
    ScheduleTable table;
    table.setEvents(events);
    auto platform = Platform::Create(admin.context().serviceCtx);
    auto playlist = Playlist::Create(admin.context().serviceCtx);
    playlist->setName("Quoted");
    auto schedule = Schedule::Create(admin.context().serviceCtx);
    schedule->getEventV()->Add(makeEvent(IDate(2025, 3, 1), ITime(8, 0), 3));
    // The table reaches an event along this chain: platform, playlist link, schedule, event.
    platform->getPlaylistAssocV()->Attach(playlist)->getScheduleAssoc()->Attach(schedule);
    table.setPlatform(platform);
    // Only the schedule's event is left: setPlatform() replaced the one given to setEvents().
    ASSERT_EQ(table.model()->rowCount(), 1);
    for (const char *source : {"Start Date", "Repeat Type", "Week Days", "Playlist Name"})
        EXPECT_GE(column(table, translated(source).c_str()), 0) << source;
    EXPECT_EQ(cell(table, 0, column(table, translated("Repeat Type").c_str())), translated("Month"));
    EXPECT_EQ(cell(table, 0, column(table, translated("Playlist Name").c_str())), "Quoted");
    EXPECT_TRUE(spy.prompts.empty());
}

TEST_F(EventTableTest, WeekDaysTextJoinsTheSetDaysInOrder)
{
    struct Case {
        int mask;
        const char *text;
    };
    // 21 is 1 + 4 + 16, bits 0, 2 and 4. Bit 7 (128) stands for no day and is ignored, so 64 | 128
    // reads as Sunday alone.
    const Case cases[] = {{21, "Mon., Wed., Fri."}, {0, ""}, {127, "Mon., Tue., Wed., Thu., Fri., Sat., Sun."},
                          {64 | 128, "Sun."}};
    for (const Case &c : cases)
        EXPECT_EQ(EventTable::weekDaysText(c.mask).toStdString(), c.text) << c.mask;
}

TEST_F(EventTableTest, ScheduleTableCollectsAPlatformsEventsAndTintsTheSelectedPlaylist)
{
    auto ctx = admin.context().serviceCtx;
    auto makePlaylist = [&](const char *name) {
        auto playlist = Playlist::Create(ctx);
        playlist->setName(name);
        return playlist;
    };
    auto lobby = makePlaylist("Lobby");
    auto menu = makePlaylist("Menu");
    auto bare = makePlaylist("Bare");
    auto platform = Platform::Create(ctx);
    // Links a playlist to the platform and gives it one schedule with an event at 8:00 for each
    // start date. Without dates the link gets no schedule at all.
    auto attach = [&](const std::shared_ptr<Playlist> &playlist, std::vector<IDate> starts) {
        auto link = platform->getPlaylistAssocV()->Attach(playlist);
        if (starts.empty())
            return;
        auto schedule = Schedule::Create(ctx);
        for (const IDate &d : starts)
            schedule->getEventV()->Add(makeEvent(d, ITime(8, 0)));
        link->getScheduleAssoc()->Attach(schedule);
    };
    // Menu's date lies between Lobby's two, so the sorted rows alternate between playlists. The
    // three playlists give 2 + 0 + 1 rows.
    attach(lobby, {IDate(2025, 3, 1), IDate(2025, 3, 3)});
    attach(bare, {});
    attach(menu, {IDate(2025, 3, 2)});

    ScheduleTable table;
    // Attached while the table is still empty, so filling and later replacing the rows is checked
    // too.
    QAbstractItemModelTester tester(table.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(table.model()->rowCount(), 0);
    table.setPlatform(platform);
    ASSERT_EQ(table.model()->rowCount(), 3);
    const int name = column(table, "Playlist Name");
    // The playlist name follows the seven event columns, which take positions 0 to 6.
    ASSERT_EQ(name, 7);
    EXPECT_EQ(cell(table, 0, name), "Lobby");
    EXPECT_EQ(cell(table, 1, name), "Menu");
    EXPECT_EQ(cell(table, 2, name), "Lobby");

    // Draws the rows as one string, x for a tinted row and a dot for any other, so x.x means rows
    // 0 and 2. Only column 0 is looked at.
    auto tinted = [&] {
        std::string out;
        for (int row = 0; row < table.model()->rowCount(); ++row) {
            const QVariant v = table.model()->data(table.model()->index(row, 0), Qt::BackgroundRole);
            out += v.isValid() && v.value<QColor>() == ScheduleTable::selectedTint() ? "x" : ".";
        }
        return out;
    };
    EXPECT_EQ(tinted(), "...");
    table.setSelectedPlaylist(lobby);
    EXPECT_EQ(tinted(), "x.x");
    table.setSelectedPlaylist(menu);
    EXPECT_EQ(tinted(), ".x.");
    // Null means no selected playlist and takes the tint off again.
    table.setSelectedPlaylist(nullptr);
    EXPECT_EQ(tinted(), "...");

    // Another platform replaces every row; one without schedules empties it.
    auto empty = Platform::Create(ctx);
    empty->getPlaylistAssocV()->Attach(makePlaylist("Other"));
    table.setPlatform(empty);
    EXPECT_EQ(table.model()->rowCount(), 0);
    EXPECT_TRUE(spy.prompts.empty());
}
