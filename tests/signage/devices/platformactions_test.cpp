// The platform table's actions: the default and taken names of a new
// platform, copying, deleting, renaming under the platform's lock and
// publishing to devices, against the in-process server (a second session
// holds locks; failures injected through the fault library).
#include "../platformfixture.h"

#include "support/faultsvr/faultsvr.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>

#include <set>

using platformfixture::AnswerSpy;
using platformfixture::DialogSteps;
using platformfixture::Page;
using platformfixture::SeedPlaylist;
using platformfixture::Store;

namespace {

using NameStep = std::function<void(QInputDialog *)>;

/// An input-dialog step that records the proposed text and answers with
/// `text` (accepted) or cancels (`text` null).
NameStep answerName(std::vector<std::string> &proposed, const char *text)
{
    // The step keeps `proposed` by reference and `text` as a bare pointer, so both must outlive
    // the dialog driver that runs it. The callers pass string literals and a vector declared
    // before the driver.
    return [&proposed, text](QInputDialog *dialog) {
        proposed.push_back(dialog->textValue().toStdString());
        if (!text) {
            // The answer is queued rather than called directly, so it reaches the dialog once
            // control is back in its event loop and this step has returned.
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            return;
        }
        // Building the string from a null pointer would be undefined, which is why the cancel
        // branch has to return before this line.
        dialog->setTextValue(QString::fromStdString(text));
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    };
}

/// The ids of every object below a platform along the platform scope
/// (links, schedules, events), and of its playlists.
struct Graph {
    // A set, so that two graphs can be tested for shared ids by lookup. An id met twice would
    // count once.
    std::set<int64_t> own;
    // Kept in link order and with repeats, so comparing two graphs also compares the order of
    // their playlists.
    std::vector<int64_t> playlists;
    size_t events = 0;
};

Graph graphOf(const std::shared_ptr<Platform> &platform)
{
    // Walks links, then each link's schedule, then its events. A platform with two links whose
    // schedules hold 2 and 1 events gives 2 + 2 + 3 = 7 own ids and `events` = 3.
    Graph g;
    auto links = platform->getPlaylistAssocV();
    for (uint64_t i = 0; i < links->size(); ++i) {
        // The association list hands out generic link objects. Wrapping one in the typed link
        // class gives access to its playlist and schedule.
        auto link = std::make_shared<Platform_Playlist_F>(links->IAssocObjectV::at(i));
        g.own.insert(link->id());
        g.playlists.push_back(link->getPlaylist()->id());
        auto schedule = link->getSchedule();
        // A link without a schedule can show up as a null pointer or as an object that reports
        // itself null, and both are skipped.
        if (schedule && !schedule->isNull()) {
            g.own.insert(schedule->id());
            // The loop header advances the event counter together with the index, so `events`
            // grows by one for each id inserted here.
            for (uint64_t j = 0; j < schedule->getEventV()->size(); ++j, ++g.events)
                g.own.insert(schedule->getEventV()->at(j)->id());
        }
    }
    return g;
}

/// The stored devices `names` as the client reads them, with their links
/// (what the device chooser hands over).
std::shared_ptr<DeviceV> clientDevices(const std::vector<std::string> &names)
{
    // Reads through the client's own session and service context, not the second session of the
    // store, so the devices belong to the same client graph the page works with.
    ClientContext *context = ClientContext::instance();
    auto devices = DeviceV::Create(context->serviceCtx);
    auto all = DeviceV::Create(context->serviceCtx);
    // The scope names both relations, so a device's current playlist and platform are loaded and
    // can be checked or replaced by the caller.
    context->readNode(context->session, all, IScope::Create(context->serviceCtx, "Device{Playlist, Platform}"));
    // Names form the outer loop, so the result follows the order of `names` and not the order of
    // the read: callers rely on index 0 being the first name. A name that is not stored adds
    // nothing.
    for (const std::string &name : names)
        for (uint64_t i = 0; i < all->size(); ++i)
            if (all->at(i)->getName() == name)
                devices->Add(all->at(i));
    return devices;
}

} // namespace

// With Platform1 and Platform3 stored, the dialog has to propose the gap, Platform2. Typing the
// taken name Platform3 is not refused: a number is appended, which gives Platform31.
TEST(PlatformActionsTest, NewPlatformProposesAFreeNameAndNumbersATakenOne)
{
    struct Case {
        const char *name;
        // One entry per dialog expected, in order. An empty string is accepted as typed and makes
        // the dialog come back, so that row needs a second answer.
        std::vector<const char *> answers; // null cancels
        std::vector<std::string> proposed;
        std::vector<std::string> warnings;
        const char *created; // null: none
    };
    // In the first row "default taken" means that the user accepts the proposed name, not that the
    // name is in use. The third row shows that the proposal is the same after the warning.
    const Case cases[] = {
        {"default taken", {"Platform2"}, {"Platform2"}, {}, "Platform2"},
        {"typed name taken", {"Platform3"}, {"Platform2"}, {}, "Platform31"},
        {"empty, then cancelled", {"", nullptr}, {"Platform2", "Platform2"}, {"Please input valid Platform Name"}, nullptr},
        {"cancelled", {nullptr}, {"Platform2"}, {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh page with the same two platforms, so a platform created by one
        // row cannot change the name proposed in the next.
        Page page("admin", [](Store &store) {
            store.addPlatform("Platform1");
            store.addPlatform("Platform3");
        });
        AnswerSpy spy;
        std::vector<std::string> proposed;
        std::vector<NameStep> steps;
        for (const char *answer : c.answers)
            steps.push_back(answerName(proposed, answer));
        {
            // The driver has to exist before the action is triggered, because the name dialog
            // opens and is answered inside that call.
            DialogSteps<QInputDialog> driver(steps);
            page.page->newAction()->trigger();
        }
        EXPECT_EQ(proposed, c.proposed);
        EXPECT_EQ(spy.texts(), c.warnings);
        // The list is compared in order and the new name goes last, so the table is expected to
        // read Platform1, Platform3, Platform2 rather than sorted by name.
        std::vector<std::string> expected{"Platform1", "Platform3"};
        if (c.created)
            expected.push_back(c.created);
        EXPECT_EQ(platformfixture::shownNames(), expected);
        // The stored count is checked besides the table, so a platform that was saved but not
        // shown, or shown but not saved, fails the case.
        ASSERT_EQ(page.store.liveCount(), expected.size());
        if (c.created) {
            auto made = page.store.platforms("Name == \"" + std::string(c.created) + "\"");
            ASSERT_EQ(made->size(), 1u);
            // The new platform must belong to the group that the signed-in client uses as owner.
            EXPECT_EQ(made->at(0)->groupOwnerId(), page.signIn.context().ownerGroupId());
        }
    }
}

// Covers a refusal before the name is asked for and a save that fails after it was entered. Both
// must end in one critical box with an empty table and an empty store.
TEST(PlatformActionsTest, NewPlatformFailuresLeaveNoPlatformBehind)
{
    struct Case {
        const char *name;
        const char *user;
        int kind; // injected into saveNode_i; below 0: none
        const char *text;
        // Zero means that the message has to come before any name dialog. One means that the name
        // is entered first and the save fails afterwards.
        int dialogs;
    };
    const Case cases[] = {
        {"user in no group", "nogroup", -1,
         "You are not a member of any user group. Please contact your administrator.", 0},
        {"lost connection", "admin", 9, "Connection to server was lost, please try again.", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Page page(c.user);

        AnswerSpy spy;
        faultsvr::FaultControl faults;
        // Cleared before arming, so that what an earlier test left in the fault library has no
        // part in this case.
        faults.reset();
        if (c.kind >= 0)
            faults.set("saveNode_i", 1, c.kind);
        std::vector<std::string> proposed;
        {
            // Both branches spell out the vector type because the conditional operator needs one
            // common type for its two results.
            DialogSteps<QInputDialog> driver(c.dialogs ? std::vector<NameStep>{answerName(proposed, "Failing")}
                                                       : std::vector<NameStep>{});
            page.handler()->newObjectSlot();
        }
        // The fault is lifted before the store is queried, so the checks below read the server
        // undisturbed.
        faults.reset();
        ASSERT_EQ(spy.prompts.size(), 1u);
        EXPECT_EQ(spy.prompts[0].kind, UIPromptKind::Critical);
        EXPECT_EQ(spy.prompts[0].title, "Error");
        // Searches for the sentence inside the box text instead of comparing the whole text, so
        // words around it do not fail the case.
        EXPECT_NE(spy.prompts[0].text.indexOf(QString::fromUtf8(c.text)), -1) << spy.prompts[0].text.toStdString();
        EXPECT_TRUE(platformfixture::shownNames().empty());
        EXPECT_EQ(page.store.liveCount(), 0u);
    }
}

// A copy shares the playlists of its source but has links, schedules and events of its own. The
// last loop shows why this matters: deleting one platform must leave the other deletable.
TEST(PlatformActionsTest, CopyHasItsOwnLinksSchedulesAndEvents)
{
    int64_t lobbyId = 0;
    // The third seed value is the number of events in the link's schedule. Lobby therefore has 2
    // links, 2 schedules and 3 events, seven ids in all.
    Page page("admin", [&](Store &store) { lobbyId = store.addPlatform("Lobby", {{"lob-1", true, 2}, {"lob-2", true, 1}}); });
    page.select({"Lobby"});
    // Taken from the store before any copy is tried, as the reference both for the copy and for
    // the source's own state afterwards.
    const Graph source = graphOf(page.store.platform(lobbyId));

    // A failing save: "Error", no copy shown or stored.
    {
        AnswerSpy spy;
        std::vector<std::string> proposed;
        faultsvr::FaultControl faults;
        faults.reset();
        faults.set("saveNode_i", 1, /*kind=*/3);
        {
            DialogSteps<QInputDialog> driver({answerName(proposed, "Lobby - Copy")});
            // The slot is found by name at run time, so renaming it would still compile but the
            // call would no longer reach it. In the same thread the call is direct and returns
            // after the dialog has been answered.
            QMetaObject::invokeMethod(page.handler(), "copyPlatform");
        }
        faults.reset();
        ASSERT_EQ(spy.prompts.size(), 1u);
        EXPECT_EQ(spy.prompts[0].title, "Error");
        EXPECT_EQ(platformfixture::shownNames(), std::vector<std::string>{"Lobby"});
        EXPECT_EQ(page.store.liveCount(), 1u);
    }

    AnswerSpy spy;
    std::vector<std::string> proposed;
    {
        // The empty first answer brings up the warning and a second dialog, which must offer the
        // default name again instead of the rejected empty text.
        DialogSteps<QInputDialog> driver({answerName(proposed, ""), answerName(proposed, "Lobby - Copy")});
        QMetaObject::invokeMethod(page.handler(), "copyPlatform");
    }
    EXPECT_EQ(proposed, (std::vector<std::string>{"Lobby - Copy", "Lobby - Copy"}));
    EXPECT_EQ(spy.texts(), std::vector<std::string>{"Please input valid Platform Name"});
    EXPECT_EQ(platformfixture::shownNames(), (std::vector<std::string>{"Lobby", "Lobby - Copy"}));
    auto copies = page.store.platforms("Name == \"Lobby - Copy\"");
    ASSERT_EQ(copies->size(), 1u);
    const Graph copy = graphOf(copies->at(0));
    EXPECT_NE(copies->at(0)->id(), lobbyId);
    // Same playlist ids in the same order: the copy links to the existing playlists and does not
    // duplicate them.
    EXPECT_EQ(copy.playlists, source.playlists);
    EXPECT_EQ(copy.events, source.events);
    EXPECT_EQ(copy.own.size(), source.own.size());
    // Equal counts alone would also hold if the copy pointed at the source's links. Looking up
    // each id in the source set proves that the two graphs are disjoint.
    for (int64_t id : copy.own)
        EXPECT_EQ(source.own.count(id), 0u) << id;
    EXPECT_EQ(copies->at(0)->groupOwnerId(), page.store.platform(lobbyId)->groupOwnerId());
    // The source is as it was.
    EXPECT_EQ(graphOf(page.store.platform(lobbyId)).own, source.own);
    // Either deletes alone.
    for (const char *name : {"Lobby - Copy", "Lobby"}) {
        SCOPED_TRACE(name);
        // Bound by reference to the list the page shows, so the second pass searches the list as
        // the first deletion left it.
        auto &platforms = page.signIn.context().platformV;
        uint64_t at = 0;
        while (at < platforms->size() && platforms->at(at)->getName() != name)
            ++at;
        // The search stops at the list's size when the name is absent. That value must not be
        // passed on as an index.
        ASSERT_LT(at, platforms->size());
        // With no answers set, the spy accepts the confirmation, so this deletion goes through.
        AnswerSpy yes;
        page.handler()->delObject(platforms->getNode$(), at);
        EXPECT_EQ(yes.prompts.size(), 1u) << yes.prompts.back().text.toStdString();
    }
    EXPECT_EQ(page.store.liveCount(), 0u);
}

// Runs the same deletion three times on one platform: declined, failing and confirmed. The first
// two must leave it in place, or the next step would have nothing to delete.
TEST(PlatformActionsTest, DeleteOnlyOnYesAndKeepsThePlaylists)
{
    int64_t id = 0;
    // del-1 has a schedule with 2 events. The value -1 gives del-2 no schedule at all, which is
    // why just one schedule is expected to go.
    Page page("admin", [&](Store &store) { id = store.addPlatform("Del", {{"del-1", true, 2}, {"del-2", true, -1}}); });
    // Counts are taken as a baseline because the database is shared with earlier tests of the
    // process, so the checks below compare differences and not totals.
    const size_t schedules = page.store.count<ScheduleV>("Schedule");
    const size_t events = page.store.count<EventV>("Event");
    const size_t playlists = page.store.count<PlaylistV>("Playlist");
    auto &context = page.signIn.context();
    // Looks the platform up anew on each call, since its object and index may change between
    // attempts. A fatal assertion in here leaves the lambda but not the test.
    auto deleteShown = [&] {
        auto shown = page.shown("Del");
        ASSERT_NE(shown, nullptr);
        page.handler()->delObject(context.platformV->getNode$(), context.platformV->indexOf(shown));
    };

    // No (or the box closed): nothing.
    {
        AnswerSpy spy;
        // The single scripted answer declines the confirmation.
        spy.answers = {false};
        deleteShown();
        ASSERT_EQ(spy.prompts.size(), 1u);
        EXPECT_EQ(spy.prompts[0].title, "Delete item");
        EXPECT_EQ(spy.prompts[0].text, "Do you really want to delete this item?");
        EXPECT_NE(page.store.platform(id), nullptr);
        EXPECT_EQ(platformfixture::shownNames(), std::vector<std::string>{"Del"});
    }
    // A failing deletion: "Error", still shown and stored.
    {
        AnswerSpy spy;
        faultsvr::FaultControl faults;
        faults.reset();
        faults.set("deleteNode_i", 1, /*kind=*/3);
        deleteShown();
        faults.reset();
        // The first box is the confirmation, accepted by default, and the second reports the
        // failure.
        ASSERT_EQ(spy.prompts.size(), 2u);
        EXPECT_EQ(spy.prompts[1].title, "Error");
        EXPECT_NE(page.store.platform(id), nullptr);
        EXPECT_EQ(platformfixture::shownNames(), std::vector<std::string>{"Del"});
    }
    // Yes: the platform, its links, schedules and events go; the playlists stay.
    AnswerSpy spy;
    deleteShown();
    EXPECT_EQ(spy.prompts.size(), 1u);
    EXPECT_EQ(page.store.platform(id), nullptr);
    EXPECT_TRUE(platformfixture::shownNames().empty());
    // Exactly del-1's schedule and its 2 events are gone. A larger drop would mean that the
    // deletion reached beyond this platform.
    EXPECT_EQ(page.store.count<ScheduleV>("Schedule"), schedules - 1);
    EXPECT_EQ(page.store.count<EventV>("Event"), events - 2);
    EXPECT_EQ(page.store.count<PlaylistV>("Playlist"), playlists);
}

// Each row changes the server after the page has loaded and then starts a rename. Whatever the
// outcome, the row checks the box, the stored name, the shown name, the cursor and that the lock
// is free again.
TEST(PlatformActionsTest, RenameUnderTheLock)
{
    struct Case {
        const char *name;
        std::function<void(Store &, int64_t)> before;
        const char *typed; // null: cancelled; no dialog when `box` is a refusal
        int kind;          // injected into saveNode_i; below 0: none
        // Compared only in rows that expect a box. In the others the value is a filler.
        UIPromptKind boxKind;
        const char *box; // null: no box
        const char *storedName; // null: gone
        const char *shownName;
    };
    const auto lockIt = [](Store &s, int64_t id) { ASSERT_TRUE(s.lock(id)); };
    // Deletes with the scope the page's own handler uses, so the platform's dependents go too. The
    // commit makes the deletion visible to the client's session.
    const auto deleteIt = [](Store &s, int64_t id) {
        s.writer.task.deleteNode(s.writer.connection.session, s.platform(id),
                                 IScope::Create(s.ctx(), PlatformActionHandler::kPlatformScope));
        s.writer.task.commitSession(s.writer.connection.session);
    };
    const auto nothing = [](Store &, int64_t) {};
    // In the "deleted elsewhere" row the stored platform is gone while the table still shows
    // "Ren": the refusal does not remove the stale row.
    const Case cases[] = {
        {"locked elsewhere", lockIt, nullptr, -1, UIPromptKind::Warning,
         "Platform name is currently being edited by a different user.", "Ren", "Ren"},
        {"deleted elsewhere", deleteIt, nullptr, -1, UIPromptKind::Critical,
         "Platform does not exist on the server. Please restart the software.", nullptr, "Ren"},
        {"cancelled", nothing, nullptr, -1, UIPromptKind::Warning, nullptr, "Ren", "Ren"},
        {"lost connection", nothing, "Ren-new", 9, UIPromptKind::Critical,
         "Connection to server was lost, please try again.", "Ren", "Ren"},
        {"renamed", nothing, "Ren-new", -1, UIPromptKind::Warning, nullptr, "Ren-new", "Ren-new"},
        {"empty name accepted", nothing, "", -1, UIPromptKind::Warning, nullptr, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int64_t id = 0;
        Page page("admin", [&](Store &store) { id = store.addPlatform("Ren", {{"ren-pl"}}); });
        page.select({"Ren"});
        // Has to run after the page has loaded and selected the row, so the page acts on a view
        // that another session has since made outdated.
        c.before(page.store, id);
        AnswerSpy spy;
        faultsvr::FaultControl faults;
        faults.reset();
        if (c.kind >= 0)
            faults.set("saveNode_i", 1, c.kind);
        // A box with no typed text means that the rename is turned down before the dialog. "lost
        // connection" has both a text and a box: its dialog opens, and the error follows the save.
        const bool refused = c.box && !c.typed;
        {
            std::vector<std::function<void(QDialog *)>> steps;
            if (!refused)
                steps.push_back([&c](QDialog *dialog) {
                    // The edit field must start with the current name, so accepting without typing
                    // would keep it.
                    EXPECT_EQ(dialog->findChild<QLineEdit *>()->text(), "Ren");
                    if (!c.typed) {
                        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
                        return;
                    }
                    dialog->findChild<QLineEdit *>()->setText(c.typed);
                    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
                });
            DialogSteps<QDialog> driver(steps);
            page.page->renameAction()->trigger();
        }
        faults.reset();
        if (c.box) {
            ASSERT_EQ(spy.prompts.size(), 1u);
            EXPECT_EQ(spy.prompts[0].kind, c.boxKind);
            EXPECT_EQ(spy.prompts[0].text, c.box);
        } else {
            EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
        }
        auto stored = page.store.platform(id);
        if (c.storedName) {
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(stored->getName(), c.storedName);
        } else {
            EXPECT_EQ(stored, nullptr);
        }
        EXPECT_EQ(platformfixture::shownNames(), std::vector<std::string>{c.shownName});
        // Checked for each row, because a refusal or a failed save must restore the cursor just as
        // a successful rename does.
        EXPECT_NE(page.table()->cursor().shape(), Qt::WaitCursor);
        // The page released its lock on every path.
        page.store.unlock(id);
        // The unlock above drops the hold that the first row took for itself. If locking now
        // succeeds, the page kept nothing. The deleted platform has nothing left to lock.
        if (c.storedName) {
            EXPECT_TRUE(page.store.lock(id));
            page.store.unlock(id);
        }
    }
}

// Each refusal has to come before the device chooser opens and before anything is saved, so all
// rows share one page and leave it unchanged.
TEST(PlatformActionsTest, PublishNeedsOnePlatformWithValidPlaylists)
{
    Page page("admin", [](Store &store) {
        store.addPlatform("Pub-A", {{"pa-1"}});
        store.addPlatform("Pub-B", {{"pb-1"}});
        store.addPlatform("Pub-Empty");
        // The flag false makes a playlist that counts as empty. One good playlist stands beside
        // two such ones, so the test sees that the good one raises no box.
        store.addPlatform("Pub-Bad", {{"pbad-ok"}, {"pbad-1", false}, {"pbad-2", false}});
    });
    struct Case {
        const char *name;
        std::vector<std::string> selected;
        std::vector<std::pair<std::string, std::string>> boxes; // title, text
    };
    // Boxes are compared in order. Pub-Bad gets one box per empty playlist, so the check does not
    // stop at the first.
    const Case cases[] = {
        {"none selected", {}, {{"Warning", "Please select one platform"}}},
        {"two selected", {"Pub-A", "Pub-B"}, {{"Warning", "Please select one platform"}}},
        {"no playlists", {"Pub-Empty"}, {{"Empty platform", "Empty platform Pub-Empty"}}},
        {"two empty playlists", {"Pub-Bad"},
         {{"Empty playlist", "Empty playlist pbad-1"}, {"Empty playlist", "Empty playlist pbad-2"}}},
    };
    // Lets the selection hold two rows at once, which the "two selected" row needs.
    page.table()->setSelectionMode(QAbstractItemView::MultiSelection);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page.select(c.selected);
        AnswerSpy spy;
        int chooserRuns = 0;
        page.handler()->setDeviceChooser([&chooserRuns] {
            ++chooserRuns;
            return std::shared_ptr<DeviceV>();
        });
        faultsvr::FaultControl faults;
        // Clears the call counts right before publishing, so the zero saves expected below refer
        // to this call.
        faults.reset();
        page.handler()->publish();
        EXPECT_EQ(faults.count("saveNode_i"), 0);
        EXPECT_EQ(chooserRuns, 0);
        std::vector<std::pair<std::string, std::string>> boxes;
        for (const auto &p : spy.prompts)
            boxes.emplace_back(p.title.toStdString(), p.text.toStdString());
        EXPECT_EQ(boxes, c.boxes);
    }
}

// Publishing replaces whatever a device ran before. One device starts with a playlist and one with
// another platform, and both must end with this platform alone.
TEST(PlatformActionsTest, PublishLinksEachDeviceToThePlatformAloneInOneSave)
{
    int64_t platformId = 0;
    Page page("admin", [&](Store &store) {
        platformId = store.addPlatform("Pub-Go", {{"go-1", true, 1}});
        auto devices = store.writer.addDevices({{"key-pub-1", "pub-1"}, {"key-pub-2", "pub-2"}});
        // The first runs a playlist, the second another platform.
        auto first = devices->at(0);
        // The two attachments are made in memory first. The save of the device list at the end of
        // this block stores them for both devices.
        first->getPlaylistAssoc()->Attach(store.newPlaylist({"old-playlist"}), nullptr);
        auto second = devices->at(1);
        auto other = Platform::Create(store.ctx());
        other->setName("Pub-Other");
        second->getPlatformAssoc()->Attach(other, nullptr);
        store.writer.task.saveNodeAndCommit(store.writer.connection.session, devices);
    });
    page.select({"Pub-Go"});
    // The two devices this test made (the process's database also holds
    // those of earlier tests).
    auto readDevices = [&page] {
        // Reads through the writer's session, so the result shows what the server holds and not
        // what the client's objects claim.
        auto all = DeviceV::Create(page.store.ctx());
        page.store.writer.task.readNode(page.store.writer.connection.session, all,
                                        IScope::Create(page.store.ctx(), "Device{Playlist, Platform}"));
        std::vector<std::shared_ptr<Device>> made;
        for (uint64_t i = 0; i < all->size(); ++i) {
            const std::string name = all->at(i)->getName();
            if (name == "pub-1" || name == "pub-2")
                made.push_back(all->at(i));
        }
        return made;
    };

    // A failing save: "Error", the devices on the server and in the
    // chooser's graph as before.
    {
        AnswerSpy spy;
        std::shared_ptr<DeviceV> handed;
        // Keeps hold of the very objects that publishing works on, so the test can look at them
        // after the failure.
        page.handler()->setDeviceChooser([&handed] { return handed = clientDevices({"pub-1", "pub-2"}); });
        faultsvr::FaultControl faults;
        faults.reset();
        faults.set("saveNode_i", 1, /*kind=*/9);
        page.page->publishAction()->trigger();
        faults.reset();
        ASSERT_EQ(spy.prompts.size(), 1u);
        EXPECT_EQ(spy.prompts[0].title, "Error");
        ASSERT_EQ(handed->size(), 2u);
        // Index 0 is pub-1, the device with the old playlist. It must still have that playlist and
        // no valid time stamp, so the failed publish may leave no half-made change in memory.
        EXPECT_FALSE(handed->at(0)->getPlaylist()->isNull());
        EXPECT_FALSE(handed->at(0)->getPlaylistTS().isValid());
        for (const auto &device : readDevices())
            EXPECT_FALSE(device->getPlaylistTS().isValid()) << device->getName();
    }

    AnswerSpy spy;
    // Reads the devices afresh instead of reusing those of the failed attempt.
    page.handler()->setDeviceChooser([] { return clientDevices({"pub-1", "pub-2"}); });
    faultsvr::FaultControl faults;
    faults.reset();
    page.page->publishAction()->trigger();
    // Two devices but one save: they are stored together, so one failure cannot leave one device
    // published and the other not.
    EXPECT_EQ(faults.count("saveNode_i"), 1);
    EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
    auto stored = readDevices();
    ASSERT_EQ(stored.size(), 2u);
    IDateTime stamp;
    for (size_t i = 0; i < stored.size(); ++i) {
        const auto &device = stored[i];
        SCOPED_TRACE(device->getName());
        EXPECT_TRUE(!device->getPlaylist() || device->getPlaylist()->isNull());
        ASSERT_TRUE(device->getPlatform() && !device->getPlatform()->isNull());
        EXPECT_EQ(device->getPlatform()->id(), platformId);
        ASSERT_TRUE(device->getPlaylistTS().isValid());
        // The first device's stamp becomes the reference and the second must equal it, which shows
        // that one time is taken for the whole publish and not one per device.
        if (i == 0)
            stamp = device->getPlaylistTS();
        else
            EXPECT_EQ(device->getPlaylistTS(), stamp);
    }
    // The platform itself is untouched: name and links as stored before.
    auto platform = page.store.platform(platformId);
    EXPECT_EQ(platform->getName(), "Pub-Go");
    EXPECT_EQ(platformfixture::playlistNames(platform), std::vector<std::string>{"go-1"});
}
