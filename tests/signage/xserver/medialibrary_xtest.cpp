// The media library kept as a person keeps it, on a real X server and a
// service seeded as scripts/run seeds it: folders made from the dock's "New"
// button and deleted through the tree's menu and the real question boxes;
// tiles selected together and deleted from the list's menu; the folder
// chosen in the tree and the name filter typed into the page; the import
// dialog opened from the list's menu and from the dock, its list edited and
// cancelled; the media chooser of the playlist editor taking a picture from
// a folder; a picture and a folder another client deleted meanwhile; and a
// picture another client put into a playlist meanwhile.
// Every path keeps a checked screenshot and ends by reading back, through a
// fresh session, what the server holds.
#include "journeys/person.h"
#include "screenfixture.h"
#include "shellfixture.h"
#include "xserver/xshot.h"

#include "editors/playlistdialog.h"
#include "editors/playlisttree.h"
#include "media/mediacentral.h"
#include "media/mediachooserdialog.h"
#include "media/mediadialog.h"
#include "media/mediadockw.h"
#include "media/medialist.h"
#include "media/mediatree.h"
#include "media/mediatreeitem.h"
#include "playlists/playlistcentral.h"
#include "playlists/playlistlist.h"

#include "rig/rig.h"
#include "shell/clientcontext.h"
#include "signagemodel.h"

#include "pallwick/kit/uinodeviewmodel.h"
#include "pallwick/kit/uiprompt.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/isession.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/fwnodeview.h"
#include "testpaths.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace person;
using shelltest::ClientDriver;
using shelltest::ShellTest;

const char *const kAdminPassword = "Xvfb-Library-1";
const char *const kLibraryScope = "Folder[name==\"root\"]{Media, childFolder{Media}}";

using FileSet = std::set<std::string>;
/// Folder name to the file names of its media.
using Shelves = std::map<std::string, FileSet>;

/// Keeps a checked screenshot of `window` (see person::shoot) among the
/// build tree's artefacts.
QImage keepShot(QWidget *window, const QString &name, const std::vector<QWidget *> &expected = {})
{
    return shoot(window, name, expected, testpaths::artifactDir() + QStringLiteral("/medialibrary"));
}

/// The file names of `media`.
FileSet filesOf(const std::shared_ptr<MediaV> &media)
{
    FileSet files;
    for (size_t i = 0; i < media->size(); ++i)
        files.insert(media->at(i)->getMediaFile() ? media->at(i)->getMediaFile()->fileName() : "?");
    return files;
}

/// What the library holds on the server while the client runs, read into
/// a graph of its own through the client's session.
Shelves storedNow()
{
    ClientContext *context = ClientContext::instance();
    auto root = Folder::CreateRef(context->serviceCtx);
    context->readNode(context->session, root, IScope::Create(context->serviceCtx, kLibraryScope));
    Shelves shelves;
    const std::shared_ptr<FolderV> folders = root->getChildFolderV();
    for (size_t i = 0; i < folders->size(); ++i)
        shelves[folders->at(i)->getName()] = filesOf(folders->at(i)->getMediaV());
    return shelves;
}

/// A seeded service of its own whose library holds folders of small
/// pictures stored in code, and a fresh administrator's session to read
/// back what the server holds.
class Library {
public:
    Library() : config(xshot::seededService(dir, kAdminPassword)) {}

    /// Stores one folder per entry below the root folder, each holding a
    /// picture per file name (a PNG of that name in a directory of its own,
    /// so that two folders may hold the same name), owned by the
    /// administrator's group. Returns each stored medium's id by
    /// "folder/file".
    std::map<std::string, int64_t> store(const std::vector<std::pair<std::string, std::vector<std::string>>> &folders)
    {
        std::map<std::string, int64_t> ids;
        std::vector<std::pair<std::string, std::shared_ptr<Image>>> made;
        withAdmin([&](rig::Connection &admin, IServerTask &task) {
            const int group = admin.session->user()->ownerGroup(0)->id();
            const std::shared_ptr<Folder> root = readRoot(admin, task);
            for (const auto &[name, files] : folders) {
                auto folder = Folder::Create(admin.serviceCtx);
                folder->setName(name);
                folder->setGroupOwnerId(group);
                root->getChildFolderAssocV()->Attach(folder)->setGroupOwnerId(group);
                for (const std::string &file : files) {
                    auto image = makeImage(admin, file);
                    folder->getMediaAssocV()->Attach(image)->setGroupOwnerIdRecursive(group, nullptr);
                    made.push_back({name + "/" + file, image});
                }
            }
            task.saveNodeAndCommit(admin.session, root);
            // The objects go with the session: only their ids leave.
            for (const auto &[key, image] : made)
                ids[key] = image->id();
            made.clear();
        });
        return ids;
    }

    /// What the library holds now: each folder with its media's files.
    Shelves shelves()
    {
        Shelves shelves;
        withAdmin([&](rig::Connection &admin, IServerTask &task) {
            // The collection does not keep its folder alive.
            const std::shared_ptr<Folder> root = readRoot(admin, task);
            const std::shared_ptr<FolderV> folders = root->getChildFolderV();
            for (size_t i = 0; i < folders->size(); ++i)
                shelves[folders->at(i)->getName()] = filesOf(folders->at(i)->getMediaV());
        });
        return shelves;
    }

    /// The files of every medium the server holds, in a folder or not.
    FileSet everyMedium()
    {
        FileSet files;
        withAdmin([&](rig::Connection &admin, IServerTask &task) {
            auto media = MediaV::Create(admin.serviceCtx);
            task.readNode(admin.session, media, IScope::Create(admin.serviceCtx, "Media"));
            files = filesOf(media);
        });
        return files;
    }

    /// The size of the file the server stores for each medium, by its file
    /// name; -1 for a medium whose file the server cannot hand out.
    std::map<std::string, int64_t> storedFileSizes()
    {
        std::map<std::string, int64_t> sizes;
        withAdmin([&](rig::Connection &admin, IServerTask &task) {
            auto media = MediaV::Create(admin.serviceCtx);
            task.readNode(admin.session, media, IScope::Create(admin.serviceCtx, "Media"));
            for (size_t i = 0; i < media->size(); ++i) {
                const std::shared_ptr<IFileInfo> file = media->at(i)->getMediaFile();
                if (!file)
                    continue;
                int64_t &size = sizes[file->fileName()];
                try {
                    task.transferFile(admin.session, file, std::string(), /*toMemory=*/true);
                    size = file->memCache() ? static_cast<int64_t>(file->memCache()->size()) : -1;
                } catch (const IException &) {
                    size = -1;
                }
            }
        });
        return sizes;
    }

    /// Runs `work` on a fresh administrator's session of the service,
    /// signed out afterwards.
    void withAdmin(const std::function<void(rig::Connection &, IServerTask &)> &work)
    {
        IApplication::cleanup();
        rig::Connection admin = rig::signInTo(config, "admin", kAdminPassword);
        IServerTask task;
        try {
            work(admin, task);
        } catch (...) {
            rig::signOut(admin);
            IApplication::cleanup();
            throw;
        }
        rig::signOut(admin);
        IApplication::cleanup();
    }

    /// Runs `work` on a second administrator's session of the server the
    /// running client uses, as another person's client would; closed
    /// afterwards.
    void elsewhere(const std::function<void(rig::Connection &, IServerTask &)> &work)
    {
        rig::Connection other = rig::signInTo(config, "admin", kAdminPassword);
        IServerTask task;
        try {
            work(other, task);
        } catch (...) {
            rig::signOut(other);
            throw;
        }
        rig::signOut(other);
    }

    /// A PNG of one colour named `name` in the directory `folder` below the
    /// service's; returns the directory, ending in '/'.
    std::string writePicture(const std::string &name, const QColor &colour, const std::string &folder = "files")
    {
        const std::string path = dir.path() + folder + "/";
        QDir().mkpath(QString::fromStdString(path));
        QImage picture(32, 24, QImage::Format_RGB32);
        picture.fill(colour);
        EXPECT_TRUE(picture.save(QString::fromStdString(path + name), "PNG"));
        return path;
    }

    vktest::TempDir dir{"vkxlibrary"};
    std::string config;

private:
    std::shared_ptr<Folder> readRoot(rig::Connection &admin, IServerTask &task)
    {
        auto root = Folder::CreateRef(admin.serviceCtx);
        task.readNode(admin.session, root, IScope::Create(admin.serviceCtx, kLibraryScope));
        EXPECT_FALSE(root->isNull());
        return root;
    }

    std::shared_ptr<Image> makeImage(rig::Connection &admin, const std::string &file)
    {
        // Each in a directory of its own: two folders may hold one name.
        const int n = m_pictures++;
        const std::string path =
            writePicture(file, QColor::fromHsv((n * 67) % 360, 200, 220), "stored/" + std::to_string(n)) + file;
        auto image = Image::Create(admin.serviceCtx);
        std::shared_ptr<IFileInfo> media = IFileInfo::Create();
        media->setFilePath(path, /*setName=*/true);
        image->setMediaFile(media);
        std::shared_ptr<IFileInfo> icon = IFileInfo::Create();
        icon->setFilePath(path, /*setName=*/true);
        image->setIcon(icon);
        image->setWidth(32);
        image->setHeight(24);
        return image;
    }

    int m_pictures = 0;
};

/// Runs the client on `library` signed in as the administrator; `walk` gets
/// the shown main window. Boxes nobody expected are recorded by the test's
/// spy and fail the test.
void walkTheClient(Library &library, const shelltest::PromptSpy &spy, const std::function<void(MainWindow &)> &walk)
{
    ClientDriver driver;
    driver.answers = {{"admin", kAdminPassword, ""}};
    driver.onMainWindow = [&](MainWindow &window) {
        window.resize(1500, 900);
        ASSERT_TRUE(waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
        // The window has the keyboard, as a window manager gives it to the
        // window a person works in (the X server here runs none).
        window.activateWindow();
        EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }, 5000));
        walk(window);
        closeLeftovers();
    };
    EXPECT_EQ(driver.run({library.config}), 0);
    EXPECT_TRUE(driver.mainWindowSeen);
    for (const auto &p : spy.prompts)
        ADD_FAILURE() << "box " << p.title.toStdString() << ": " << p.text.toStdString();
}

/// The real message boxes while it lives, in place of the test's recorder,
/// so that a person answers them.
class RealBoxes {
public:
    RealBoxes() : m_recorder(setPromptHandler(nullptr)) {}
    ~RealBoxes() { setPromptHandler(m_recorder); }
    RealBoxes(const RealBoxes &) = delete;
    RealBoxes &operator=(const RealBoxes &) = delete;

private:
    UIPromptHandler *m_recorder;
};

/// A step on the real question box titled `title`: checks its text, keeps a
/// screenshot named `shot` and clicks its button `button`.
Answers::Step answerBox(const QString &title, const QString &text, QMessageBox::StandardButton button,
                        const QString &shot)
{
    return on<QMessageBox>(
        [=](QMessageBox *box) {
            markAnswered(box);
            EXPECT_EQ(box->text(), text);
            auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            keepShot(box, shot, {label});
            QAbstractButton *pressed = box->button(button);
            ASSERT_NE(pressed, nullptr) << "no such button on \"" << title.toStdString() << "\"";
            queuedClick(pressed);
        },
        [=](QMessageBox *box) { return box->windowTitle() == title && box->isVisible() && !answered(box); });
}

/// The top-level item of the folder `name` in `tree`; null when none.
QTreeWidgetItem *folderRow(MediaTree *tree, const QString &name)
{
    const QList<QTreeWidgetItem *> found = tree->findItems(name, Qt::MatchExactly);
    return found.size() == 1 ? found.front() : nullptr;
}

/// The names of the folders the tree shows.
QStringList folderRows(MediaTree *tree)
{
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->childCount() > 0)
            names << tree->topLevelItem(i)->text(0);
    return names;
}

/// Clicks the node `kind` ("Images", "Videos") of the folder `folder`,
/// opening the folder first.
void clickNode(MediaTree *tree, const QString &folder, const QString &kind)
{
    QTreeWidgetItem *row = folderRow(tree, folder);
    ASSERT_NE(row, nullptr) << folder.toStdString();
    QTreeWidgetItem *node = nullptr;
    for (int i = 0; i < row->childCount(); ++i)
        if (row->child(i)->text(0) == kind)
            node = row->child(i);
    ASSERT_NE(node, nullptr) << kind.toStdString();
    row->setExpanded(true);
    tree->scrollToItem(node);
    click(tree->viewport(), tree->visualItemRect(node).center());
    ASSERT_TRUE(node->isSelected()) << folder.toStdString() << "/" << kind.toStdString();
}

/// The captions of the tiles `list` shows, in their order: the file name
/// of each tile's medium, as the tile draws it.
QStringList tiles(MediaList *list)
{
    QStringList captions;
    const auto *proxy = qobject_cast<const QSortFilterProxyModel *>(list->model());
    for (int row = 0; proxy && row < proxy->rowCount(); ++row) {
        const FwNodeView *view = list->nodeViewModel()->nodeViewOf(proxy->mapToSource(proxy->index(row, 0)));
        const std::shared_ptr<Media> media = view ? Media::fromFwNode(view->node()) : nullptr;
        const std::shared_ptr<IFileInfo> file = media ? media->getMediaFile() : nullptr;
        captions << (file ? QString::fromStdString(file->fileName()) : QStringLiteral("?"));
    }
    return captions;
}

/// The tile of `list` captioned `caption`, in viewport coordinates.
QPoint tileAt(MediaList *list, const QString &caption)
{
    const int row = tiles(list).indexOf(caption);
    EXPECT_GE(row, 0) << caption.toStdString() << " not among " << tiles(list).join(", ").toStdString();
    return row < 0 ? QPoint() : list->visualRect(list->model()->index(row, 0)).center();
}

/// A click with Ctrl held at `at` of `widget`, through its window.
void ctrlClick(QWidget *widget, QPoint at)
{
    QWidget *window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::ControlModifier, widget->mapTo(window, at));
}

/// Types `text` into `widget` key by key; a character off the ASCII keys
/// comes as a key event carrying it, as a keyboard layout that has it
/// sends it.
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

/// A step on the folder-name dialog: types `name` and presses Ok, or
/// Cancel when `ok` is false.
Answers::Step folderName(const QString &name, bool ok, const QString &shot)
{
    return [=](QWidget *front) {
        auto *dialog = qobject_cast<QDialog *>(front);
        if (!dialog || dialog->objectName() != QLatin1String("folderNameDialog"))
            return false;
        auto *edit = dialog->findChild<QLineEdit *>();
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        click(edit);
        typeText(edit, name);
        keepShot(dialog, shot, {edit, buttons});
        queuedClick(buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel));
        return true;
    };
}

/// Processes events until every step of `answers` ran and no modal dialog
/// is left open.
void settle(Answers &answers)
{
    const bool settled =
        answers.settle([] { return !QApplication::activeModalWidget() && !QApplication::activePopupWidget(); });
    EXPECT_TRUE(settled) << "stuck at: " << answers.pending();
}

/// Clicks the dock's "New" button (its menu opens at once); `answers`
/// takes the menu and what opens.
void clickDockNew(MainWindow &window, Answers &answers)
{
    QToolButton *button = window.mediaDock()->newButton();
    ASSERT_TRUE(button->isVisible());
    click(button);
    settle(answers);
}

/// Opens the tree's menu on `row` (null: on empty space below the items);
/// `answers` takes the menu and what opens.
void rightClickTree(MediaTree *tree, QTreeWidgetItem *row, Answers &answers)
{
    const QPoint at = row ? tree->visualItemRect(row).center()
                          : QPoint(tree->viewport()->width() / 2, tree->viewport()->height() - 8);
    person::rightPressAndRelease(tree->viewport(), at);
    settle(answers);
}

/// Opens the list's menu on the tile captioned `caption` and lets `answers`
/// take the menu and what opens.
void rightClickTile(MediaList *list, const QString &caption, Answers &answers)
{
    person::rightPressAndRelease(list->viewport(), tileAt(list, caption));
    settle(answers);
}

/// Types `text` over the page's name filter and presses Enter (or leaves
/// the field without it), as a person replaces a filter.
void typeFilter(MediaCentral *page, const QString &text, bool enter = true)
{
    QLineEdit *edit = page->filterEdit();
    ASSERT_TRUE(edit->isEnabled());
    click(edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    typeText(edit, text);
    if (enter)
        QTest::keyClick(edit, Qt::Key_Return);
}

/// The tiles of `list` as a set of file names.
FileSet tileSet(MediaList *list)
{
    FileSet files;
    for (const QString &caption : tiles(list))
        files.insert(caption.toStdString());
    return files;
}

/// Steps on the import dialog: Browse, then `name` of `dir` typed into Qt's
/// file dialog, then a wait until the import dialog lists `listed` files.
void browseFor(Answers &answers, const std::string &dir, const QString &name, int listed)
{
    answers.then("the import dialog's Browse", on<MediaDialog>([](MediaDialog *d) { queuedClick(d->browseButton()); }));
    answers.then("Qt's file dialog", typeFileName(QString::fromStdString(dir), name));
    answers.then("the import dialog listing " + name.toStdString(), on<MediaDialog>([](MediaDialog *) {},
        [listed](MediaDialog *d) { return d->fileList()->model()->rowCount() == listed; }));
}

/// Whether `rect` of `shot` is mostly pure blue.
bool mostlyBlue(const QImage &shot, const QRect &rect)
{
    const int blue =
        xshot::countPixels(shot, rect, [](QColor c) { return c.blue() > 235 && c.red() < 20 && c.green() < 20; });
    return blue > rect.width() * rect.height() / 3;
}

/// Stores a playlist named `name` with one image item and nothing attached
/// to it; returns the item's id.
int64_t storeImagePlaylist(Library &library, const std::string &name)
{
    int64_t itemId = 0;
    library.withAdmin([&](rig::Connection &admin, IServerTask &task) {
        auto root = ParallelItem::Create(admin.serviceCtx);
        screentest::place(root, 0, 0, 1920, 1080);
        auto image = ImageItem::Create(admin.serviceCtx);
        screentest::place(image, 100, 100, 960, 540);
        image->setDuration(ITime(0, 0, 10, 0));
        screentest::addChild(root, image, 0);
        auto playlist = screentest::makePlaylist(admin.serviceCtx, 1920, 1080, root);
        playlist->setIsTemplatePlaylist(false);
        playlist->setName(name);
        playlist->setGroupOwnerIdRecursive(admin.session->user()->ownerGroup(0)->id(), nullptr);
        task.saveNodeAndCommit(admin.session, playlist);
        itemId = image->id();
    });
    return itemId;
}

/// The id of the medium the stored image item `itemId` shows; 0 for none,
/// -1 when the server holds no such item.
int64_t storedMediumOf(Library &library, int64_t itemId)
{
    int64_t medium = -1;
    library.withAdmin([&](rig::Connection &admin, IServerTask &task) {
        auto playlists = PlaylistV::Create(admin.serviceCtx);
        const char *const scope = "Playlist[IsTemplatePlaylist == false]{PlaylistItem{"
                                  "NestedItem::ChildItemAssoc*{PlaylistItem{MediaItem::Media}}}}";
        task.readNode(admin.session, playlists, IScope::Create(admin.serviceCtx, scope));
        for (size_t p = 0; p < playlists->size(); ++p) {
            const std::shared_ptr<PlaylistItem> root = playlists->at(p)->getPlaylistItem();
            if (!root || root->isNull())
                continue;
            auto children = NestedItem::fromFwNode(root->getNode$())->getChildItemV();
            for (size_t i = 0; i < children->size(); ++i) {
                if (children->at(i)->id() != itemId)
                    continue;
                auto media = MediaItem(children->at(i)->getNode$()).getMedia();
                medium = media && !media->isNull() ? media->id() : 0;
            }
        }
    });
    return medium;
}

/// A step on the media chooser, taken once it is shown.
Answers::Step onChooser(std::function<void(MediaChooserDialog *)> act)
{
    return on<MediaChooserDialog>(std::move(act), [](MediaChooserDialog *chooser) {
        return chooser->windowHandle() && chooser->windowHandle()->isExposed();
    });
}

// A folder made from the dock's "New" button: Cancel in the name dialog
// makes none; Ok stores it and selects it. The tree's menu deletes folders
// after the question: No keeps one, Yes deletes an empty one, and Yes on
// one that holds pictures deletes it and its pictures on the server.
TEST_F(ShellTest, FoldersAreMadeFromTheDockAndDeletedWithTheirMediaFromTheTree)
{
    Library library;
    library.store({{"Archive", {"old-1.png", "old-2.png"}}, {"Keep", {"kept.png"}}});

    walkTheClient(library, spy, [&](MainWindow &window) {
        MediaTree *tree = window.mediaDock()->mediaTree();
        MediaList *list = window.mediaPage()->mediaList();
        ASSERT_EQ(folderRows(tree), (QStringList{"Archive", "Keep"}));

        for (const bool ok : {false, true}) {
            Answers answers;
            answers.then("the dock's menu", menuEntry(QStringLiteral("New Folder")));
            const QString shot = ok ? QStringLiteral("library-folder-named") : QStringLiteral("library-folder-cancel");
            answers.then("the folder dialog", folderName(QStringLiteral("Posters"), ok, shot));
            clickDockNew(window, answers);
            if (!ok) {
                EXPECT_EQ(folderRows(tree), (QStringList{"Archive", "Keep"})) << "Cancel made a folder";
            }
        }
        ASSERT_NE(folderRow(tree, QStringLiteral("Posters")), nullptr);
        EXPECT_TRUE(folderRow(tree, QStringLiteral("Posters"))->isSelected());
        EXPECT_EQ(storedNow(),
                  (Shelves{{"Archive", {"old-1.png", "old-2.png"}}, {"Keep", {"kept.png"}}, {"Posters", {}}}));
        keepShot(&window, QStringLiteral("library-folder-made"), {tree, list});

        // The pictures of Archive on the page, then the folder deleted under
        // them.
        clickNode(tree, QStringLiteral("Archive"), QStringLiteral("Images"));
        ASSERT_TRUE(waitFor([&] { return tiles(list).size() == 2; })) << tiles(list).join(", ").toStdString();

        const RealBoxes boxes;
        const QString question = QStringLiteral(
            "Do you really want to delete this folder? All medias within this folder will be also deleted");
        {
            Answers answers;
            answers.then("the tree's menu", menuEntry(QStringLiteral("delete Folder...")));
            answers.then("the question", answerBox(QStringLiteral("Delete folder"), question, QMessageBox::No,
                                                   QStringLiteral("library-folder-question")));
            rightClickTree(tree, folderRow(tree, QStringLiteral("Posters")), answers);
        }
        EXPECT_NE(folderRow(tree, QStringLiteral("Posters")), nullptr) << "Cancel deleted the folder";
        for (const char *name : {"Posters", "Archive"}) {
            Answers answers;
            answers.then("the tree's menu", menuEntry(QStringLiteral("delete Folder...")));
            answers.then("the question", answerBox(QStringLiteral("Delete folder"), question, QMessageBox::Yes,
                                                   QStringLiteral("library-folder-deleted-") + name));
            rightClickTree(tree, folderRow(tree, QString::fromLatin1(name)), answers);
            EXPECT_EQ(folderRow(tree, QString::fromLatin1(name)), nullptr) << name << " is still shown";
        }
        EXPECT_EQ(folderRows(tree), QStringList{"Keep"});
        EXPECT_TRUE(tiles(list).isEmpty()) << tiles(list).join(", ").toStdString();
        keepShot(&window, QStringLiteral("library-folders-deleted"), {tree});
    });

    EXPECT_EQ(library.shelves(), (Shelves{{"Keep", {"kept.png"}}}));
    EXPECT_EQ(library.everyMedium(), FileSet{"kept.png"}) << "the deleted folder's pictures are still stored";
}

// Two tiles selected together (a click and a Ctrl click) and deleted from
// the list's menu: No in the question keeps all three pictures, Yes deletes
// the two and keeps the third, on the page and on the server.
TEST_F(ShellTest, TwoTilesSelectedTogetherAreDeletedOnlyAfterYes)
{
    Library library;
    library.store({{"Team", {"anna.png", "ben.png", "cleo.png"}}});
    const QString question = QStringLiteral("Do you really want to delete this item?");

    walkTheClient(library, spy, [&](MainWindow &window) {
        MediaTree *tree = window.mediaDock()->mediaTree();
        MediaList *list = window.mediaPage()->mediaList();
        clickNode(tree, QStringLiteral("Team"), QStringLiteral("Images"));
        ASSERT_TRUE(waitFor([&] { return tiles(list).size() == 3; })) << tiles(list).join(", ").toStdString();

        const RealBoxes boxes;
        for (const bool yes : {false, true}) {
            click(list->viewport(), tileAt(list, QStringLiteral("anna.png")));
            ctrlClick(list->viewport(), tileAt(list, QStringLiteral("cleo.png")));
            ASSERT_EQ(list->selectedNodeViews().size(), 2u);
            Answers answers;
            answers.then("the tile's menu", menuEntry(QStringLiteral("Delete")));
            answers.then("the question", answerBox(QStringLiteral("Delete item"), question,
                                                   yes ? QMessageBox::Yes : QMessageBox::No,
                                                   yes ? QStringLiteral("library-tiles-yes")
                                                       : QStringLiteral("library-tiles-no")));
            rightClickTile(list, QStringLiteral("cleo.png"), answers);
            if (!yes) {
                EXPECT_EQ(storedNow()["Team"], (FileSet{"anna.png", "ben.png", "cleo.png"})) << "No deleted pictures";
            }
        }
        EXPECT_TRUE(waitFor([&] { return tiles(list) == QStringList{"ben.png"}; }))
            << tiles(list).join(", ").toStdString();
        keepShot(&window, QStringLiteral("library-tiles-deleted"), {tree, list});
    });

    EXPECT_EQ(library.shelves(), (Shelves{{"Team", {"ben.png"}}}));
    EXPECT_EQ(library.everyMedium(), FileSet{"ben.png"});
}

// The folder chosen in the tree shows what the server holds in it; the
// name filter typed into the page narrows it (applied by Enter or by
// leaving the field), each folder keeps its own filter and sort, and a
// tile deleted while the page is filtered and sorted is the one clicked.
TEST_F(ShellTest, TheFolderAndTheNameFilterShowWhatTheServerHoldsThere)
{
    Library library;
    library.store({{"Spring", {"banana.png", "apple.png", "apricot.png"}}, {"Autumn", {"cherry.png", "apple.png"}}});

    walkTheClient(library, spy, [&](MainWindow &window) {
        MediaTree *tree = window.mediaDock()->mediaTree();
        MediaCentral *page = window.mediaPage();
        MediaList *list = page->mediaList();
        const Shelves stored = storedNow();
        auto shows = [&](const QStringList &expected) {
            return waitFor([&] { return tiles(list) == expected; }, 5000);
        };

        for (const char *folder : {"Spring", "Autumn"}) {
            clickNode(tree, QString::fromLatin1(folder), QStringLiteral("Images"));
            EXPECT_TRUE(waitFor([&] { return tileSet(list) == stored.at(folder); }, 5000))
                << folder << ": " << tiles(list).join(", ").toStdString();
        }
        // Typed without Enter: leaving the field for the tree applies it to
        // the folder it was typed for.
        typeFilter(page, QStringLiteral("*rr*"), false);
        clickNode(tree, QStringLiteral("Spring"), QStringLiteral("Images"));
        EXPECT_EQ(page->filterEdit()->text(), QString()) << "Autumn's filter came along";
        typeFilter(page, QStringLiteral("ap*"));
        chooseInCombo(page->sortByBox(), QStringLiteral("Name"));
        EXPECT_TRUE(shows({"apple.png", "apricot.png"})) << tiles(list).join(", ").toStdString();
        click(page->descendingButton());
        EXPECT_TRUE(shows({"apricot.png", "apple.png"})) << tiles(list).join(", ").toStdString();
        // A quote is a character like any other: no box, no tile.
        typeFilter(page, QStringLiteral("ap\"*"));
        EXPECT_TRUE(shows({})) << tiles(list).join(", ").toStdString();
        typeFilter(page, QStringLiteral("ap*"));
        EXPECT_TRUE(shows({"apricot.png", "apple.png"})) << tiles(list).join(", ").toStdString();

        clickNode(tree, QStringLiteral("Autumn"), QStringLiteral("Images"));
        EXPECT_EQ(page->filterEdit()->text(), QStringLiteral("*rr*"));
        EXPECT_TRUE(shows({"cherry.png"})) << tiles(list).join(", ").toStdString();
        clickNode(tree, QStringLiteral("Spring"), QStringLiteral("Images"));
        EXPECT_EQ(page->filterEdit()->text(), QStringLiteral("ap*"));
        EXPECT_TRUE(page->descendingButton()->isChecked());
        EXPECT_TRUE(shows({"apricot.png", "apple.png"})) << tiles(list).join(", ").toStdString();
        keepShot(&window, QStringLiteral("library-filtered"), {tree, list, page->filterEdit()});

        {
            const RealBoxes boxes;
            click(list->viewport(), tileAt(list, QStringLiteral("apricot.png")));
            Answers answers;
            answers.then("the tile's menu", menuEntry(QStringLiteral("Delete")));
            answers.then("the question", answerBox(QStringLiteral("Delete item"),
                                                   QStringLiteral("Do you really want to delete this item?"),
                                                   QMessageBox::Yes, QStringLiteral("library-filtered-delete")));
            rightClickTile(list, QStringLiteral("apricot.png"), answers);
        }
        EXPECT_TRUE(shows({"apple.png"})) << tiles(list).join(", ").toStdString();
        typeFilter(page, QString());
        EXPECT_TRUE(shows({"banana.png", "apple.png"})) << tiles(list).join(", ").toStdString();
        keepShot(&window, QStringLiteral("library-unfiltered"), {tree, list});
    });

    EXPECT_EQ(library.shelves(),
              (Shelves{{"Spring", {"apple.png", "banana.png"}}, {"Autumn", {"apple.png", "cherry.png"}}}));
}

// New pictures for a folder, from the list's own menu and from the dock's
// "New Image": Cancel in Qt's file dialog adds nothing, a file that holds
// no picture is named in an error box and left out, Cancel in the import
// dialog and Ok on its empty list store nothing; of two files listed, the
// one deleted from the dialog's list is not stored and the other is, in the
// folder whose node is selected.
TEST_F(ShellTest, TheImportDialogStoresWhatItListsOnOkAndNothingOnCancel)
{
    Library library;
    library.store({{"Inbox", {}}, {"Other", {}}});
    const std::string red = library.writePicture("red.png", Qt::red);
    const std::string blue = library.writePicture("blue.png", Qt::blue);
    const std::string files = red; // both lie there
    {
        std::ofstream broken(files + "broken.png");
        broken << "not a picture";
    }

    walkTheClient(library, spy, [&](MainWindow &window) {
        MediaTree *tree = window.mediaDock()->mediaTree();
        MediaList *list = window.mediaPage()->mediaList();
        clickNode(tree, QStringLiteral("Inbox"), QStringLiteral("Images"));
        {
            const RealBoxes boxes;
            Answers answers;
            answers.then("the list's menu", menuEntry(QStringLiteral("New")));
            answers.then("the New submenu", menuEntry(QStringLiteral("Image")));
            answers.then("the import dialog", on<MediaDialog>([](MediaDialog *d) { queuedClick(d->browseButton()); }));
            answers.then("Qt's file dialog, cancelled", on<QFileDialog>([](QFileDialog *d) { d->reject(); }));
            answers.then("the import dialog again", on<MediaDialog>([](MediaDialog *d) {
                EXPECT_EQ(d->fileList()->model()->rowCount(), 0) << "Cancel in the file dialog listed a file";
                queuedClick(d->browseButton());
            }));
            answers.then("Qt's file dialog", typeFileName(QString::fromStdString(files), QStringLiteral("broken.png")));
            answers.then("the error box", on<QMessageBox>([&](QMessageBox *box) {
                EXPECT_EQ(box->windowTitle(), QStringLiteral("Error"));
                EXPECT_TRUE(box->text().contains(QString::fromStdString(files + "broken.png")))
                    << box->text().toStdString();
                keepShot(box, QStringLiteral("library-import-broken"));
                queuedClick(box->button(QMessageBox::Ok));
            }));
            answers.then("the import dialog's Cancel", on<MediaDialog>([](MediaDialog *d) {
                EXPECT_EQ(d->fileList()->model()->rowCount(), 0) << "the broken file is listed";
                keepShot(d, QStringLiteral("library-import-cancel"), {d->fileList()});
                queuedClick(d->buttonBox()->button(QDialogButtonBox::Cancel));
            }));
            const QPoint empty(list->viewport()->width() - 10, list->viewport()->height() - 10);
            person::rightPressAndRelease(list->viewport(), empty);
            settle(answers);
        }
        {
            Answers answers;
            answers.then("the dock's menu", menuEntry(QStringLiteral("New Image")));
            answers.then("the import dialog's Ok on no file", on<MediaDialog>([](MediaDialog *d) {
                queuedClick(d->buttonBox()->button(QDialogButtonBox::Ok));
            }));
            clickDockNew(window, answers);
        }
        EXPECT_EQ(storedNow()["Inbox"], FileSet{}) << "Cancel or an empty Ok stored pictures";
        {
            Answers answers;
            answers.then("the dock's menu", menuEntry(QStringLiteral("New Image")));
            browseFor(answers, red, QStringLiteral("red.png"), 1);
            browseFor(answers, blue, QStringLiteral("blue.png"), 2);
            answers.then("the import dialog's Delete", on<MediaDialog>([](MediaDialog *d) {
                QListView *files = d->fileList();
                const QModelIndex first = files->model()->index(0, 0);
                ASSERT_TRUE(first.data().toString().endsWith(QStringLiteral("red.png")));
                click(files->viewport(), files->visualRect(first).center());
                click(d->deleteButton());
                ASSERT_EQ(files->model()->rowCount(), 1);
                click(files->viewport(), files->visualRect(files->model()->index(0, 0)).center());
                const QImage shot = keepShot(d, QStringLiteral("library-import-edited"), {files, d->previewLabel()});
                EXPECT_TRUE(mostlyBlue(shot, xshot::placeIn(d->previewLabel(), d, shot.devicePixelRatio())))
                    << "the preview does not show the listed picture";
                queuedClick(d->buttonBox()->button(QDialogButtonBox::Ok));
            }));
            clickDockNew(window, answers);
        }
        EXPECT_TRUE(waitFor([&] { return tiles(list) == QStringList{"blue.png"}; }))
            << tiles(list).join(", ").toStdString();
        keepShot(&window, QStringLiteral("library-imported"), {tree, list});
    });

    EXPECT_EQ(library.shelves(), (Shelves{{"Inbox", {"blue.png"}}, {"Other", {}}}));
    EXPECT_EQ(library.everyMedium(), FileSet{"blue.png"});
}

// The playlist editor's "Attach Media" opens the media chooser: Cancel
// attaches nothing; a folder made from the chooser's "New" button reaches
// the main window's tree; Ok is offered only while a tile is pressed, and
// the picture chosen from a folder is the one the image item holds once
// the editor is closed with Ok.
TEST_F(ShellTest, TheChooserOfThePlaylistEditorAttachesAPictureFromAFolder)
{
    Library library;
    const std::map<std::string, int64_t> ids =
        library.store({{"Spring", {"apple.png", "banana.png"}}, {"Autumn", {"cherry.png"}}});
    const int64_t itemId = storeImagePlaylist(library, "Chooser playlist");

    walkTheClient(library, spy, [&](MainWindow &window) {
        QToolBar *pages = window.pageToolBar();
        clickAction(pages, pages->actions().at(2)); // "Playlists"
        PlaylistList *playlists = window.playlistPage()->list();
        ASSERT_TRUE(waitFor([&] { return playlists->model() && playlists->model()->rowCount() == 1; }));

        Answers answers;
        answers.then("the playlist editor", on<PlaylistDialog>([&](PlaylistDialog *editor) {
            ASSERT_TRUE(waitFor([&] { return editor->windowHandle() && editor->windowHandle()->isExposed(); }));
            QTreeView *items = editor->playlistTree();
            ASSERT_TRUE(waitFor([&] {
                const QModelIndex row = rowStarting(items, QStringLiteral("Image"));
                if (row.isValid() && !editor->mediaBox()->isVisible()) {
                    items->expand(row.parent());
                    click(items->viewport(), items->visualRect(row).center());
                }
                return editor->mediaBox()->isVisible();
            }, 10000)) << "the image item's panel does not show";
            auto *attach = editor->findChild<QPushButton *>(QStringLiteral("attachMediaButton"));
            auto *attached = editor->findChild<QLineEdit *>(QStringLiteral("attachedMediaField"));
            ASSERT_TRUE(attach && attached);
            ASSERT_EQ(attached->text(), QStringLiteral("None"));

            answers.then("the chooser, cancelled", onChooser([](MediaChooserDialog *chooser) {
                MediaList *list = chooser->page()->mediaList();
                clickNode(chooser->dock()->mediaTree(), QStringLiteral("Spring"), QStringLiteral("Images"));
                ASSERT_TRUE(waitFor([&] { return tiles(list).size() == 2; }));
                click(list->viewport(), tileAt(list, QStringLiteral("banana.png")));
                queuedClick(chooser->buttonBox()->button(QDialogButtonBox::Cancel));
            }));
            click(attach);
            EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == editor; }))
                << answers.pending();
            EXPECT_EQ(attached->text(), QStringLiteral("None")) << "Cancel in the chooser attached a picture";

            answers.then("the chooser", onChooser([&answers](MediaChooserDialog *chooser) {
                MediaTree *tree = chooser->dock()->mediaTree();
                MediaList *list = chooser->page()->mediaList();
                QPushButton *ok = chooser->buttonBox()->button(QDialogButtonBox::Ok);
                answers.then("the chooser's New menu", menuEntry(QStringLiteral("New Folder")));
                answers.then("the folder dialog",
                             folderName(QStringLiteral("Summer"), true, QStringLiteral("library-chooser-folder")));
                click(chooser->dock()->newButton());
                EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == chooser; }))
                    << answers.pending();
                EXPECT_NE(folderRow(tree, QStringLiteral("Summer")), nullptr);

                clickNode(tree, QStringLiteral("Spring"), QStringLiteral("Images"));
                ASSERT_TRUE(waitFor([&] { return tiles(list).size() == 2; }));
                EXPECT_FALSE(ok->isEnabled()) << "Ok offered before a tile was pressed";
                click(list->viewport(), tileAt(list, QStringLiteral("apple.png")));
                EXPECT_TRUE(ok->isEnabled());
                click(list->viewport(), QPoint(list->viewport()->width() - 10, list->viewport()->height() - 10));
                EXPECT_FALSE(ok->isEnabled()) << "Ok offered after a press on empty space";
                click(list->viewport(), tileAt(list, QStringLiteral("banana.png")));
                EXPECT_TRUE(ok->isEnabled());
                keepShot(chooser, QStringLiteral("library-chooser"), {tree, list});
                queuedClick(ok);
            }));
            click(attach);
            EXPECT_TRUE(answers.settle([&] { return QApplication::activeModalWidget() == editor; }))
                << answers.pending();
            EXPECT_EQ(attached->text(), QStringLiteral("banana.png"));
            keepShot(editor, QStringLiteral("library-chooser-attached"), {items, attached});
            queuedClick(editor->findChild<QPushButton *>(QStringLiteral("okButton")));
        }));
        doubleClick(playlists->viewport(), playlists->visualRect(playlists->model()->index(0, 0)).center());
        settle(answers);

        // The folder made in the chooser is in the main window's tree too.
        clickAction(pages, pages->actions().at(0)); // "Media"
        MediaTree *tree = window.mediaDock()->mediaTree();
        EXPECT_EQ(folderRows(tree), (QStringList{"Autumn", "Spring", "Summer"}));
        QTreeWidgetItem *summer = folderRow(tree, QStringLiteral("Summer"));
        ASSERT_NE(summer, nullptr);
        ASSERT_EQ(summer->childCount(), 2) << "the main window's tree lacks the new folder's nodes";
        EXPECT_EQ(summer->child(0)->text(0), QStringLiteral("Videos"));
        EXPECT_EQ(summer->child(1)->text(0), QStringLiteral("Images"));
        keepShot(&window, QStringLiteral("library-chooser-main-tree"), {tree});
    });

    EXPECT_EQ(storedMediumOf(library, itemId), ids.at("Spring/banana.png"));
    EXPECT_EQ(library.shelves(),
              (Shelves{{"Spring", {"apple.png", "banana.png"}}, {"Autumn", {"cherry.png"}}, {"Summer", {}}}));
}

// Another person's client deletes a picture and a folder while the page
// shows them. Deleting the picture again takes its tile away; pictures
// imported into the folder are refused with an error box and nothing is
// stored; deleting the folder takes it off the tree.
TEST_F(ShellTest, APictureAndAFolderDeletedElsewhereAreNotStoredAgain)
{
    Library library;
    library.store({{"Shared", {"one.png", "two.png"}}, {"Other", {"other.png"}}});
    const std::string red = library.writePicture("red.png", Qt::red);

    walkTheClient(library, spy, [&](MainWindow &window) {
        MediaTree *tree = window.mediaDock()->mediaTree();
        MediaList *list = window.mediaPage()->mediaList();
        clickNode(tree, QStringLiteral("Shared"), QStringLiteral("Images"));
        ASSERT_TRUE(waitFor([&] { return tiles(list).size() == 2; }));
        library.elsewhere([&](rig::Connection &other, IServerTask &task) {
            auto root = Folder::CreateRef(other.serviceCtx);
            task.readNode(other.session, root, IScope::Create(other.serviceCtx, kLibraryScope));
            const std::shared_ptr<FolderV> folders = root->getChildFolderV();
            for (size_t i = 0; i < folders->size(); ++i) {
                if (folders->at(i)->getName() != "Shared")
                    continue;
                const std::shared_ptr<MediaV> media = folders->at(i)->getMediaAssocV()->getMediaV();
                for (size_t k = 0; k < media->size(); ++k)
                    if (media->at(k)->getMediaFile()->fileName() == "one.png") {
                        media->Delete(k);
                        break;
                    }
                task.saveNodeAndCommit(other.session, folders->at(i)->getMediaAssocV());
            }
            const auto links = root->getChildFolderAssocV();
            for (size_t i = 0; i < links->size(); ++i)
                if (links->at(i)->getFolder()->getName() == "Other") {
                    task.deleteNode(other.session, links->at(i),
                                    IScope::Create(other.serviceCtx, "Folder::childFolderAssoc{Folder{Media}}"));
                    task.commitSession(other.session);
                    break;
                }
        });
        ASSERT_EQ(storedNow(), (Shelves{{"Shared", {"two.png"}}}));

        const RealBoxes boxes;
        {
            Answers answers;
            answers.then("the tile's menu", menuEntry(QStringLiteral("Delete")));
            answers.then("the question", answerBox(QStringLiteral("Delete item"),
                                                   QStringLiteral("Do you really want to delete this item?"),
                                                   QMessageBox::Yes, QStringLiteral("library-elsewhere-tile")));
            rightClickTile(list, QStringLiteral("one.png"), answers);
        }
        EXPECT_TRUE(waitFor([&] { return tiles(list) == QStringList{"two.png"}; }))
            << tiles(list).join(", ").toStdString();

        clickNode(tree, QStringLiteral("Other"), QStringLiteral("Images"));
        {
            Answers answers;
            answers.then("the dock's menu", menuEntry(QStringLiteral("New Image")));
            browseFor(answers, red, QStringLiteral("red.png"), 1);
            answers.then("the import dialog's Ok", on<MediaDialog>([](MediaDialog *d) {
                             queuedClick(d->buttonBox()->button(QDialogButtonBox::Ok));
                         }));
            answers.then("the refusal", on<QMessageBox>([](QMessageBox *box) {
                             EXPECT_EQ(box->windowTitle(), QStringLiteral("Error"));
                             EXPECT_EQ(box->icon(), QMessageBox::Critical);
                             keepShot(box, QStringLiteral("library-elsewhere-import"),
                                      {box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))});
                             queuedClick(box->button(QMessageBox::Ok));
                         }));
            clickDockNew(window, answers);
        }
        EXPECT_EQ(tiles(list), QStringList{"other.png"}) << "the refused picture is shown";
        {
            Answers answers;
            answers.then("the tree's menu", menuEntry(QStringLiteral("delete Folder...")));
            answers.then("the question", on<QMessageBox>([](QMessageBox *box) {
                             queuedClick(box->button(QMessageBox::Yes));
                         }));
            rightClickTree(tree, folderRow(tree, QStringLiteral("Other")), answers);
        }
        EXPECT_EQ(folderRows(tree), QStringList{"Shared"});
        keepShot(&window, QStringLiteral("library-elsewhere"), {tree, list});
    });

    EXPECT_EQ(library.shelves(), (Shelves{{"Shared", {"two.png"}}}));
    EXPECT_EQ(library.everyMedium(), FileSet{"two.png"}) << "a refused picture is stored";
}

// Another person's client puts a picture the page shows into a playlist's
// image item. Deleting the picture from its tile is then refused with an
// error box that names the link; the tile, the picture and the playlist's
// use of it stay.
TEST_F(ShellTest, APictureAPlaylistTookMeanwhileIsKeptWhenDeleted)
{
    Library library;
    const std::map<std::string, int64_t> ids = library.store({{"Used", {"one.png", "two.png"}}});
    const int64_t itemId = storeImagePlaylist(library, "Hall");
    const int64_t picture = ids.at("Used/one.png");

    walkTheClient(library, spy, [&](MainWindow &window) {
        MediaTree *tree = window.mediaDock()->mediaTree();
        MediaList *list = window.mediaPage()->mediaList();
        clickNode(tree, QStringLiteral("Used"), QStringLiteral("Images"));
        ASSERT_TRUE(waitFor([&] { return tiles(list).size() == 2; }));
        library.elsewhere([&](rig::Connection &other, IServerTask &task) {
            auto item = ImageItem::CreateRef(other.serviceCtx);
            task.readNode(other.session, item,
                          IScope::Create(other.serviceCtx, "ImageItem[ID==" + std::to_string(itemId) + "]"));
            auto media = Media::CreateRef(other.serviceCtx);
            task.readNode(other.session, media,
                          IScope::Create(other.serviceCtx, "Media[ID==" + std::to_string(picture) + "]"));
            ASSERT_FALSE(item->isNull());
            ASSERT_FALSE(media->isNull());
            item->getMediaAssoc()->Attach(media, nullptr);
            task.saveNodeAndCommit(other.session, item);
        });

        const RealBoxes boxes;
        QString refusal;
        Answers answers;
        answers.then("the tile's menu", menuEntry(QStringLiteral("Delete")));
        answers.then("the question", answerBox(QStringLiteral("Delete item"),
                                               QStringLiteral("Do you really want to delete this item?"),
                                               QMessageBox::Yes, QStringLiteral("library-used-question")));
        answers.then("the refusal", on<QMessageBox>(
                                        [&](QMessageBox *box) {
                                            markAnswered(box);
                                            EXPECT_EQ(box->icon(), QMessageBox::Critical);
                                            refusal = box->text();
                                            keepShot(box, QStringLiteral("library-used-refusal"),
                                                     {box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))});
                                            queuedClick(box->button(QMessageBox::Ok));
                                        },
                                        [](QMessageBox *box) {
                                            return box->windowTitle() == QLatin1String("Error") && box->isVisible() &&
                                                   !answered(box);
                                        }));
        rightClickTile(list, QStringLiteral("one.png"), answers);
        EXPECT_NE(refusal.indexOf(QStringLiteral("is still linked through MediaItem_Media; nothing was deleted")), -1)
            << refusal.toStdString();
        EXPECT_EQ(tileSet(list), (FileSet{"one.png", "two.png"})) << "the refused picture's tile went";
        keepShot(&window, QStringLiteral("library-used"), {tree, list});
    });

    EXPECT_EQ(storedMediumOf(library, itemId), picture) << "the playlist lost its picture";
    EXPECT_EQ(library.shelves(), (Shelves{{"Used", {"one.png", "two.png"}}}));
}

/// A step typing the names `names` of files in `dir` into Qt's file
/// dialog at once, each in quotes as the dialog lists a selection of
/// several, and clicking "Open": first the folder is typed and entered.
Answers::Step typeFileNames(const QString &dir, const QStringList &names)
{
    return on<QFileDialog>([=](QFileDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr) << "not Qt's own file dialog";
        QPushButton *open = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))
                                ->button(QDialogButtonBox::Open);
        // The folder as typeFileName types a name: a completer's list that
        // popped up while typing may have taken keys, and then the folder is
        // typed again.
        for (int attempt = 0; attempt < 100 && QDir(dialog->directory()) != QDir(dir); ++attempt) {
            if (QWidget *popup = QApplication::activePopupWidget())
                QTest::keyClick(popup, Qt::Key_Escape);
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, dir);
            if (QWidget *popup = QApplication::activePopupWidget())
                QTest::keyClick(popup, Qt::Key_Escape);
            if (edit->text() == dir)
                QTest::keyClick(edit, Qt::Key_Return);
            waitFor([&] { return QDir(dialog->directory()) == QDir(dir); }, 1000);
        }
        ASSERT_EQ(QDir(dialog->directory()), QDir(dir)) << "the file dialog did not enter " << dir.toStdString();
        const QString line = QLatin1Char('"') + names.join(QStringLiteral("\" \"")) + QLatin1Char('"');
        for (int attempt = 0; attempt < 300 && dialog->isVisible(); ++attempt) {
            if (attempt > 0)
                QTest::qWait(100);
            if (QWidget *popup = QApplication::activePopupWidget())
                QTest::keyClick(popup, Qt::Key_Escape);
            if (edit->text() != line) {
                edit->setFocus();
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                typeText(edit, line);
                continue;
            }
            if (open->isEnabled() && open->isVisible())
                click(open);
        }
        EXPECT_FALSE(dialog->isVisible()) << "the file dialog did not take " << line.toStdString();
    });
}

// Files chosen together in Qt's file dialog, some of them no picture at
// all: an empty file and a PNG cut short are named in one error box and
// left out; a JPEG named .png, names with spaces, letters off ASCII and a
// name near the longest a folder allows are listed, and Ok stores each of
// them with its whole file, and nothing else. (A hidden file typed into the
// list is taken by Qt's dialog or not, depending on whether it has read the
// folder yet: not chosen here.)
TEST_F(ShellTest, OddFilesChosenTogetherAreStoredWholeOrNamedAndLeftOut)
{
    Library library;
    library.store({{"Inbox", {}}});
    const std::string dir = library.writePicture("good.png", Qt::red, "odd");
    // 252 bytes: room for neither the server's ids nor the thumbnail's
    // "-icon" in a name of 255 bytes.
    const QString longName = QString(248, QLatin1Char('l')) + QStringLiteral(".png");
    for (const QString &name :
         {QStringLiteral("with space.png"), QStringLiteral("\u00fcn\u00efc\u00f8d\u00e9.png"), longName})
        library.writePicture(name.toStdString(), Qt::blue, "odd");
    QImage jpeg(40, 30, QImage::Format_RGB32);
    jpeg.fill(Qt::green);
    ASSERT_TRUE(jpeg.save(QString::fromStdString(dir + "lies.png"), "JPG"));
    {
        std::ofstream empty(dir + "empty.png");
    }
    {
        QFile whole(QString::fromStdString(dir + "good.png"));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        std::ofstream cut(dir + "cut.png", std::ios::binary);
        const QByteArray head = whole.read(30);
        cut.write(head.constData(), head.size());
    }
    const QStringList chosen = {QStringLiteral("good.png"), QStringLiteral("empty.png"), QStringLiteral("cut.png"),
                                QStringLiteral("lies.png"), QStringLiteral("with space.png"),
                                QStringLiteral("\u00fcn\u00efc\u00f8d\u00e9.png"), longName};
    std::map<std::string, int64_t> expected;
    for (const QString &name : chosen)
        if (name != QLatin1String("empty.png") && name != QLatin1String("cut.png"))
            expected[name.toStdString()] = QFileInfo(QString::fromStdString(dir) + name).size();

    walkTheClient(library, spy, [&](MainWindow &window) {
        MediaTree *tree = window.mediaDock()->mediaTree();
        MediaList *list = window.mediaPage()->mediaList();
        clickNode(tree, QStringLiteral("Inbox"), QStringLiteral("Images"));
        // The real box for the files left out; a refusal on Ok goes to the
        // test's recorder, which fails the test.
        std::optional<RealBoxes> boxes(std::in_place);
        QStringList errors;
        Answers answers;
        answers.then("the dock's menu", menuEntry(QStringLiteral("New Image")));
        answers.then("the import dialog's Browse", on<MediaDialog>([](MediaDialog *d) {
            queuedClick(d->browseButton());
        }));
        answers.then("Qt's file dialog", typeFileNames(QString::fromStdString(dir), chosen));
        answers.then("the error box", on<QMessageBox>([&](QMessageBox *box) {
            errors << box->text();
            keepShot(box, QStringLiteral("library-odd-error"),
                     {box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))});
            queuedClick(box->button(QMessageBox::Ok));
        }));
        answers.then("the import dialog's Ok", on<MediaDialog>([&](MediaDialog *d) {
            const QStringList listed = static_cast<QStringListModel *>(d->fileList()->model())->stringList();
            EXPECT_EQ(listed.size(), static_cast<int>(expected.size())) << listed.join(QStringLiteral(", ")).toStdString();
            keepShot(d, QStringLiteral("library-odd-listed"), {d->fileList(), d->previewLabel()});
            boxes.reset();
            // A refused Ok leaves the dialog open: then it is cancelled, so
            // that the failure shows instead of a wait.
            QTimer::singleShot(0, d, [d] {
                click(d->buttonBox()->button(QDialogButtonBox::Ok));
                if (d->isVisible()) {
                    ADD_FAILURE() << "Ok was refused";
                    d->reject();
                }
            });
        }));
        clickDockNew(window, answers);
        ASSERT_EQ(errors.size(), 1);
        for (const char *name : {"empty.png", "cut.png"})
            EXPECT_TRUE(errors.front().contains(QString::fromStdString(dir + name))) << errors.front().toStdString();
        EXPECT_EQ(errors.front().count(QLatin1Char('\n')), 1) << errors.front().toStdString();
        FileSet shown;
        for (const auto &entry : expected)
            shown.insert(entry.first);
        EXPECT_TRUE(waitFor([&] { return tileSet(list) == shown; })) << tiles(list).join(", ").toStdString();
        keepShot(&window, QStringLiteral("library-odd-imported"), {tree, list});
    });

    EXPECT_EQ(library.storedFileSizes(), expected);
    for (const auto &[name, size] : expected)
        EXPECT_GT(size, 0) << name;
}

} // namespace
