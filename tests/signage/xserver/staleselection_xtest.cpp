// What a person sees picked, and only that, is what the actions act on after
// the list that shows the pick changed under it: a series cut by the
// schedule dialog's exception and moved to another row; tiles on the media
// page and playlists on the playlist page sorted by name; the media
// chooser's list showing another folder, or filtered; a device changed by
// another client between two polls of the device page; a platform's
// playlists filtered. Each path clicks and types through the windows,
// answers the boxes and dialogs as they open, keeps a checked screenshot and
// reads back what the server holds.
#include "devicefixture.h"
#include "journeys/person.h"
#include "platformfixture.h"
#include "playerwriter.h"
#include "screenfixture.h"
#include "xserver/xhost.h"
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

using person::chooseInCombo;
using xhost::Host;

using person::Answers;
using person::click;
using person::menuEntry;
using person::answered;
using person::markAnswered;
using person::on;
using person::queuedClick;

/// Keeps a checked screenshot of `window` (see person::shoot) among the
/// build tree's artefacts.
void keepShot(QWidget *window, const QString &name, const std::vector<QWidget *> &expected)
{
    person::shoot(window, QStringLiteral("stale-") + name, expected, testpaths::artifactDir());
}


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

/// Types `text` over what `edit` holds and presses Enter.
void typeOver(QLineEdit *edit, const QString &text)
{
    click(edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

/// A step on the question box titled `title`, answered with `button`.
Answers::Step answerBox(const QString &title, QMessageBox::StandardButton button)
{
    return on<QMessageBox>(
        [=](QMessageBox *box) {
            markAnswered(box);
            queuedClick(box->button(button));
        },
        [=](QMessageBox *box) { return box->windowTitle() == title && box->isVisible() && !answered(box); });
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
    const QModelIndex index = platformfixture::Page::rowNamed(view, name);
    ASSERT_TRUE(index.isValid()) << "no row " << name;
    click(view->viewport(), view->visualRect(index).center());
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

// ---------------------------------------------------------------- media

/// The media page beside the media dock, as the main window shows them,
/// over the rig's library.
struct MediaPage {
    MediaPage() : dock(3, nullptr)
    {
        dock.mediaTree()->setActionHandler(page.actionHandler());
        QObject::connect(dock.mediaTree(), &QTreeWidget::itemSelectionChanged, &page,
                         [this] { page.setMediaTreeItem(dock.mediaTree()->selectedItem()); });
        dock.mediaTree()->load();
    }
    MediaDockW dock;
    MediaCentral page;
};

/// The captions (media file names) of the tiles `list` shows, in order.
QStringList tiles(MediaList *list)
{
    QStringList captions;
    for (int row = 0; list->model() && row < list->model()->rowCount(); ++row) {
        FwNodeView *view = rowView(list, row);
        auto media = view ? Media::fromFwNode(view->node()) : nullptr;
        auto file = media ? media->getMediaFile() : nullptr;
        captions << (file ? QString::fromStdString(file->fileName()) : QStringLiteral("?"));
    }
    return captions;
}

/// Stores a folder `name` below the root folder holding a small picture of
/// its own colour for each of `files`, in that order, owned by the signed-in
/// user's group; returns each picture's id by its file name.
std::map<QString, int64_t> storeFolder(ClientContext &context, const vktest::TempDir &dir, const QString &name,
                                       const std::vector<const char *> &files)
{
    static int pictures = 0;
    auto root = Folder::CreateRef(context.serviceCtx);
    context.readNode(context.session, root, IScope::Create(context.serviceCtx, "Folder[name==\"root\"]{childFolder}"));
    EXPECT_FALSE(root->isNull());
    const int group = context.ownerGroupId();
    auto folder = Folder::Create(context.serviceCtx);
    folder->setName(name.toStdString());
    folder->setGroupOwnerId(group);
    root->getChildFolderAssocV()->Attach(folder)->setGroupOwnerId(group);
    std::vector<std::pair<QString, std::shared_ptr<Image>>> made;
    for (const char *file : files) {
        const std::string path = dir / (std::to_string(++pictures) + "-" + file);
        QImage picture(32, 24, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv((pictures * 83) % 360, 200, 220));
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
        auto image = Image::Create(context.serviceCtx);
        image->setWidth(32);
        image->setHeight(24);
        auto media = IFileInfo::Create();
        media->setFilePath(path, /*setName=*/false);
        media->setFileName(file);
        image->setMediaFile(media);
        auto icon = IFileInfo::Create();
        icon->setFilePath(path, /*setName=*/true);
        image->setIcon(icon);
        folder->getMediaAssocV()->Attach(image)->setGroupOwnerIdRecursive(group, nullptr);
        made.push_back({QString::fromLatin1(file), image});
    }
    context.saveNodeAndCommit(context.session, root->getChildFolderAssocV());
    std::map<QString, int64_t> ids;
    for (const auto &[file, image] : made)
        ids[file] = image->id();
    return ids;
}

/// Clicks the "Images" node of the folder `folder`.
void clickImages(MediaTree *tree, const QString &folder)
{
    const QList<QTreeWidgetItem *> found = tree->findItems(folder, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << folder.toStdString();
    QTreeWidgetItem *images = nullptr;
    for (int i = 0; i < found.front()->childCount(); ++i)
        if (found.front()->child(i)->text(0) == QLatin1String("Images"))
            images = found.front()->child(i);
    ASSERT_NE(images, nullptr);
    found.front()->setExpanded(true);
    tree->scrollToItem(images);
    click(tree->viewport(), tree->visualItemRect(images).center());
    ASSERT_TRUE(images->isSelected());
}

// Three pictures in a folder, shown in the order they were stored. The
// person picks the first tile, sorts the tiles by name, right-clicks the
// tile shown picked and deletes it: the picture deleted on the server is
// the one shown picked, and the other two stay.
TEST(StaleSelectionX, TheTileShownPickedAfterASortIsTheOneDeleted)
{
    IApplication::cleanup();
    rig::ClientSignIn admin("admin");
    ClientContext &context = admin.context();
    static int run = 0;
    const QString folderName = QStringLiteral("Sorted tiles ") + QString::number(++run);
    vktest::TempDir dir{"vkxstale"};
    storeFolder(context, dir, folderName, {"moss.png", "clay.png", "sand.png"});
    MediaPage media;
    Host host(&media.page, media.dock.toolBar(), &media.dock);
    MediaList *list = media.page.mediaList();
    clickImages(media.dock.mediaTree(), folderName);
    ASSERT_TRUE(person::waitFor([&] { return tiles(list).size() == 3; }));
    const QStringList before = tiles(list);
    ASSERT_NE(before.front(), QStringLiteral("clay.png")) << "stored in another order";
    click(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());

    chooseInCombo(media.page.sortByBox(), QStringLiteral("Name"));
    ASSERT_EQ(tiles(list).join(' ').toStdString(), "clay.png moss.png sand.png");
    const std::vector<int> rows = pickedRows(list);
    ASSERT_EQ(rows.size(), 1u) << "no tile is shown picked after the sort";
    const QString shownPicked = tiles(list).at(rows.front());
    EXPECT_EQ(shownPicked.toStdString(), before.front().toStdString()) << "the pick stayed on the row, not the tile";
    keepShot(host.window(), QStringLiteral("media-sorted"), {list, media.dock.mediaTree()});

    Answers answers;
    answers.then("the list's menu", menuEntry(QStringLiteral("Delete")));
    answers.then("the question", answerBox(QStringLiteral("Delete item"), QMessageBox::Yes));
    person::rightPressAndRelease(list->viewport(), list->visualRect(list->model()->index(rows.front(), 0)).center());
    settle(answers);
    ASSERT_TRUE(person::waitFor([&] { return tiles(list).size() == 2; }));

    QStringList stored;
    auto root = Folder::CreateRef(context.serviceCtx);
    context.readNode(context.session, root,
                     IScope::Create(context.serviceCtx, "Folder[name==\"root\"]{childFolder{Media}}"));
    auto folders = root->getChildFolderV();
    for (uint64_t i = 0; i < folders->size(); ++i) {
        if (folders->at(i)->getName() != folderName.toStdString())
            continue;
        auto images = folders->at(i)->getMediaV();
        for (uint64_t k = 0; k < images->size(); ++k)
            stored << QString::fromStdString(images->at(k)->getMediaFile()->fileName());
    }
    stored.sort();
    QStringList expected{"clay.png", "moss.png", "sand.png"};
    expected.removeAll(shownPicked);
    EXPECT_EQ(stored.join(' ').toStdString(), expected.join(' ').toStdString())
        << "the picture deleted is not " << shownPicked.toStdString();
}

/// The id of the medium the stored image item `itemId` of the playlist
/// `name` shows; 0 for none, -1 when the server holds no such item.
int64_t storedMedium(ClientContext &context, const std::string &name, int64_t itemId)
{
    auto playlists = PlaylistV::Create(context.serviceCtx);
    context.readNode(context.session, playlists,
                     IScope::Create(context.serviceCtx, "Playlist[Name==\"" + name +
                                                            "\"]{PlaylistItem{NestedItem::ChildItemAssoc*{"
                                                            "PlaylistItem{MediaItem::Media}}}}"));
    for (uint64_t p = 0; p < playlists->size(); ++p) {
        auto root = playlists->at(p)->getPlaylistItem();
        if (!root || root->isNull())
            continue;
        auto children = NestedItem(root->getNode$()).getChildItemV();
        for (uint64_t i = 0; i < children->size(); ++i) {
            if (children->at(i)->id() != itemId)
                continue;
            auto media = MediaItem(children->at(i)->getNode$()).getMedia();
            return media && !media->isNull() ? media->id() : 0;
        }
    }
    return -1;
}

/// Clicks the row of the editor's item tree that starts with `prefix`,
/// first opening its parent with the arrow where the tree shows it closed.
void clickItemRow(PlaylistDialog *editor, const QString &prefix)
{
    PlaylistTree *tree = editor->playlistTree();
    const QModelIndex row = person::rowStarting(tree, prefix);
    ASSERT_TRUE(row.isValid()) << prefix.toStdString();
    const QModelIndex parent = row.parent();
    if (parent.isValid() && !tree->isExpanded(parent)) {
        const QRect parentRect = tree->visualRect(parent);
        click(tree->viewport(), QPoint(parentRect.left() - tree->indentation() / 2, parentRect.center().y()));
    }
    ASSERT_FALSE(tree->visualRect(row).isEmpty()) << "the row " << prefix.toStdString() << " is not shown";
    click(tree->viewport(), tree->visualRect(row).center());
}

// The playlist editor's "Attach" opens the media chooser. The person
// presses a picture in one folder and then opens another folder's images,
// where nothing is picked: Ok is not offered, and a click on it leaves the
// chooser open, until a picture of that folder is pressed. A name filter
// that hides the picture pressed takes Ok away again. The picture pressed
// last is the one the image item holds on the server once the editor is
// closed with Ok.
TEST(StaleSelectionX, TheMediaChoosersOkWaitsForAPickInTheFolderShown)
{
    IApplication::cleanup();
    rig::ClientSignIn admin("admin");
    ClientContext &context = admin.context();
    static int run = 0;
    const QString n = QString::number(++run);
    const QString spring = QStringLiteral("Chooser spring ") + n;
    const QString autumn = QStringLiteral("Chooser autumn ") + n;
    vktest::TempDir dir{"vkxstale"};
    storeFolder(context, dir, spring, {"apple.png", "banana.png"});
    const int64_t cherry = storeFolder(context, dir, autumn, {"cherry.png"}).at(QStringLiteral("cherry.png"));
    const std::string name = "Chooser playlist " + n.toStdString();
    const auto &ctx = context.serviceCtx;
    auto root = ParallelItem::Create(ctx);
    screentest::place(root, 0, 0, 1920, 1080);
    root->setDurationMode(2);
    auto image = ImageItem::Create(ctx);
    screentest::place(image, 100, 100, 960, 540);
    image->setDuration(ITime(0, 0, 10, 0));
    screentest::addChild(root, image, 0);
    auto playlist = screentest::makePlaylist(ctx, 1920, 1080, root);
    playlist->setIsTemplatePlaylist(false);
    playlist->setName(name);
    playlist->setGroupOwnerIdRecursive(context.ownerGroupId(), nullptr);
    context.saveNodeAndCommit(context.session, playlist);
    const int64_t itemId = image->id();
    ASSERT_EQ(storedMedium(context, name, itemId), 0);

    // The main window's media dock reads the library as the client starts.
    MediaDockW library(3, nullptr);
    library.mediaTree()->load();
    PlaylistCentral page;
    Host host(&page, page.toolBar());
    PlaylistList *list = page.list();
    list->load();
    typeOver(page.nameEdit(), QString::fromStdString(name));
    ASSERT_TRUE(person::waitFor([&] { return list->model() && list->model()->rowCount() == 1; }));

    bool okWithNothing = false, okWhileHidden = false;
    // In the chooser: a picture pressed in spring, autumn opened, Ok tried
    // with nothing picked there; cherry pressed, hidden by the filter, Ok
    // tried again; the filter cleared, cherry pressed again and Ok.
    const auto choose = [&](MediaChooserDialog *chooser) {
        MediaTree *tree = chooser->dock()->mediaTree();
        MediaList *tiles = chooser->page()->mediaList();
        QPushButton *ok = chooser->buttonBox()->button(QDialogButtonBox::Ok);
        const auto shows = [tiles](int count) {
            return person::waitFor([=] { return tiles->model()->rowCount() == count; });
        };
        const auto tile = [tiles](int row) { return tiles->visualRect(tiles->model()->index(row, 0)).center(); };
        clickImages(tree, spring);
        ASSERT_TRUE(shows(2));
        click(tiles->viewport(), tile(1));
        EXPECT_TRUE(ok->isEnabled());
        clickImages(tree, autumn);
        ASSERT_TRUE(shows(1));
        EXPECT_TRUE(pickedRows(tiles).empty());
        keepShot(chooser, QStringLiteral("chooser-switched"), {tree, tiles});
        okWithNothing = ok->isEnabled();
        click(ok);
        if (!chooser->isVisible())
            return;
        const QPoint cherryTile = tile(0);
        click(tiles->viewport(), cherryTile);
        EXPECT_TRUE(ok->isEnabled());
        typeOver(chooser->page()->filterEdit(), QStringLiteral("pear"));
        ASSERT_TRUE(shows(0));
        okWhileHidden = ok->isEnabled();
        click(ok);
        if (!chooser->isVisible())
            return;
        typeOver(chooser->page()->filterEdit(), QString());
        ASSERT_TRUE(shows(1));
        click(tiles->viewport(), cherryTile);
        EXPECT_TRUE(ok->isEnabled());
        queuedClick(ok);
    };
    Answers answers;
    answers.then("the playlist editor", on<PlaylistDialog>([&](PlaylistDialog *editor) {
        ASSERT_TRUE(person::waitFor([&] { return editor->windowHandle() && editor->windowHandle()->isExposed(); }));
        clickItemRow(editor, QStringLiteral("Image"));
        ASSERT_TRUE(person::waitFor([&] { return editor->mediaBox()->isVisible(); }, 10000));
        auto *attach = editor->findChild<QPushButton *>(QStringLiteral("attachMediaButton"));
        ASSERT_NE(attach, nullptr);
        answers.then("the chooser", on<MediaChooserDialog>(choose, [](MediaChooserDialog *chooser) {
                         return chooser->windowHandle() && chooser->windowHandle()->isExposed();
                     }));
        click(attach);
        settle(answers, editor);
        keepShot(editor, QStringLiteral("chooser-attached"), {editor->playlistTree(), editor->mediaBox()});
        queuedClick(editor->findChild<QPushButton *>(QStringLiteral("okButton")));
    }));
    person::doubleClick(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
    settle(answers);
    EXPECT_FALSE(okWithNothing) << "Ok offered with nothing picked in the folder shown";
    EXPECT_FALSE(okWhileHidden) << "Ok offered while the filter hides the picture picked";
    EXPECT_EQ(storedMedium(context, name, itemId), cherry) << "the image item does not hold the picture pressed";
}

// ---------------------------------------------------------------- playlists

// Three playlists of three widths, each with a text item of its own. The
// person filters the playlist page down to them, picks the first tile,
// sorts by name and copies the tile shown picked from its menu: the item
// tree beside shows that playlist's item, the copy dialog proposes its
// name, and the copy the server holds has its width.
TEST(StaleSelectionX, ThePlaylistShownPickedAfterASortIsTheOneCopied)
{
    IApplication::cleanup();
    rig::ClientSignIn admin("admin");
    ClientContext &context = admin.context();
    static int run = 0;
    const std::string prefix = "Sorted " + std::to_string(++run) + " ";
    struct Made {
        int width;
        int64_t item;
    };
    std::map<std::string, Made> made;
    for (const auto &[name, width] : std::vector<std::pair<std::string, int>>{{"moss", 1280}, {"clay", 1920},
                                                                              {"sand", 3840}}) {
        auto playlist = Playlist::Create(context.serviceCtx);
        playlist->setName(prefix + name);
        playlist->setWidth(width);
        playlist->setHeight(width * 9 / 16);
        playlist->setIsTemplatePlaylist(false);
        playlist->setGroupOwnerId(context.ownerGroupId());
        auto text = TextItem::Create(context.serviceCtx);
        screentest::place(text, 0, 0, width, width * 9 / 16);
        playlist->getPlaylistItemAssoc()->Attach(text, nullptr);
        context.saveNodeAndCommit(context.session, playlist);
        made[prefix + name] = {width, text->id()};
    }
    PlaylistCentral page;
    Host host(&page, page.toolBar());
    PlaylistList *list = page.list();
    list->load();
    typeOver(page.nameEdit(), QString::fromStdString(prefix) + QStringLiteral("*"));
    const auto names = [&] {
        std::vector<std::string> shown;
        for (int row = 0; list->model() && row < list->model()->rowCount(); ++row)
            shown.push_back(Playlist::fromFwNode(rowView(list, row)->node())->getName());
        return shown;
    };
    ASSERT_TRUE(person::waitFor([&] { return names().size() == 3; })) << names().size();
    const std::string picked = names().front();
    ASSERT_NE(picked, prefix + "clay") << "stored in another order";
    click(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());

    chooseInCombo(page.sortByBox(), QStringLiteral("Name"));
    ASSERT_EQ(names(), (std::vector<std::string>{prefix + "clay", prefix + "moss", prefix + "sand"}));
    const std::vector<int> rows = pickedRows(list);
    ASSERT_EQ(rows.size(), 1u) << "no tile is shown picked after the sort";
    const std::string shownPicked = names().at(static_cast<size_t>(rows.front()));
    EXPECT_EQ(shownPicked, picked) << "the pick stayed on the row, not the tile";
    const QModelIndex itemRow = person::rowStarting(page.tree(), QStringLiteral("Text"));
    ASSERT_TRUE(itemRow.isValid()) << "the item tree beside shows no item";
    EXPECT_EQ(itemRow.data().toString().toStdString(), "Text: " + std::to_string(made.at(shownPicked).item))
        << "the item tree beside shows another playlist's item";
    keepShot(host.window(), QStringLiteral("playlists-sorted"), {list, page.tree()});

    QString proposed;
    Answers answers;
    answers.then("the list's menu", menuEntry(QStringLiteral("Copy...")));
    answers.then("the copy's name", on<QInputDialog>([&](QInputDialog *dialog) {
        proposed = dialog->textValue();
        dialog->setTextValue(QString::fromStdString(prefix) + QStringLiteral("copy"));
        queuedClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
    }));
    person::rightPressAndRelease(list->viewport(), list->visualRect(list->model()->index(rows.front(), 0)).center());
    settle(answers);
    EXPECT_EQ(proposed.toStdString(), shownPicked + " - Copy");

    auto copies = PlaylistV::Create(context.serviceCtx);
    context.readNode(context.session, copies,
                     IScope::Create(context.serviceCtx, "Playlist[Name==\"" + prefix + "copy\"]"));
    ASSERT_EQ(copies->size(), 1u);
    EXPECT_EQ(copies->at(0)->getWidth(), made.at(shownPicked).width)
        << "the copy is not of " << shownPicked;
}

// ---------------------------------------------------------------- devices

/// The text of the device `name`'s cell in the column captioned `caption`.
QString deviceCell(DeviceTable &table, const std::string &name, const QString &caption)
{
    QAbstractItemModel *model = table.model();
    int column = -1, nameColumn = -1;
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString header = model->headerData(c, Qt::Horizontal).toString();
        if (header == caption)
            column = c;
        if (header == QLatin1String("Name"))
            nameColumn = c;
    }
    for (int r = 0; column >= 0 && r < model->rowCount(); ++r)
        if (model->index(r, nameColumn).data().toString().toStdString() == name)
            return model->index(r, column).data().toString();
    return QString();
}

/// Clicks the name cell of the device `name`.
void clickDevice(DeviceTable &table, const std::string &name)
{
    QAbstractItemModel *model = table.model();
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal).toString() != QLatin1String("Name"))
            continue;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, c).data().toString().toStdString() == name) {
                table.scrollTo(model->index(r, c));
                click(table.viewport(), table.visualRect(model->index(r, c)).center());
                return;
            }
    }
    ADD_FAILURE() << "no device row " << name;
}

// A device runs a playlist. The person picks its row: "Detach playlist" is
// offered. Another client then moves the device from the playlist to a
// platform; the next poll shows the platform in the row, and the page now
// offers "Detach platform", not "Detach playlist". Detaching the platform
// takes it off the device on the server.
TEST(StaleSelectionX, TheDetachActionsFollowADeviceChangedBetweenPolls)
{
    IApplication::cleanup();
    static int run = 0;
    const std::string name = "polled-" + std::to_string(++run);
    playerwriter::Writer players;
    auto devices = devicefixture::addPlayers(players, {{.name = name, .playlist = "Morning loop"}});
    const int64_t id = devices->at(0)->id();
    rig::ClientSignIn admin("admin");
    DeviceTable table;
    table.load();
    table.poller()->setPeriod(std::chrono::milliseconds(200));
    Host host(&table, table.toolBar());
    const QString caption = QStringLiteral("Playlist/Platform");
    ASSERT_EQ(deviceCell(table, name, caption), QStringLiteral("Morning loop"));
    clickDevice(table, name);
    ASSERT_TRUE(table.detachPlaylistAction()->isEnabled());
    ASSERT_FALSE(table.detachPlatformAction()->isEnabled());

    {
        auto device = devicefixture::storedDevice(players, id, "{Playlist, Platform}");
        ASSERT_NE(device, nullptr);
        device->getPlaylistAssoc()->Detach();
        auto platform = Platform::Create(players.connection.serviceCtx);
        platform->setName("Evening hall");
        device->getPlatformAssoc()->Attach(platform, nullptr);
        players.task.saveNodeAndCommit(players.connection.session, device);
    }
    ASSERT_TRUE(person::waitFor([&] { return deviceCell(table, name, caption) == QLatin1String("Evening hall"); },
                                10000))
        << "the poll did not show the platform";
    ASSERT_EQ(table.selectedNodeViews().size(), 1u) << "the row is no longer picked";
    keepShot(host.window(), QStringLiteral("device-polled"), {&table});
    EXPECT_FALSE(table.detachPlaylistAction()->isEnabled()) << "Detach playlist offered for a device without one";
    EXPECT_TRUE(table.detachPlatformAction()->isEnabled()) << "Detach platform not offered for its platform";

    if (table.detachPlatformAction()->isEnabled()) {
        Answers answers;
        answers.then("the question", answerBox(QStringLiteral("Detach Platform"), QMessageBox::Yes));
        person::clickAction(table.toolBar(), table.detachPlatformAction());
        settle(answers);
    }
    auto stored = devicefixture::storedDevice(players, id, "{Playlist, Platform}");
    ASSERT_NE(stored, nullptr);
    auto platform = stored->getPlatform();
    EXPECT_TRUE(!platform || platform->isNull()) << "the platform stays on the device";
}

// ---------------------------------------------------------------- platforms

// The person picks "Alpha" on a platform and then filters its playlists by
// "Beta": the list shows Beta alone and nothing picked, so "Remove
// Playlist" and "Set Schedule" are off, and a click on "Remove Playlist"
// leaves both playlists on the server.
TEST(StaleSelectionX, APlaylistFilteredAwayIsNotRemoved)
{
    IApplication::cleanup();
    int64_t id = 0;
    platformfixture::Page page("admin", [&](platformfixture::Store &store) {
        id = store.addPlatform("Filtered", {{"Alpha loop", true, -1}, {"Beta loop", true, -1}});
    });
    PlatformCentral *central = page.page.get();
    Host host(central, central->toolBar());
    clickNamed(central->platformTable(), "Filtered");
    clickNamed(central->playlistList(), "Alpha loop");
    ASSERT_TRUE(person::waitFor([&] { return central->removePlaylistAction()->isEnabled(); }, 5000));
    typeOver(central->nameFilter(), QStringLiteral("Beta*"));
    ASSERT_TRUE(person::waitFor([&] { return central->playlistList()->model()->rowCount() == 1; }, 5000));
    keepShot(host.window(), QStringLiteral("platform-filtered"), {central->playlistList()});
    EXPECT_TRUE(pickedRows(central->playlistList()).empty());
    EXPECT_FALSE(central->removePlaylistAction()->isEnabled());
    EXPECT_FALSE(central->scheduleAction()->isEnabled());
    person::clickAction(central->toolBar(), central->removePlaylistAction());
    QCoreApplication::processEvents();
    auto platform = page.store.platform(id);
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platformfixture::playlistNames(platform), (std::vector<std::string>{"Alpha loop", "Beta loop"}));
}

} // namespace
