// The media library kept as a person keeps it, on a real X server and a
// service seeded as scripts/run seeds it: folders made from the dock's "New"
// button, refused and deleted through the tree's menu and the real question
// boxes; tiles selected together and deleted from the list's menu; the name
// filter typed into the page and the folder chosen in the tree; the import
// dialog's own list edited and cancelled; and the media chooser of the
// playlist editor taking a medium from a folder. Every path keeps a checked
// screenshot and ends by reading back, through a fresh session, what the
// server holds.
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
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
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

    /// Runs `task` on a fresh administrator's session of the service,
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
/// screenshot named `shot` and presses the button `button` on itself.
Answers::Step answerBox(const QString &title, const QString &text, QMessageBox::StandardButton button,
                        const QString &shot)
{
    return on<QMessageBox>(
        [=](QMessageBox *box) {
            EXPECT_EQ(box->text(), text);
            auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            keepShot(box, shot, {label});
            QAbstractButton *pressed = box->button(button);
            ASSERT_NE(pressed, nullptr) << "no such button on \"" << title.toStdString() << "\"";
            QTimer::singleShot(0, pressed, [pressed] { QTest::mouseClick(pressed, Qt::LeftButton); });
        },
        [=](QMessageBox *box) { return box->windowTitle() == title && box->isVisible(); });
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
        QTest::keyClicks(edit, name);
        keepShot(dialog, shot, {edit, buttons});
        queuedClick(buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel));
        return true;
    };
}

/// Processes events until every step of `answers` ran and no modal dialog
/// is left open.
void settle(Answers &answers)
{
    EXPECT_TRUE(answers.settle([] { return !QApplication::activeModalWidget() && !QApplication::activePopupWidget(); }))
        << "stuck at: " << answers.pending();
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
    rightClick(tree->viewport(), at);
    settle(answers);
}

// A folder made from the dock's "New" button: Cancel in the name dialog
// makes none; Ok stores it and selects it. The tree's menu deletes folders
// after the question: Cancel keeps one, Ok deletes an empty one, and Ok on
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
            answers.then("the folder dialog",
                         folderName(QStringLiteral("Posters"), ok,
                                    ok ? QStringLiteral("library-folder-named") : QStringLiteral("library-folder-cancel")));
            clickDockNew(window, answers);
            if (!ok) {
                EXPECT_EQ(folderRows(tree), (QStringList{"Archive", "Keep"})) << "Cancel made a folder";
            }
        }
        ASSERT_NE(folderRow(tree, QStringLiteral("Posters")), nullptr);
        EXPECT_TRUE(folderRow(tree, QStringLiteral("Posters"))->isSelected());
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

/// Opens the list's menu on the tile captioned `caption` and lets `answers`
/// take the menu and what opens.
void rightClickTile(MediaList *list, const QString &caption, Answers &answers)
{
    rightClick(list->viewport(), tileAt(list, caption));
    settle(answers);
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

/// Types `text` over the page's name filter and presses Enter, as a person
/// replaces a filter.
void typeFilter(MediaCentral *page, const QString &text)
{
    QLineEdit *edit = page->filterEdit();
    ASSERT_TRUE(edit->isEnabled());
    click(edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

/// Chooses `text` in `combo` through its popup list.
void chooseInCombo(QComboBox *combo, const QString &text)
{
    click(combo);
    QAbstractItemView *view = combo->view();
    ASSERT_TRUE(waitFor([&] { return view->isVisible(); }, 5000));
    const int row = combo->findText(text);
    ASSERT_GE(row, 0) << text.toStdString();
    // The popup takes no click as quick as the one that opened it.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    // On the entry's row where the popup shows it (the row may reach past a
    // narrow popup's edge).
    const QRect entry = view->visualRect(view->model()->index(row, 0)) & view->viewport()->rect();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, entry.center());
    EXPECT_TRUE(waitFor([&] { return !view->isVisible(); }, 5000));
    EXPECT_EQ(combo->currentText(), text);
}

/// The tiles of `list` as a set of file names.
FileSet tileSet(MediaList *list)
{
    FileSet files;
    for (const QString &caption : tiles(list))
        files.insert(caption.toStdString());
    return files;
}

// The folder chosen in the tree shows what the server holds in it; the
// name filter typed into the page narrows it, each folder keeps its own
// filter and sort, and a tile deleted while the page is filtered and sorted
// is the one clicked.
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
        typeFilter(page, QStringLiteral("*rr*"));
        EXPECT_TRUE(shows({"cherry.png"})) << tiles(list).join(", ").toStdString();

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

/// Steps on the import dialog: Browse, then `name` of `dir` typed into Qt's
/// file dialog, then a wait until the import dialog lists `listed` files.
void browseFor(Answers &answers, const std::string &dir, const QString &name, int listed)
{
    answers.then("the import dialog's Browse", on<MediaDialog>([](MediaDialog *d) { queuedClick(d->browseButton()); }));
    answers.then("Qt's file dialog", typeFileName(QString::fromStdString(dir), name));
    answers.then("the import dialog listing " + name.toStdString(), on<MediaDialog>([](MediaDialog *) {},
        [listed](MediaDialog *d) { return d->fileList()->model()->rowCount() == listed; }));
}

// New pictures from the dock's "New Image": Cancel in the import dialog
// stores nothing; of two files listed, the one deleted from the dialog's
// list is not stored, the other is, in the folder whose node is selected.
TEST_F(ShellTest, TheImportDialogStoresWhatItListsOnOkAndNothingOnCancel)
{
    Library library;
    library.store({{"Inbox", {}}, {"Other", {}}});
    const std::string red = library.writePicture("red.png", Qt::red);
    const std::string blue = library.writePicture("blue.png", Qt::blue);

    walkTheClient(library, spy, [&](MainWindow &window) {
        MediaTree *tree = window.mediaDock()->mediaTree();
        MediaList *list = window.mediaPage()->mediaList();
        clickNode(tree, QStringLiteral("Inbox"), QStringLiteral("Images"));
        {
            Answers answers;
            answers.then("the dock's menu", menuEntry(QStringLiteral("New Image")));
            browseFor(answers, red, QStringLiteral("red.png"), 1);
            answers.then("the import dialog's Cancel", on<MediaDialog>([](MediaDialog *d) {
                             keepShot(d, QStringLiteral("library-import-cancel"), {d->fileList(), d->previewLabel()});
                             queuedClick(d->buttonBox()->button(QDialogButtonBox::Cancel));
                         }));
            clickDockNew(window, answers);
        }
        EXPECT_EQ(storedNow()["Inbox"], FileSet{}) << "Cancel stored pictures";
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
                             keepShot(d, QStringLiteral("library-import-edited"), {files, d->previewLabel()});
                             queuedClick(d->buttonBox()->button(QDialogButtonBox::Ok));
                         }));
            clickDockNew(window, answers);
        }
        EXPECT_TRUE(waitFor([&] { return tiles(list) == QStringList{"blue.png"}; }))
            << tiles(list).join(", ").toStdString();
        keepShot(&window, QStringLiteral("library-imported"), {tree, list});
    });

    EXPECT_EQ(library.shelves(), (Shelves{{"Inbox", {"blue.png"}}, {"Other", {}}}));
}

} // namespace
