// Two people on one library: the page of one shows what it read, while the
// other person's client changes it meanwhile. A device reports a status or
// is given a platform and is then deleted from the device page; a playlist
// deleted elsewhere is deleted again from the playlist page; a platform's
// playlist whose schedule was set or extended elsewhere is removed from the
// platform page; a platform deleted elsewhere is published. Each path clicks through the window, answers the boxes as
// they open, keeps a checked screenshot and reads back what the server holds.
#include "devicefixture.h"
#include "journeys/person.h"
#include "platformfixture.h"
#include "playerwriter.h"
#include "xserver/unexpectedboxes.h"
#include "xserver/xhost.h"

#include "devices/devicebrowse.h"
#include "devices/devicesynchronizer.h"
#include "devices/devicetable.h"
#include "devices/platformactionhandler.h"
#include "devices/platformcentral.h"
#include "devices/platformtable.h"
#include "devices/scheduletable.h"
#include "playlists/playlistcentral.h"
#include "playlists/playlistlist.h"
#include "rig/clientsignin.h"
#include "shell/clientcontext.h"
#include "signagemodel.h"

#include "pallwick/kit/uinodeviewmodel.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/fwnodeview.h"
#include "testpaths.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using person::Answers;
using person::answered;
using person::click;
using person::markAnswered;
using person::menuEntry;
using person::on;
using person::queuedClick;
using unexpectedboxes::UnexpectedBoxes;
using xhost::Host;

/// Keeps a checked screenshot of `window` among the build tree's artefacts.
void keepShot(QWidget *window, const QString &name, const std::vector<QWidget *> &expected)
{
    person::shoot(window, QStringLiteral("elsewhere-") + name, expected, testpaths::artifactDir());
}

/// A name no earlier run of this process used.
std::string fresh(const std::string &stem)
{
    static int run = 0;
    return stem + "-" + std::to_string(++run);
}

/// Processes events until every step of `answers` ran and no modal widget
/// or menu is left in front: a box nobody expected keeps it from settling.
void settle(Answers &answers)
{
    EXPECT_TRUE(answers.settle([] { return !QApplication::activeModalWidget() && !QApplication::activePopupWidget(); }))
        << "stuck at: " << answers.pending();
}

/// A step on the message box titled `title`, answered with `button`; its
/// text goes to `text` when given.
Answers::Step answerBox(const QString &title, QMessageBox::StandardButton button, QString *text = nullptr)
{
    return on<QMessageBox>(
        [=](QMessageBox *box) {
            markAnswered(box);
            if (text)
                *text = box->text();
            queuedClick(box->button(button));
        },
        [=](QMessageBox *box) {
            return box->windowTitle() == title && box->isVisible() && box->button(button) && !answered(box);
        });
}

// ---------------------------------------------------------------- devices

/// The centre of the "Name" cell of the device `name` in `table` (the
/// device page or the device list of a publish), scrolled into sight; an
/// invalid point when no row shows it.
QPoint nameCell(QAbstractItemView &table, const std::string &name)
{
    const QAbstractItemModel *model = table.model();
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal).toString() != QLatin1String("Name"))
            continue;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, c).data().toString().toStdString() == name) {
                table.scrollTo(model->index(r, c));
                return table.visualRect(model->index(r, c)).center();
            }
    }
    return QPoint(-1, -1);
}

// Two players the device page shows. Since the page read them, one player
// reported its state and another client published a platform to the other.
// The person deletes each from its row's menu and answers Yes: both are
// gone from the server and from the page, with no box but the question,
// and the status entry and the platform stay.
TEST(ElsewhereX, DevicesGivenAStatusOrAPlatformMeanwhileAreDeletedFromTheirRowMenu)
{
    IApplication::cleanup();
    const std::string reporting = fresh("reporting"), published = fresh("published");
    playerwriter::Writer players;
    auto stored = devicefixture::addPlayers(players, {{.name = reporting}, {.name = published}});
    const int64_t reportingId = stored->at(0)->id(), publishedId = stored->at(1)->id();
    rig::ClientSignIn admin("admin");
    DeviceTable table;
    table.load();
    table.poller()->setPeriod(std::chrono::hours(1));
    Host host(&table, table.toolBar());
    ASSERT_NE(nameCell(table, reporting), QPoint(-1, -1));
    ASSERT_NE(nameCell(table, published), QPoint(-1, -1));

    const std::shared_ptr<IServiceCtx> &ctx = players.connection.serviceCtx;
    int64_t statusId = 0, platformId = 0;
    {
        auto device = devicefixture::storedDevice(players, reportingId, "{Status}");
        ASSERT_NE(device, nullptr);
        auto status = KeyTable::Create(ctx);
        status->setKey(2);
        status->setText("running");
        device->getStatusAssoc()->Attach(status, nullptr);
        device->getStatusAssoc()->setText("all well");
        players.task.saveNodeAndCommit(players.connection.session, device);
        statusId = status->id();
    }
    {
        auto device = devicefixture::storedDevice(players, publishedId, "{Platform}");
        ASSERT_NE(device, nullptr);
        auto platform = Platform::Create(ctx);
        platform->setName(fresh("Foyer"));
        device->getPlatformAssoc()->Attach(platform, nullptr);
        players.task.saveNodeAndCommit(players.connection.session, device);
        platformId = platform->id();
    }

    for (const auto &[name, id] : {std::pair{reporting, reportingId}, std::pair{published, publishedId}}) {
        SCOPED_TRACE(name);
        const QPoint at = nameCell(table, name);
        ASSERT_NE(at, QPoint(-1, -1));
        click(table.viewport(), at);
        UnexpectedBoxes boxes({QStringLiteral("Delete device")});
        Answers answers;
        answers.then("the row's menu", menuEntry(QStringLiteral("Delete")));
        answers.then("the delete question", answerBox(QStringLiteral("Delete device"), QMessageBox::Yes));
        person::rightPressAndRelease(table.viewport(), at);
        settle(answers);
        EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
        EXPECT_EQ(devicefixture::storedDevice(players, id), nullptr) << "the device is still stored";
        EXPECT_EQ(nameCell(table, name), QPoint(-1, -1)) << "the page still shows the device";
    }
    keepShot(host.window(), QStringLiteral("devices-deleted"), {&table});

    auto statuses = KeyTableV::Create(ctx);
    players.task.readNode(players.connection.session, statuses,
                          IScope::Create(ctx, "KeyTable[ID==" + std::to_string(statusId) + "]"));
    EXPECT_EQ(statuses->size(), 1u) << "the status entry went with the device";
    auto platforms = PlatformV::Create(ctx);
    players.task.readNode(players.connection.session, platforms,
                          IScope::Create(ctx, "Platform[ID==" + std::to_string(platformId) + "]"));
    EXPECT_EQ(platforms->size(), 1u) << "the platform went with the device";
}

// ---------------------------------------------------------------- playlists

/// The names of the playlists `list` shows, in row order.
std::vector<std::string> tileNames(PlaylistList *list)
{
    std::vector<std::string> names;
    const auto *proxy = qobject_cast<const QSortFilterProxyModel *>(list->model());
    for (int row = 0; proxy && row < proxy->rowCount(); ++row) {
        const FwNodeView *view = list->nodeViewModel()->nodeViewOf(proxy->mapToSource(proxy->index(row, 0)));
        const auto playlist = view ? Playlist::fromFwNode(view->node()) : nullptr;
        names.push_back(playlist ? playlist->getName() : std::string("?"));
    }
    return names;
}

/// The centre of the tile of the playlist `name`; an invalid point when
/// none shows it.
QPoint tileOf(PlaylistList *list, const std::string &name)
{
    const std::vector<std::string> names = tileNames(list);
    for (size_t row = 0; row < names.size(); ++row)
        if (names[row] == name)
            return list->visualRect(list->model()->index(static_cast<int>(row), 0)).center();
    return QPoint(-1, -1);
}

// The playlist page shows two playlists. Another client deletes one of them;
// the person, whose page still shows its tile, deletes it from the tile's
// menu and answers Yes: the tile goes, no box but the question comes up,
// and the other playlist stays on the server and on the page.
TEST(ElsewhereX, APlaylistDeletedMeanwhileLeavesThePageWhenDeletedAgain)
{
    IApplication::cleanup();
    rig::ClientSignIn admin("admin");
    ClientContext &context = admin.context();
    const std::string prefix = fresh("Twice") + " ";
    const std::string gone = prefix + "gone", kept = prefix + "kept";
    int64_t goneId = 0;
    for (const std::string &name : {gone, kept}) {
        auto playlist = Playlist::Create(context.serviceCtx);
        playlist->setName(name);
        playlist->setWidth(1920);
        playlist->setHeight(1080);
        playlist->setIsTemplatePlaylist(false);
        playlist->setGroupOwnerId(context.ownerGroupId());
        context.saveNodeAndCommit(context.session, playlist);
        if (name == gone)
            goneId = playlist->id();
    }
    PlaylistCentral page;
    Host host(&page, page.toolBar());
    PlaylistList *list = page.list();
    list->load();
    QLineEdit *filter = page.nameEdit();
    click(filter);
    QTest::keyClicks(filter, QString::fromStdString(prefix) + QStringLiteral("*"));
    QTest::keyClick(filter, Qt::Key_Return);
    ASSERT_TRUE(person::waitFor([&] { return tileNames(list) == std::vector<std::string>{gone, kept}; }))
        << tileNames(list).size();

    {
        playerwriter::Writer other;
        const std::shared_ptr<IServiceCtx> &ctx = other.connection.serviceCtx;
        auto playlist = Playlist::CreateRef(ctx);
        other.task.readNode(other.connection.session, playlist,
                            IScope::Create(ctx, "Playlist[ID==" + std::to_string(goneId) + "]"));
        ASSERT_FALSE(playlist->isNull());
        other.task.deleteNode(other.connection.session, playlist, IScope::Create(ctx, "Playlist"));
        other.task.commitSession(other.connection.session);
    }

    const QPoint at = tileOf(list, gone);
    ASSERT_NE(at, QPoint(-1, -1));
    click(list->viewport(), at);
    UnexpectedBoxes boxes({QStringLiteral("Delete item")});
    Answers answers;
    answers.then("the tile's menu", menuEntry(QStringLiteral("Delete")));
    answers.then("the delete question", answerBox(QStringLiteral("Delete item"), QMessageBox::Yes));
    person::rightPressAndRelease(list->viewport(), at);
    settle(answers);
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
    EXPECT_TRUE(person::waitFor([&] { return tileNames(list) == std::vector<std::string>{kept}; }, 5000))
        << "the page still shows the playlist deleted elsewhere";
    keepShot(host.window(), QStringLiteral("playlist-deleted-twice"), {list});

    auto stored = PlaylistV::Create(context.serviceCtx);
    context.readNode(context.session, stored,
                     IScope::Create(context.serviceCtx, "Playlist[Name ~ \"" + prefix + "*\"]"));
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->at(0)->getName(), kept);
}

// ---------------------------------------------------------------- platforms

/// Clicks the row of `view` that shows the platform or playlist `name`.
template <typename View>
void clickNamed(View *view, const std::string &name)
{
    const QModelIndex index = platformfixture::Page::rowNamed(view, name);
    ASSERT_TRUE(index.isValid()) << "no row " << name;
    click(view->viewport(), view->visualRect(index).center());
}

/// The number of events the schedules of the platform `id` hold on the
/// server, and the number of those schedules.
std::pair<size_t, size_t> storedSchedules(platformfixture::Store &store, int64_t id)
{
    std::pair<size_t, size_t> counts{0, 0};
    auto platform = store.platform(id);
    auto links = platform->getPlaylistAssocV();
    for (uint64_t i = 0; i < links->size(); ++i) {
        auto schedule = Platform_Playlist_F(links->IAssocObjectV::at(i)).getSchedule();
        if (!schedule || schedule->isNull())
            continue;
        ++counts.second;
        counts.first += schedule->getEventV()->size();
    }
    return counts;
}

// A platform runs "North" without a schedule and "South" with one event.
// Another client gives North a schedule with an event and adds an event to
// South's schedule. While that client holds the platform's lock, Remove
// Playlist is refused with the lock's warning and nothing changes. Once it
// is released, the person removes North and then South from the tool bar:
// no box comes up, each playlist leaves the page and the platform on the
// server with its schedule and every event, also those made elsewhere, and
// the playlists themselves stay.
TEST(ElsewhereX, APlaylistWhoseScheduleChangedMeanwhileIsRemovedFromThePlatform)
{
    IApplication::cleanup();
    const std::string name = fresh("Arcade"), north = fresh("North"), south = fresh("South");
    int64_t id = 0;
    platformfixture::Page page("admin", [&](platformfixture::Store &store) {
        id = store.addPlatform(name, {{north, true, -1}, {south, true, 1}});
    });
    platformfixture::Store &store = page.store;
    PlatformCentral *central = page.page.get();
    Host host(central, central->toolBar());
    clickNamed(central->platformTable(), name);
    ASSERT_TRUE(person::waitFor([&] { return central->playlistList()->model()->rowCount() == 2; }, 5000));

    {
        auto platform = store.platform(id);
        auto links = platform->getPlaylistAssocV();
        for (uint64_t i = 0; i < links->size(); ++i) {
            auto link = std::make_shared<Platform_Playlist_F>(links->IAssocObjectV::at(i));
            if (Playlist::fromFwNode(link->classObject())->getName() == north) {
                auto schedule = Schedule::Create(store.ctx());
                schedule->getEventV()->Add(Event::Create(store.ctx()));
                link->getScheduleAssoc()->Attach(schedule, nullptr);
            } else {
                link->getSchedule()->getEventV()->Add(Event::Create(store.ctx()));
            }
        }
        store.writer.task.saveNodeAndCommit(store.writer.connection.session, platform);
    }
    ASSERT_EQ(storedSchedules(store, id), (std::pair<size_t, size_t>{3, 2}));
    const size_t playlists = store.count<PlaylistV>("Playlist");
    const size_t schedules = store.count<ScheduleV>("Schedule"), events = store.count<EventV>("Event");

    // Held elsewhere: the warning, and nothing removed.
    ASSERT_TRUE(store.lock(id));
    clickNamed(central->playlistList(), north);
    ASSERT_TRUE(person::waitFor([&] { return central->removePlaylistAction()->isEnabled(); }, 5000));
    QString warning;
    {
        UnexpectedBoxes boxes({QStringLiteral("Warning")});
        Answers answers;
        answers.then("the lock's warning", answerBox(QStringLiteral("Warning"), QMessageBox::Ok, &warning));
        person::clickAction(central->toolBar(), central->removePlaylistAction());
        settle(answers);
        EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
    }
    store.unlock(id);
    EXPECT_EQ(warning, QStringLiteral("Platform schedule is currently being edited by a different user."));
    EXPECT_EQ(platformfixture::playlistNames(store.platform(id)), (std::vector<std::string>{north, south}));

    for (const std::string &removed : {north, south}) {
        SCOPED_TRACE(removed);
        clickNamed(central->playlistList(), removed);
        ASSERT_TRUE(person::waitFor([&] { return central->removePlaylistAction()->isEnabled(); }, 5000));
        UnexpectedBoxes boxes;
        person::clickAction(central->toolBar(), central->removePlaylistAction());
        QCoreApplication::processEvents();
        EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
        EXPECT_FALSE(platformfixture::Page::rowNamed(central->playlistList(), removed).isValid())
            << "the page still shows the playlist";
        if (removed == north)
            keepShot(host.window(), QStringLiteral("platform-playlist-removed"),
                     {central->platformTable(), central->playlistList()});
    }
    EXPECT_TRUE(platformfixture::playlistNames(store.platform(id)).empty());
    EXPECT_EQ(store.count<ScheduleV>("Schedule"), schedules - 2) << "a schedule stayed behind";
    EXPECT_EQ(store.count<EventV>("Event"), events - 3) << "an event stayed behind";
    EXPECT_EQ(store.count<PlaylistV>("Playlist"), playlists) << "a playlist went with its removal";
}

// Another client deletes the platform the page shows. The person publishes
// it from the tool bar to a device picked in the device list: the error box
// says that the platform no longer exists, and the device stays without it.
TEST(ElsewhereX, APlatformDeletedMeanwhileIsNotPublished)
{
    IApplication::cleanup();
    const std::string name = fresh("Atrium"), screen = fresh("atrium-screen");
    int64_t id = 0, screenId = 0;
    platformfixture::Page page("admin", [&](platformfixture::Store &store) {
        id = store.addPlatform(name, {{fresh("Atrium loop"), true, -1}});
        screenId = devicefixture::addPlayers(store.writer, {{.name = screen}})->at(0)->id();
    });
    platformfixture::Store &store = page.store;
    PlatformCentral *central = page.page.get();
    Host host(central, central->toolBar());
    clickNamed(central->platformTable(), name);
    ASSERT_TRUE(person::waitFor([&] { return central->publishAction()->isEnabled(); }, 5000));
    store.writer.task.deleteNode(store.writer.connection.session, store.platform(id),
                                 IScope::Create(store.ctx(), PlatformActionHandler::kPlatformScope));
    store.writer.task.commitSession(store.writer.connection.session);
    ASSERT_EQ(store.platform(id), nullptr);

    QString refusal;
    Answers answers;
    answers.then("the device list", on<DeviceBrowse>([&](DeviceBrowse *list) {
                     const QPoint at = nameCell(*list->table(), screen);
                     ASSERT_NE(at, QPoint(-1, -1)) << "the list shows no " << screen;
                     click(list->table()->viewport(), at);
                     keepShot(list, QStringLiteral("publish-list"), {list->table()});
                     queuedClick(list->buttons()->button(QDialogButtonBox::Ok));
                 }));
    answers.then("the refusal", answerBox(QStringLiteral("Error"), QMessageBox::Ok, &refusal));
    person::clickAction(central->toolBar(), central->publishAction());
    settle(answers);
    EXPECT_NE(refusal.indexOf(QStringLiteral("no longer exists: another user deleted it. Nothing was saved")), -1)
        << refusal.toStdString();
    auto device = devicefixture::storedDevice(store.writer, screenId);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(!device->getPlatform() || device->getPlatform()->isNull()) << "the device runs the deleted platform";
    keepShot(host.window(), QStringLiteral("platform-gone-publish"), {central->platformTable()});
}

// Another client publishes the platform the page shows to a device. The
// person deletes the platform from its row's menu and answers Yes: the
// error box names the device's link, and the platform stays on the page
// and on the server with its playlist, schedule and events.
TEST(ElsewhereX, APlatformPublishedMeanwhileIsKeptWhenDeleted)
{
    IApplication::cleanup();
    const std::string name = fresh("Gallery"), loop = fresh("Gallery loop"), screen = fresh("gallery-screen");
    int64_t id = 0, screenId = 0;
    platformfixture::Page page("admin", [&](platformfixture::Store &store) {
        id = store.addPlatform(name, {{loop, true, 2}});
        screenId = devicefixture::addPlayers(store.writer, {{.name = screen}})->at(0)->id();
    });
    platformfixture::Store &store = page.store;
    PlatformCentral *central = page.page.get();
    Host host(central, central->toolBar());
    clickNamed(central->platformTable(), name);
    ASSERT_TRUE(person::waitFor(
        [&] { return platformfixture::Page::rowNamed(central->playlistList(), loop).isValid(); }, 5000));
    {
        auto device = devicefixture::storedDevice(store.writer, screenId, "{Platform}");
        ASSERT_NE(device, nullptr);
        device->getPlatformAssoc()->Attach(store.platform(id), nullptr);
        store.writer.task.saveNodeAndCommit(store.writer.connection.session, device);
    }

    const QModelIndex row = platformfixture::Page::rowNamed(central->platformTable(), name);
    ASSERT_TRUE(row.isValid());
    QString refusal;
    UnexpectedBoxes boxes({QStringLiteral("Delete item"), QStringLiteral("Error")});
    Answers answers;
    answers.then("the row's menu", menuEntry(QStringLiteral("Delete")));
    answers.then("the delete question", answerBox(QStringLiteral("Delete item"), QMessageBox::Yes));
    answers.then("the refusal", answerBox(QStringLiteral("Error"), QMessageBox::Ok, &refusal));
    person::rightPressAndRelease(central->platformTable()->viewport(),
                                 central->platformTable()->visualRect(row).center());
    settle(answers);
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
    EXPECT_NE(refusal.indexOf(QStringLiteral("still linked through Device_Platform; nothing was deleted")), -1)
        << refusal.toStdString();
    EXPECT_TRUE(platformfixture::Page::rowNamed(central->platformTable(), name).isValid())
        << "the page lost the platform the server kept";
    keepShot(host.window(), QStringLiteral("platform-published-kept"), {central->platformTable()});

    auto platform = store.platform(id);
    ASSERT_NE(platform, nullptr) << "the published platform was deleted";
    ASSERT_EQ(platform->getPlaylistAssocV()->size(), 1u) << "the platform lost its playlist";
    EXPECT_EQ(storedSchedules(store, id), (std::pair<size_t, size_t>{2, 1})) << "the schedule or events went";
    auto device = devicefixture::storedDevice(store.writer, screenId, "{Platform}");
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->getPlatform() && !device->getPlatform()->isNull());
    EXPECT_EQ(device->getPlatform()->id(), id);
}

// Another client puts a playlist the page shows on a platform. The person
// deletes it from its tile's menu and answers Yes: the error box names the
// platform's link, the tile stays, and the server keeps the playlist with
// its item on the platform; the page lets go of the playlist's lock.
TEST(ElsewhereX, APlaylistPutOnAPlatformMeanwhileIsKeptWhenDeleted)
{
    IApplication::cleanup();
    rig::ClientSignIn admin("admin");
    ClientContext &context = admin.context();
    const std::string prefix = fresh("Held") + " ";
    const std::string held = prefix + "loop";
    auto playlist = Playlist::Create(context.serviceCtx);
    playlist->setName(held);
    playlist->setWidth(1920);
    playlist->setHeight(1080);
    playlist->setIsTemplatePlaylist(false);
    auto text = TextItem::Create(context.serviceCtx);
    playlist->getPlaylistItemAssoc()->Attach(text, nullptr);
    playlist->setGroupOwnerIdRecursive(context.ownerGroupId(), nullptr);
    context.saveNodeAndCommit(context.session, playlist);
    const int64_t id = playlist->id(), textId = text->id();
    PlaylistCentral page;
    Host host(&page, page.toolBar());
    PlaylistList *list = page.list();
    list->load();
    QLineEdit *filter = page.nameEdit();
    click(filter);
    QTest::keyClicks(filter, QString::fromStdString(prefix) + QStringLiteral("*"));
    QTest::keyClick(filter, Qt::Key_Return);
    ASSERT_TRUE(person::waitFor([&] { return tileNames(list) == std::vector<std::string>{held}; }))
        << tileNames(list).size();

    playerwriter::Writer other;
    const std::shared_ptr<IServiceCtx> &ctx = other.connection.serviceCtx;
    int64_t platformId = 0;
    {
        auto stored = Playlist::CreateRef(ctx);
        other.task.readNode(other.connection.session, stored,
                            IScope::Create(ctx, "Playlist[ID==" + std::to_string(id) + "]"));
        ASSERT_FALSE(stored->isNull());
        auto platform = Platform::Create(ctx);
        platform->setName(fresh("Hall"));
        platform->getPlaylistAssocV()->Attach(stored);
        other.task.saveNodeAndCommit(other.connection.session, platform);
        platformId = platform->id();
    }

    const QPoint at = tileOf(list, held);
    ASSERT_NE(at, QPoint(-1, -1));
    click(list->viewport(), at);
    QString refusal;
    UnexpectedBoxes boxes({QStringLiteral("Delete item"), QStringLiteral("Error")});
    Answers answers;
    answers.then("the tile's menu", menuEntry(QStringLiteral("Delete")));
    answers.then("the delete question", answerBox(QStringLiteral("Delete item"), QMessageBox::Yes));
    answers.then("the refusal", answerBox(QStringLiteral("Error"), QMessageBox::Ok, &refusal));
    person::rightPressAndRelease(list->viewport(), at);
    settle(answers);
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();
    EXPECT_NE(refusal.indexOf(QStringLiteral("still linked through Platform_Playlist; nothing was deleted")), -1)
        << refusal.toStdString();
    EXPECT_EQ(tileNames(list), std::vector<std::string>{held}) << "the page lost the playlist the server kept";
    keepShot(host.window(), QStringLiteral("playlist-on-platform-kept"), {list});

    auto platforms = PlatformV::Create(ctx);
    other.task.readNode(other.connection.session, platforms,
                        IScope::Create(ctx, "Platform[ID==" + std::to_string(platformId) +
                                                "]{Playlist{PlaylistItem}}"));
    ASSERT_EQ(platforms->size(), 1u);
    auto playlists = platforms->at(0)->getPlaylistV();
    ASSERT_EQ(playlists->size(), 1u) << "the platform lost the playlist";
    EXPECT_EQ(playlists->at(0)->id(), id);
    auto root = playlists->at(0)->getPlaylistItem();
    ASSERT_TRUE(root && !root->isNull()) << "the playlist lost its item";
    EXPECT_EQ(root->id(), textId);
    EXPECT_TRUE(other.task.lockObject(other.connection.session, id, LockWrite)) << "the page kept the playlist's lock";
    other.task.unlockObject(other.connection.session, id);
}

} // namespace
