// On a real X server: the administration program in user mode as "editor",
// the data view "all media" shown in the node-view table and one media in
// the form. The screen grab of the window is kept beside the test as
// usermode_xtest.png; the table's cells show the media titles, the form
// shows the title in its editor, and the grab is not one colour.
#include "../server/usermodefixture.h"
#include "xperson.h"

#include "pallwick/kit/inodeviewtable.h"
#include "pallwick/kit/inodeviewwidget.h"
#include "pallwick/kit/uinodeviewmodel.h"
#include "pallwick/admin/uispreadsheetopener.h"
#include "pallwick/kit/iactionhandler.h"
#include "pallwick/kit/ifileedit.h"
#include "pallwick/kit/uiattrhistory.h"
#include "pallwick/kit/uiobjectbrowse.h"
#include "pallwick/kit/uitreewidgetitem.h"
#include "pallwick/schemaedit/uipackagetree.h"
#include "pallwick/scopeedit/iscopedialog.h"
#include "pallwick/scopeedit/iscopedialog_p.h"
#include "pallwick/scopeedit/iscopetable.h"
#include "pallwick/scopeedit/uiscopeedit.h"
#include "cmfile.h"
#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/iattrhist.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/scope/fwfieldperm.h"
#include "tessary/scope/fwscopeitemattr.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMdiArea>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <set>

using namespace usermode;
using namespace xperson;

namespace {

std::set<QRgb> coloursIn(const QImage &image, const QRect &area)
{
    std::set<QRgb> colours;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            colours.insert(image.pixel(x, y) & 0xffffff);
    }
    return colours;
}

} // namespace

TEST_F(UserModeTest, ShowsACollectionInTheTableAndAnObjectInTheForm)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    UIUserMode *um = w->userMode();
    ASSERT_NE(um, nullptr);
    ASSERT_EQ(um->rootNodeView()->subNodeViewCount(), 2u);
    w->resize(1100, 700);
    w->show();
    select(um, treeRow(um, 0));
    const std::shared_ptr<INodeView> object = treeRow(um, 0, 0);
    um->nodeViewWidget()->setNodeView(object);
    um->nodeViewArea()->tileSubWindows();
    // Bounded wait for the X server to map the window (a busy machine takes
    // seconds).
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 10000));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();

    const QImage image = w->screen()->grabWindow(w->winId()).toImage();
    const QString artefact = QDir::current().filePath(QStringLiteral("usermode_xtest.png"));
    EXPECT_TRUE(image.save(artefact)) << artefact.toStdString();
    const qreal ratio = image.devicePixelRatio();
    EXPECT_EQ(image.size() / ratio, w->size());
    const auto inWindow = [&](QWidget *v) {
        return QRect(v->mapTo(w.get(), QPoint(0, 0)) * ratio, v->size() * ratio);
    };
    EXPECT_GT(coloursIn(image, image.rect()).size(), 1u);

    // The table lists both media; its cells are drawn (more than one colour).
    ASSERT_TRUE(um->nodeViewTable()->isVisible());
    EXPECT_EQ(um->nodeViewTable()->model()->rowCount(), 2);
    EXPECT_GT(coloursIn(image, inWindow(um->nodeViewTable()->viewport())).size(), 1u);
    // The form shows the object's title in a visible editor.
    ASSERT_TRUE(um->nodeViewWidget()->isVisible());
    EXPECT_EQ(um->nodeViewWidget()->nodeView(), object);
    bool titleShown = false;
    for (QLineEdit *edit : um->nodeViewWidget()->findChildren<QLineEdit *>())
        titleShown = titleShown || (edit->isVisible() && edit->text() == QString::fromStdString(titleOf(object)));
    EXPECT_TRUE(titleShown) << titleOf(object);
    EXPECT_GT(coloursIn(image, inWindow(um->nodeViewWidget())).size(), 1u);
    EXPECT_TRUE(um->scopesDock()->isVisible());
    EXPECT_TRUE(um->objectsDock()->isVisible());
    w->close();
}

namespace {

/// The visible tool button of "Export to Excel" in `w`; null when none
/// shows.
QWidget *exportButton(UIMainWindow *w)
{
    QAction *exportExcel = w->userMode()->exportExcelAction();
    EXPECT_TRUE(exportExcel->isEnabled());
    QWidget *button = nullptr;
    for (QToolBar *bar : w->findChildren<QToolBar *>())
        if (QWidget *shown = bar->widgetForAction(exportExcel); shown && shown->isVisible())
            button = shown;
    return button;
}

/// The file a box of the export names after `opening`; checks that it is
/// the workbook (a zip archive that is not empty).
std::string workbookNamed(const std::string &box, const std::string &opening)
{
    EXPECT_EQ(box.rfind(opening, 0), 0u) << box;
    if (box.rfind(opening, 0) != 0)
        return std::string();
    const std::string file = box.substr(opening.size());
    EXPECT_EQ(file.substr(file.size() - 5), ".xlsx") << file;
    std::ifstream workbook(file, std::ios::binary);
    char magic[2] = {};
    EXPECT_TRUE(workbook.read(magic, 2)) << file;
    EXPECT_EQ(std::string(magic, 2), "PK") << file;
    return file;
}

/// The window's grab, painted anew, kept as `name`, checked not to be one
/// colour.
void keepShot(QWidget *w, const QString &name)
{
    w->repaint();
    QTest::qWait(50);
    const QImage image = w->screen()->grabWindow(w->winId()).toImage();
    EXPECT_TRUE(image.save(QDir::current().filePath(name)));
    EXPECT_GT(coloursIn(image, image.rect()).size(), 1u);
}

} // namespace

// "Export to Excel" clicked where no program opens .xlsx files (no
// xdg-open on the path): a box names the workbook's file, which holds the
// export.
TEST_F(UserModeTest, AnExportNoProgramCanOpenIsNamedInABox)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    installSpreadsheetOpener();
    vktest::TempDir emptyPath;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(emptyPath.path()));
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    w->resize(1100, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 10000));
    select(w->userMode(), treeRow(w->userMode(), 0));
    QWidget *button = exportButton(w.get());
    ASSERT_NE(button, nullptr) << "no visible button for Export to Excel";
    const size_t before = prompts.lines.size();
    QTest::mouseClick(button, Qt::LeftButton);
    qputenv("PATH", path);
    ASSERT_EQ(prompts.lines.size(), before + 1) << "no box after the export";
    const std::string file = workbookNamed(
        prompts.lines.back(), "Export to Excel: No program to open the workbook was found. It was saved as\n");
    keepShot(w.get(), QStringLiteral("usermode_export_xtest.png"));
    std::remove(file.c_str());
    w->close();
}

// The desktop's opener is there but fails (xdg-open that finds no program
// for .xlsx files exits with 3): once it has ended, a box names the
// workbook's file it was given. One that succeeds shows no box. The fake
// openers on the path note the file they were given.
TEST_F(UserModeTest, AnExportWhoseOpenerFailsIsNamedInABox)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    installSpreadsheetOpener();
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    w->resize(1100, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get(), 10000));
    select(w->userMode(), treeRow(w->userMode(), 0));
    QWidget *button = exportButton(w.get());
    ASSERT_NE(button, nullptr) << "no visible button for Export to Excel";
    const QByteArray path = qgetenv("PATH");
    struct Case {
        const char *name;
        int exitCode;
    };
    for (const Case &c : {Case{"an opener that succeeds", 0}, Case{"an opener that fails", 3}}) {
        SCOPED_TRACE(c.name);
        vktest::TempDir bin;
        const std::string noted = bin.path() + "opened";
        {
            std::ofstream script(bin.path() + "xdg-open");
            script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << noted << "'\nexit " << c.exitCode << "\n";
        }
        std::filesystem::permissions(bin.path() + "xdg-open", std::filesystem::perms::owner_all);
        qputenv("PATH", QByteArray::fromStdString(bin.path()));
        const size_t before = prompts.lines.size();
        QTest::mouseClick(button, Qt::LeftButton);
        qputenv("PATH", path);
        // The opener has run once it noted the file, and ended once its
        // process is gone.
        std::string given;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                std::ifstream opened(noted);
                given.clear();
                std::getline(opened, given);
                return !given.empty() && QCoreApplication::instance()->findChildren<QProcess *>().isEmpty();
            },
            20000))
            << "the opener did not run, or did not end";
        if (c.exitCode == 0) {
            EXPECT_EQ(prompts.lines.size(), before) << (prompts.lines.empty() ? "" : prompts.lines.back());
        } else {
            ASSERT_EQ(prompts.lines.size(), before + 1) << "no box after the failed opener";
            EXPECT_EQ(workbookNamed(prompts.lines.back(), "Export to Excel: The workbook could not be opened "
                                                          "(xdg-open failed). It was saved as\n"),
                      given);
            keepShot(w.get(), QStringLiteral("usermode_export_failed_xtest.png"));
        }
        if (!given.empty())
            std::remove(given.c_str());
    }
    w->close();
}

namespace {

/// The first cell of `view` whose text is `text`, in any column and at any
/// depth.
QModelIndex rowNamed(const QAbstractItemView *view, const QString &text)
{
    const QAbstractItemModel *model = view->model();
    for (int column = 0; column < model->columnCount(); ++column) {
        const QModelIndexList found =
            model->match(model->index(0, column), Qt::DisplayRole, text, 1, Qt::MatchExactly | Qt::MatchRecursive);
        if (!found.isEmpty())
            return found.front();
    }
    return QModelIndex();
}

/// The bytes of the file at `path`.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The window of a signed-in administrator who edits data in user mode as
/// herself.
class UserModeEditTest : public UserModeTest {
protected:
    /// Switches `w` to user mode as "admin", shows it and opens the whole
    /// object tree.
    UIUserMode *showUserModeAsAdmin(UIMainWindow &w)
    {
        ModalScript script({chooseUser("admin")});
        w.userModeAction()->trigger();
        EXPECT_EQ(w.mode(), UIMainWindow::ModeUser) << (prompts.lines.empty() ? "" : prompts.lines.back());
        return showUserMode(w);
    }
    /// Shows `w`, in user mode, and opens its whole object tree.
    static UIUserMode *showUserMode(UIMainWindow &w)
    {
        w.resize(1100, 700);
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w, 10000));
        UIUserMode *um = w.userMode();
        um->objectTree()->expandAll();
        QApplication::processEvents();
        return um;
    }
    /// Gives Media the field `name`, as the signed-in administrator, and the
    /// administrator the data view `view` of every media's title and that
    /// field; with `history`, the field keeps its history and the view reads
    /// it.
    static void addMediaFieldAndView(const char *name, unsigned char type, int size, const char *view,
                                     bool history = false)
    {
        const std::shared_ptr<ISession> admin = UIMain::instance()->adminSession();
        ASSERT_NE(admin, nullptr);
        FwSyncEntries entries;
        entries.add(new FwSyncEntry(nullptr, new FwField(ctx(), -21, name, type, size, history, mediaClass(), true),
                                    'N', 1));
        IServerTask task;
        UIServerCalls::bindTask(task, admin);
        UIServerCalls::instance().saveSchema(&task, admin, &entries);
        auto views = std::make_shared<FwScopeV>();
        std::shared_ptr<FwScope> shown = dataView(view, "", std::string("title, ") + name);
        FwScopeItemAttr *attr = shown->fwRootScopeItem()->fwRootScopeItemAttr().get();
        for (int i = 0; history && i < attr->fieldPermCount(); ++i)
            if (attr->fieldPerm(short(i))->field()->name() == name)
                attr->fieldPerm(short(i))->setReadHistory(true);
        views->addScope(shown);
        task.saveScopes(admin, views);
    }
    /// The visible button of Save in the objects' tool bar; null when none.
    static QWidget *saveButton(UIMainWindow &w)
    {
        for (QToolBar *bar : w.findChildren<QToolBar *>())
            if (QWidget *button = bar->widgetForAction(w.userMode()->saveDataAction()); button && bar->isVisible())
                return button;
        return nullptr;
    }
};

} // namespace

// The administrator, in user mode as herself, puts the media "Intro" into
// the folder "Shelf": a right click on the folder's media row, "Attach..."
// in its menu, "Intro" clicked in the chooser and OK, then Save. Then she
// takes it out again: a right click on "Intro" below the folder, "Detach",
// Save. The folder's media are read back from the server after each save.
TEST_F(UserModeEditTest, AttachAndDetachFromTheObjectTreesMenuAreSaved)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    std::unique_ptr<UIMainWindow> w = start();
    const auto admin = std::dynamic_pointer_cast<FwSession>(UIMain::instance()->adminSession());
    ASSERT_NE(admin, nullptr);
    {
        // The class Folder with its name, and its media.
        FwPackage *root = ctx()->fwRootPackage();
        auto *classObject = dynamic_cast<FwClass *>(root->findClassById(-2));
        auto *assocObject = dynamic_cast<FwClass *>(root->findClassById(-3));
        IPackage *signage = mediaClass()->ownerPackage();
        const FwMultiplicity many(0, FwMultiplicity::UNBOUNDED);
        FwSyncEntries entries;
        auto add = [&](FwSchema *element) { entries.add(new FwSyncEntry(nullptr, element, 'N', 1)); };
        auto *folder = new FwClass(ctx(), -21, "Folder", false, "", false, signage, true);
        add(folder);
        add(new FwGeneralization(ctx(), -22, "IClassObject<-Folder", classObject, folder, true));
        add(new FwField(ctx(), -23, "name", IV_STRING, 255, false, folder, true));
        auto *media = new FwAssociation(ctx(), -24, "FolderMedia", false, folder, "folder", many, false,
                                        mediaClass(), "media", many, false, false, true);
        add(media);
        add(new FwGeneralization(ctx(), -25, "IAssocObject<-FolderMedia", assocObject, media, true));
        IServerTask task;
        UIServerCalls::bindTask(task, admin);
        UIServerCalls::instance().saveSchema(&task, admin, &entries);
    }
    auto *folderClass = dynamic_cast<FwClass *>(ctx()->fwRootPackage()->findClassByQualifiedName("Signage::Folder"));
    auto *folderMedia = dynamic_cast<FwAssociation *>(
        ctx()->fwRootPackage()->findAssociationByQualifiedName("Signage::FolderMedia"));
    ASSERT_TRUE(folderClass && folderMedia);
    int64_t nameId = 0;
    for (FwField *f : folderClass->fields())
        if (f->name() == "name")
            nameId = f->typeId();
    {
        auto folders = FwClassObjectV::Create(UIMain::instance()->serviceCtx(), folderClass);
        auto shelf = FwClassObject::Create(UIMain::instance()->serviceCtx(), folderClass);
        shelf->setValueByTypeId(nameId, IVariantEx(std::string("Shelf")));
        folders->Add(shelf);
        IServerTask task;
        UIServerCalls::bindTask(task, admin);
        task.saveNode(admin, std::make_shared<IClassObjectV>(folders));
        auto view = std::static_pointer_cast<FwScope>(
            IScope::Create(UIMain::instance()->serviceCtx(), "Signage::Folder{media}"));
        view->setName("folders");
        // The view offers the folder's name and its media to read and
        // change; the server decides.
        const auto readWrite = static_cast<IFieldPerm>(IFP_READ | IFP_WRITE | IFP_INIT_WRITE);
        FwScopeItem *shown = view->fwRootScopeItem().get();
        shown->setSelectStr("name");
        shown->fwRootScopeItemAttr()->setFieldPerm("*", readWrite);
        ASSERT_EQ(shown->subScopeItemCount(), 1);
        auto media = std::dynamic_pointer_cast<FwScopeItem>(shown->subScopeItem(0));
        media->setSelectStr("title");
        media->setNodePerm(static_cast<INodePerm>(INP_ATTACH | INP_DETACH));
        media->fwRootScopeItemAttr()->setFieldPerm("*", readWrite);
        auto views = std::make_shared<FwScopeV>();
        views->addScope(view);
        task.saveScopes(admin, views);
    }
    // The titles of the media in the folder, as the server holds them.
    auto shelfMedia = [&] {
        std::shared_ptr<FwSession> s = userSession("admin", ADMIN_PW);
        auto folders = FwClassObjectV::Create(UIMain::instance()->serviceCtx(), folderClass);
        IServerTask task;
        UIServerCalls::bindTask(task, s);
        task.readNode(s, std::make_shared<IClassObjectV>(folders),
                      IScope::Create(UIMain::instance()->serviceCtx(), "Signage::Folder{media}"));
        std::vector<std::string> titles;
        for (uint64_t i = 0; i < folders->size(); ++i) {
            auto links = std::dynamic_pointer_cast<FwAssocObjectV>(
                folders->at(i)->subAssocNodeByTypeId(folderMedia->typeId(), 1));
            for (uint64_t k = 0; links && k < links->size(); ++k)
                titles.push_back(links->at(k)->classObject()->valueByTypeId(fieldId("title")).toString());
        }
        task.closeSession(s);
        return titles;
    };
    ASSERT_TRUE(shelfMedia().empty());

    UIUserMode *um = nullptr;
    ASSERT_NO_FATAL_FAILURE(um = showUserModeAsAdmin(*w));
    INodeViewTree *tree = um->objectTree();
    QWidget *save = saveButton(*w);
    ASSERT_NE(save, nullptr) << "no visible Save of the objects";
    // A right click on `row` of the tree: the context menu opens on the
    // press and runs until an entry is chosen; the button is let go in the
    // open menu, as a person does, before the click on the entry.
    auto chooseOnRow = [&](const QModelIndex &row, const QString &entry) {
        EXPECT_TRUE(row.isValid());
        tree->scrollTo(row);
        const QPoint at = tree->visualRect(row).center();
        clickThroughWindow(tree->viewport(), at);
        return chooseFromContextMenu(tree->viewport(), at, {entry});
    };

    bool chosen = false;
    ModalScript browse({[&](QWidget *modal) {
        auto *dialog = qobject_cast<UIObjectBrowse *>(modal);
        if (!dialog || !dialog->isVisible())
            return false;
        if (!QTest::qWaitForWindowExposed(dialog, 10000))
            return false;
        INodeViewTable *table = dialog->table();
        const QModelIndex intro = rowNamed(table, QStringLiteral("Intro"));
        EXPECT_TRUE(intro.isValid()) << "no Intro in the chooser";
        if (intro.isValid()) {
            clickThroughWindow(table->viewport(), table->visualRect(intro).center());
            chosen = true;
        }
        const QImage shot = dialog->screen()->grabWindow(dialog->winId()).toImage();
        EXPECT_TRUE(shot.save(QDir::current().filePath(QStringLiteral("usermode_attach_xtest.png"))));
        EXPECT_GT(coloursIn(shot, shot.rect()).size(), 1u);
        clickThroughWindow(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
        return true;
    }});
    ASSERT_TRUE(chooseOnRow(rowNamed(tree, QStringLiteral("[media]")), QStringLiteral("Attach...")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browse.done() == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(chosen);
    ASSERT_TRUE(save->isEnabled()) << "nothing to save after the attach";
    clickThroughWindow(save);
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_EQ(shelfMedia(), std::vector<std::string>{"Intro"});

    tree->expandAll();
    QApplication::processEvents();
    ASSERT_TRUE(chooseOnRow(rowNamed(tree, QStringLiteral("Intro")), QStringLiteral("Detach")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return save->isEnabled(); })) << "nothing to save after the detach";
    clickThroughWindow(save);
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_TRUE(shelfMedia().empty());
    EXPECT_EQ(storedMedia(), (std::vector<std::string>{"Intro:007:5", "Outro:12:7"}));
    keepShot(w.get(), QStringLiteral("usermode_detach_xtest.png"));
    w->close();
}

// The administrator, in user mode as herself, gives the media "Intro" a
// poster: she clicks "Intro" in the object tree, "browse..." at the poster
// in the form, names the file in Qt's own file dialog and clicks Save. The
// server holds the file with its bytes. "Open from Server..." then fetches
// it and hands it to the desktop's opener.
TEST_F(UserModeEditTest, AFileChosenInTheFormIsStoredAndOpensFromTheServer)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    std::unique_ptr<UIMainWindow> w = start();
    ASSERT_NO_FATAL_FAILURE(addMediaFieldAndView("poster", IV_FILEINFO, 1024, "posters"));
    const int64_t posterId = fieldId("poster");
    const std::string bytes = "a poster's bytes\n";
    const std::string chosen = dir.write("poster.png", bytes);
    std::vector<QUrl> opened;
    IFileEdit::setUrlOpener([&](const QUrl &url) {
        opened.push_back(url);
        return true;
    });

    UIUserMode *um = nullptr;
    ASSERT_NO_FATAL_FAILURE(um = showUserModeAsAdmin(*w));
    INodeViewTree *tree = um->objectTree();
    const QModelIndex intro = rowNamed(tree, QStringLiteral("Intro"));
    ASSERT_TRUE(intro.isValid());
    clickThroughWindow(tree->viewport(), tree->visualRect(intro).center());
    IFileEdit *file = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (IFileEdit *edit : um->nodeViewWidget()->findChildren<IFileEdit *>())
            if (edit->isVisible())
                file = edit;
        return file != nullptr;
    })) << "no file field shows in the form";
    ASSERT_TRUE(file->browseButton()->isEnabled());

    ModalScript browse({typeIntoFileDialog(chosen)});
    clickThroughWindow(file->browseButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return browse.done() == 1 && !QApplication::activeModalWidget(); }));
    QWidget *save = saveButton(*w);
    ASSERT_NE(save, nullptr) << "no visible Save of the objects";
    ASSERT_TRUE(QTest::qWaitFor([&] { return save->isEnabled(); })) << "nothing to save after the file was chosen";
    EXPECT_EQ(file->fileName().toStdString(), "poster.png");
    EXPECT_EQ(file->filePath().toStdString(), chosen);
    keepShot(w.get(), QStringLiteral("usermode_file_xtest.png"));
    clickThroughWindow(save);
    EXPECT_TRUE(errors().empty()) << errors().front();

    // The poster as the server holds it.
    {
        std::shared_ptr<FwSession> s = userSession("admin", ADMIN_PW);
        auto all = FwClassObjectV::Create(UIMain::instance()->serviceCtx(), mediaClass());
        IServerTask task;
        UIServerCalls::bindTask(task, s);
        task.readNode(s, std::make_shared<IClassObjectV>(all),
                      IScope::Create(UIMain::instance()->serviceCtx(), "Signage::Media[title == \"Intro\"]"));
        ASSERT_EQ(all->size(), 1u);
        auto poster = std::dynamic_pointer_cast<FwFileInfo>(all->at(0)->valueByTypeId(posterId).toFileInfo());
        ASSERT_TRUE(poster);
        EXPECT_EQ(poster->fileName(), "poster.png");
        const std::string fetched = dir.path() + "fetched/";
        createDirectoryRecursive(fetched);
        UIServerCalls::instance().transferFile(&task, s, poster, fetched, false);
        EXPECT_EQ(readFile(poster->filePath()), bytes);
        task.closeSession(s);
    }

    ASSERT_TRUE(QTest::qWaitFor([&] { return file->openServerButton()->isEnabled(); }))
        << "Open from Server... stays disabled after the save";
    clickThroughWindow(file->openServerButton());
    EXPECT_TRUE(errors().empty()) << errors().front();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].fileName().left(6).toStdString(), "poster") << opened[0].toString().toStdString();
    EXPECT_EQ(readFile(opened[0].toLocalFile().toStdString()), bytes);
    IFileEdit::setUrlOpener({});
    w->close();
}

// The editor, in user mode, makes a media: a right click on "all media" in
// the object tree, New > Media in its menu; she clicks the new row, types
// its title and count into the form, leaving each field with Tab, and
// clicks Save. The server holds the new media with what she typed.
TEST_F(UserModeEditTest, AMediaMadeFromTheObjectTreesMenuIsFilledInTheFormAndSaved)
{
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    ASSERT_EQ(w->mode(), UIMainWindow::ModeUser);
    UIUserMode *um = showUserMode(*w);
    INodeViewTree *tree = um->objectTree();
    QWidget *save = saveButton(*w);
    ASSERT_NE(save, nullptr) << "no visible Save of the objects";

    const QModelIndex all = tree->model()->index(0, 0); // "all media", the first view
    ASSERT_TRUE(all.isValid());
    clickThroughWindow(tree->viewport(), tree->visualRect(all).center());
    ASSERT_TRUE(chooseFromContextMenu(tree->viewport(), tree->visualRect(all).center(),
                                      {QStringLiteral("New"), QStringLiteral("Media")}));
    ASSERT_EQ(treeRow(um, 0)->subNodeViewCount(), 3u) << "no new row";

    tree->expandAll();
    const QModelIndex made = tree->model()->index(2, 0, all);
    ASSERT_TRUE(made.isValid());
    clickThroughWindow(tree->viewport(), tree->visualRect(made).center());
    auto *form = qobject_cast<INodeViewMaskWidget *>(um->nodeViewWidget()->roleWidget(std::string()));
    ASSERT_NE(form, nullptr) << "no form for the new media";
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->isVisible(); }));
    auto fieldOf = [&](const char *name) { return qobject_cast<QLineEdit *>(form->nodeViewEditorEntry(name).editor); };
    QLineEdit *title = fieldOf("title");
    QLineEdit *count = fieldOf("count");
    ASSERT_TRUE(title && count);
    for (auto [field, text] : {std::pair{title, QStringLiteral("Trailer")}, std::pair{count, QStringLiteral("9")}}) {
        clickThroughWindow(field);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Tab);
        EXPECT_EQ(field->text(), text) << "the field did not keep what was typed";
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return save->isEnabled(); })) << "nothing to save after the new media";
    EXPECT_EQ(title->text().toStdString(), "Trailer");
    EXPECT_EQ(count->text().toStdString(), "9");
    keepShot(w.get(), QStringLiteral("usermode_new_xtest.png"));
    clickThroughWindow(save);
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_EQ(storedMedia(), (std::vector<std::string>{"Intro:007:5", "Outro:12:7", "Trailer::9"}));
    w->close();
}

// The editor deletes a media from its own form: she clicks "Outro" in the
// object tree, "Action..." below the form and Delete in the menu that opens,
// then Save. The server holds Intro only.
TEST_F(UserModeEditTest, AMediaIsDeletedFromTheActionsOfItsForm)
{
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    ASSERT_EQ(w->mode(), UIMainWindow::ModeUser);
    UIUserMode *um = showUserMode(*w);
    INodeViewTree *tree = um->objectTree();
    QWidget *save = saveButton(*w);
    ASSERT_NE(save, nullptr) << "no visible Save of the objects";
    const QModelIndex outro = rowNamed(tree, QStringLiteral("Outro"));
    ASSERT_TRUE(outro.isValid());
    clickThroughWindow(tree->viewport(), tree->visualRect(outro).center());
    auto *form = qobject_cast<INodeViewMaskWidget *>(um->nodeViewWidget()->roleWidget(std::string()));
    ASSERT_NE(form, nullptr);
    QPushButton *actions = nullptr;
    for (QPushButton *button : form->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Action..."))
            actions = button;
    ASSERT_TRUE(actions && actions->isVisible());

    PopupAnswer remove({QStringLiteral("Delete")});
    clickThroughWindow(actions);
    ASSERT_TRUE(QTest::qWaitFor([&] { return remove.done(); })) << "Action... opened no menu with Delete";
    ASSERT_TRUE(QTest::qWaitFor([&] { return save->isEnabled(); })) << "nothing to save after the delete";
    clickThroughWindow(save);
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_EQ(storedMedia(), std::vector<std::string>{"Intro:007:5"});
    keepShot(w.get(), QStringLiteral("usermode_formdelete_xtest.png"));
    w->close();
}

// The administrator, in user mode as herself, types into the title of
// "Intro" in the form and chooses "true" for its flag, and clicks Save
// without leaving either field: Save is offered as soon as she edits, and
// the server holds both values.
TEST_F(UserModeEditTest, EditsSavedWithoutLeavingTheirFieldsAreStored)
{
    std::unique_ptr<UIMainWindow> w = start();
    ASSERT_NO_FATAL_FAILURE(addMediaFieldAndView("shown", IV_BOOL, 1, "flags"));
    UIUserMode *um = nullptr;
    ASSERT_NO_FATAL_FAILURE(um = showUserModeAsAdmin(*w));
    INodeViewTree *tree = um->objectTree();
    QWidget *save = saveButton(*w);
    ASSERT_NE(save, nullptr) << "no visible Save of the objects";
    clickThroughWindow(tree->viewport(), tree->visualRect(rowNamed(tree, QStringLiteral("Intro"))).center());
    auto *form = qobject_cast<INodeViewMaskWidget *>(um->nodeViewWidget()->roleWidget(std::string()));
    ASSERT_NE(form, nullptr);
    auto *title = qobject_cast<QLineEdit *>(form->nodeViewEditorEntry("title").editor);
    auto *flag = qobject_cast<QComboBox *>(form->nodeViewEditorEntry("shown").editor);
    ASSERT_TRUE(title && flag);

    clickThroughWindow(title);
    QTest::keyClick(title, Qt::Key_End);
    QTest::keyClicks(title, QStringLiteral(" 2"));
    EXPECT_TRUE(save->isEnabled()) << "Save is not offered after typing";
    clickThroughWindow(flag);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() != nullptr; }));
    QAbstractItemView *choices = flag->view();
    const QModelIndex yes = choices->model()->index(flag->findText(QStringLiteral("true")), 0);
    clickThroughWindow(choices->viewport(), choices->visualRect(yes).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }));
    EXPECT_EQ(flag->currentText().toStdString(), "true");
    keepShot(w.get(), QStringLiteral("usermode_unleft_xtest.png"));
    clickThroughWindow(save);
    EXPECT_TRUE(errors().empty()) << errors().front();

    std::shared_ptr<FwSession> s = userSession("admin", ADMIN_PW);
    auto all = FwClassObjectV::Create(UIMain::instance()->serviceCtx(), mediaClass());
    IServerTask task;
    UIServerCalls::bindTask(task, s);
    task.readNode(s, std::make_shared<IClassObjectV>(all),
                  IScope::Create(UIMain::instance()->serviceCtx(), "Signage::Media[ID == 1]"));
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ(all->at(0)->valueByTypeId(fieldId("title")).toString(), "Intro 2");
    EXPECT_EQ(all->at(0)->valueByTypeId(fieldId("shown")).type(), IV_BOOL);
    EXPECT_TRUE(all->at(0)->valueByTypeId(fieldId("shown")).toBool());
    task.closeSession(s);
    w->close();
}

// The editor deletes both media at once from the table: she clicks the
// media's view in the object tree, then "Intro" in the table and "Outro"
// with Ctrl held, Delete from the menu of a right click on the selection,
// and Save. The server holds no media.
TEST_F(UserModeEditTest, RowsSelectedTogetherInTheTableAreDeletedFromItsMenu)
{
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    ASSERT_EQ(w->mode(), UIMainWindow::ModeUser);
    UIUserMode *um = showUserMode(*w);
    INodeViewTree *tree = um->objectTree();
    QWidget *save = saveButton(*w);
    ASSERT_NE(save, nullptr) << "no visible Save of the objects";
    const QModelIndex all = tree->model()->index(0, 0);
    ASSERT_TRUE(all.isValid());
    clickThroughWindow(tree->viewport(), tree->visualRect(all).center());
    INodeViewTable *table = um->nodeViewTable();
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->isVisible() && table->model()->rowCount() == 2; }))
        << "the table does not list both media";

    const QModelIndex intro = rowNamed(table, QStringLiteral("Intro"));
    const QModelIndex outro = rowNamed(table, QStringLiteral("Outro"));
    ASSERT_TRUE(intro.isValid() && outro.isValid());
    clickThroughWindow(table->viewport(), table->visualRect(intro).center());
    const QPoint at = table->visualRect(outro).center();
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, Qt::ControlModifier, table->viewport()->mapTo(w.get(), at));
    EXPECT_EQ(table->selectedNodeViews().size(), 2u) << "Ctrl and a click do not add the row";
    ASSERT_TRUE(chooseFromContextMenu(table->viewport(), at, {QStringLiteral("Delete")}))
        << "no Delete in the table's menu";
    ASSERT_TRUE(QTest::qWaitFor([&] { return save->isEnabled(); })) << "nothing to save after the delete";
    keepShot(w.get(), QStringLiteral("usermode_tabledelete_xtest.png"));
    clickThroughWindow(save);
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_EQ(storedMedia(), std::vector<std::string>{});
    w->close();
}

// The administrator gives "Intro" a note in the form, where the note's past
// values show beside it, saves, writes another note and saves again. The
// history beside the note follows each save: after the second it holds the
// first note and, older, the empty value the field started with. Reloaded,
// the objects show the same.
TEST_F(UserModeEditTest, AFieldsPastValuesShowBesideItsEditorAndFollowEachSave)
{
    std::unique_ptr<UIMainWindow> w = start();
    ASSERT_NO_FATAL_FAILURE(addMediaFieldAndView("note", IV_STRING, 80, "notes", /*history=*/true));
    UIUserMode *um = nullptr;
    ASSERT_NO_FATAL_FAILURE(um = showUserModeAsAdmin(*w));
    INodeViewTree *tree = um->objectTree();
    QWidget *save = saveButton(*w);
    ASSERT_NE(save, nullptr) << "no visible Save of the objects";
    INodeViewEditorEntry entry;
    auto showIntro = [&] {
        clickThroughWindow(tree->viewport(), tree->visualRect(rowNamed(tree, QStringLiteral("Intro"))).center());
        auto *form = qobject_cast<INodeViewMaskWidget *>(um->nodeViewWidget()->roleWidget(std::string()));
        entry = form ? form->nodeViewEditorEntry("note") : INodeViewEditorEntry();
        return qobject_cast<QLineEdit *>(entry.editor) && entry.history;
    };
    auto history = [&] {
        std::vector<std::string> shown;
        for (int i = 0; i < entry.history->topLevelItemCount(); ++i)
            shown.push_back(entry.history->topLevelItem(i)->text(2).toStdString());
        return shown;
    };
    ASSERT_TRUE(showIntro()) << "no note with a history beside it";
    EXPECT_TRUE(entry.history->isVisible());
    EXPECT_EQ(history(), std::vector<std::string>{});

    auto *note = qobject_cast<QLineEdit *>(entry.editor);
    std::vector<std::vector<std::string>> afterSaves;
    for (const char *text : {"first", "second"}) {
        clickThroughWindow(note);
        QTest::keyClick(note, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(note, QString::fromLatin1(text));
        clickThroughWindow(save);
        EXPECT_TRUE(errors().empty()) << errors().front();
        afterSaves.push_back(history());
    }
    keepShot(w.get(), QStringLiteral("usermode_history_xtest.png"));
    EXPECT_EQ(afterSaves, (std::vector<std::vector<std::string>>{{""}, {"first", ""}}));

    QWidget *reload = nullptr;
    for (QToolBar *bar : w->findChildren<QToolBar *>())
        if (QWidget *button = bar->widgetForAction(um->reloadDataAction()); button && bar->isVisible())
            reload = button;
    ASSERT_NE(reload, nullptr) << "no visible Reload of the objects";
    clickThroughWindow(reload);
    tree->expandAll();
    ASSERT_TRUE(showIntro());
    EXPECT_EQ(history(), (std::vector<std::string>{"first", ""}));
    EXPECT_EQ(qobject_cast<QLineEdit *>(entry.editor)->text().toStdString(), "second");
    w->close();
}

// The editor has the object tree name the media by their code: a right
// click on "Intro", "Show" and "code" in the menu. The media's rows then
// read "007" and "12".
TEST_F(UserModeEditTest, TheTermChosenUnderShowNamesTheObjectsInTheTree)
{
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    ASSERT_EQ(w->mode(), UIMainWindow::ModeUser);
    UIUserMode *um = showUserMode(*w);
    INodeViewTree *tree = um->objectTree();
    const QModelIndex intro = rowNamed(tree, QStringLiteral("Intro"));
    ASSERT_TRUE(intro.isValid());
    clickThroughWindow(tree->viewport(), tree->visualRect(intro).center());
    ASSERT_TRUE(chooseFromContextMenu(tree->viewport(), tree->visualRect(intro).center(),
                                      {QStringLiteral("Show"), QStringLiteral("code")}))
        << "no Show > code in the tree's menu";
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowNamed(tree, QStringLiteral("007")).isValid(); }))
        << "the tree does not name the media by their code";
    EXPECT_TRUE(rowNamed(tree, QStringLiteral("12")).isValid());
    EXPECT_FALSE(rowNamed(tree, QStringLiteral("Intro")).isValid());
    keepShot(w.get(), QStringLiteral("usermode_show_xtest.png"));
    w->close();
}

// The editor makes a data view of her own from the "Scopes" dock: "+" opens
// the scope dialog, Media is checked with the space bar, "title" typed as
// its terms and "count > 6" as its where string, OK; then the scopes'
// Save. The server holds her new view with those terms, and it reads Outro
// only.
TEST_F(UserModeEditTest, ADataViewMadeFromTheScopesDockIsStoredAndReadsItsObjects)
{
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    ASSERT_EQ(w->mode(), UIMainWindow::ModeUser);
    UIUserMode *um = showUserMode(*w);
    auto shownButton = [&](QAction *action) -> QWidget * {
        for (QToolBar *bar : w->findChildren<QToolBar *>())
            if (QWidget *button = bar->widgetForAction(action); button && button->isVisible())
                return button;
        return nullptr;
    };
    QWidget *add = shownButton(um->scopeTable()->newScopeAction());
    QWidget *saveScopes = shownButton(um->saveScopesAction());
    ASSERT_TRUE(add && saveScopes) << "no visible New or Save of the scopes";
    EXPECT_FALSE(saveScopes->isEnabled());
    const int rowsBefore = um->scopeTable()->rowCount();

    ModalScript script({[](QWidget *modal) {
        auto *dialog = qobject_cast<IScopeDialog *>(modal);
        if (!dialog || !dialog->isVisible() || !QTest::qWaitForWindowExposed(dialog, 10000))
            return false;
        UIScopeWidget *editor = dialog->p()->scopeWidget;
        UIPackageTree *tree = editor->classTree();
        tree->expandAll();
        QTreeWidgetItem *media = nullptr;
        for (QTreeWidgetItem *i : tree->findItems(QStringLiteral("Media"), Qt::MatchExactly | Qt::MatchRecursive))
            if (auto *row = dynamic_cast<UITreeWidgetItem *>(i); !media && row && row->fwType() == IST_CLASS)
                media = i;
        EXPECT_NE(media, nullptr) << "no Media in the scope dialog";
        if (media) {
            tree->scrollToItem(media);
            clickThroughWindow(tree->viewport(), tree->visualItemRect(media).center());
            QTest::keyClick(tree->viewport(), Qt::Key_Space);
        }
        clickThroughWindow(editor->selectEdit());
        QTest::keyClick(editor->selectEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor->selectEdit(), QStringLiteral("title"));
        clickThroughWindow(editor->whereEdit());
        QTest::keyClicks(editor->whereEdit(), QStringLiteral("count > 6"));
        keepShot(dialog, QStringLiteral("usermode_newview_xtest.png"));
        clickThroughWindow(dialog->p()->buttons->button(QDialogButtonBox::Ok));
        return true;
    }});
    clickThroughWindow(add);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.done() == 1 && !QApplication::activeModalWidget(); }, 20000));
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_EQ(um->scopeTable()->rowCount(), rowsBefore + 1);
    ASSERT_TRUE(saveScopes->isEnabled()) << "the new view is not offered for saving";
    clickThroughWindow(saveScopes);
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_FALSE(saveScopes->isEnabled());

    std::shared_ptr<FwSession> editor = userSession("editor", "Editor-1");
    IServerTask task;
    UIServerCalls::bindTask(task, editor);
    auto views = std::make_shared<FwScopeV>();
    task.readScopes(editor, views);
    std::shared_ptr<IScope> made;
    for (int i = 0; i < views->scopeCount(); ++i)
        if (views->fwScope(i)->name() != "all media" && views->fwScope(i)->name() != "nothing")
            made = views->scope(i);
    ASSERT_NE(made, nullptr) << "the server holds no new view";
    auto *root = dynamic_cast<FwScopeItem *>(made->rootScopeItem().get());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->clazz()->name(), "Media");
    EXPECT_EQ(root->selectStr(), "title");
    auto read = FwClassObjectV::Create(UIMain::instance()->serviceCtx(), mediaClass());
    task.readNode(editor, std::make_shared<IClassObjectV>(read), made);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->at(0)->valueByTypeId(fieldId("title")).toString(), "Outro");
    task.closeSession(editor);
    w->close();
}

// The editor changes her data view "nothing" from the "Scopes" dock: its
// row clicked, "Edit...", "count > 6" typed as its where string and Cancel
// leave the view as it was; "Edit..." again, the same typed, OK, then the
// scopes' Save and the objects' Reload: the view, as the server holds it,
// reads Outro, and so does its collection in the object tree. Then the
// view is deleted ("Delete...", Yes), saved and the objects reloaded: the
// server holds "all media" alone and the tree shows its collection alone.
TEST_F(UserModeEditTest, ADataViewChangedAndDeletedFromTheScopesDockIsStoredAndReloaded)
{
    std::unique_ptr<UIMainWindow> w = startAs("editor");
    ASSERT_EQ(w->mode(), UIMainWindow::ModeUser);
    UIUserMode *um = showUserMode(*w);
    IScopeTable *table = um->scopeTable();
    auto shownButton = [&](QAction *action) -> QWidget * {
        for (QToolBar *bar : w->findChildren<QToolBar *>())
            if (QWidget *button = bar->widgetForAction(action); button && button->isVisible())
                return button;
        return nullptr;
    };
    QWidget *edit = shownButton(table->editScopeAction());
    QWidget *remove = shownButton(table->deleteScopeAction());
    QWidget *saveScopes = shownButton(um->saveScopesAction());
    QWidget *reload = shownButton(um->reloadDataAction());
    ASSERT_TRUE(edit && remove && saveScopes && reload) << "a button of the docks is not shown";
    const auto clickView = [&](const char *name) {
        const auto found = table->findItems(QString::fromLatin1(name), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name;
        table->scrollToItem(found.front());
        clickThroughWindow(table->viewport(), table->visualItemRect(found.front()).center());
        ASSERT_EQ(table->currentRow(), found.front()->row());
    };
    // The stored views of the editor: name and where string of each.
    const auto stored = [&] {
        std::shared_ptr<FwSession> editor = userSession("editor", "Editor-1");
        IServerTask task;
        UIServerCalls::bindTask(task, editor);
        auto views = std::make_shared<FwScopeV>();
        task.readScopes(editor, views);
        task.closeSession(editor);
        std::vector<std::string> out;
        for (int i = 0; i < views->scopeCount(); ++i) {
            FwScope *view = views->fwScope(i);
            out.push_back(view->name() + ": " + view->fwRootScopeItem()->fwRootScopeItemAttr()->whereStr());
        }
        return out;
    };
    // The titles of the collection of the `index`th view in the tree.
    const auto shown = [&](size_t index) {
        std::vector<std::string> titles;
        std::shared_ptr<INodeView> collection = treeRow(um, index);
        for (size_t i = 0; i < collection->subNodeViewCount(); ++i)
            titles.push_back(titleOf(collection->subNodeView(i)));
        return titles;
    };
    const std::vector<std::string> before = stored();
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(um->rootNodeView()->subNodeViewCount(), 2u);
    EXPECT_TRUE(shown(1).empty());

    const auto typeWhere = [](bool ok) {
        return [ok](QWidget *modal) {
            auto *dialog = qobject_cast<IScopeDialog *>(modal);
            if (!dialog || !dialog->isVisible() || !QTest::qWaitForWindowExposed(dialog, 10000))
                return false;
            UIScopeWidget *editor = dialog->p()->scopeWidget;
            clickThroughWindow(editor->whereEdit());
            QTest::keyClick(editor->whereEdit(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(editor->whereEdit(), QStringLiteral("count > 6"));
            if (ok)
                keepShot(dialog, QStringLiteral("usermode_editview_xtest.png"));
            clickThroughWindow(dialog->p()->buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel));
            return true;
        };
    };
    ASSERT_NO_FATAL_FAILURE(clickView("nothing"));
    ModalScript cancelled({typeWhere(false)});
    clickThroughWindow(edit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cancelled.done() == 1 && !QApplication::activeModalWidget(); }, 20000));
    EXPECT_FALSE(saveScopes->isEnabled()) << "a cancelled edit is offered for saving";
    clickThroughWindow(reload);
    EXPECT_TRUE(shown(1).empty()) << "a cancelled edit changed the view";

    ASSERT_NO_FATAL_FAILURE(clickView("nothing"));
    ModalScript changed({typeWhere(true)});
    clickThroughWindow(edit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.done() == 1 && !QApplication::activeModalWidget(); }, 20000));
    ASSERT_TRUE(saveScopes->isEnabled()) << "the changed view is not offered for saving";
    clickThroughWindow(saveScopes);
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_EQ(stored(), (std::vector<std::string>{before[0], "nothing: count > 6"}));
    clickThroughWindow(reload);
    EXPECT_TRUE(errors().empty()) << errors().front();
    ASSERT_EQ(um->rootNodeView()->subNodeViewCount(), 2u);
    EXPECT_EQ(shown(1), std::vector<std::string>{"Outro"});

    ASSERT_NO_FATAL_FAILURE(clickView("nothing"));
    clickThroughWindow(remove);
    EXPECT_EQ(prompts.lines.back(), "Delete scope: Do you really want to delete this scope?");
    EXPECT_EQ(table->rowCount(), 1);
    ASSERT_TRUE(saveScopes->isEnabled());
    clickThroughWindow(saveScopes);
    clickThroughWindow(reload);
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_EQ(stored(), std::vector<std::string>{before[0]});
    EXPECT_EQ(um->rootNodeView()->subNodeViewCount(), 1u);
    EXPECT_EQ(shown(0), (std::vector<std::string>{"Intro", "Outro"}));
    w->close();
}
