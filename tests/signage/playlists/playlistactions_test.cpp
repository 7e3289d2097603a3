// The playlist actions on the rig's service: the check before publishing,
// new playlists from a template, copies with files of their own, deletion
// under the write lock and publishing to devices, with failures injected by
// the fault library.
#include "playlists/playlistactionhandler.h"

#include "../modaldriver.h"
#include "../playlistlibraryfixture.h"

#include "idatetime.h"
#include "iexception.h"

#include <QInputDialog>

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace playlisttest;
using modaltest::ModalDriver;

// The library is built in memory from each case's names and nothing is saved, so the result
// depends only on the names in the vector handed to nextPlaylistName.
TEST(PlaylistNameTest, NewPlaylistTakesTheSmallestFreeNumber)
{
    // ctx refers into the connection of signin, so signin has to stay alive for as long as objects
    // are created from it.
    rig::ClientSignIn signin("admin");
    const auto &ctx = signin.connection.serviceCtx;
    struct Case {
        const char *name;
        std::vector<std::string> present;
        std::string expected;
    };
    // With Playlist1 and Playlist3 taken the answer is Playlist2, so a gap is filled before the
    // run is extended. Padding, case and a trailing blank make a different name, which leaves
    // Playlist1 free. The run of three is listed out of order, so the order of the library must
    // not matter.
    const Case cases[] = {
        {"empty library", {}, "Playlist1"},
        {"gap at two", {"Playlist1", "Playlist3"}, "Playlist2"},
        {"names only alike", {"Playlist01", "playlist1", "Playlist1 "}, "Playlist1"},
        {"run of three", {"Playlist2", "Playlist1", "Playlist3"}, "Playlist4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto playlists = PlaylistV::Create(ctx);
        for (const std::string &name : c.present) {
            auto playlist = Playlist::Create(ctx);
            playlist->setName(name);
            playlists->Add(playlist);
        }
        EXPECT_EQ(PlaylistActionHandler::nextPlaylistName(playlists), c.expected);
    }
}

// Each case builds a tree for a playlist called Lobby and names the one box the check must show,
// or none when the playlist passes. The check stops at its first fault, so two faults in a tree
// still give one box.
TEST(PlaylistCheckTest, RefusesTheFirstFaultOfTheDepthFirstWalk)
{
    rig::ClientSignIn signin("admin");
    const auto &ctx = signin.connection.serviceCtx;
    // An Image with no file is enough here, since the check only asks whether media is attached to
    // the item.
    auto withMedia = [&] {
        auto item = ImageItem::Create(ctx);
        item->getMediaAssoc()->Attach(Image::Create(ctx), nullptr);
        return item;
    };
    struct Case {
        const char *name;
        std::function<std::shared_ptr<PlaylistItem>()> root;
        std::optional<Box> box;
    };
    const Case cases[] = {
        {"no root item", [] { return nullptr; },
         Box{UIPromptKind::Critical, "Empty playlist", "Empty playlist Lobby"}},
        {"childless parallel", [&] { return ParallelItem::Create(ctx); },
         Box{UIPromptKind::Critical, "Missing sub items", "Nested item doesn't contain sub items in playlist Lobby"}},
        {"image without media",
         [&] {
             auto root = SequenceItem::Create(ctx);
             addChild(root, withMedia());
             addChild(root, ImageItem::Create(ctx));
             return root;
         },
         Box{UIPromptKind::Critical, "Missing media", "Media is not attached to a media item in playlist Lobby"}},
        {"last child first",
         [&] {
             // Two faults compete here: the first child is a parallel without children, the second
             // an image without media. The box expected is the one for the image, so the walk
             // looks at the last child before the first.
             auto root = ParallelItem::Create(ctx);
             addChild(root, ParallelItem::Create(ctx));
             addChild(root, ImageItem::Create(ctx));
             return root;
         },
         Box{UIPromptKind::Critical, "Missing media", "Media is not attached to a media item in playlist Lobby"}},
        {"text and web only",
         [&] {
             // Neither item carries media or an add-on, and the playlist still passes: the media
             // rule does not extend to text and web items.
             auto root = ParallelItem::Create(ctx);
             addChild(root, TextItem::Create(ctx));
             addChild(root, WebItem::Create(ctx));
             return root;
         },
         std::nullopt},
        {"media at depth", [&] {
             // The image sits two levels below the root, so a check that looked only at the root's
             // own children would not reach it.
             auto root = SequenceItem::Create(ctx);
             auto inner = ParallelItem::Create(ctx);
             addChild(root, inner);
             addChild(inner, withMedia());
             return root;
         },
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto playlist = Playlist::Create(ctx);
        playlist->setName("Lobby");
        // A null root is left unattached, which gives the playlist without any item that the first
        // case needs.
        if (auto root = c.root())
            playlist->getPlaylistItemAssoc()->Attach(root, nullptr);
        // A new spy for each case keeps the boxes of one case out of the next comparison.
        BoxSpy spy;
        // An empty optional means the check must pass, so the expected result is the negation of
        // having a box.
        EXPECT_EQ(PlaylistActionHandler::validatePlaylist(playlist), !c.box);
        if (c.box)
            EXPECT_EQ(spy.boxes, std::vector<Box>{*c.box});
        else
            EXPECT_TRUE(spy.boxes.empty());
    }
}

/// A loaded list (whose handler is the one under test) and the dialogs
/// replaced.
class PlaylistActionsTest : public PlaylistFixture {
protected:
    void SetUp() override
    {
        // The base is set up before the list is created, and TearDown undoes the two in the
        // opposite order, so the list never outlives what the fixture provides.
        PlaylistFixture::SetUp();
        list.emplace();
    }
    void TearDown() override
    {
        list.reset();
        PlaylistFixture::TearDown();
    }
    PlaylistActionHandler &handler() { return *list->playlistActionHandler(); }
    // An ASSERT in a helper returns only from the helper. A failure here is recorded, but the
    // calling test goes on with its next line.
    void load()
    {
        loadList(*list);
        ASSERT_TRUE(spy.boxes.empty());
    }
    // Takes the name without the prefix and gives its position in the shared library vector. When
    // no playlist has that name the result is the size, which is not a valid index, so callers
    // pass names known to be loaded.
    uint64_t indexOf(const std::string &name) const
    {
        const auto &playlists = context().playlistV;
        for (uint64_t i = 0; i < playlists->size(); ++i)
            if (playlists->at(i)->getName() == prefix + name)
                return i;
        return playlists->size();
    }

    // Optional so that SetUp and TearDown decide its lifetime, and so that a test can build a new
    // list after signing in as another user.
    std::optional<PlaylistList> list;
    BoxSpy spy;
    DialogSeams seams;
};

/// A stored template whose layout is a parallel with one text item.
std::shared_ptr<Template> storeTemplate(ClientContext &context, const std::string &name)
{
    auto layout = Playlist::Create(context.serviceCtx);
    layout->setName(name);
    layout->setWidth(1920);
    layout->setHeight(1080);
    // Set on the layout so that the template test can see the flag being cleared on the playlist
    // made from it.
    layout->setIsTemplatePlaylist(true);
    auto root = ParallelItem::Create(context.serviceCtx);
    addChild(root, TextItem::Create(context.serviceCtx));
    layout->getPlaylistItemAssoc()->Attach(root, nullptr);
    auto tmpl = Template::Create(context.serviceCtx);
    tmpl->setName(name);
    tmpl->getPlaylistAssoc()->Attach(layout, nullptr);
    // Only the template is passed to the save; the layout goes along through its association. The
    // id used in the read below is the one the template has after this save.
    context.saveNodeAndCommit(context.session, tmpl);
    // As the template library holds it: without its layout.
    auto templates = TemplateV::Create(context.serviceCtx);
    // The scope names the template alone, with no braces for related objects. For an id of 42 it
    // reads Template[ID==42].
    context.readNode(context.session, templates,
                     IScope::Create(context.serviceCtx, "Template[ID==" + std::to_string(tmpl->id()) + "]"));
    return templates->at(0);
}

// What the editor hook returns decides the outcome: null stands for closing without saving, a
// playlist is the library copy to add to the list. Both paths run from the same template.
TEST_F(PlaylistActionsTest, NewFromATemplateJoinsTheLibraryOnlyWhenSaved)
{
    load();
    seams.chosenTemplate = storeTemplate(context(), prefix + "layout");
    const uint64_t before = context().playlistV->size();

    // Closed without saving: nothing stored, nothing added.
    std::shared_ptr<Playlist> edited;
    seams.editor = [&](const std::shared_ptr<Playlist> &playlist, const std::shared_ptr<Playlist> &libraryCopy) {
        // Keeps the playlist alive after the handler has returned, so its name, flag, id and group
        // can be examined below.
        edited = playlist;
        EXPECT_EQ(libraryCopy, nullptr);
        return libraryCopy;
    };
    // Clears the counters, so that saving the template above is not counted and the zero checked
    // below belongs to this call alone.
    faultsvr::FaultControl().reset();
    handler().newObjectSlot();
    EXPECT_TRUE(spy.boxes.empty());
    ASSERT_NE(edited, nullptr);
    // The library did not change during the call, so asking for the next name again must give the
    // one the new playlist received.
    EXPECT_EQ(edited->getName(), PlaylistActionHandler::nextPlaylistName(context().playlistV));
    EXPECT_FALSE(edited->getIsTemplatePlaylist());
    // An object not yet saved has a negative id; the saved one further down must have an id above
    // zero.
    EXPECT_LT(edited->id(), 0); // new, not the layout
    EXPECT_EQ(edited->groupOwnerId(), context().ownerGroupId());
    EXPECT_EQ(faultsvr::FaultControl().count("saveNode_i"), 0);
    EXPECT_EQ(context().playlistV->size(), before);

    // Saved in the editor: the library copy joins the list, unlocked.
    playerwriter::Writer other("editor");
    int64_t id = 0;
    // Plays an editor that saves: it stores the playlist, takes the write lock in the
    // application's own session and returns a clone. The lock is still held on return, so
    // releasing it is left to the handler.
    seams.editor = [&](const std::shared_ptr<Playlist> &playlist, const std::shared_ptr<Playlist> &) {
        context().saveNodeAndCommit(context().session, playlist);
        id = playlist->id();
        EXPECT_TRUE(context().lockObject(context().session, id, LockWrite));
        return playlist->clone<Playlist>(nullptr);
    };
    handler().newObjectSlot();
    EXPECT_TRUE(spy.boxes.empty());
    ASSERT_GT(id, 0);
    ASSERT_EQ(context().playlistV->size(), before + 1);
    // The old size is the index of the new entry: with 3 playlists before, the added one is at
    // index 3, the end of the list.
    EXPECT_EQ(context().playlistV->at(before)->id(), id);
    // Another session can get the write lock only if the handler has given up the one taken in the
    // editor hook. It is released again at once.
    EXPECT_TRUE(other.task.lockObject(other.connection.session, id, LockWrite));
    other.task.unlockObject(other.connection.session, id);
    EXPECT_NE(stored(id), nullptr);
}

TEST_F(PlaylistActionsTest, UserInNoGroupMakesNothing)
{
    // The old sign-in is ended before the new one begins, and the list is then built again so that
    // it works for the user without a group.
    signin.reset();
    signin.emplace("nogroup");
    list.emplace();
    // Loads directly instead of through the load() helper, which insists on no boxes; whatever
    // loading reports for this user is cleared before the action under test.
    list->load();
    spy.boxes.clear();
    list->playlistActionHandler()->newObjectSlot();
    ASSERT_EQ(spy.boxes.size(), 1u);
    EXPECT_EQ(spy.boxes[0].title, "Error");
    EXPECT_TRUE(spy.boxes[0].text.contains("You are not a member of any user group.")) << spy.boxes[0].text.toStdString();
    // Both counts at zero show that the refusal comes before the template choice and before the
    // editor, not after the user has already picked something.
    EXPECT_EQ(seams.templateChoices, 0);
    EXPECT_EQ(seams.editorRuns, 0);
}

// Cancelling must store nothing. A refused name must ask again for the same playlist, and all
// copies must go to the server in a single save.
TEST_F(PlaylistActionsTest, CopyAsksForEachNameAndSavesOnce)
{
    storePlaylist("Lobby", nullptr);
    storePlaylist("Hall", nullptr);
    load();
    std::vector<QString> proposed;
    // Builds one step for the driver: it notes the proposed name, types the given text and
    // accepts. A modal that is not an input dialog is declined with false. The text is captured by
    // value because the step runs after this call has returned.
    auto answer = [&](QString text) {
        return [&proposed, text](QWidget *modal) {
            auto *dialog = qobject_cast<QInputDialog *>(modal);
            if (!dialog)
                return false;
            proposed.push_back(dialog->textValue());
            dialog->setTextValue(text);
            // Queued, so the dialog closes from its event loop after the step has returned and not
            // while the step is still using it.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return true;
        };
    };

    // Cancelled: nothing copied.
    select(*list, {"Lobby"});
    {
        ModalDriver driver; // no steps: the dialog is cancelled
        handler().copyPlaylist();
    }
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Hall", "Lobby"}));

    // An empty name warns and asks again; two playlists, two names, one save.
    select(*list, {"Lobby", "Hall"});
    faultsvr::FaultControl().reset();
    {
        ModalDriver driver;
        // Three answers serve two playlists: the empty one is refused, the next names the copy of
        // Lobby and the last the copy of Hall. No step may be left over afterwards.
        driver.steps.push_back(answer(""));
        driver.steps.push_back(answer(QString::fromStdString(prefix) + "Lobby 2"));
        driver.steps.push_back(answer(QString::fromStdString(prefix) + "Hall 2"));
        handler().copyPlaylist();
        EXPECT_TRUE(driver.steps.empty());
    }
    const QString p = QString::fromStdString(prefix);
    // Lobby is proposed twice because the empty answer brings the dialog back with the original
    // proposal, not with the empty text.
    EXPECT_EQ(proposed, (std::vector<QString>{p + "Lobby - Copy", p + "Lobby - Copy", p + "Hall - Copy"}));
    EXPECT_EQ(spy.boxes, (std::vector<Box>{{UIPromptKind::Warning, "Warning", "Please input valid Playlist Name"}}));
    EXPECT_EQ(faultsvr::FaultControl().count("saveNode_i"), 1);
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Hall", "Hall 2", "Lobby", "Lobby 2"}));
    EXPECT_NE(shown("Lobby 2"), nullptr);
    EXPECT_NE(shown("Hall 2"), nullptr);
}

/// The ids of what a playlist's item tree holds, by kind.
struct TreeIds {
    std::set<int64_t> items, links, schedules, events, scaled; // a copy's own
    std::set<int64_t> media, addOns;                            // shared with the source
    std::vector<std::shared_ptr<IFileInfo>> scaledFiles;
};

// Walks the tree with a stack of its own instead of recursion. The playlist must have a root item,
// as it is used without a null test. Children come off the stack last first, which makes no
// difference to the sets of ids.
TreeIds treeIds(const std::shared_ptr<Playlist> &playlist)
{
    TreeIds ids;
    std::vector<std::shared_ptr<PlaylistItem>> stack{playlist->getPlaylistItem()};
    while (!stack.empty()) {
        auto item = stack.back();
        stack.pop_back();
        ids.items.insert(item->id());
        // An absent part may show as a null pointer or as an object whose isNull is true, so both
        // are tested before an id is taken.
        if (auto schedule = item->getSchedule(); schedule && !schedule->isNull()) {
            ids.schedules.insert(schedule->id());
            auto events = schedule->getEventV();
            for (uint64_t i = 0; i < events->size(); ++i)
                ids.events.insert(events->at(i)->id());
        }
        if (item->IClassObject::instanceOf(MediaItem::TYPE_ID)) {
            // The item is held as a plain PlaylistItem; a MediaItem made on the same node gives
            // access to the media getters. Web and nested items are reached the same way below.
            MediaItem media(item->getNode$());
            if (auto m = media.getMedia(); m && !m->isNull())
                ids.media.insert(m->id());
            if (auto scaled = media.getMediaScaled(); scaled && !scaled->isNull()) {
                ids.scaled.insert(scaled->id());
                ids.scaledFiles.push_back(scaled->getMediaFile());
            }
        }
        if (item->IClassObject::instanceOf(WebItem::TYPE_ID))
            if (auto addOn = WebItem(item->getNode$()).getWebAddOn(); addOn && !addOn->isNull())
                ids.addOns.insert(addOn->id());
        if (item->IClassObject::instanceOf(NestedItem::TYPE_ID)) {
            auto links = NestedItem(item->getNode$()).getChildItemAssocV();
            // Links and child items run in parallel: entry i of the links belongs to entry i of
            // the items. The link has an id apart from that of its item, so both are recorded.
            for (uint64_t i = 0; i < links->size(); ++i) {
                ids.links.insert(links->at(i)->id());
                stack.push_back(links->getPlaylistItemV()->at(i));
            }
        }
    }
    return ids;
}

// An empty set is disjoint from everything, so callers also check the sizes; otherwise a copy that
// lost its rows would pass.
bool disjoint(const std::set<int64_t> &a, const std::set<int64_t> &b)
{
    for (int64_t id : a)
        if (b.count(id))
            return false;
    return true;
}

/// The colour of the top left pixel of the stored file `file`, fetched into
/// memory; invalid when it cannot be read.
QColor storedColour(ClientContext &context, const std::shared_ptr<IFileInfo> &file)
{
    context.transferFile(context.session, file, std::string(), /*toMemory=*/true);
    QImage picture;
    // Missing data and data that is no picture both end in an invalid colour, so the caller's
    // comparison fails instead of reading a null cache.
    if (!file->memCache() ||
        !picture.loadFromData(reinterpret_cast<const uchar *>(file->memCache()->data()), int(file->memCache()->size())))
        return QColor();
    return picture.pixelColor(1, 1);
}

// Builds one tree with every kind of part the copy must either duplicate or share, then deletes
// the source to show that the copy does not depend on its files.
TEST_F(PlaylistActionsTest, CopyHasRowsAndFilesOfItsOwn)
{
    // A sequence of an image item (media, a scaled copy, a schedule with an
    // event) and a parallel of a text and a web item with its add-on.
    auto root = SequenceItem::Create(ctx());
    auto item = ImageItem::Create(ctx());
    item->getMediaAssoc()->Attach(storeImage("beach.png", Qt::yellow), nullptr);
    auto scaled = Image::Create(ctx());
    scaled->setMediaFile(fileAt(writePng(dir.path(), prefix + "scaled.png", Qt::magenta)));
    item->getMediaScaledAssoc()->Attach(scaled, nullptr);
    auto schedule = Schedule::Create(ctx());
    auto event = Event::Create(ctx());
    event->setStartDate(IDate(2026, 1, 1));
    event->setEndDate(IDate(2026, 12, 31));
    event->setRepeatType(1);
    event->setRepeatFrequency(1);
    schedule->getEventV()->Add(event);
    item->getScheduleAssoc()->Attach(schedule, nullptr);
    addChild(root, item);
    auto inner = ParallelItem::Create(ctx());
    addChild(root, inner);
    addChild(inner, TextItem::Create(ctx()));
    auto web = WebItem::Create(ctx());
    auto addOn = WebAddOn::Create(ctx());
    addOn->setFile(fileAt(writePng(dir.path(), prefix + "addon.png", Qt::gray)));
    web->getWebAddOnAssoc()->Attach(addOn, nullptr);
    addChild(inner, web);
    // Cyan is the colour of the source's thumbnail; with magenta for the scaled copy, the two
    // files can be told apart at the end.
    auto source = storePlaylist("Lobby", root, Qt::cyan);
    load(); // thumbnails only in memory: never downloaded to a file
    select(*list, {"Lobby"});
    {
        ModalDriver driver;
        // Accepts the proposed name unchanged, which is why the copy is looked up as Lobby - Copy.
        driver.steps.push_back([&](QWidget *modal) {
            auto *dialog = qobject_cast<QInputDialog *>(modal);
            if (!dialog)
                return false;
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return true;
        });
        handler().copyPlaylist();
    }
    // The streamed message is evaluated only when the assertion fails, and then there is at least
    // one box to read.
    ASSERT_TRUE(spy.boxes.empty()) << spy.boxes[0];
    const auto copyShown = shown("Lobby - Copy");
    ASSERT_NE(copyShown, nullptr);
    // Reads from the server, not from the list, and asks for the parts treeIds collects, for the
    // root and for nested items. The result is null unless exactly one playlist is found, which is
    // how the deletion is recognised later.
    auto read = [&](int64_t id) {
        auto playlists = PlaylistV::Create(ctx());
        context().readNode(context().session, playlists,
                           IScope::Create(ctx(), "Playlist[ID==" + std::to_string(id) +
                                                     "]{PlaylistItem{MediaItem::Media, MediaItem::MediaScaled, "
                                                     "WebItem::WebAddOn, Schedule{Event}, NestedItem::ChildItemAssoc*{"
                                                     "PlaylistItem{MediaItem::Media, MediaItem::MediaScaled, "
                                                     "WebItem::WebAddOn, Schedule{Event}}}}}"));
        return playlists->size() == 1 ? playlists->at(0) : nullptr;
    };
    const auto original = read(source->id());
    const auto copy = read(copyShown->id());
    ASSERT_NE(original, nullptr);
    ASSERT_NE(copy, nullptr);
    const TreeIds from = treeIds(original);
    const TreeIds to = treeIds(copy);
    // The five items are the sequence, the image, the parallel, the text and the web item. Each
    // except the root hangs on one link, which makes four.
    EXPECT_EQ(to.items.size(), 5u);
    EXPECT_EQ(to.links.size(), 4u);
    EXPECT_EQ(to.schedules.size(), 1u);
    EXPECT_EQ(to.events.size(), 1u);
    EXPECT_EQ(to.scaled.size(), 1u);
    // Rows that belong to the tree must be new in the copy. A shared id would tie the copy to a
    // row of the source.
    EXPECT_TRUE(disjoint(to.items, from.items));
    EXPECT_TRUE(disjoint(to.links, from.links));
    EXPECT_TRUE(disjoint(to.schedules, from.schedules));
    EXPECT_TRUE(disjoint(to.events, from.events));
    EXPECT_TRUE(disjoint(to.scaled, from.scaled));
    EXPECT_EQ(to.media, from.media);
    EXPECT_EQ(to.addOns, from.addOns);
    // Two empty sets would be equal as well, so the size proves that the add-on was really carried
    // over.
    EXPECT_EQ(to.addOns.size(), 1u);

    // The source deleted through the library: the copy's thumbnail and
    // scaled copy are stored files of their own.
    handler().delObject(context().playlistV->getNode$(), indexOf("Lobby"));
    // The single box is the question before deleting; a second one would be a warning or an error.
    ASSERT_EQ(spy.boxes.size(), 1u) << spy.boxes.back();
    ASSERT_EQ(read(source->id()), nullptr);
    const auto kept = read(copyShown->id());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(storedColour(context(), kept->getIcon()), QColor(Qt::cyan));
    const TreeIds left = treeIds(kept);
    ASSERT_EQ(left.scaledFiles.size(), 1u);
    EXPECT_EQ(storedColour(context(), left.scaledFiles[0]), QColor(Qt::magenta));
}

// Three attempts on the same playlist: answered with No, locked by another session, and free. Only
// the last may change the server or the list.
TEST_F(PlaylistActionsTest, DeleteAsksTakesTheLockAndMatchesTheServer)
{
    auto root = SequenceItem::Create(ctx());
    auto item = ImageItem::Create(ctx());
    item->getMediaAssoc()->Attach(storeImage("kept.png"), nullptr);
    addChild(root, item);
    auto inner = ParallelItem::Create(ctx());
    addChild(root, inner);
    addChild(inner, TextItem::Create(ctx()));
    storePlaylist("gone", root);
    load();
    const auto node = context().playlistV->getNode$();

    // No: nothing.
    spy.answer = false;
    handler().delObject(node, indexOf("gone"));
    EXPECT_EQ(storedNames(), std::vector<std::string>{"gone"});
    EXPECT_NE(shown("gone"), nullptr);

    // Held by another session: a warning, nothing deleted.
    spy.answer = true;
    spy.boxes.clear();
    playerwriter::Writer other("editor");
    const int64_t id = shown("gone")->id();
    ASSERT_TRUE(other.task.lockObject(other.connection.session, id, LockWrite));
    handler().delObject(node, indexOf("gone"));
    other.task.unlockObject(other.connection.session, id);
    // The question comes before the warning, so the lock is tried only after the user has agreed.
    EXPECT_EQ(spy.boxes, (std::vector<Box>{{UIPromptKind::Question, "Delete item", "Do you really want to delete this item?"},
                                           {UIPromptKind::Warning, "Warning",
                                            "Playlist is currently being edited by a different user."}}));
    EXPECT_EQ(storedNames(), std::vector<std::string>{"gone"});

    // Free again: Yes deletes it, on the server and then from the list.
    spy.boxes.clear();
    handler().delObject(node, indexOf("gone"));
    EXPECT_EQ(spy.boxes.size(), 1u);
    EXPECT_TRUE(storedNames().empty());
    // The playlist must be gone from both the loaded library and the rows of the list, as one
    // could be updated without the other.
    EXPECT_EQ(shown("gone"), nullptr);
    EXPECT_EQ(rowOf("gone"), nullptr);
}

TEST_F(PlaylistActionsTest, FailedDeletionLeavesTheListAsTheServerAndARetryWorks)
{
    // Each playlist carries the name of the operation that will fail while it is deleted, so a
    // failure in one round leaves the other round's playlist alone.
    for (const char *operation : {"deleteNode_i", "commitSession_i"})
        storePlaylist(operation, nullptr);
    load();
    const auto node = context().playlistV->getNode$();
    playerwriter::Writer other("editor");
    for (const std::string operation : {"deleteNode_i", "commitSession_i"}) {
        SCOPED_TRACE(operation);
        spy.boxes.clear();
        faultsvr::FaultControl().set(operation, 1, 0);
        handler().delObject(node, indexOf(operation));
        // The first box is the question before deleting, the second reports the injected failure.
        ASSERT_EQ(spy.boxes.size(), 2u);
        EXPECT_EQ(spy.boxes[1].title, "Error");
        EXPECT_TRUE(spy.boxes[1].text.contains(QString::fromStdString("injected failure of " + operation)));
        // A write call that commits by itself may have stored the deletion.
        const auto names = storedNames();
        // The server decides what is expected: if the playlist is still stored, it must still be
        // shown and have a row; if the deletion went through despite the error, both must be gone.
        const bool onServer = std::count(names.begin(), names.end(), operation) == 1;
        EXPECT_EQ(shown(operation) != nullptr, onServer);
        EXPECT_EQ(rowOf(operation) != nullptr, onServer);
        const int64_t id = onServer ? shown(operation)->id() : 0;
        if (onServer) {
            // Succeeds only if the failed deletion has released its write lock; a lock left behind
            // would also block the retry.
            EXPECT_TRUE(other.task.lockObject(other.connection.session, id, LockWrite));
            other.task.unlockObject(other.connection.session, id);
            spy.boxes.clear();
            handler().delObject(node, indexOf(operation));
            EXPECT_EQ(spy.boxes.size(), 1u);
        }
        // Checked on both paths, whether the deletion took effect at the first attempt or needed
        // the retry.
        const auto after = storedNames();
        EXPECT_EQ(std::count(after.begin(), after.end(), operation), 0);
        EXPECT_EQ(shown(operation), nullptr);
        EXPECT_EQ(rowOf(operation), nullptr);
    }
}

TEST_F(PlaylistActionsTest, PublishLinksEveryChosenDeviceWithOneTimeStamp)
{
    auto image = storeImage("p.png");
    auto root = SequenceItem::Create(ctx());
    auto item = ImageItem::Create(ctx());
    item->getMediaAssoc()->Attach(image, nullptr);
    addChild(root, item);
    storePlaylist("ready", root);
    storePlaylist("empty", nullptr);
    load();

    auto devices = DeviceV::Create(ctx());
    for (const char *name : {"d1", "d2"}) {
        auto device = Device::Create(ctx());
        device->setKey(prefix + name);
        device->setName(prefix + name);
        devices->Add(device);
    }
    auto platform = Platform::Create(ctx());
    platform->setName(prefix + "platform");
    // Only the second device gets a platform, so publishing is tried on a device with one and on a
    // device without.
    devices->at(1)->getPlatformAssoc()->Attach(platform, nullptr);
    context().saveNodeAndCommit(context().session, devices);
    // Each call fills a new vector from the server, so the check after publishing sees what was
    // stored and not the objects handed to the handler. The prefix limits it to this test's
    // devices.
    auto readDevices = [&] {
        auto read = DeviceV::Create(ctx());
        context().readNode(context().session, read,
                           IScope::Create(ctx(), "Device[Key ~ \"" + prefix + "*\"]{Playlist, Platform}"));
        return read;
    };
    seams.chosenDevices = readDevices();
    ASSERT_EQ(seams.chosenDevices->size(), 2u);

    struct Case {
        const char *name;
        std::vector<std::string> selected;
        std::vector<Box> boxes;
    };
    // The devices are already chosen at this point, so a refusal can only come from the selection
    // or the check. Zero and two selected playlists give the same warning; one without items gets
    // the box of the check, with its full stored name.
    const Case refusals[] = {
        {"none", {}, {{UIPromptKind::Warning, "Warning", "Please select one playlist"}}},
        {"two", {"ready", "empty"}, {{UIPromptKind::Warning, "Warning", "Please select one playlist"}}},
        {"fails the check", {"empty"},
         {{UIPromptKind::Critical, "Empty playlist", QString::fromStdString("Empty playlist " + prefix + "empty")}}},
    };
    for (const Case &c : refusals) {
        SCOPED_TRACE(c.name);
        spy.boxes.clear();
        faultsvr::FaultControl().reset();
        select(*list, c.selected);
        handler().publish();
        EXPECT_EQ(spy.boxes, c.boxes);
        // A refusal must come before anything is written, hence no save call at all.
        EXPECT_EQ(faultsvr::FaultControl().count("saveNode_i"), 0);
    }

    spy.boxes.clear();
    select(*list, {"ready"});
    handler().publish();
    EXPECT_TRUE(spy.boxes.empty());
    const auto published = readDevices();
    ASSERT_EQ(published->size(), 2u);
    const auto playlist = shown("ready");
    // Equal stamps collapse into one entry, so a size of 1 at the end means both devices got the
    // same time to the millisecond.
    std::set<int64_t> stamps;
    for (uint64_t i = 0; i < published->size(); ++i) {
        auto device = published->at(i);
        SCOPED_TRACE(device->getName());
        ASSERT_NE(device->getPlaylist(), nullptr);
        EXPECT_EQ(device->getPlaylist()->id(), playlist->id());
        // The link between device and playlist is owned by the playlist's group, so the two owner
        // ids must agree.
        EXPECT_EQ(device->getPlaylistAssoc()->groupOwnerId(), playlist->groupOwnerId());
        // Publishing a playlist takes away the platform: the second device had one before and must
        // have none now.
        EXPECT_TRUE(!device->getPlatform() || device->getPlatform()->isNull());
        // Validity is tested for each device because stamps that were never set could also be
        // equal to each other.
        EXPECT_TRUE(device->getPlaylistTS().isValid());
        stamps.insert(device->getPlaylistTS().msec());
    }
    EXPECT_EQ(stamps.size(), 1u);
}

} // namespace
