// The playlist page and list on the rig's service: the filter's where
// string, sorting, loading, the files an editor needs, and opening a
// playlist for editing under the server's write lock.
#include "playlists/playlistcentral.h"

#include "../playlistlibraryfixture.h"

#include "shell/progresssynctask.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"
#include "pallwick/kit/iactionhandler.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace {

using namespace playlisttest;

/// Counts the progress dialogs shown.
class ProgressShows : public QObject {
public:
    ProgressShows() { qApp->installEventFilter(this); }
    ~ProgressShows() override { qApp->removeEventFilter(this); }
    // Installed on the application, so it sees the events of the GUI thread's objects. It counts
    // Show events, so one dialog hidden and shown again counts twice, and returning false lets
    // each event go on to its receiver.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<ProgressSyncTask *>(watched))
            ++shown;
        return false;
    }
    int shown = 0;
};

TEST(PlaylistFilterTest, WhereStringJoinsNameAndResolution)
{
    struct Case {
        const char *name;
        QString text;
        // Index in the page's resolution box: 0 is the blank entry, 1 to 7 are portrait and 8 to
        // 14 landscape.
        int index;
        std::string where;
    };
    // The two parts are joined by && only when both are present, and with neither the string is
    // empty. Quotes and backslashes in the name gain a backslash, so a"b becomes a\"b inside the
    // literal, while * passes through as a wildcard.
    const Case cases[] = {
        {"name only", "x", 0, "Name ~ \"x\""},
        {"first portrait preset", "", 1, "Width==360 && Height==640"},
        {"name and first landscape preset", "x", 8, "Name ~ \"x\" && Width==640 && Height==360"},
        {"quote escaped", "a\"b", 0, "Name ~ \"a\\\"b\""},
        {"backslash escaped", "a\\b", 0, "Name ~ \"a\\\\b\""},
        {"wildcard kept", "Lob*", 0, "Name ~ \"Lob*\""},
        {"last landscape preset", "", 14, "Width==7680 && Height==4320"},
        {"nothing", "", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaylistCentral::whereString(c.text, c.index), c.where);
    }
}

class PlaylistLibraryTest : public PlaylistFixture {};

TEST_F(PlaylistLibraryTest, FilterAndSortActOnTheSharedNodeView)
{
    // Stored in an order that is neither ascending nor descending by name or by width, so the
    // unsorted order expected at the end cannot come from a sort left active.
    storePlaylist("b", nullptr, Qt::blue, 640, 360);
    storePlaylist("a\"b", nullptr, Qt::blue, 360, 640);
    storePlaylist("c", nullptr, Qt::blue, 1920, 1080);
    BoxSpy spy;
    PlaylistCentral page;
    loadList(*page.list());
    ASSERT_TRUE(spy.boxes.empty());
    ASSERT_NE(context().playlistNodeView, nullptr);
    // Fetched once and read after each change: the page must alter the where string on this same
    // attribute and not replace the view.
    auto attr = context().playlistNodeView->scopeItem()->rootScopeItemAttr();

    // A typed quote stays inside the literal: no parse error, and the one
    // playlist with it is found.
    page.nameEdit()->setText(QString::fromStdString(prefix) + "a\"b");
    // The name edit takes effect through filter(), whereas the resolution box below applies its
    // change by itself.
    page.filter();
    EXPECT_TRUE(spy.boxes.empty());
    EXPECT_EQ(attr->whereStr(), "Name ~ \"" + prefix + "a\\\"b\"");
    EXPECT_EQ(shownNames(*page.list()), std::vector<std::string>{"a\"b"});

    page.nameEdit()->setText(QString::fromStdString(prefix) + "*");
    page.resolutionBox()->setCurrentIndex(8); // 640x360
    EXPECT_EQ(attr->whereStr(), "Name ~ \"" + prefix + "*\" && Width==640 && Height==360");
    EXPECT_EQ(shownNames(*page.list()), std::vector<std::string>{"b"});
    // The blank entry drops only the size condition; the typed name goes on filtering.
    page.resolutionBox()->setCurrentIndex(0);
    EXPECT_EQ(attr->whereStr(), "Name ~ \"" + prefix + "*\"");

    auto order = [&] { return shownNames(*page.list()); };
    EXPECT_FALSE(page.orderBox()->isEnabled());
    page.sortByBox()->setCurrentIndex(1); // Name
    EXPECT_TRUE(page.orderBox()->isEnabled());
    EXPECT_EQ(order(), (std::vector<std::string>{"a\"b", "b", "c"}));
    page.descendingButton()->click();
    EXPECT_EQ(order(), (std::vector<std::string>{"c", "b", "a\"b"}));
    // The direction chosen for the name sort carries over to the new key. The widths are 1920 for
    // c, 640 for b and 360 for a"b.
    page.sortByBox()->setCurrentIndex(2); // Width, still descending
    EXPECT_EQ(order(), (std::vector<std::string>{"c", "b", "a\"b"}));
    page.ascendingButton()->click();
    EXPECT_EQ(order(), (std::vector<std::string>{"a\"b", "b", "c"}));
    // Leaving the sort disables the direction buttons' group again and must undo the reordering,
    // not freeze the last one.
    page.sortByBox()->setCurrentIndex(0);
    EXPECT_FALSE(page.orderBox()->isEnabled());
    EXPECT_EQ(order(), (std::vector<std::string>{"b", "a\"b", "c"})); // the view's own order
    EXPECT_TRUE(spy.boxes.empty());
}

TEST_F(PlaylistLibraryTest, ResolutionBoxListsBothPresetTablesAtOnce)
{
    PlaylistCentral page;
    QComboBox *box = page.resolutionBox();
    // One blank entry and seven presets for each orientation. With as many visible items as
    // entries, the popup needs no scrolling.
    ASSERT_EQ(box->count(), 15);
    EXPECT_EQ(box->maxVisibleItems(), 15);
    EXPECT_EQ(box->itemText(0), QString());
    EXPECT_EQ(box->itemText(1), "360x640");
    EXPECT_EQ(box->itemText(7), "4320x7680");
    EXPECT_EQ(box->itemText(8), "640x360");
    EXPECT_EQ(box->itemText(14), "7680x4320");
}

TEST_F(PlaylistLibraryTest, CollectMediaFilesWalksNestedItemsLastChildFirst)
{
    // root(parallel){ image A, sequence{ video V, parallel{ image B } }, text }
    auto mediaA = Image::Create(ctx());
    mediaA->setMediaFile(fileAt("a.png"));
    auto mediaB = Image::Create(ctx());
    mediaB->setMediaFile(fileAt("b.png"));
    auto video = Video::Create(ctx());
    video->setMediaFile(fileAt("v.mp4"));
    // A video contributes its full resolution icon to the collected files, not the video file set
    // above.
    video->setIconFullRes(fileAt("v-full.png"));
    auto root = ParallelItem::Create(ctx());
    auto itemA = ImageItem::Create(ctx());
    itemA->getMediaAssoc()->Attach(mediaA, nullptr);
    auto sequence = SequenceItem::Create(ctx());
    auto itemV = VideoItem::Create(ctx());
    itemV->getMediaAssoc()->Attach(video, nullptr);
    auto inner = ParallelItem::Create(ctx());
    auto itemB = ImageItem::Create(ctx());
    itemB->getMediaAssoc()->Attach(mediaB, nullptr);
    // An image item without media attached: the walk must pass over it without adding an empty
    // entry.
    auto bare = ImageItem::Create(ctx());
    addChild(root, itemA);
    addChild(root, sequence);
    addChild(root, TextItem::Create(ctx()));
    addChild(sequence, itemV);
    addChild(sequence, inner);
    addChild(inner, itemB);
    addChild(inner, bare);
    auto playlist = Playlist::Create(ctx());
    playlist->getPlaylistItemAssoc()->Attach(root, nullptr);

    // At each level the last child comes first. The text has no file; the sequence gives its inner
    // parallel, where the bare image is skipped and B found, and then V's icon; image A, the
    // root's first child, comes last.
    const auto files = PlaylistList::collectMediaFiles(playlist);
    std::vector<std::shared_ptr<IFileInfo>> expected{mediaB->getMediaFile(), video->getIconFullRes(),
                                                     mediaA->getMediaFile()};
    // Comparing shared pointers compares addresses, so the walk must return the very file infos
    // held by the media and not equal copies.
    EXPECT_EQ(files, expected);
    // A playlist with no root item attached yields an empty list instead of failing.
    EXPECT_TRUE(PlaylistList::collectMediaFiles(Playlist::Create(ctx())).empty());
}

TEST_F(PlaylistLibraryTest, LoadFailingKeepsTheListAndNamesALostConnection)
{
    storePlaylist("one", nullptr);
    BoxSpy spy;
    PlaylistList list;
    list.load();
    ASSERT_NE(shown("one"), nullptr);
    const auto view = context().playlistNodeView;
    // The view pointer and its row count together show that a failed load neither replaces the
    // view nor changes its contents.
    const size_t rows = view->subNodeViewCount();

    struct Case {
        const char *name;
        int kind;
        std::optional<QString> text; // empty: the whole chain
    };
    const Case cases[] = {
        {"lost connection", 9, QString("Connection to server was lost, please try again.")},
        {"other failure", 0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        spy.boxes.clear();
        // A further playlist on the server makes the failure visible: a load that got through
        // would show it and add a row.
        storePlaylist(std::string("more-") + c.name, nullptr);
        // The first read of the reload fails, before the shown graph is released, which is why the
        // old list can survive here. The test after this one fails the second read instead.
        faultsvr::FaultControl().set("readNode_i", 1, c.kind);
        list.load();
        ASSERT_EQ(spy.boxes.size(), 1u);
        EXPECT_EQ(spy.boxes[0].kind, UIPromptKind::Critical);
        EXPECT_EQ(spy.boxes[0].title, "Error");
        if (c.text)
            EXPECT_EQ(spy.boxes[0].text, *c.text);
        else
            EXPECT_NE(spy.boxes[0].text, "Connection to server was lost, please try again.");
        EXPECT_EQ(context().playlistNodeView, view);
        EXPECT_EQ(view->subNodeViewCount(), rows);
        EXPECT_EQ(list.rootNodeView(), view);
        EXPECT_EQ(shown(std::string("more-") + c.name), nullptr);
    }
}

TEST_F(PlaylistLibraryTest, ReloadReleasesTheShownGraphBeforeItsRead)
{
    // A reload reads one playlist first and then releases the shown graph,
    // so that the old and the new graph never take memory at once: a read
    // that fails after that check finds no old playlist alive and leaves
    // the list empty rather than half read.
    storePlaylist("one", nullptr);
    BoxSpy spy;
    PlaylistList list;
    list.load();
    ASSERT_NE(shown("one"), nullptr);
    // A weak pointer, since a shared one held by the test would itself keep the old graph alive
    // and the expiry check below could not succeed.
    const std::weak_ptr<FwNode> old = shown("one")->getNode$();
    ASSERT_FALSE(old.expired());
    ASSERT_TRUE(spy.boxes.empty());

    faultsvr::FaultControl faults;
    // The count must restart after the first load, because the fault below is placed by call
    // number: read 1 passes as the check, and read 2 fails.
    faults.reset();
    faults.set("readNode_i", 2, 9);
    list.load();
    EXPECT_EQ(faults.count("readNode_i"), 2);
    ASSERT_EQ(spy.boxes.size(), 1u);
    EXPECT_EQ(spy.boxes[0].text, "Connection to server was lost, please try again.");
    EXPECT_TRUE(old.expired());
    // List and context must both let go of the view, or one of them would still show nodes that
    // are gone.
    EXPECT_EQ(list.rootNodeView(), nullptr);
    EXPECT_EQ(context().playlistNodeView, nullptr);
    // The playlist vector stays in place but empty, so code that goes through it after a failed
    // reload finds no entries and no null pointer.
    ASSERT_NE(context().playlistV, nullptr);
    EXPECT_EQ(context().playlistV->size(), 0u);

    // The next load shows the library again.
    spy.boxes.clear();
    // The fault is spent after one failure, so this load succeeds without clearing it and binds
    // the list to a new view.
    list.load();
    EXPECT_TRUE(spy.boxes.empty());
    EXPECT_NE(shown("one"), nullptr);
    EXPECT_EQ(list.rootNodeView(), context().playlistNodeView);
}

/// A stored playlist of one image, loaded in a list with the image selected.
class PlaylistOpenTest : public PlaylistFixture {
protected:
    void SetUp() override
    {
        PlaylistFixture::SetUp();
        image = storeImage("photo.png", Qt::green);
        auto root = SequenceItem::Create(ctx());
        auto item = ImageItem::Create(ctx());
        item->getMediaAssoc()->Attach(image, nullptr);
        addChild(root, item);
        playlist = storePlaylist("open", root);
        // Built only now, after the playlist is stored, so that its load finds the playlist to
        // select.
        list.emplace();
        loadList(*list);
        select(*list, {"open"});
    }
    void TearDown() override
    {
        // The fixture's members outlive TearDown, so the list is destroyed by hand before the base
        // class takes down what it works on.
        list.reset();
        PlaylistFixture::TearDown();
    }

    /// Whether a session of another user can lock the playlist now (and
    /// releases it again).
    bool othersCanLock()
    {
        // Asking for the lock is the only probe used, so a granted one has to be given back at
        // once; otherwise the next open would be refused as edited by another user.
        const bool granted = other.task.lockObject(other.connection.session, playlist->id(), LockWrite);
        if (granted)
            other.task.unlockObject(other.connection.session, playlist->id());
        return granted;
    }

    /// Lets each open's editor note the local path of the fresh copy's
    /// first media file in `path`.
    void notePathOfFirstFile(std::string &path)
    {
        // This replaces any editor function set before and keeps a reference to `path`, which must
        // outlive each open made while it is set. Later opens overwrite the string; at(0) throws
        // if the playlist has no media file.
        seams.editor = [&path](const std::shared_ptr<Playlist> &fresh, const std::shared_ptr<Playlist> &libraryCopy) {
            path = PlaylistList::collectMediaFiles(fresh).at(0)->filePath();
            return libraryCopy;
        };
    }

    /// Opens the playlist again and expects its first media file fetched
    /// anew (with the thumbnail, two transfers) to another path than
    /// `before`, without a box.
    void expectFetchedAgain(const std::string &before)
    {
        // Callers have opened the playlist before, so earlier transfers must not count toward the
        // two expected here.
        faultsvr::FaultControl().reset();
        std::string again;
        // The new target leaves the string behind `before` untouched. Were the old function still
        // set, the open would overwrite the path it is compared with.
        notePathOfFirstFile(again);
        list->openSelected();
        EXPECT_TRUE(spy.boxes.empty());
        EXPECT_EQ(faultsvr::FaultControl().count("transferFile_i"), 2);
        EXPECT_NE(again, before);
    }

    std::shared_ptr<Image> image;
    std::shared_ptr<Playlist> playlist;
    std::optional<PlaylistList> list;
    playerwriter::Writer other{"editor"};
    BoxSpy spy;
    DialogSeams seams;
};

TEST_F(PlaylistOpenTest, EditorGetsTheFreshCopyWithItsFilesAndTheLockEndsWithIt)
{
    std::string fetched;
    bool lockedMeanwhile = false;
    // The checks run inside the editor call because the lock is held only during it; once
    // openSelected() returns, it can no longer be observed.
    seams.editor = [&](const std::shared_ptr<Playlist> &fresh, const std::shared_ptr<Playlist> &libraryCopy) {
        // The library copy shares its node with the playlist shown in the list, while the fresh
        // one has a node of its own, so edits to it do not touch the list.
        EXPECT_EQ(libraryCopy->getNode$(), shown("open")->getNode$());
        EXPECT_NE(fresh->getNode$(), libraryCopy->getNode$());
        const auto files = PlaylistList::collectMediaFiles(fresh);
        EXPECT_EQ(files.size(), 1u);
        if (!files.empty())
            fetched = files[0]->filePath();
        lockedMeanwhile = !othersCanLock();
        return libraryCopy;
    };
    ProgressShows progress;
    list->openSelected();
    EXPECT_TRUE(spy.boxes.empty());
    EXPECT_EQ(seams.editorRuns, 1);
    EXPECT_TRUE(lockedMeanwhile);
    EXPECT_TRUE(std::filesystem::is_regular_file(fetched)) << fetched;
    EXPECT_TRUE(othersCanLock());

    // Opening again while the fetched file is still there fetches nothing.
    faultsvr::FaultControl().reset();
    list->openSelected();
    EXPECT_EQ(seams.editorRuns, 2);
    EXPECT_EQ(faultsvr::FaultControl().count("transferFile_i"), 1); // the thumbnail only

    // A local copy whose file is gone is fetched again.
    std::filesystem::remove(fetched);
    faultsvr::FaultControl().reset();
    std::string again;
    // Redirects the path into `again`, so `fetched` keeps naming the removed file.
    notePathOfFirstFile(again);
    list->openSelected();
    EXPECT_TRUE(spy.boxes.empty());
    EXPECT_EQ(seams.editorRuns, 3);
    EXPECT_EQ(faultsvr::FaultControl().count("transferFile_i"), 2);
    EXPECT_TRUE(std::filesystem::is_regular_file(again)) << again;
    EXPECT_TRUE(othersCanLock());
}

TEST_F(PlaylistOpenTest, LocalCopyWithAnotherContentIsFetchedAgain)
{
    std::string fetched;
    notePathOfFirstFile(fetched);
    list->openSelected();
    ASSERT_TRUE(std::filesystem::is_regular_file(fetched));
    // The temporary stream is closed at the end of the statement, so the new content is on disk
    // before the playlist is opened again.
    std::ofstream(fetched, std::ios::binary | std::ios::trunc) << "changed";
    expectFetchedAgain(fetched);
}

// A local copy is digested once and then trusted while stat tells of no
// change; a change of its bytes that keeps its size and modification time
// still moves its inode's change time, and the copy is fetched again.
TEST_F(PlaylistOpenTest, LocalCopyChangedInPlaceBehindItsTimesIsFetchedAgain)
{
    std::string path;
    notePathOfFirstFile(path);
    list->openSelected();
    ASSERT_TRUE(std::filesystem::is_regular_file(path));
    // Written an hour ago, as a copy fetched in an earlier session.
    const timespec anHourAgo{std::time(nullptr) - 3600, 0};
    // Access time first, then modification time. Whole seconds are used so that the same stamp can
    // be put back exactly after the rewrite.
    const timespec times[2] = {anHourAgo, anHourAgo};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    // Taken as it is, twice: digested and then known.
    for (int open = 0; open < 2; ++open) {
        faultsvr::FaultControl().reset();
        list->openSelected();
        EXPECT_EQ(faultsvr::FaultControl().count("transferFile_i"), 1) << open; // the thumbnail only
    }

    // Other bytes of the same length, the modification time put back.
    const auto size = std::filesystem::file_size(path);
    // Writing as many bytes as before keeps the size from giving the change away. The stream must
    // be closed before the times are set, since a later flush would move the modification time
    // again.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(size, 'x');
    // utimensat restores the modification time, but the system sets the inode's change time to now
    // whenever it does so, and that is the one trace left to notice.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    expectFetchedAgain(path);
}

TEST_F(PlaylistOpenTest, LockHeldElsewhereWarnsAndDownloadsNothing)
{
    ASSERT_TRUE(other.task.lockObject(other.connection.session, playlist->id(), LockWrite));
    list->openSelected();
    other.task.unlockObject(other.connection.session, playlist->id());
    EXPECT_EQ(spy.boxes, (std::vector<Box>{{UIPromptKind::Warning, "Warning",
                                            "Playlist is currently being edited by a different user."}}));
    EXPECT_EQ(seams.editorRuns, 0);
    // Not even the thumbnail is transferred, although a successful open fetches it each time: the
    // lock is decided before any download.
    EXPECT_EQ(faultsvr::FaultControl().count("transferFile_i"), 0);
}

TEST_F(PlaylistOpenTest, DeletedOnTheServerIsReportedWithoutLocking)
{
    // The list was loaded in SetUp and still shows the playlist, so the open starts from an entry
    // the server no longer has.
    deleteStored(playlist);
    faultsvr::FaultControl().reset();
    list->openSelected();
    EXPECT_EQ(spy.boxes, (std::vector<Box>{{UIPromptKind::Critical, "Error",
                                            "Playlist does not exist on the server. Please restart the software."}}));
    // The missing playlist is noticed before a lock is requested, so there is nothing to release
    // on this way out.
    EXPECT_EQ(faultsvr::FaultControl().count("lockObject_i"), 0);
    EXPECT_EQ(seams.editorRuns, 0);
}

TEST_F(PlaylistOpenTest, CancelledDownloadReleasesTheLockAtOnce)
{
    // The transfer breaks as an interrupted call does, after Cancel was
    // pressed while the dialog named the file.
    faultsvr::FaultControl().set("transferFile_i", 2, 9);
    // Queued before openSelected(), which does not return until the open is over; the click runs
    // when events are processed during it, while the progress dialog is up.
    QMetaObject::invokeMethod(
        qApp,
        [] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *task = qobject_cast<ProgressSyncTask *>(widget))
                    task->cancelButton()->click();
        },
        Qt::QueuedConnection);
    list->openSelected();
    // After Cancel the broken transfer counts as the person's wish, so no connection error is
    // reported.
    EXPECT_TRUE(spy.boxes.empty());
    EXPECT_EQ(seams.editorRuns, 0);
    EXPECT_TRUE(othersCanLock());
    // Opening again succeeds, which shows that neither the Cancel nor the lock carries over into
    // the next open.
    list->openSelected();
    EXPECT_EQ(seams.editorRuns, 1);
    EXPECT_TRUE(spy.boxes.empty());
}

TEST_F(PlaylistOpenTest, EveryWayOutOfTheEditorReleasesTheLock)
{
    struct Case {
        const char *name;
        // Runs inside the editor call, so whatever it throws passes through openSelected() while
        // the lock is held.
        std::function<void()> fail;
        QString text; // the Error box's text; empty: no box
    };
    // A lost connection has a fixed text. For the other exceptions "*" stands for a looser check,
    // that the box contains the thrown message "editor broke".
    const Case cases[] = {
        {"closed", [] {}, QString()},
        {"IException", [] { throw IException(IEX_INTERNAL, "tests/signage/playlistlibrary", 1, "editor", "editor broke"); },
         "*"},
        {"lost connection", [] { throw IException(IEX_CONNECTION, "tests/signage/playlistlibrary", 1, "editor", "gone"); },
         "Connection to server was lost, please try again."},
        {"other exception", [] { throw std::runtime_error("editor broke"); }, "*"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        spy.boxes.clear();
        seams.editor = [&](const std::shared_ptr<Playlist> &, const std::shared_ptr<Playlist> &libraryCopy) {
            c.fail();
            return libraryCopy;
        };
        // No exception may leave this call: each is turned into one Error box, and the lock is
        // released whether or not the editor returned normally.
        list->openSelected();
        if (c.text.isEmpty()) {
            EXPECT_TRUE(spy.boxes.empty());
        } else {
            ASSERT_EQ(spy.boxes.size(), 1u);
            EXPECT_EQ(spy.boxes[0].title, "Error");
            if (c.text != "*")
                EXPECT_EQ(spy.boxes[0].text, c.text);
            else
                EXPECT_TRUE(spy.boxes[0].text.contains("editor broke"));
        }
        EXPECT_TRUE(othersCanLock());
    }
}

TEST_F(PlaylistLibraryTest, TextAndWebItemsOpenWithoutProgressDialog)
{
    auto root = ParallelItem::Create(ctx());
    addChild(root, TextItem::Create(ctx()));
    addChild(root, WebItem::Create(ctx()));
    storePlaylist("plain", root);
    BoxSpy spy;
    DialogSeams seams;
    PlaylistList list;
    loadList(list);
    select(list, {"plain"});
    // Created after the list has loaded, so only a dialog shown by the open itself is counted.
    ProgressShows progress;
    list.openSelected();
    EXPECT_TRUE(spy.boxes.empty());
    EXPECT_EQ(seams.editorRuns, 1);
    // One transfer does take place, the thumbnail, but with no media files to fetch it must not
    // bring up the dialog.
    EXPECT_EQ(progress.shown, 0);
    EXPECT_EQ(faultsvr::FaultControl().count("transferFile_i"), 1); // the thumbnail
}

TEST_F(PlaylistLibraryTest, DoubleClickInChooserModeOpensNothing)
{
    storePlaylist("one", nullptr);
    DialogSeams seams;
    PlaylistList list;
    loadList(list);
    select(list, {"one"});
    list.setChooserMode(true);
    // Item views receive mouse events on their viewport, and visualRect() is in its coordinates,
    // so the click lands on the selected row.
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.currentIndex()).center());
    EXPECT_EQ(seams.editorRuns, 0);
    // Checked besides the editor count, because an open that stopped halfway could still have
    // asked for the lock.
    EXPECT_EQ(faultsvr::FaultControl().count("lockObject_i"), 0);
}

} // namespace

TEST_F(PlaylistLibraryTest, DeleteIsOfferedOnlyToWhomTheServerGrantsIt)
{
    storePlaylist("granted", nullptr);
    struct Case {
        const char *user;
        bool deletable;
    };
    const Case cases[] = {{"admin", true}, {"editor", true}, {"viewer", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        // The earlier user's sign-in ends before the next begins, and the list is created after
        // it, so loading and the rights check run as the new user.
        signin.reset();
        signin.emplace(c.user);
        PlaylistList list;
        loadList(list);
        select(list, {"granted"});
        ASSERT_NE(list.actionHandler(), nullptr);
        // The playlist is the same for all three users, so only the signed-in user can make the
        // difference.
        EXPECT_EQ(list.actionHandler()->delAction()->isEnabled(), c.deletable);
    }
}
