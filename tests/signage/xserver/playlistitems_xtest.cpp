// The playlist editor's item operations on the X server, walked as a person
// walks them: a stored playlist opened from the playlist page with a double
// click; items added from the item tree's menu into nested items, deleted
// from it, from the canvas's menu and with the Delete key, each question
// answered as it opens, a deleted root item replaced; the display order
// changed with the geometry panel's buttons and by dragging in the child
// list; position and size typed into the spin boxes, stepped with the arrow
// keys and dragged on the canvas; durations and begins typed; schedules set
// on items; the editor closed with Ok, Save, Cancel, Escape or the window
// manager's close. Each path keeps a checked screenshot and ends by reading
// the playlist back from the server through a session of its own: the whole
// stored item tree, and whether another session can take the playlist's
// write lock again.
#include "journeys/person.h"
#include "playlistfixture.h"
#include "screenfixture.h"
#include "rig/clientsignin.h"
#include "signagemodel.h"
#include "xserver/itemtreex.h"
#include "xserver/unexpectedboxes.h"
#include "xserver/xshot.h"

#include "devices/eventdialog.h"
#include "devices/eventtable.h"
#include "devices/scheduledialog.h"
#include "editors/playlistdialog.h"
#include "editors/playlistitemlist.h"
#include "editors/playlisttree.h"
#include "editors/screenitem.h"
#include "editors/screenview.h"
#include "playlists/playlistcentral.h"
#include "playlists/playlistlist.h"
#include "shell/clientcontext.h"

#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/scope/iscope.h"
#include "testpaths.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using person::Answers;
using person::click;
using person::on;
using person::queuedClick;
using namespace itemtreex;

// ---------------------------------------------------------------- the server's side

/// A session of its own on the rig's server, for reading back what the
/// editor stored and for trying the playlist's lock; signs out when gone.
struct Reader {
    rig::Connection connection = rig::signIn("admin");
    IServerTask task;
    ~Reader() { rig::signOut(connection); }

    /// The stored playlist `name` with its whole item tree, the end
    /// references of its items and the positions of their children; null
    /// when the server holds none of that name.
    std::shared_ptr<Playlist> playlist(const std::string &name)
    {
        auto ctx = connection.serviceCtx;
        auto playlists = PlaylistV::Create(ctx);
        task.readNode(connection.session, playlists,
                      IScope::Create(ctx, "Playlist[Name==\"" + name +
                                              "\"]{PlaylistItem{EndSyncRef, NestedItem::ChildItemAssoc*{"
                                              "PlaylistItem{EndSyncRef}}}}"));
        return playlists->size() == 1 ? playlists->at(0) : nullptr;
    }
    /// The stored playlist `name` with its items' schedules and those of the
    /// children's links, with their events; null when there is none.
    std::shared_ptr<Playlist> scheduled(const std::string &name)
    {
        auto ctx = connection.serviceCtx;
        auto playlists = PlaylistV::Create(ctx);
        task.readNode(connection.session, playlists,
                      IScope::Create(ctx, "Playlist[Name==\"" + name +
                                              "\"]{PlaylistItem{Schedule{Event}, NestedItem::ChildItemAssoc*{"
                                              "PlaylistItem{Schedule{Event}}, ItemSchedule{Event}}}}"));
        return playlists->size() == 1 ? playlists->at(0) : nullptr;
    }
    /// How many objects of the ids `ids` the server still holds, of the
    /// class `V` (a collection class) named `name`.
    template <class V = PlaylistItemV>
    int storedItems(const std::vector<int64_t> &ids, const std::string &name = "PlaylistItem")
    {
        int found = 0;
        auto ctx = connection.serviceCtx;
        for (int64_t id : ids) {
            auto items = V::Create(ctx);
            task.readNode(connection.session, items, IScope::Create(ctx, name + "[ID==" + std::to_string(id) + "]"));
            found += static_cast<int>(items->size());
        }
        return found;
    }
    /// Whether this session could take the write lock of `id` now
    /// (released again at once): the editor let go of it.
    bool canLock(int64_t id)
    {
        const bool granted = task.lockObject(connection.session, id, LockWrite);
        if (granted)
            task.unlockObject(connection.session, id);
        return granted;
    }
};

/// A time as "ss.zzz" seconds, "inf" for the null time.
std::string timeText(const ITime &time)
{
    if (!time.isValid())
        return "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%d.%03d", time.msec() / 1000, time.msec() % 1000);
    return text;
}

/// The stored tree below `item`, one line per item, children in their
/// display order: the place (the child's Position), the kind, the geometry,
/// the begin, duration and repeat count, the duration mode of a nesting
/// item and what its end follows ("end=p<place>" of a child, "end=self").
void outline(const std::shared_ptr<PlaylistItem> &item, const std::string &indent, std::ostringstream &out)
{
    out << kindOf(item) << " " << item->getX() << "," << item->getY() << " " << item->getWidth() << "x"
        << item->getHeight() << " b=" << timeText(item->getBegin()) << " d=" << timeText(item->getDuration())
        << " r=" << item->getRepeatCount();
    const bool nesting = item->IClassObject::instanceOf(NestedItem::TYPE_ID);
    if (nesting)
        out << " m=" << item->getDurationMode();
    std::vector<std::pair<int, std::shared_ptr<PlaylistItem>>> children;
    if (nesting) {
        NestedItem nested(item->getNode$());
        auto items = nested.getChildItemV();
        auto links = nested.getChildItemAssocV();
        for (size_t i = 0; i < items->size(); ++i)
            children.emplace_back(links->at(i)->getPosition(), items->at(i));
        std::stable_sort(children.begin(), children.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
    }
    if (auto end = item->getEndSyncRef(); end && !end->isNull()) {
        std::string target = "elsewhere";
        if (end->id() == item->id())
            target = "self";
        for (const auto &[place, child] : children)
            if (child->id() == end->id())
                target = "p" + std::to_string(place);
        out << " end=" << target;
    }
    out << "\n";
    for (const auto &[place, child] : children) {
        out << indent << "  p" << place << " ";
        outline(child, indent + "  ", out);
    }
}

/// The item `id` of the stored playlist `name`; null when the server holds
/// no such item in it.
std::shared_ptr<PlaylistItem> storedItem(Reader &reader, const std::string &name, int64_t id)
{
    auto playlist = reader.playlist(name);
    std::vector<std::shared_ptr<PlaylistItem>> stack;
    if (playlist)
        stack.push_back(playlist->getPlaylistItem());
    while (!stack.empty()) {
        auto item = stack.back();
        stack.pop_back();
        if (!item || item->isNull())
            continue;
        if (item->id() == id)
            return item;
        if (item->IClassObject::instanceOf(NestedItem::TYPE_ID)) {
            auto children = NestedItem(item->getNode$()).getChildItemV();
            for (size_t i = 0; i < children->size(); ++i)
                stack.push_back(children->at(i));
        }
    }
    return nullptr;
}

/// The geometry of `item` as "x,y wxh"; "<none>" for no item.
std::string geometry(const std::shared_ptr<PlaylistItem> &item)
{
    if (!item)
        return "<none>";
    return std::to_string(item->getX()) + "," + std::to_string(item->getY()) + " " +
           std::to_string(item->getWidth()) + "x" + std::to_string(item->getHeight());
}

/// The stored item tree of the playlist `name` as outline writes it;
/// "<no playlist>" when the server holds none, "<no items>" without a root.
std::string storedTree(Reader &reader, const std::string &name)
{
    auto playlist = reader.playlist(name);
    if (!playlist)
        return "<no playlist>";
    auto root = playlist->getPlaylistItem();
    if (!root || root->isNull())
        return "<no items>";
    std::ostringstream out;
    outline(root, "", out);
    return out.str();
}

/// The events of `schedule` by their times, repeat type and week days
/// ("08:00:00-18:00:00 type 2 days 31"), sorted; "none" without a schedule.
std::string eventsText(const std::shared_ptr<Schedule> &schedule)
{
    if (!schedule || schedule->isNull())
        return "none";
    std::vector<std::string> lines;
    auto events = schedule->getEventV();
    for (uint64_t i = 0; i < events->size(); ++i) {
        auto e = events->at(i);
        lines.push_back(e->getStartTime().toString("hh:mm:ss") + "-" + e->getEndTime().toString("hh:mm:ss") +
                        " type " + std::to_string(e->getRepeatType()) + " days " + std::to_string(e->getWeekDays()));
    }
    std::sort(lines.begin(), lines.end());
    std::string text = "[";
    for (const std::string &line : lines)
        text += (text.size() > 1 ? ", " : "") + line;
    return text + "]";
}

/// The stored schedules of the item `id` of the playlist `name`: its own
/// and, for a child, the one of its link to its parent ("own [..] link
/// [..]"); "<no item>" when the server holds no such item in it.
std::string storedSchedules(Reader &reader, const std::string &name, int64_t id)
{
    auto playlist = reader.scheduled(name);
    if (!playlist)
        return "<no item>";
    auto root = playlist->getPlaylistItem();
    if (root && !root->isNull() && root->id() == id)
        return "own " + eventsText(root->getSchedule()) + " link none";
    std::vector<std::shared_ptr<PlaylistItem>> stack{root};
    while (!stack.empty()) {
        auto item = stack.back();
        stack.pop_back();
        if (!item || item->isNull() || !item->IClassObject::instanceOf(NestedItem::TYPE_ID))
            continue;
        NestedItem nested(item->getNode$());
        auto children = nested.getChildItemV();
        for (uint64_t i = 0; i < children->size(); ++i) {
            auto child = children->at(i);
            if (child->id() == id)
                return "own " + eventsText(child->getSchedule()) + " link " +
                       eventsText(nested.getChildItemAssocV()->at(i)->getItemSchedule());
            stack.push_back(child);
        }
    }
    return "<no item>";
}

/// Stores `root` as the playlist `name` of the signed-in user's group; its
/// id.
int64_t storePlaylist(const std::string &name, const std::shared_ptr<PlaylistItem> &root)
{
    ClientContext *context = ClientContext::instance();
    auto playlist = screentest::makePlaylist(context->serviceCtx, 1920, 1080, root);
    playlist->setIsTemplatePlaylist(false);
    playlist->setName(name);
    playlist->setGroupOwnerIdRecursive(context->ownerGroupId(), nullptr);
    context->saveNodeAndCommit(context->session, playlist);
    return playlist->id();
}

// ---------------------------------------------------------------- the person's side

/// Deletes the item `id` from its row's menu, answering the question with
/// Yes.
void deleteFromTheMenu(PlaylistDialog *editor, int64_t id)
{
    treeMenu(editor, id, {QStringLiteral("Delete")}, deleteItemQuestion(), "the deletion question");
}

/// Asks the window of `widget` to close as a window manager does when its
/// close button is clicked: the WM_DELETE_WINDOW message of the window
/// manager protocol, sent through the X server. (The X server of the tests
/// runs no window manager that would draw the button.)
void closeAsTheWindowManagerDoes(QWidget *widget)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr) << "not on an X server";
    xcb_connection_t *connection = x11->connection();
    // The client library is there with Qt's X plugin; this program does not
    // link it.
    using InternAtom = xcb_intern_atom_cookie_t (*)(xcb_connection_t *, uint8_t, uint16_t, const char *);
    using InternAtomReply = xcb_intern_atom_reply_t *(*)(xcb_connection_t *, xcb_intern_atom_cookie_t,
                                                         xcb_generic_error_t **);
    using SendEvent = xcb_void_cookie_t (*)(xcb_connection_t *, uint8_t, xcb_window_t, uint32_t, const char *);
    using Flush = int (*)(xcb_connection_t *);
    auto internAtom = reinterpret_cast<InternAtom>(dlsym(RTLD_DEFAULT, "xcb_intern_atom"));
    auto internAtomReply = reinterpret_cast<InternAtomReply>(dlsym(RTLD_DEFAULT, "xcb_intern_atom_reply"));
    auto sendEvent = reinterpret_cast<SendEvent>(dlsym(RTLD_DEFAULT, "xcb_send_event"));
    auto flush = reinterpret_cast<Flush>(dlsym(RTLD_DEFAULT, "xcb_flush"));
    ASSERT_TRUE(internAtom && internAtomReply && sendEvent && flush) << "no X client library loaded";
    auto atom = [&](const char *name) {
        xcb_intern_atom_reply_t *reply =
            internAtomReply(connection, internAtom(connection, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(reply);
        return found;
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(widget->window()->winId());
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    sendEvent(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
    flush(connection);
}

/// Clicks the visible, enabled push button `name` of the editor's panels.
void clickPanelButton(PlaylistDialog *editor, const char *name)
{
    auto *found = editor->findChild<QPushButton *>(QLatin1String(name));
    ASSERT_NE(found, nullptr) << name;
    ASSERT_TRUE(found->isVisible() && found->isEnabled()) << name << " cannot be clicked";
    click(found);
    expectEditorInFront(editor);
}

/// The child list's tile of the item `id` (its text the id; the tile
/// draws the kind before it); invalid when it shows none.
QModelIndex tileOf(QAbstractItemView *list, int64_t id)
{
    if (!list->model())
        return {};
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (index.data().toString() == QString::number(id))
            return index;
    }
    return {};
}

/// Chooses `text` in `combo` with a click on its entry in the popup list.
void choose(QComboBox *combo, const QString &text)
{
    click(combo);
    QAbstractItemView *popup = combo->view();
    const int row = combo->findText(text);
    ASSERT_GE(row, 0) << text.toStdString();
    // The popup is placed and sized once shown; its entries may be wider
    // than it: the click goes to the part of the entry it shows.
    QRect shown;
    ASSERT_TRUE(person::waitFor([&] {
        shown = popup->visualRect(combo->model()->index(row, 0)).intersected(popup->viewport()->rect());
        return popup->isVisible() && !shown.isEmpty();
    })) << "the list does not open";
    click(popup->viewport(), shown.center());
    ASSERT_TRUE(person::waitFor([&] { return !popup->isVisible(); })) << "the list stays open";
    EXPECT_EQ(combo->currentText().toStdString(), text.toStdString());
}

/// Types `digits` into the time edit `edit` after a click into its first
/// section, as a person overwrites the shown time, then Tab.
void typeTime(QTimeEdit *edit, const QString &digits)
{
    ASSERT_TRUE(edit && edit->isVisible() && edit->isEnabled()) << "the time field cannot be typed in";
    click(edit, QPoint(4, edit->height() / 2));
    typeInto(edit->window(), digits);
    QTest::keyClick(edit->window()->windowHandle(), Qt::Key_Tab);
}

/// Clicks the check box or radio button `name` of the editor's panels
/// (at its indicator).
void clickToggle(PlaylistDialog *editor, const char *name)
{
    auto *toggle = editor->findChild<QAbstractButton *>(QLatin1String(name));
    ASSERT_NE(toggle, nullptr) << name;
    ASSERT_TRUE(toggle->isVisible() && toggle->isEnabled()) << name << " cannot be clicked";
    click(toggle, QPoint(8, toggle->height() / 2));
    expectEditorInFront(editor);
}

/// Drags the child list's tile of the item `id` with the left button, as a
/// hand does, and lets it go over the left half of the tile of the item
/// `before`: pressed, moved past the drag distance (which starts the drag
/// and its own loop), moved on and released from timers while that loop
/// runs.
void dragTile(QAbstractItemView *list, int64_t id, int64_t before)
{
    const QModelIndex from = tileOf(list, id), to = tileOf(list, before);
    ASSERT_TRUE(from.isValid() && to.isValid()) << "no tiles for " << id << " and " << before;
    QWidget *viewport = list->viewport();
    QWindow *window = viewport->window()->windowHandle();
    auto inWindow = [&](QPoint p) { return viewport->mapTo(viewport->window(), p); };
    const QPoint start = inWindow(list->visualRect(from).center());
    const QRect target = list->visualRect(to);
    const QPoint end = inWindow(QPoint(target.left() + 4, target.center().y()));
    const QPoint past = start + QPoint(QApplication::startDragDistance() + 8, 0);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
    for (int step = 1; step <= 4; ++step)
        QTimer::singleShot(60 * step, window, [window, past, end, step] {
            QTest::mouseMove(window, past + (end - past) * step / 4);
        });
    QTimer::singleShot(320, window, [window, end] {
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, end);
    });
    QTest::mouseMove(window, past);
    QTest::qWait(400);
}

/// Keeps a screenshot of the editor named `name` and checks the tree, the
/// canvas and `more`.
void shootEditor(PlaylistDialog *editor, const QString &name, std::vector<QWidget *> more = {})
{
    more.insert(more.begin(), {editor->playlistTree(), editor->screenView()});
    person::shoot(editor, QStringLiteral("playlistitems-") + name, more, testpaths::artifactDir());
}

/// The name of this run of a test (the process keeps the playlists of the
/// runs before, --gtest_repeat).
std::string runName(const std::string &what)
{
    static int run = 0;
    return what + ", run " + std::to_string(++run);
}

// ---------------------------------------------------------------- items added and deleted

// A parallel root holding a sequence of a text and an image beside a text.
// From the item tree's menu a person deletes the sequence's first child,
// adds a text to the sequence (it follows the image, without a gap), a
// parallel to the root, two images and a schedule item to that new
// parallel, and tries a schedule item inside the schedule item (refused);
// Ok stores exactly that tree and lets go of the lock.
TEST(PlaylistItemsXTest, ItemsAddedAndDeletedFromTheTreesMenuAreStoredWithOk)
{
    IApplication::cleanup();
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    const std::string name = runName("Items added and deleted");
    auto root = playlisttest::item<ParallelItem>(ctx, 0, 0, 1920, 1080);
    root->setDurationMode(2);
    auto sequence = playlisttest::item<SequenceItem>(ctx, 0, 0, 960, 1080);
    sequence->setDurationMode(2);
    auto first = playlisttest::item<TextItem>(ctx, 0, 0, 960, 1080, ITime(0, 0, 5, 0));
    auto second = playlisttest::item<ImageItem>(ctx, 0, 0, 960, 1080, ITime(0, 0, 10, 0));
    auto beside = playlisttest::item<TextItem>(ctx, 960, 0, 960, 1080, ITime(0, 0, 20, 0));
    add(sequence, first, 0);
    add(sequence, second, 1);
    add(root, sequence, 0);
    add(root, beside, 1);
    const int64_t playlistId = storePlaylist(name, root);
    Reader reader;

    editFromThePlaylistPage(name, [&](PlaylistDialog *editor) {
        deleteFromTheMenu(editor, first->id());
        ASSERT_NE(addFromTheMenu(editor, sequence->id(), QStringLiteral("Text")), 0);
        const int64_t parallel = addFromTheMenu(editor, root->id(), QStringLiteral("Parallel"));
        ASSERT_NE(parallel, 0);
        ASSERT_NE(addFromTheMenu(editor, parallel, QStringLiteral("Image")), 0);
        ASSERT_NE(addFromTheMenu(editor, parallel, QStringLiteral("Image")), 0);
        const int64_t schedule = addFromTheMenu(editor, parallel, QStringLiteral("Schedule"));
        ASSERT_NE(schedule, 0);
        treeMenu(editor, schedule, {QStringLiteral("New"), QStringLiteral("Schedule")},
                 answerBox(QStringLiteral("Info:"), QStringLiteral("You can't add a ScheduleItem to another "
                                                                   "ScheduleItem"),
                           QMessageBox::Ok),
                 "the refusal");
        shootEditor(editor, QStringLiteral("added-deleted"));
        // Still locked while the editor is open.
        EXPECT_FALSE(reader.canLock(playlistId));
        queuedClick(field<QPushButton>(editor, "okButton"));
    });

    EXPECT_EQ(storedTree(reader, name),
              "Parallel 0,0 1920x1080 b=0.000 d=inf r=0 m=2 end=p2\n"
              "  p0 Sequence 0,0 960x1080 b=0.000 d=25.000 r=0 m=2 end=p1\n"
              "    p0 Image 0,0 960x1080 b=0.000 d=10.000 r=0\n"
              "    p1 Text 0,0 960x1080 b=0.000 d=15.000 r=0\n"
              "  p1 Text 960,0 960x1080 b=0.000 d=20.000 r=0\n"
              "  p2 Parallel 0,0 960x540 b=0.000 d=inf r=0 m=2 end=p0\n"
              "    p0 Image 0,0 480x270 b=0.000 d=inf r=0\n"
              "    p1 Image 480,0 480x270 b=0.000 d=inf r=0\n"
              "    p2 Schedule 0,270 480x270 b=0.000 d=0.000 r=0 m=4\n");
    EXPECT_EQ(reader.storedItems({first->id()}), 0) << "the deleted text is still stored";
    EXPECT_TRUE(reader.canLock(playlistId)) << "the editor kept the playlist's lock";
}

// ---------------------------------------------------------------- the display order

// A sequence of four texts A, B, C, D (places 0 to 3) in a parallel root.
// A person moves A up with "Move Up", saves with Save, moves D down with
// "Move Down" (D's place goes to C, which becomes the last child: the
// sequence's end follows it), drags C to the front in the child list, adds
// a text to the sequence and deletes B, all after the save, and closes with
// Ok: the server holds that order, gapless, once.
TEST(PlaylistItemsXTest, TheDisplayOrderChangedAroundASaveIsStoredWithOk)
{
    IApplication::cleanup();
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    const std::string name = runName("Display order");
    auto root = playlisttest::item<ParallelItem>(ctx, 0, 0, 1920, 1080);
    root->setDurationMode(2);
    auto sequence = playlisttest::item<SequenceItem>(ctx, 0, 0, 1920, 1080);
    sequence->setDurationMode(2);
    std::vector<std::shared_ptr<TextItem>> texts;
    for (int i = 0; i < 4; ++i) {
        texts.push_back(playlisttest::item<TextItem>(ctx, 0, 0, 1920, 1080, ITime(0, 0, 5 + i, 0)));
        add(sequence, texts.back(), static_cast<short>(i));
    }
    add(root, sequence, 0);
    const int64_t playlistId = storePlaylist(name, root);
    const int64_t a = texts[0]->id(), b = texts[1]->id(), c = texts[2]->id(), d = texts[3]->id();
    Reader reader;

    editFromThePlaylistPage(name, [&](PlaylistDialog *editor) {
        auto *order = editor->findChild<QLabel *>(QStringLiteral("orderLabel"));
        ASSERT_NE(order, nullptr);
        selectInTree(editor, a);
        EXPECT_EQ(order->text().toStdString(), "1  of  4");
        clickPanelButton(editor, "moveUpButton");
        EXPECT_EQ(order->text().toStdString(), "2  of  4");
        clickSave(editor, /*refocus=*/false);
        EXPECT_EQ(storedTree(reader, name),
                  "Parallel 0,0 1920x1080 b=0.000 d=26.000 r=0 m=2 end=p0\n"
                  "  p0 Sequence 0,0 1920x1080 b=0.000 d=26.000 r=0 m=2 end=p3\n"
                  "    p0 Text 0,0 1920x1080 b=0.000 d=6.000 r=0\n"
                  "    p1 Text 0,0 1920x1080 b=0.000 d=5.000 r=0\n"
                  "    p2 Text 0,0 1920x1080 b=0.000 d=7.000 r=0\n"
                  "    p3 Text 0,0 1920x1080 b=0.000 d=8.000 r=0\n");

        selectInTree(editor, d);
        clickPanelButton(editor, "moveDownButton");
        EXPECT_EQ(order->text().toStdString(), "3  of  4");

        selectInTree(editor, sequence->id());
        QAbstractItemView *list = editor->itemList();
        ASSERT_TRUE(person::waitFor([&] { return list->model() && list->model()->rowCount() == 4; }))
            << "the child list does not show the sequence's four children";
        dragTile(list, c, b);
        expectEditorInFront(editor);
        shootEditor(editor, QStringLiteral("display-order"), {list});
        // D plays last again: the sequence ends with it.
        clickSave(editor, /*refocus=*/false);
        EXPECT_EQ(storedTree(reader, name),
                  "Parallel 0,0 1920x1080 b=0.000 d=26.000 r=0 m=2 end=p0\n"
                  "  p0 Sequence 0,0 1920x1080 b=0.000 d=26.000 r=0 m=2 end=p3\n"
                  "    p0 Text 0,0 1920x1080 b=0.000 d=7.000 r=0\n"
                  "    p1 Text 0,0 1920x1080 b=0.000 d=6.000 r=0\n"
                  "    p2 Text 0,0 1920x1080 b=0.000 d=5.000 r=0\n"
                  "    p3 Text 0,0 1920x1080 b=0.000 d=8.000 r=0\n");

        ASSERT_NE(addFromTheMenu(editor, sequence->id(), QStringLiteral("Text")), 0);
        deleteFromTheMenu(editor, b);
        queuedClick(field<QPushButton>(editor, "okButton"));
    });

    EXPECT_EQ(storedTree(reader, name),
              "Parallel 0,0 1920x1080 b=0.000 d=35.000 r=0 m=2 end=p0\n"
              "  p0 Sequence 0,0 1920x1080 b=0.000 d=35.000 r=0 m=2 end=p3\n"
              "    p0 Text 0,0 1920x1080 b=0.000 d=7.000 r=0\n"
              "    p1 Text 0,0 1920x1080 b=0.000 d=5.000 r=0\n"
              "    p2 Text 0,0 1920x1080 b=0.000 d=8.000 r=0\n"
              "    p3 Text 0,0 1920x1080 b=0.000 d=15.000 r=0\n");
    EXPECT_EQ(reader.storedItems({b}), 0) << "the deleted text is still stored";
    EXPECT_EQ(reader.storedItems({a, c, d}), 3);
    EXPECT_TRUE(reader.canLock(playlistId)) << "the editor kept the playlist's lock";
}

// A sequence of two texts beside a text in a parallel root. A person adds a
// text to the sequence from the sequence's row menu: the tree shows the new
// text's row selected, as the canvas and the panels do, and "Move Down"
// clicked twice moves that text to the front; the sequence stays where it
// is. Ok stores that order.
TEST(PlaylistItemsXTest, AnItemAddedFromTheTreesMenuIsTheOneTheNextMovesMove)
{
    IApplication::cleanup();
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    const std::string name = runName("Added, then moved");
    auto root = playlisttest::item<ParallelItem>(ctx, 0, 0, 1920, 1080);
    root->setDurationMode(2);
    auto beside = playlisttest::item<TextItem>(ctx, 960, 0, 960, 1080, ITime(0, 0, 50, 0));
    auto sequence = playlisttest::item<SequenceItem>(ctx, 0, 0, 960, 1080);
    sequence->setDurationMode(2);
    auto first = playlisttest::item<TextItem>(ctx, 0, 0, 960, 1080, ITime(0, 0, 5, 0));
    auto second = playlisttest::item<TextItem>(ctx, 0, 0, 960, 1080, ITime(0, 0, 6, 0));
    add(sequence, first, 0);
    add(sequence, second, 1);
    add(root, beside, 0);
    add(root, sequence, 1);
    storePlaylist(name, root);
    Reader reader;

    editFromThePlaylistPage(name, [&](PlaylistDialog *editor) {
        const int64_t added = addFromTheMenu(editor, sequence->id(), QStringLiteral("Text"));
        ASSERT_NE(added, 0);
        PlaylistTree *tree = editor->playlistTree();
        const QModelIndexList rows = tree->selectionModel()->selectedRows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.front(), rowOf(tree, added))
            << "the tree selects " << rows.front().data().toString().toStdString();
        auto *order = field<QLabel>(editor, "orderLabel");
        ASSERT_NE(order, nullptr);
        EXPECT_EQ(order->text().toStdString(), "3  of  3");
        clickPanelButton(editor, "moveDownButton");
        EXPECT_EQ(selectedId(editor), added) << "the move selected another item";
        clickPanelButton(editor, "moveDownButton");
        EXPECT_EQ(order->text().toStdString(), "1  of  3");
        shootEditor(editor, QStringLiteral("added-moved"));
        queuedClick(field<QPushButton>(editor, "okButton"));
    });

    EXPECT_EQ(storedTree(reader, name),
              "Parallel 0,0 1920x1080 b=0.000 d=50.000 r=0 m=2 end=p0\n"
              "  p0 Text 960,0 960x1080 b=0.000 d=50.000 r=0\n"
              "  p1 Sequence 0,0 960x1080 b=0.000 d=26.000 r=0 m=2 end=p2\n"
              "    p0 Text 0,0 960x1080 b=0.000 d=15.000 r=0\n"
              "    p1 Text 0,0 960x1080 b=0.000 d=5.000 r=0\n"
              "    p2 Text 0,0 960x1080 b=0.000 d=6.000 r=0\n");
}

// A sequence of two texts in a parallel root, selected in the tree. With
// "Show Downwards:" at "-1 Layer" and "Children selectable" checked, a
// person clicks the sequence's first text on the canvas and moves it up:
// it plays last now, and the sequence ends with it. Ok stores that end.
TEST(PlaylistItemsXTest, AChildPickedOnTheCanvasAndMovedUpIsWhatItsSequenceEndsWith)
{
    IApplication::cleanup();
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    const std::string name = runName("Picked on the canvas, then moved");
    auto root = playlisttest::item<ParallelItem>(ctx, 0, 0, 1920, 1080);
    root->setDurationMode(2);
    auto sequence = playlisttest::item<SequenceItem>(ctx, 0, 0, 1920, 1080);
    sequence->setDurationMode(2);
    auto first = playlisttest::item<TextItem>(ctx, 0, 0, 1920, 1080, ITime(0, 0, 5, 0));
    auto second = playlisttest::item<TextItem>(ctx, 0, 0, 1920, 1080, ITime(0, 0, 6, 0));
    add(sequence, first, 0);
    add(sequence, second, 1);
    add(root, sequence, 0);
    storePlaylist(name, root);
    Reader reader;
    ASSERT_EQ(storedTree(reader, name).find("end="), std::string::npos) << "stored with an end already";

    editFromThePlaylistPage(name, [&](PlaylistDialog *editor) {
        selectInTree(editor, sequence->id());
        choose(field<QComboBox>(editor, "downCombo"), QStringLiteral("-1 Layer"));
        clickToggle(editor, "childrenCheck");
        ScreenView *view = editor->screenView();
        click(view->viewport(), view->mapFromScene(QPointF(400, 300)));
        ASSERT_TRUE(person::waitFor([&] { return selectedId(editor) == first->id(); }, 5000))
            << "the click on the canvas did not pick the first text";
        clickPanelButton(editor, "moveUpButton");
        shootEditor(editor, QStringLiteral("picked-moved"));
        queuedClick(field<QPushButton>(editor, "okButton"));
    });

    EXPECT_EQ(storedTree(reader, name),
              "Parallel 0,0 1920x1080 b=0.000 d=11.000 r=0 m=2 end=p0\n"
              "  p0 Sequence 0,0 1920x1080 b=0.000 d=11.000 r=0 m=2 end=p1\n"
              "    p0 Text 0,0 1920x1080 b=0.000 d=6.000 r=0\n"
              "    p1 Text 0,0 1920x1080 b=0.000 d=5.000 r=0\n");
}

// ---------------------------------------------------------------- geometry

// A text beside a parallel that holds an image. A person types the text's
// place past the screen's right edge (clamped), locks its format and types
// a height (the width follows the ratio), moves it with the arrow keys at a
// step of 100 and locks its place (a drag then leaves it where it is);
// types the image's place left of its parent and a width past its parent's
// right edge (both clamped into the parent); drags the parallel on the
// canvas (the image goes with it) and the image past its parent's edge (it
// stops there), and types the parallel's width (the image shrinks with
// it). Ok stores those rectangles and the text's locks.
TEST(PlaylistItemsXTest, GeometryTypedIntoTheSpinBoxesAndDraggedOnTheCanvasIsStored)
{
    IApplication::cleanup();
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    const std::string name = runName("Geometry");
    auto root = playlisttest::item<ParallelItem>(ctx, 0, 0, 1920, 1080);
    auto parallel = playlisttest::item<ParallelItem>(ctx, 100, 100, 800, 600);
    auto image = playlisttest::item<ImageItem>(ctx, 400, 300, 300, 200);
    auto text = playlisttest::item<TextItem>(ctx, 1000, 500, 400, 200);
    add(parallel, image, 0);
    add(root, parallel, 0);
    add(root, text, 1);
    storePlaylist(name, root);
    Reader reader;

    editFromThePlaylistPage(name, [&](PlaylistDialog *editor) {
        auto *x = field<QSpinBox>(editor, "xBox");
        auto *y = field<QSpinBox>(editor, "yBox");
        auto *width = field<QSpinBox>(editor, "widthBox");
        auto *height = field<QSpinBox>(editor, "heightBox");
        ASSERT_TRUE(x && y && width && height);

        selectInTree(editor, text->id());
        typeOver(x, QStringLiteral("1700"));
        EXPECT_EQ(x->value(), 1520) << "400 wide at 1700 passes the screen's right edge";
        auto *formatLock = field<QCheckBox>(editor, "formatLock");
        ASSERT_NE(formatLock, nullptr);
        click(formatLock, QPoint(8, formatLock->height() / 2));
        ASSERT_TRUE(formatLock->isChecked());
        typeOver(height, QStringLiteral("150"));
        EXPECT_EQ(width->value(), 300) << "the locked format keeps width / height = 2";
        // Step 100, the canvas focused with a click on the text: two steps
        // left, one up.
        auto *step = field<QComboBox>(editor, "stepCombo");
        ASSERT_NE(step, nullptr);
        choose(step, QStringLiteral("100"));
        ScreenView *view = editor->screenView();
        click(view->viewport(), view->mapFromScene(QPointF(1650, 600)));
        ASSERT_EQ(selectedId(editor), text->id()) << "the click on the text's region selected another";
        for (Qt::Key key : {Qt::Key_Left, Qt::Key_Left, Qt::Key_Up})
            QTest::keyClick(editor->windowHandle(), key);
        EXPECT_EQ(x->value(), 1320);
        // Its place locked, the text cannot be dragged.
        clickToggle(editor, "positionLock");
        EXPECT_FALSE(x->isEnabled());
        dragOnCanvas(editor, QPointF(1450, 450), QPointF(1000, 200));

        selectInTree(editor, image->id());
        typeOver(x, QStringLiteral("50"));
        EXPECT_EQ(x->value(), 100) << "the image's place left of its parent";
        typeOver(x, QStringLiteral("700"));
        EXPECT_EQ(x->value(), 600) << "300 wide at 700 passes the parent's right edge 900";
        typeOver(width, QStringLiteral("500"));
        EXPECT_EQ(width->value(), 300) << "500 wide at 600 passes the parent's right edge 900";

        // The parallel dragged by about (200, 100), the image far to the
        // left, where it stops at its parent's edge.
        selectInTree(editor, parallel->id());
        dragOnCanvas(editor, QPointF(300, 200), QPointF(500, 300));
        selectInTree(editor, image->id());
        dragOnCanvas(editor, QPointF(1000, 500), QPointF(200, 500));
        // The parallel narrowed to half its width, typed key by key: the
        // image keeps its share of it.
        selectInTree(editor, parallel->id());
        typeOver(width, QStringLiteral("400"));
        shootEditor(editor, QStringLiteral("geometry"), {editor->geometryBox()});
        queuedClick(field<QPushButton>(editor, "okButton"));
    });

    EXPECT_EQ(geometry(storedItem(reader, name, text->id())), "1320,400 300x150");
    auto storedText = storedItem(reader, name, text->id());
    ASSERT_NE(storedText, nullptr);
    EXPECT_EQ(storedText->getLockFlags(), 5);
    EXPECT_FLOAT_EQ(storedText->getAspectRatio(), 2.0f);
    // The parallel moved by about the drag; the image went with it, then
    // to its left edge, and shrank with the parallel.
    auto storedParallel = storedItem(reader, name, parallel->id());
    ASSERT_NE(storedParallel, nullptr);
    const int px = storedParallel->getX(), py = storedParallel->getY();
    EXPECT_NEAR(px, 300, 3);
    EXPECT_NEAR(py, 200, 3);
    EXPECT_EQ(geometry(storedParallel), std::to_string(px) + "," + std::to_string(py) + " 400x600");
    EXPECT_EQ(geometry(storedItem(reader, name, image->id())),
              std::to_string(px) + "," + std::to_string(py + 200) + " 150x200");
}

// ---------------------------------------------------------------- timing

// A parallel root holds a sequence (a text of 10 s; an image beginning
// after 2 s that lasts 5 s), a text of 20 s and a parallel of two texts of
// 10 s. A person types a duration and a begin in the sequence, turns the
// sequence to "Fixed Duration" (30 s) and gives it a repeat count of 1
// (it ends after 60 s), checks and unchecks "Display indefinitely" on a
// text of the inner parallel (15 s then), and types a begin of 55 s into
// its other text, which makes the inner parallel outlast the sequence: the
// root follows it. Ok stores every duration as the rules derive it.
TEST(PlaylistItemsXTest, DurationsAndBeginsTypedAreStoredAsTheTimingRulesDeriveThem)
{
    IApplication::cleanup();
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    const std::string name = runName("Timing");
    auto root = playlisttest::item<ParallelItem>(ctx, 0, 0, 1920, 1080);
    root->setDurationMode(2);
    auto sequence = playlisttest::item<SequenceItem>(ctx, 0, 0, 960, 1080);
    sequence->setDurationMode(2);
    auto first = playlisttest::item<TextItem>(ctx, 0, 0, 960, 1080, ITime(0, 0, 10, 0));
    auto second = playlisttest::item<ImageItem>(ctx, 0, 0, 960, 1080, ITime(0, 0, 5, 0));
    second->setBegin(ITime(0, 0, 2, 0));
    add(sequence, first, 0);
    add(sequence, second, 1);
    auto beside = playlisttest::item<TextItem>(ctx, 960, 0, 960, 540, ITime(0, 0, 20, 0));
    auto inner = playlisttest::item<ParallelItem>(ctx, 960, 540, 960, 540);
    inner->setDurationMode(2);
    auto left = playlisttest::item<TextItem>(ctx, 960, 540, 480, 540);
    auto right = playlisttest::item<TextItem>(ctx, 1440, 540, 480, 540);
    add(inner, left, 0);
    add(inner, right, 1);
    add(root, sequence, 0);
    add(root, beside, 1);
    add(root, inner, 2);
    storePlaylist(name, root);
    Reader reader;

    editFromThePlaylistPage(name, [&](PlaylistDialog *editor) {
        auto *duration = field<QTimeEdit>(editor, "durationEdit");
        auto *begin = field<QTimeEdit>(editor, "beginEdit");
        ASSERT_TRUE(duration && begin);
        selectInTree(editor, first->id());
        typeTime(duration, QStringLiteral("000030000"));
        selectInTree(editor, second->id());
        typeTime(begin, QStringLiteral("000004000"));
        selectInTree(editor, sequence->id());
        auto *endsAfter = field<QLabel>(editor, "endsAfterValue");
        ASSERT_NE(endsAfter, nullptr);
        EXPECT_EQ(endsAfter->text().toStdString(), "00:00:39:000") << "30 s, then 4 s and 5 s";
        clickToggle(editor, "fixedDurationRadio");
        EXPECT_EQ(duration->time(), QTime(0, 0, 30));
        auto *repeat = field<QSpinBox>(editor, "repeatBox");
        ASSERT_NE(repeat, nullptr);
        typeOver(repeat, QStringLiteral("1"));
        EXPECT_EQ(endsAfter->text().toStdString(), "00:01:00:000");

        selectInTree(editor, left->id());
        clickToggle(editor, "displayIndefinitely");
        clickToggle(editor, "displayIndefinitely");
        EXPECT_EQ(duration->time(), QTime(0, 0, 15));
        selectInTree(editor, right->id());
        typeTime(begin, QStringLiteral("000055000"));
        selectInTree(editor, root->id());
        shootEditor(editor, QStringLiteral("timing"), {editor->timingBox()});
        queuedClick(field<QPushButton>(editor, "okButton"));
    });

    EXPECT_EQ(storedTree(reader, name),
              "Parallel 0,0 1920x1080 b=0.000 d=65.000 r=0 m=2 end=p2\n"
              "  p0 Sequence 0,0 960x1080 b=0.000 d=30.000 r=1 m=0\n"
              "    p0 Text 0,0 960x1080 b=0.000 d=30.000 r=0\n"
              "    p1 Image 0,0 960x1080 b=4.000 d=5.000 r=0\n"
              "  p1 Text 960,0 960x540 b=0.000 d=20.000 r=0\n"
              "  p2 Parallel 960,540 960x540 b=0.000 d=65.000 r=0 m=2 end=p1\n"
              "    p0 Text 960,540 480x540 b=0.000 d=15.000 r=0\n"
              "    p1 Text 1440,540 480x540 b=55.000 d=10.000 r=0\n");
}

// ---------------------------------------------------------------- deleting

// A parallel root holds a sequence of two texts, a text of 30 s (the root
// ends with it) and a schedule item whose active item is a web item of
// 20 s beside a text. A person deletes the sequence from its row's menu
// (its texts go with it), the text of 30 s on the canvas with the Delete
// key, and the schedule item's active web item from the canvas's menu: the
// schedule item lasts 00:00:00 then, and the root ends with it. Save
// stores that; a duration typed afterwards is stored by Ok, whatever the
// first save already deleted.
TEST(PlaylistItemsXTest, ItemsDeletedFromTheTreeAndTheCanvasAreGoneFromTheServer)
{
    IApplication::cleanup();
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    const std::string name = runName("Deleting");
    auto root = playlisttest::item<ParallelItem>(ctx, 0, 0, 1920, 1080);
    root->setDurationMode(2);
    auto sequence = playlisttest::item<SequenceItem>(ctx, 0, 0, 960, 540);
    sequence->setDurationMode(2);
    auto one = playlisttest::item<TextItem>(ctx, 0, 0, 960, 540, ITime(0, 0, 10, 0));
    auto two = playlisttest::item<TextItem>(ctx, 0, 0, 960, 540, ITime(0, 0, 15, 0));
    add(sequence, one, 0);
    add(sequence, two, 1);
    auto longest = playlisttest::item<TextItem>(ctx, 960, 0, 960, 540, ITime(0, 0, 30, 0));
    auto schedule = playlisttest::item<ScheduleItem>(ctx, 0, 540, 1920, 540, ITime(0, 0, 20, 0));
    schedule->setDurationMode(4);
    auto text = playlisttest::item<TextItem>(ctx, 0, 540, 1920, 540, ITime(0, 0, 10, 0));
    auto web = playlisttest::item<WebItem>(ctx, 0, 540, 1920, 540, ITime(0, 0, 20, 0));
    add(schedule, text, 0);
    add(schedule, web, 1);
    schedule->getEndSyncRefAssoc()->Attach(web, nullptr);
    add(root, sequence, 0);
    add(root, longest, 1);
    add(root, schedule, 2);
    root->getEndSyncRefAssoc()->Attach(longest, nullptr);
    root->setDuration(ITime(0, 0, 30, 0));
    storePlaylist(name, root);
    Reader reader;
    const std::string deleted =
        "Parallel 0,0 1920x1080 b=0.000 d=0.000 r=0 m=2 end=p0\n"
        "  p0 Schedule 0,540 1920x540 b=0.000 d=0.000 r=0 m=4\n"
        "    p0 Text 0,540 1920x540 b=0.000 d=10.000 r=0\n";

    editFromThePlaylistPage(name, [&](PlaylistDialog *editor) {
        deleteFromTheMenu(editor, sequence->id());

        ScreenView *view = editor->screenView();
        selectInTree(editor, longest->id());
        click(view->viewport(), view->mapFromScene(QPointF(1400, 300)));
        ASSERT_EQ(selectedId(editor), longest->id());
        Answers answers;
        answers.then("the question of the Delete key", deleteItemQuestion());
        QTest::keyClick(editor->windowHandle(), Qt::Key_Delete);
        EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == editor; }))
            << answers.pending();
        expectEditorInFront(editor);

        selectInTree(editor, web->id());
        deleteOnCanvas(editor, QPointF(900, 800));
        EXPECT_FALSE(rowOf(editor->playlistTree(), web->id()).isValid()) << "the web item's row stays";

        clickSave(editor, /*refocus=*/false);
        EXPECT_EQ(storedTree(reader, name), deleted);
        selectInTree(editor, text->id());
        typeTime(field<QTimeEdit>(editor, "durationEdit"), QStringLiteral("000012000"));
        shootEditor(editor, QStringLiteral("deleted"));
        queuedClick(field<QPushButton>(editor, "okButton"));
    });

    std::string expected = deleted;
    expected.replace(expected.find("d=10.000"), 8, "d=12.000");
    EXPECT_EQ(storedTree(reader, name), expected);
    EXPECT_EQ(reader.storedItems({sequence->id(), one->id(), two->id(), longest->id(), web->id()}), 0)
        << "deleted items are still stored";
}

// A parallel root holds an image region showing a stored picture, a
// sequence holding another region of it, and a text. A person saves (the
// regions get their scaled copies), deletes the image region and the
// sequence from their rows' menus and saves again: the regions and the
// copy are gone from the server, the picture stays in the library.
TEST(PlaylistItemsXTest, AnImageRegionDeletedFromTheTreeGoesAndItsPictureStays)
{
    IApplication::cleanup();
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    const std::string name = runName("Picture deleted");
    playlisttest::Pictures pictures;
    auto media = playlisttest::Pictures::media(ctx, 64, 36, pictures.draw(64, 36, Qt::red, "red.png"), "red.png");
    media->setGroupOwnerId(ClientContext::instance()->ownerGroupId());
    ClientContext::instance()->saveNodeAndCommit(ClientContext::instance()->session, media);
    auto root = playlisttest::item<ParallelItem>(ctx, 0, 0, 1920, 1080, ITime(0, 0, 20, 0));
    auto image = playlisttest::item<ImageItem>(ctx, 0, 0, 960, 540, ITime(0, 0, 10, 0));
    playlisttest::Pictures::attach(image, media);
    auto sequence = playlisttest::item<SequenceItem>(ctx, 0, 540, 960, 540, ITime(0, 0, 10, 0));
    auto inner = playlisttest::item<ImageItem>(ctx, 0, 540, 960, 540, ITime(0, 0, 10, 0));
    playlisttest::Pictures::attach(inner, media);
    add(sequence, inner, 0);
    auto text = playlisttest::item<TextItem>(ctx, 960, 0, 960, 1080, ITime(0, 0, 20, 0));
    add(root, image, 0);
    add(root, sequence, 1);
    add(root, text, 2);
    storePlaylist(name, root);
    Reader reader;

    // A refused save's box is answered and named; the editor is then left
    // with Cancel.
    unexpectedboxes::UnexpectedBoxes boxes({QStringLiteral("Delete item")},
                                           QStringLiteral("playlistitems-picture-deleted-box"));
    int64_t copyId = 0;
    editFromThePlaylistPage(name, [&](PlaylistDialog *editor) {
        // The first save gives the region its scaled copy of the picture.
        clickSave(editor, /*refocus=*/true);
        auto items = ImageItemV::Create(reader.connection.serviceCtx);
        reader.task.readNode(reader.connection.session, items,
                             IScope::Create(reader.connection.serviceCtx,
                                            "ImageItem[ID==" + std::to_string(image->id()) + "]{MediaScaled}"));
        ASSERT_EQ(items->size(), 1u);
        auto copy = items->at(0)->getMediaScaled();
        ASSERT_TRUE(copy && !copy->isNull()) << "the region was saved without a scaled copy";
        copyId = copy->id();
        deleteFromTheMenu(editor, image->id());
        deleteFromTheMenu(editor, sequence->id());
        EXPECT_FALSE(rowOf(editor->playlistTree(), image->id()).isValid()) << "the image's row stays";
        EXPECT_FALSE(rowOf(editor->playlistTree(), inner->id()).isValid()) << "the inner image's row stays";
        clickSave(editor, /*refocus=*/false);
        shootEditor(editor, QStringLiteral("picture-deleted"));
        queuedClick(field<QPushButton>(editor, boxes.seen.empty() ? "okButton" : "cancelButton"));
    });
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front();

    EXPECT_EQ(storedTree(reader, name), "Parallel 0,0 1920x1080 b=0.000 d=20.000 r=0 m=0\n"
                                        "  p0 Text 960,0 960x1080 b=0.000 d=20.000 r=0\n");
    EXPECT_EQ(reader.storedItems({image->id(), sequence->id(), inner->id()}), 0)
        << "a deleted region is still stored";
    EXPECT_EQ(reader.storedItems<MediaV>({media->id()}, "Media"), 1) << "the picture went with its region";
    EXPECT_EQ(reader.storedItems<MediaV>({copyId}, "Media"), 0) << "the region's scaled copy is still stored";
}

// The playlist's root item (a sequence holding a text) deleted from its
// row's menu leaves the playlist's empty entry in the tree; from its menu a
// person makes a parallel, which covers the screen, and from the
// parallel's menu a text, in its top left quarter. Ok stores the new tree
// alone.
TEST(PlaylistItemsXTest, ADeletedRootIsReplacedFromThePlaylistsEmptyEntry)
{
    IApplication::cleanup();
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    const std::string name = runName("New root");
    auto root = playlisttest::item<SequenceItem>(ctx, 0, 0, 1920, 1080);
    root->setDurationMode(2);
    auto child = playlisttest::item<TextItem>(ctx, 0, 0, 1920, 1080, ITime(0, 0, 10, 0));
    add(root, child, 0);
    storePlaylist(name, root);
    Reader reader;

    editFromThePlaylistPage(name, [&](PlaylistDialog *editor) {
        deleteFromTheMenu(editor, root->id());
        PlaylistTree *tree = editor->playlistTree();
        EXPECT_FALSE(rowOf(tree, root->id()).isValid()) << "the root's row stays";
        EXPECT_FALSE(rowOf(tree, child->id()).isValid()) << "the text's row stays";
        const int64_t parallel = addFromTheMenu(editor, 0, QStringLiteral("Parallel"));
        ASSERT_NE(parallel, 0);
        ASSERT_NE(addFromTheMenu(editor, parallel, QStringLiteral("Text")), 0);
        shootEditor(editor, QStringLiteral("new-root"));
        queuedClick(field<QPushButton>(editor, "okButton"));
    });

    EXPECT_EQ(storedTree(reader, name),
              "Parallel 0,0 1920x1080 b=0.000 d=inf r=0 m=2 end=p0\n"
              "  p0 Text 0,0 960x540 b=0.000 d=inf r=0\n");
    EXPECT_EQ(reader.storedItems({root->id(), child->id()}), 0) << "the deleted root is still stored";
}

// A person adds a parallel holding an image to the root, clicks Save twice
// (the second save stores nothing new), then deletes the parallel, now
// stored, and closes with Ok: neither it nor its image is left on the
// server.
TEST(PlaylistItemsXTest, ItemsMadeBeforeASaveAndDeletedAfterItAreGoneFromTheServer)
{
    IApplication::cleanup();
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    const std::string name = runName("Saved, then deleted");
    auto root = playlisttest::item<ParallelItem>(ctx, 0, 0, 1920, 1080);
    root->setDurationMode(2);
    auto text = playlisttest::item<TextItem>(ctx, 960, 540, 960, 540, ITime(0, 0, 10, 0));
    add(root, text, 0);
    storePlaylist(name, root);
    Reader reader;
    std::vector<int64_t> made;

    editFromThePlaylistPage(name, [&](PlaylistDialog *editor) {
        const int64_t parallel = addFromTheMenu(editor, root->id(), QStringLiteral("Parallel"));
        ASSERT_NE(parallel, 0);
        ASSERT_NE(addFromTheMenu(editor, parallel, QStringLiteral("Image")), 0);
        clickSave(editor, /*refocus=*/false);
        const std::string saved = storedTree(reader, name);
        EXPECT_EQ(saved,
                  "Parallel 0,0 1920x1080 b=0.000 d=inf r=0 m=2 end=p1\n"
                  "  p0 Text 960,540 960x540 b=0.000 d=10.000 r=0\n"
                  "  p1 Parallel 0,0 960x540 b=0.000 d=inf r=0 m=2 end=p0\n"
                  "    p0 Image 0,0 480x270 b=0.000 d=inf r=0\n");
        clickSave(editor, /*refocus=*/false);
        EXPECT_EQ(storedTree(reader, name), saved) << "the second save changed what the first stored";

        // The ids the server gave them, as the tree's rows show them now.
        auto stored = reader.playlist(name);
        ASSERT_NE(stored, nullptr);
        auto children = NestedItem(stored->getPlaylistItem()->getNode$()).getChildItemV();
        for (size_t i = 0; i < children->size(); ++i) {
            if (children->at(i)->id() == text->id())
                continue;
            made.push_back(children->at(i)->id());
            auto inner = NestedItem(children->at(i)->getNode$()).getChildItemV();
            for (size_t k = 0; k < inner->size(); ++k)
                made.push_back(inner->at(k)->id());
        }
        ASSERT_EQ(made.size(), 2u);
        deleteFromTheMenu(editor, made.front());
        EXPECT_FALSE(rowOf(editor->playlistTree(), made.back()).isValid()) << "the image's row stays";
        shootEditor(editor, QStringLiteral("saved-deleted"));
        queuedClick(field<QPushButton>(editor, "okButton"));
    });

    EXPECT_EQ(storedTree(reader, name),
              "Parallel 0,0 1920x1080 b=0.000 d=10.000 r=0 m=2 end=p0\n"
              "  p0 Text 960,540 960x540 b=0.000 d=10.000 r=0\n");
    EXPECT_EQ(reader.storedItems(made), 0) << "the deleted parallel or its image is still stored";
}

// ---------------------------------------------------------------- schedules of items

// A schedule item holds two texts; beside it a text has a schedule of two
// events. A person gives the schedule item's first text a schedule with
// "Set Schedule": a new event every weekday from 08:00 to 18:00, saved in
// the schedule dialog. The text beside has its afternoon event deleted and
// the dialog saved; opened again, a new event is made and the dialog
// cancelled. Ok stores the first text's schedule on its link in the
// schedule item (not on the text) and the other text's schedule with its
// morning event alone.
TEST(PlaylistItemsXTest, SchedulesSetOnItemsAreStoredWhereTheyApply)
{
    IApplication::cleanup();
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    const std::string name = runName("Item schedules");
    auto root = playlisttest::item<ParallelItem>(ctx, 0, 0, 1920, 1080);
    root->setDurationMode(2);
    auto scheduleItem = playlisttest::item<ScheduleItem>(ctx, 0, 0, 960, 1080, ITime(0, 0, 0, 0));
    scheduleItem->setDurationMode(4);
    auto first = playlisttest::item<TextItem>(ctx, 0, 0, 960, 1080);
    auto second = playlisttest::item<TextItem>(ctx, 0, 0, 960, 1080);
    add(scheduleItem, first, 0);
    add(scheduleItem, second, 1);
    auto beside = playlisttest::item<TextItem>(ctx, 960, 0, 960, 1080);
    auto events = Schedule::Create(ctx);
    const struct {
        ITime start, end;
    } kept{ITime(8, 0), ITime(11, 59, 59)}, dropped{ITime(14, 0), ITime(16, 0)};
    for (const auto &times : {kept, dropped}) {
        auto event = Event::Create(ctx);
        event->setStartDate(IDate(2030, 3, 1));
        event->setEndDate(IDate(2030, 3, 31));
        event->setStartTime(times.start);
        event->setEndTime(times.end);
        event->setRepeatType(1);
        event->setRepeatFrequency(1);
        events->getEventV()->Add(event);
    }
    beside->getScheduleAssoc()->Attach(events, nullptr);
    add(root, scheduleItem, 0);
    add(root, beside, 1);
    storePlaylist(name, root);
    const int64_t morning = events->getEventV()->at(0)->id(), afternoon = events->getEventV()->at(1)->id();
    Reader reader;
    ASSERT_EQ(storedSchedules(reader, name, beside->id()),
              "own [08:00:00-11:59:59 type 1 days 0, 14:00:00-16:00:00 type 1 days 0] link none");

    editFromThePlaylistPage(name, [&](PlaylistDialog *editor) {
        Answers answers;
        // A new event every weekday from 08:00 to 18:00, then Save.
        selectInTree(editor, first->id());
        answers.then("the schedule dialog", on<ScheduleDialog>([&](ScheduleDialog *dialog) {
                         EXPECT_EQ(dialog->eventTable()->model()->rowCount(), 0);
                         answers.then("the event dialog", on<EventDialog>([](EventDialog *event) {
                                          choose(event->repeatTypeCombo(), QStringLiteral("Week"));
                                          for (int day = 0; day < 5; ++day)
                                              click(event->weekDayBox(day),
                                                    QPoint(8, event->weekDayBox(day)->height() / 2));
                                          typeTime(event->startTimeEdit(), QStringLiteral("0800"));
                                          typeTime(event->endTimeEdit(), QStringLiteral("1800"));
                                          queuedClick(event->buttonBox()->button(QDialogButtonBox::Ok));
                                      }));
                         click(dialog->newButton());
                         EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == dialog; }))
                             << answers.pending();
                         EXPECT_EQ(dialog->eventTable()->model()->rowCount(), 1);
                         person::shoot(dialog, QStringLiteral("playlistitems-item-schedule"),
                                       {dialog->eventTable()}, testpaths::artifactDir());
                         queuedClick(dialog->buttonBox()->button(QDialogButtonBox::Save));
                     }));
        clickPanelButton(editor, "setScheduleButton");
        EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == editor; }))
            << answers.pending();

        // The afternoon event deleted, then Save.
        selectInTree(editor, beside->id());
        answers.then("the schedule dialog again", on<ScheduleDialog>([&](ScheduleDialog *dialog) {
                         EventTable *table = dialog->eventTable();
                         ASSERT_EQ(table->model()->rowCount(), 2);
                         int row = -1;
                         for (int r = 0; r < table->model()->rowCount(); ++r)
                             for (int c = 0; c < table->model()->columnCount(); ++c)
                                 if (table->model()->index(r, c).data().toString().contains(QStringLiteral("14:00")))
                                     row = r;
                         ASSERT_GE(row, 0) << "no row shows the afternoon event";
                         click(table->viewport(), table->visualRect(table->model()->index(row, 1)).center());
                         ASSERT_TRUE(dialog->selectedEvent());
                         click(dialog->deleteButton());
                         EXPECT_EQ(table->model()->rowCount(), 1);
                         queuedClick(dialog->buttonBox()->button(QDialogButtonBox::Save));
                     }));
        clickPanelButton(editor, "setScheduleButton");
        EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == editor; }))
            << answers.pending();

        // A new event made, then Cancel.
        answers.then("the schedule dialog to cancel", on<ScheduleDialog>([&](ScheduleDialog *dialog) {
                         EXPECT_EQ(dialog->eventTable()->model()->rowCount(), 1);
                         answers.then("the event dialog", on<EventDialog>([](EventDialog *event) {
                                          queuedClick(event->buttonBox()->button(QDialogButtonBox::Ok));
                                      }));
                         click(dialog->newButton());
                         EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == dialog; }))
                             << answers.pending();
                         EXPECT_EQ(dialog->eventTable()->model()->rowCount(), 2);
                         queuedClick(dialog->buttonBox()->button(QDialogButtonBox::Cancel));
                     }));
        clickPanelButton(editor, "setScheduleButton");
        EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == editor; }))
            << answers.pending();
        shootEditor(editor, QStringLiteral("item-schedules"));
        queuedClick(field<QPushButton>(editor, "okButton"));
    });

    EXPECT_EQ(storedSchedules(reader, name, first->id()), "own none link [08:00:00-18:00:59 type 2 days 31]");
    EXPECT_EQ(storedSchedules(reader, name, second->id()), "own none link none");
    EXPECT_EQ(storedSchedules(reader, name, beside->id()), "own [08:00:00-11:59:59 type 1 days 0] link none");
    EXPECT_EQ(reader.storedItems<EventV>({morning}, "Event"), 1);
    EXPECT_EQ(reader.storedItems<EventV>({afternoon}, "Event"), 0) << "the deleted event is still stored";
}

// ---------------------------------------------------------------- leaving without saving

// A person adds a text to the parallel root, saves with Save, then moves a
// text, types its width, deletes the other text and adds an image; Ok with
// the name field emptied is refused ("Missing playlist name"), and Cancel,
// Escape and the window manager's close each ask "Do you really want to
// quit without saving?": No keeps the editor open with the changes, Yes at
// the third closes it. The server holds the playlist as saved, the lock is
// free, and the playlist opened again and cancelled at once (nothing
// changed: nothing asked) stays so.
TEST(PlaylistItemsXTest, CancelEscapeAndTheCloseButtonLeaveThePlaylistAsLastSaved)
{
    IApplication::cleanup();
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    const std::string name = runName("Leaving without saving");
    auto root = playlisttest::item<ParallelItem>(ctx, 0, 0, 1920, 1080);
    root->setDurationMode(2);
    auto moved = playlisttest::item<TextItem>(ctx, 0, 0, 960, 1080, ITime(0, 0, 10, 0));
    auto kept = playlisttest::item<TextItem>(ctx, 960, 0, 960, 1080, ITime(0, 0, 20, 0));
    add(root, moved, 0);
    add(root, kept, 1);
    const int64_t playlistId = storePlaylist(name, root);
    Reader reader;
    std::string saved;

    editFromThePlaylistPage(name, [&](PlaylistDialog *editor) {
        ASSERT_NE(addFromTheMenu(editor, root->id(), QStringLiteral("Text")), 0);
        clickSave(editor, /*refocus=*/false);
        saved = storedTree(reader, name);
        EXPECT_NE(saved.find("p2 Text 0,0 960x540"), std::string::npos) << saved;

        selectInTree(editor, moved->id());
        clickPanelButton(editor, "moveUpButton");
        typeOver(field<QSpinBox>(editor, "widthBox"), QStringLiteral("400"));
        deleteFromTheMenu(editor, kept->id());
        ASSERT_NE(addFromTheMenu(editor, root->id(), QStringLiteral("Image")), 0);
        PlaylistTree *tree = editor->playlistTree();
        const int rows = tree->model()->rowCount(tree->model()->index(0, 0));

        // Ok without a name: refused, the editor stays.
        QLineEdit *nameEdit = editor->nameEdit();
        click(nameEdit);
        QTest::keyClick(editor->windowHandle(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor->windowHandle(), Qt::Key_Backspace);
        ASSERT_TRUE(nameEdit->text().isEmpty());
        okRefusedWithoutName(editor, QStringLiteral("Missing playlist name"));
        click(nameEdit);
        typeInto(editor, QString::fromStdString(name));
        ASSERT_EQ(nameEdit->text().toStdString(), name);

        // Cancel, Escape and the close button ask; No keeps everything.
        Answers answers;
        const std::vector<std::pair<std::string, std::function<void()>>> ways = {
            {"Cancel", [&] { click(field<QPushButton>(editor, "cancelButton")); }},
            {"Escape", [&] { QTest::keyClick(editor->windowHandle(), Qt::Key_Escape); }},
            {"the close button", [&] { closeAsTheWindowManagerDoes(editor); }},
        };
        for (const auto &[way, leave] : ways) {
            SCOPED_TRACE(way);
            answers.then("the question after " + way, quitQuestion(QMessageBox::No));
            leave();
            EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == editor; }))
                << answers.pending();
            ASSERT_TRUE(editor->isVisible()) << "No closed the editor";
            EXPECT_EQ(tree->model()->rowCount(tree->model()->index(0, 0)), rows) << "No dropped changes";
        }
        shootEditor(editor, QStringLiteral("leaving"));
        EXPECT_EQ(storedTree(reader, name), saved) << "asking stored something";
        answers.then("the last question", quitQuestion(QMessageBox::Yes));
        closeAsTheWindowManagerDoes(editor);
        EXPECT_TRUE(answers.settle([&] { return !editor->isVisible(); })) << answers.pending();
    });

    EXPECT_EQ(storedTree(reader, name), saved);
    EXPECT_EQ(reader.storedItems({kept->id()}), 1) << "the text deleted without saving is gone";
    EXPECT_TRUE(reader.canLock(playlistId)) << "the editor kept the playlist's lock";

    // Opened again: it shows what was saved; Cancel at once closes it.
    editFromThePlaylistPage(name, [&](PlaylistDialog *editor) {
        EXPECT_TRUE(rowOf(editor->playlistTree(), kept->id()).isValid()) << "the deleted text is not back";
        EXPECT_FALSE(editor->hasChanges());
        click(field<QPushButton>(editor, "cancelButton"));
        EXPECT_TRUE(person::waitFor([&] { return !editor->isVisible(); }, 5000)) << "Cancel asked or stayed";
    });
    EXPECT_EQ(storedTree(reader, name), saved);
    EXPECT_TRUE(reader.canLock(playlistId)) << "the editor kept the playlist's lock";
}

} // namespace
