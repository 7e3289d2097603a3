// The platform page: its query and columns, the actions the selections
// enable, adding and removing playlists, the playlist filter, the schedule
// edit under the platform's lock and the icon downloads, against the
// in-process server (failures injected through the fault library).
#include "../platformfixture.h"

#include "devices/scheduledialog.h"
#include "devices/scheduletable.h"
#include "playlists/playlistlist.h"
#include "support/faultsvr/faultsvr.h"
#include "support/testsupport.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QImage>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QPushButton>

#include <algorithm>
#include <fstream>
#include <sstream>

using platformfixture::AnswerSpy;
using platformfixture::DialogSteps;
using platformfixture::Page;
using platformfixture::SeedPlaylist;
using platformfixture::Store;

namespace {

/// Whether the QAction list's enabled states read as `pattern` ('1'/'0').
std::string enabledPattern(const PlatformCentral &page)
{
    // The digits stand for new, rename, add playlist, remove playlist, publish and schedule, in
    // that order. "111010" is a platform selected without a playlist: remove and schedule are off.
    std::string out;
    for (QAction *action : {page.newAction(), page.renameAction(), page.addPlaylistAction(),
                            page.removePlaylistAction(), page.publishAction(), page.scheduleAction()})
        out += action->isEnabled() ? '1' : '0';
    return out;
}

/// The playlist names the page's list shows, in row order.
std::vector<std::string> listedPlaylists(const PlatformCentral &page)
{
    std::vector<std::string> names;
    QAbstractItemModel *model = page.playlistList()->model();
    // The loop condition tests the model first, so a list that has no model yet gives an empty
    // result.
    for (int row = 0; model && row < model->rowCount(); ++row)
        names.push_back(Page::rowName(page.playlistList(), model->index(row, 0)));
    return names;
}

/// A stored playlist by its id, as the client reads it (for the chooser).
std::shared_ptr<Playlist> clientPlaylist(int64_t id)
{
    // Uses the client's session, so the playlist can be handed to the page as if a user had picked
    // it in the chooser.
    ClientContext *context = ClientContext::instance();
    auto playlists = PlaylistV::Create(context->serviceCtx);
    context->readNode(context->session, playlists,
                      IScope::Create(context->serviceCtx, "Playlist[ID == " + std::to_string(id) + "]"));
    // Anything but exactly one match gives null, which the caller asserts against.
    return playlists->size() == 1 ? playlists->at(0) : nullptr;
}

/// Processes GUI events until `done` holds or 60 seconds have passed.
bool processEventsUntil(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(60000);
    // The condition is tested before the first round of events, so one that already holds returns
    // at once. Each round handles events for at most about 50 milliseconds before the condition
    // and the deadline are looked at again.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Asked once more instead of returning false on timeout, so a condition met in the last round
    // still counts.
    return done();
}

// A wait cursor can stay behind on the widget itself or as the application-wide override, so both
// have to be gone.
bool waitCursorLeft(const QWidget &widget)
{
    // A window keeps WA_SetCursor after unsetCursor(): compare the shape.
    return widget.cursor().shape() != Qt::WaitCursor && QApplication::overrideCursor() == nullptr;
}

} // namespace

// The column titles come from the quoted parts of the query, which is why two named fields give a
// table of exactly two columns. The part in braces loads related objects and adds no column.
TEST(PlatformPageTest, LoadShowsEveryPlatformWithNameAndCreationTime)
{
    Page page("admin", [](Store &store) {
        store.addPlatform("Load-A", {{"load-a1"}});
        store.addPlatform("Load-B");
    });
    EXPECT_EQ(page.page->platformQuery(),
              "Platform(Name 'Name', validFrom 'Creation time'){PlaylistAssoc{Playlist,Schedule{Event}}}");
    QAbstractItemModel *model = page.table()->model();
    ASSERT_EQ(model->columnCount(), 2);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Creation time");
    EXPECT_EQ(platformfixture::shownNames(), (std::vector<std::string>{"Load-A", "Load-B"}));
    // Read with their playlists: no further read is needed to list them.
    EXPECT_EQ(platformfixture::playlistNames(page.shown("Load-A")), std::vector<std::string>{"load-a1"});
}

// The read fails while the page is loading, so the page must end up usable: one message, no rows
// and a normal cursor.
TEST(PlatformPageTest, LoadFailureShowsTheConnectionTextAndLeavesTheTableEmpty)
{
    // Signs in without the page fixture, because the fault has to be armed between the sign-in and
    // the page's first load.
    rig::ClientSignIn signIn("admin");
    AnswerSpy spy;
    faultsvr::FaultControl faults;
    faults.reset();
    // This test fails the read call, unlike the other tests here, which fail a save.
    faults.set("readNode_i", 1, /*kind=*/9);
    PlatformCentral page;
    page.load();
    faults.reset();
    ASSERT_EQ(spy.prompts.size(), 1u);
    EXPECT_EQ(spy.prompts[0].kind, UIPromptKind::Critical);
    EXPECT_EQ(spy.prompts[0].title, "Error");
    EXPECT_EQ(spy.prompts[0].text, "Connection to server was lost, please try again.");
    EXPECT_EQ(page.platformTable()->model()->rowCount(), 0);
    EXPECT_TRUE(waitCursorLeft(page));
}

// Follows the actions through three states: nothing selected, a platform, and a platform with a
// playlist. Dropping the platform must return to the first state, with the playlist choice cleared
// too.
TEST(PlatformPageTest, SelectionsEnableTheActions)
{
    Page page("admin", [](Store &store) { store.addPlatform("Sel-A", {{"sel-a1"}, {"sel-a2"}}); });
    AnswerSpy spy;
    EXPECT_EQ(enabledPattern(*page.page), "100000");
    page.select({"Sel-A"});
    // Selecting a platform turns on rename, add and publish. Remove and schedule also need a
    // playlist and stay off until one is picked.
    EXPECT_EQ(enabledPattern(*page.page), "111010");
    EXPECT_EQ(page.page->currentPlatform()->getName(), "Sel-A");
    EXPECT_EQ(listedPlaylists(*page.page), (std::vector<std::string>{"sel-a1", "sel-a2"}));
    page.selectPlaylist("sel-a2");
    EXPECT_EQ(enabledPattern(*page.page), "111111");
    EXPECT_EQ(page.page->currentPlaylist()->getName(), "sel-a2");
    // No platform: the list empties, and the playlist picked in it is no
    // choice any more.
    page.page->platformSelectionChanged(nullptr);
    EXPECT_EQ(page.page->currentPlatform(), nullptr);
    EXPECT_EQ(page.page->currentPlaylist(), nullptr);
    EXPECT_TRUE(listedPlaylists(*page.page).empty());
    EXPECT_EQ(enabledPattern(*page.page), "100000");
    EXPECT_TRUE(spy.prompts.empty());
}

// The filter text is a pattern in which * stands for any run of characters and case is ignored.
// Quotes and backslashes must match as plain characters and must not break the filter expression.
TEST(PlatformPageTest, FilterMatchesNamesAsTypedQuotesIncluded)
{
    Page page("admin", [](Store &store) {
        store.addPlatform("Filt", {{"Alpha"}, {"Beta \"q\" \\ x"}, {"Gamma"}});
    });
    AnswerSpy spy;
    page.select({"Filt"});
    struct Case {
        const char *name;
        const char *text;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"prefix pattern", "Alp*", {"Alpha"}},
        {"whole name, other case", "gamma", {"Gamma"}},
        {"quote and backslash", "*\"q\" \\*", {"Beta \"q\" \\ x"}},
        {"no match", "zzz", {}},
        {"empty shows all", "", {"Alpha", "Beta \"q\" \\ x", "Gamma"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page.page->nameFilter()->setText(QString::fromStdString(c.text));
        // The filter is applied by an explicit call after the text is set, and pending events are
        // then processed before the list is read.
        page.page->filter();
        QCoreApplication::processEvents();
        EXPECT_EQ(listedPlaylists(*page.page), c.shown);
    }
    EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
    // The platform table is never filtered.
    EXPECT_EQ(platformfixture::shownNames(), std::vector<std::string>{"Filt"});
}

// Goes through four attempts on one page: a failing save, the retry, a repeat and a cancelled
// chooser. Each relies on the state that the one before it left.
TEST(PlatformPageTest, AddPlaylistAttachesOnceAndRollsBackAFailure)
{
    int64_t platformId = 0;
    int64_t freeId = 0;
    Page page("admin", [&](Store &store) {
        platformId = store.addPlatform("Add", {{"add-1"}});
        // A stored playlist that is linked to no platform yet, so it can be picked as a new one.
        freeId = store.addPlaylists({{"add-free"}})->at(0)->id();
    });
    page.select({"Add"});
    std::shared_ptr<Playlist> chosen = clientPlaylist(freeId);
    ASSERT_NE(chosen, nullptr);
    // The chooser returns the same object on each call. After the failed save, the retry works
    // with the object that the rollback has touched, so it must have been left fit to attach.
    page.page->setPlaylistChooser([&chosen] { return chosen; });

    // Failing save: the connection text, the page and the server as before.
    {
        AnswerSpy spy;
        faultsvr::FaultControl faults;
        faults.reset();
        faults.set("saveNode_i", 1, /*kind=*/9);
        page.page->addPlaylist();
        faults.reset();
        ASSERT_EQ(spy.prompts.size(), 1u);
        EXPECT_EQ(spy.prompts[0].title, "Error");
        EXPECT_EQ(spy.prompts[0].text, "Connection to server was lost, please try again.");
        // Both sides are compared, because the link is added to the shown platform too and has to
        // be taken out again there when the save fails.
        EXPECT_EQ(platformfixture::playlistNames(page.shown("Add")), std::vector<std::string>{"add-1"});
        EXPECT_EQ(platformfixture::playlistNames(page.store.platform(platformId)), std::vector<std::string>{"add-1"});
    }
    // The retry attaches it, the link in the platform's group.
    {
        AnswerSpy spy;
        page.page->addPlaylist();
        EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
        auto stored = page.store.platform(platformId);
        EXPECT_EQ(platformfixture::playlistNames(stored), (std::vector<std::string>{"add-1", "add-free"}));
        // Index 1 is the newly added link, after add-1. It must carry the platform's group rather
        // than some other default.
        EXPECT_EQ(IAssocObject(stored->getPlaylistAssocV()->IAssocObjectV::at(1)).groupOwnerId(),
                  stored->groupOwnerId());
        EXPECT_EQ(listedPlaylists(*page.page), (std::vector<std::string>{"add-1", "add-free"}));
    }
    // Again: the notice, nothing changed.
    {
        AnswerSpy spy;
        page.page->addPlaylist();
        ASSERT_EQ(spy.prompts.size(), 1u);
        EXPECT_EQ(spy.prompts[0].kind, UIPromptKind::Information);
        EXPECT_EQ(spy.prompts[0].title, "Notice");
        EXPECT_EQ(spy.prompts[0].text, "Playlist is already attached to the platform");
        // The stored count stays at 2, so the repeated add made no second link to the same
        // playlist.
        EXPECT_EQ(page.store.platform(platformId)->getPlaylistV()->size(), 2u);
    }
    // Chooser cancelled: nothing.
    {
        AnswerSpy spy;
        // An empty pointer is how the chooser reports that the user cancelled.
        page.page->setPlaylistChooser([] { return std::shared_ptr<Playlist>(); });
        page.page->addPlaylist();
        EXPECT_TRUE(spy.prompts.empty());
        EXPECT_EQ(page.store.platform(platformId)->getPlaylistV()->size(), 2u);
    }
}

// Removing a playlist deletes the link's schedule and events but not the playlist itself, which
// other platforms may use. A failing attempt runs first to show that nothing is lost when the save
// does not succeed.
TEST(PlatformPageTest, RemovePlaylistDeletesItsScheduleButKeepsThePlaylist)
{
    int64_t platformId = 0;
    Page page("admin", [&](Store &store) {
        // rem-1 brings 2 events and rem-2 brings 1, so the schedule table starts with 3 and must
        // show 1 after rem-1 is removed.
        platformId = store.addPlatform("Rem", {{"rem-1", true, 2}, {"rem-2", true, 1}});
    });
    // Baselines for the whole database. The checks after the removal compare against them, so rows
    // left by other tests do not matter.
    const size_t schedules = page.store.count<ScheduleV>("Schedule");
    const size_t events = page.store.count<EventV>("Event");
    const size_t playlists = page.store.count<PlaylistV>("Playlist");
    page.select({"Rem"});
    EXPECT_EQ(page.page->scheduleTable()->events()->size(), 3u);
    page.selectPlaylist("rem-1");

    // Failing save: the page and the server keep the playlist and its events.
    {
        AnswerSpy spy;
        faultsvr::FaultControl faults;
        faults.reset();
        faults.set("saveNode_i", 1, /*kind=*/3);
        page.page->removePlaylist();
        faults.reset();
        ASSERT_EQ(spy.prompts.size(), 1u);
        EXPECT_EQ(spy.prompts[0].title, "Error");
        auto shown = platformfixture::playlistNames(page.shown("Rem"));
        // Sorted before comparing, so the check asks that both playlists are back after the
        // failure and not that they kept their positions.
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, (std::vector<std::string>{"rem-1", "rem-2"}));
        EXPECT_EQ(page.page->scheduleTable()->events()->size(), 3u);
        EXPECT_EQ(page.store.count<EventV>("Event"), events);
        EXPECT_TRUE(waitCursorLeft(*page.page));
    }
    // Picked again so that the second attempt starts from a known selection, whatever the failed
    // one left selected.
    page.selectPlaylist("rem-1");
    ASSERT_NE(page.page->currentPlaylist(), nullptr);
    AnswerSpy spy;
    page.page->removePlaylist();
    EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
    EXPECT_EQ(platformfixture::playlistNames(page.store.platform(platformId)), std::vector<std::string>{"rem-2"});
    // One schedule and two events fewer is exactly what belonged to rem-1. rem-2 keeps its own.
    EXPECT_EQ(page.store.count<ScheduleV>("Schedule"), schedules - 1);
    EXPECT_EQ(page.store.count<EventV>("Event"), events - 2);
    EXPECT_EQ(page.store.count<PlaylistV>("Playlist"), playlists);
    EXPECT_EQ(page.page->scheduleTable()->events()->size(), 1u);
    // The removed playlist must no longer be the current one, or the remove and schedule actions
    // would refer to a link that is gone.
    EXPECT_EQ(page.page->currentPlaylist(), nullptr);
}

// Each row lets a second session interfere after the page has loaded, then asks for the schedule
// dialog. The dialog must not open, one box must explain why, and no lock may remain.
TEST(PlatformPageTest, ScheduleEditIsRefusedOrReportedAndAlwaysUnlocks)
{
    struct Case {
        const char *name;
        std::function<void(Store &, int64_t platformId)> before; // what another user does first
        UIPromptKind kind;
        const char *text; // empty: no box
        bool dialog;
    };
    const Case cases[] = {
        {"locked elsewhere", [](Store &s, int64_t id) { ASSERT_TRUE(s.lock(id)); }, UIPromptKind::Warning,
         "Platform schedule is currently being edited by a different user.", false},
        {"playlist unlinked elsewhere",
         [](Store &s, int64_t id) {
             // Detaches the platform's single link and saves the link list, so the platform still
             // exists on the server but the playlist selected on the page is no longer part of it.
             auto p = s.platform(id);
             p->getPlaylistAssocV()->Detach(0);
             s.writer.task.saveNodeAndCommit(s.writer.connection.session, p->getPlaylistAssocV());
         },
         UIPromptKind::Warning, "Selected playlist could not be found on server.", false},
        {"platform deleted elsewhere",
         [](Store &s, int64_t id) {
             // Uses the handler's platform scope, so the links and schedules are deleted along
             // with the platform, and commits so that the page's session can see it.
             s.writer.task.deleteNode(s.writer.connection.session, s.platform(id),
                                      IScope::Create(s.ctx(), PlatformActionHandler::kPlatformScope));
             s.writer.task.commitSession(s.writer.connection.session);
         },
         UIPromptKind::Critical, "Platform does not exist on the server. Please restart the software.", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int64_t id = 0;
        Page page("admin", [&](Store &store) { id = store.addPlatform(std::string("Sched-") + c.name, {{"s-1"}}); });
        page.select({std::string("Sched-") + c.name});
        page.selectPlaylist("s-1");
        // Runs after both selections, since the page must hold the old state when the edit starts.
        c.before(page.store, id);
        AnswerSpy spy;
        // No steps are given because no dialog is expected. The driver's counter of shown dialogs
        // proves it.
        DialogSteps<ScheduleDialog> steps({});
        page.page->setSchedule();
        EXPECT_EQ(steps.shown, 0);
        ASSERT_EQ(spy.prompts.size(), 1u);
        EXPECT_EQ(spy.prompts[0].kind, c.kind);
        EXPECT_EQ(spy.prompts[0].text, c.text);
        EXPECT_TRUE(waitCursorLeft(*page.page));
        // Drops the lock that the first row took for the other user. For the other rows nothing is
        // held by this session.
        page.store.unlock(id);
        // Free again for anyone: the page released what it took (a
        // deleted platform is locked by no one).
        if (page.store.platform(id)) {
            // Locking from the second session succeeds only if the page has let go of its own
            // lock.
            EXPECT_TRUE(page.store.lock(id));
            page.store.unlock(id);
        }
    }
}

// Edits a link that has no schedule yet, so the first edit has to create one. Cancelling and a
// failing save must store nothing, accepting stores one, and the lock is free after each.
TEST(PlatformPageTest, ScheduleEditStoresOnAcceptOnlyAndReleasesTheLock)
{
    int64_t id = 0;
    // The value -1 leaves e-1 without a schedule. e-2 has one with a single event, so the baseline
    // below is not about an empty table.
    Page page("admin", [&](Store &store) { id = store.addPlatform("Edit", {{"e-1", true, -1}, {"e-2", true, 1}}); });
    page.select({"Edit"});
    page.selectPlaylist("e-1");
    const size_t schedules = page.store.count<ScheduleV>("Schedule");
    AnswerSpy spy;

    // Cancelled: an empty schedule was made for the dialog, none stored.
    {
        // Starts as false and is set inside the dialog step, so the check after the edit also
        // fails if the dialog never opened.
        bool emptySchedule = false;
        DialogSteps<ScheduleDialog> steps({[&](ScheduleDialog *dialog) {
            emptySchedule = dialog->eventTable()->model()->rowCount() == 0;
            dialog->reject();
        }});
        page.page->setSchedule();
        EXPECT_TRUE(emptySchedule);
    }
    EXPECT_EQ(page.store.count<ScheduleV>("Schedule"), schedules);
    // Locks from the second session to show that cancelling released the page's lock, then unlocks
    // so the next edit is not refused.
    EXPECT_TRUE(page.store.lock(id));
    page.store.unlock(id);

    // A failing save: "Error", unlocked, the shown platform unchanged.
    {
        faultsvr::FaultControl faults;
        faults.reset();
        faults.set("saveNode_i", 1, /*kind=*/3);
        DialogSteps<ScheduleDialog> steps({[](ScheduleDialog *dialog) { dialog->accept(); }});
        page.page->setSchedule();
        faults.reset();
        // The spy lives for the whole test, so this is the first box so far. The same count after
        // the accepted edit shows that success raises none.
        ASSERT_EQ(spy.prompts.size(), 1u);
        EXPECT_EQ(spy.prompts[0].title, "Error");
        EXPECT_TRUE(waitCursorLeft(*page.page));
        EXPECT_EQ(page.store.count<ScheduleV>("Schedule"), schedules);
        EXPECT_TRUE(page.store.lock(id));
        page.store.unlock(id);
    }

    // Accepted: stored, in the platform's group, and shown.
    {
        DialogSteps<ScheduleDialog> steps({[](ScheduleDialog *dialog) { dialog->accept(); }});
        page.page->setSchedule();
    }
    EXPECT_EQ(spy.prompts.size(), 1u) << spy.prompts.back().text.toStdString();
    // The count grows by exactly one, although the dialog was opened three times: neither the
    // cancelled nor the failed edit left a schedule behind.
    EXPECT_EQ(page.store.count<ScheduleV>("Schedule"), schedules + 1);
    auto stored = page.store.platform(id);
    // Index 0 is e-1, the link that had no schedule when the test began.
    auto link = std::make_shared<Platform_Playlist_F>(stored->getPlaylistAssocV()->IAssocObjectV::at(0));
    ASSERT_TRUE(link->getSchedule() && !link->getSchedule()->isNull());
    EXPECT_EQ(link->getSchedule()->groupOwnerId(), stored->groupOwnerId());
    // The same link is checked on the page's own platform object, so the new schedule must be
    // visible there without loading the page again.
    auto shownLink = std::make_shared<Platform_Playlist_F>(page.shown("Edit")->getPlaylistAssocV()->IAssocObjectV::at(0));
    EXPECT_TRUE(shownLink->getSchedule() && !shownLink->getSchedule()->isNull());
    EXPECT_TRUE(page.store.lock(id));
    page.store.unlock(id);
}

// The number returned is the count of downloads started: 1 for two playlists of which one has an
// icon, then 0 once that icon is in memory.
TEST(PlatformPageTest, IconDownloadsSkipMissingAndFetchedIcons)
{
    // Declared before the page so that the directory outlives it: locals are destroyed in reverse
    // order.
    vktest::TempDir dir{"vkplatformicons"};
    int64_t id = 0;
    Page page("admin", [&](Store &store) {
        const std::string path = dir.path() + "icon.png";
        // A real picture is drawn and saved, so the playlist has a file on disk to store as its
        // icon.
        QImage picture(12, 12, QImage::Format_RGB32);
        picture.fill(QColor(20, 120, 220));
        ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
        auto platform = Platform::Create(store.ctx());
        platform->setName("Icons");
        auto withIcon = store.newPlaylist({"with-icon"});
        std::shared_ptr<IFileInfo> icon = IFileInfo::Create();
        icon->setFilePath(path, /*setName=*/true);
        withIcon->setIcon(icon);
        platform->getPlaylistAssocV()->Attach(withIcon);
        platform->getPlaylistAssocV()->Attach(store.newPlaylist({"without-icon"}));
        // Saving the platform once stores the attached playlists and the icon along with it.
        store.writer.task.saveNodeAndCommit(store.writer.connection.session, platform);
        id = platform->id();
    });
    (void)id;
    std::shared_ptr<Platform> shown = page.shown("Icons");
    ASSERT_NE(shown, nullptr);
    // A null platform is allowed and starts nothing.
    EXPECT_EQ(PlatformCentral::downloadIcons(nullptr), 0);
    EXPECT_EQ(PlatformCentral::downloadIcons(shown), 1);
    std::shared_ptr<IFileInfo> icon = shown->getPlaylistV()->at(0)->getIcon();
    // The download finishes asynchronously, so events have to be processed until the icon's memory
    // cache is filled. Asking again before that would not test the fetched case.
    ASSERT_TRUE(processEventsUntil([&] { return icon->memCache() != nullptr; }));
    EXPECT_EQ(PlatformCentral::downloadIcons(shown), 0);
}

// The rename entry is present in the menu with or without a selection. Just its enabled state
// differs.
TEST(PlatformPageTest, ContextMenuOffersRenameOnlyWithASelection)
{
    Page page("admin", [](Store &store) { store.addPlatform("Menu-A"); });
    AnswerSpy spy;
    struct Case {
        const char *name;
        std::vector<std::string> selected;
        bool renameEnabled;
    };
    const Case cases[] = {{"no row", {}, false}, {"one row", {"Menu-A"}, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page.select(c.selected);
        QStringList texts;
        // Starts as the opposite of the expected value, so the comparison fails unless the timer
        // callback has really read the action.
        bool enabled = !c.renameEnabled;
        bool closed = false;
        // The menu runs its own loop: read it and close it from inside.
        QTimer::singleShot(50, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (QAction *action : menu->actions())
                    texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
                enabled = page.table()->renameAction()->isEnabled();
                menu->close();
                closed = true;
            }
        });
        QWidget *viewport = page.table()->viewport();
        // A context menu event carries the position both in the viewport and on the screen, so the
        // local point is mapped for the second one.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), viewport->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(viewport, &event);
        // Stays false if no popup was active when the timer fired. The texts would then be
        // meaningless, so the test stops here.
        ASSERT_TRUE(closed);
        ASSERT_FALSE(texts.isEmpty());
        // Compares the last two entries alone, the separator and the rename item, so whatever the
        // table's own menu puts before them is left open.
        EXPECT_EQ(texts.mid(texts.size() - 2), (QStringList{"|", "Rename platform..."}));
        EXPECT_EQ(enabled, c.renameEnabled);
    }
    EXPECT_TRUE(spy.prompts.empty());
    // The page leaves whole-item selection behind, as the menu does.
    EXPECT_EQ(page.table()->selectionBehavior(), QAbstractItemView::SelectItems);
}
