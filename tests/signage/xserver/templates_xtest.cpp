// The template page and the template editor on the X server, walked as a
// person walks them: a new template from the page's tool bar and from the
// list's menu, its format chosen in the format chooser, its regions made
// from the item tree's menu and typed into the geometry fields, saved with
// Save and Ok; a stored template opened with a double click, a region
// dragged, typed and deleted from the canvas's menu, saved, then changed
// and left with Cancel; templates copied and deleted from the list's menu,
// each question answered as it opens; a playlist made from a template
// through the template chooser; and a template another client deleted while
// the page shows it. Each path keeps a checked screenshot and ends by
// reading back what the server holds through a session of its own.
#include "journeys/person.h"
#include "playlistfixture.h"
#include "screenfixture.h"
#include "rig/clientsignin.h"
#include "signagemodel.h"
#include "xserver/groupchooserx.h"
#include "xserver/itemtreex.h"
#include "xserver/xhost.h"
#include "xserver/xshot.h"

#include "editors/playlistdialog.h"
#include "editors/playlisttree.h"
#include "editors/screenitem.h"
#include "editors/screenview.h"
#include "editors/templatedialog.h"
#include "playlists/playlistcentral.h"
#include "playlists/playlistlist.h"
#include "templates/formatchooserdialog.h"
#include "templates/templatecentral.h"
#include "templates/templatechooserdialog.h"
#include "templates/templatelist.h"
#include "shell/clientcontext.h"
#include "shell/groupdialog.h"

#include "common/ibytebuffer.h"
#include "pallwick/kit/uinodeviewmodel.h"
#include "pallwick/roleedit/iroletrees.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/schema/ischema.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/fwnodeview.h"
#include "testpaths.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using person::Answers;
using person::click;
using person::answered;
using person::markAnswered;
using person::on;
using person::queuedClick;
using xhost::Host;
using namespace itemtreex;

// ---------------------------------------------------------------- the server's side

/// The item tree below `item`, one line each, children in display order:
/// the kind and the rectangle; `ids` collects the items' ids.
void outline(const std::shared_ptr<PlaylistItem> &item, const std::string &indent, std::ostringstream &out,
             std::set<int64_t> &ids)
{
    ids.insert(item->id());
    out << indent << kindOf(item) << " " << item->getX() << "," << item->getY() << " " << item->getWidth() << "x"
        << item->getHeight() << "\n";
    if (!item->IClassObject::instanceOf(NestedItem::TYPE_ID))
        return;
    NestedItem nested(item->getNode$());
    auto items = nested.getChildItemV();
    auto links = nested.getChildItemAssocV();
    std::vector<std::pair<int, std::shared_ptr<PlaylistItem>>> children;
    for (size_t i = 0; i < items->size(); ++i)
        children.emplace_back(links->at(i)->getPosition(), items->at(i));
    std::stable_sort(children.begin(), children.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &child : children)
        outline(child.second, indent + "  ", out, ids);
}

/// A layout playlist as a text: its format, size and whether it is a
/// template's, then its item tree (outline); `ids` collects the ids of the
/// playlist and its items.
std::string layoutText(const std::shared_ptr<Playlist> &playlist, std::set<int64_t> *ids = nullptr)
{
    if (!playlist || playlist->isNull())
        return "<no layout>";
    std::set<int64_t> seen{playlist->id()};
    std::ostringstream out;
    out << playlist->getFormat() << " " << playlist->getWidth() << "x" << playlist->getHeight()
        << (playlist->getIsTemplatePlaylist() ? " template" : " playlist") << "\n";
    auto root = playlist->getPlaylistItem();
    if (root && !root->isNull())
        outline(root, "", out, seen);
    if (ids)
        *ids = seen;
    return out.str();
}

/// A session of its own on the rig's server, for reading back what the
/// client stored and for playing another client; signs out when gone.
struct Reader {
    explicit Reader(const std::string &user = "admin") : connection(rig::signIn(user)) {}
    rig::Connection connection;
    IServerTask task;
    ~Reader() { rig::signOut(connection); }

    std::shared_ptr<IServiceCtx> ctx() const { return connection.serviceCtx; }
    /// The stored templates named `name` with their layouts' item trees.
    std::shared_ptr<TemplateV> templates(const std::string &name)
    {
        auto found = TemplateV::Create(ctx());
        task.readNode(connection.session, found,
                      IScope::Create(ctx(), "Template[Name==\"" + name + "\"]{Playlist{PlaylistItem{"
                                                "NestedItem::ChildItemAssoc*{PlaylistItem}}}}"));
        return found;
    }
    /// The layout of the one stored template `name` (layoutText); "<none>"
    /// or "<n templates>" when the server holds none or several.
    std::string layout(const std::string &name, std::set<int64_t> *ids = nullptr)
    {
        auto found = templates(name);
        if (found->size() != 1)
            return found->size() == 0 ? "<none>" : "<" + std::to_string(found->size()) + " templates>";
        if (ids)
            ids->insert(found->at(0)->id());
        std::set<int64_t> inLayout;
        const std::string text = layoutText(found->at(0)->getPlaylist(), &inLayout);
        if (ids)
            ids->insert(inLayout.begin(), inLayout.end());
        return text;
    }
    /// The group owners of the one stored template `name`, its layout, the
    /// layout's items and the links to them; empty when there is none.
    std::set<int> groupOwners(const std::string &name)
    {
        std::set<int> owners;
        auto found = templates(name);
        if (found->size() != 1)
            return owners;
        owners.insert(found->at(0)->groupOwnerId());
        auto layout = found->at(0)->getPlaylist();
        if (!layout || layout->isNull())
            return owners;
        owners.insert(layout->groupOwnerId());
        std::vector<std::shared_ptr<PlaylistItem>> stack{layout->getPlaylistItem()};
        while (!stack.empty()) {
            auto item = stack.back();
            stack.pop_back();
            if (!item || item->isNull())
                continue;
            owners.insert(item->groupOwnerId());
            if (!item->IClassObject::instanceOf(NestedItem::TYPE_ID))
                continue;
            NestedItem nested(item->getNode$());
            for (size_t i = 0; i < nested.getChildItemV()->size(); ++i) {
                owners.insert(nested.getChildItemAssocV()->at(i)->groupOwnerId());
                stack.push_back(nested.getChildItemV()->at(i));
            }
        }
        return owners;
    }
    /// The layout of the one stored playlist `name`.
    std::string playlist(const std::string &name, std::set<int64_t> *ids = nullptr)
    {
        auto found = PlaylistV::Create(ctx());
        task.readNode(connection.session, found,
                      IScope::Create(ctx(), "Playlist[Name==\"" + name +
                                                "\"]{PlaylistItem{NestedItem::ChildItemAssoc*{PlaylistItem}}}"));
        if (found->size() != 1)
            return "<" + std::to_string(found->size()) + " playlists>";
        return layoutText(found->at(0), ids);
    }
    /// How many of the objects `ids` the server still holds (as templates,
    /// playlists or items).
    int stored(const std::set<int64_t> &ids)
    {
        int count = 0;
        for (int64_t id : ids) {
            auto items = PlaylistItemV::Create(ctx());
            task.readNode(connection.session, items,
                          IScope::Create(ctx(), "PlaylistItem[ID==" + std::to_string(id) + "]"));
            auto playlists = PlaylistV::Create(ctx());
            task.readNode(connection.session, playlists,
                          IScope::Create(ctx(), "Playlist[ID==" + std::to_string(id) + "]"));
            auto templates = TemplateV::Create(ctx());
            task.readNode(connection.session, templates,
                          IScope::Create(ctx(), "Template[ID==" + std::to_string(id) + "]"));
            count += static_cast<int>(items->size() + playlists->size() + templates->size());
        }
        return count;
    }
};

/// An item of the class T at (x, y, w, h).
template <class T>
std::shared_ptr<T> region(const std::shared_ptr<IServiceCtx> &ctx, int x, int y, int w, int h)
{
    return playlisttest::item<T>(ctx, x, y, w, h);
}

/// Stores a landscape 1920 x 1080 template `name` with `root` as its layout's
/// root item, owned by the signed-in user's group, with a thumbnail of
/// `colour` when it is valid.
std::shared_ptr<Template> storeTemplate(const std::string &name, const std::shared_ptr<PlaylistItem> &root,
                                        const QColor &colour = QColor())
{
    ClientContext *context = ClientContext::instance();
    auto made = Template::Create(context->serviceCtx);
    made->setName(name);
    made->getPlaylistAssoc()->Attach(screentest::makePlaylist(context->serviceCtx, 1920, 1080, root), nullptr);
    if (colour.isValid()) {
        QImage picture(150, 150, QImage::Format_RGB32);
        picture.fill(colour);
        const std::string path = context->serviceCtx->tmpDir() + name + ".png";
        picture.save(QString::fromStdString(path));
        auto icon = IFileInfo::Create();
        icon->setFilePath(path, /*setName=*/true);
        made->setIcon(icon);
    }
    made->setGroupOwnerIdRecursive(context->ownerGroupId(), nullptr);
    context->saveNodeAndCommit(context->session, made);
    return made;
}

/// The name of this run of a test (the process keeps the templates of the
/// runs before, --gtest_repeat).
std::string runName(const std::string &what)
{
    static int run = 0;
    return what + " " + std::to_string(++run);
}

// ---------------------------------------------------------------- the person's side

/// Keeps a checked screenshot of `window` named `name` among the build
/// tree's artefacts.
void keepShot(QWidget *window, const QString &name, const std::vector<QWidget *> &expected)
{
    person::shoot(window, QStringLiteral("templates-") + name, expected, testpaths::artifactDir());
}

/// The template a tile of `list` shows.
std::shared_ptr<Template> templateAt(TemplateList *list, const QModelIndex &tile)
{
    QModelIndex index = tile;
    if (auto *proxy = qobject_cast<const QSortFilterProxyModel *>(index.model()))
        index = proxy->mapToSource(index);
    FwNodeView *view = list->nodeViewModel()->nodeViewOf(index);
    return view ? Template::fromFwNode(view->node()) : nullptr;
}

/// The tiles of `list` that show a template named `name`.
std::vector<QModelIndex> tilesOf(TemplateList *list, const std::string &name)
{
    std::vector<QModelIndex> tiles;
    for (int row = 0; list->model() && row < list->model()->rowCount(); ++row) {
        const QModelIndex tile = list->model()->index(row, 0);
        auto shown = templateAt(list, tile);
        if (shown && shown->getName() == name)
            tiles.push_back(tile);
    }
    return tiles;
}

/// Where the one tile of the template `name` lies in `list`'s viewport,
/// scrolled into view.
QPoint tilePoint(TemplateList *list, const std::string &name)
{
    const auto tiles = tilesOf(list, name);
    EXPECT_EQ(tiles.size(), 1u) << "tiles of " << name;
    if (tiles.empty())
        return {};
    list->scrollTo(tiles.front());
    return list->visualRect(tiles.front()).center();
}

/// The names of the templates `list` shows picked.
std::vector<std::string> pickedNames(TemplateList *list)
{
    std::vector<std::string> names;
    for (const QModelIndex &tile : list->selectionModel()->selectedIndexes())
        if (auto shown = templateAt(list, tile))
            names.push_back(shown->getName());
    std::sort(names.begin(), names.end());
    return names;
}

/// The template page shown in a main window, its list loaded as the main
/// window loads it on the first showing.
struct Page {
    Page()
    {
        page.list()->load();
        page.setLoaded(true);
        host = std::make_unique<Host>(&page, page.toolBar());
    }
    ~Page() { host.reset(); }
    TemplateList *list() { return page.list(); }

    TemplateCentral page;
    std::unique_ptr<Host> host;
};

/// Picks the templates `first` and `second` on `page` as a person does: a
/// click on the first one's tile, a Ctrl-click on the second one's; where
/// the second one's tile lies.
QPoint pickTwo(Page &page, const std::string &first, const std::string &second)
{
    TemplateList *list = page.list();
    click(list->viewport(), tilePoint(list, first));
    const QPoint at = tilePoint(list, second);
    QWidget *window = page.host->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::ControlModifier, list->viewport()->mapTo(window, at));
    return at;
}

/// A step on the question before a template is deleted: clicks `button`.
Answers::Step deleteTemplateQuestion(QMessageBox::StandardButton button)
{
    return answerBox(QStringLiteral("Delete template"), QStringLiteral("Do you really want to delete this template?"),
                     button);
}

/// Chooses "Delete" on the menu of the tile of the template `name` (opened
/// with a right click on it) and answers the question with `answer`.
void deleteFromItsMenu(TemplateList *list, const std::string &name, QMessageBox::StandardButton answer)
{
    Answers answers;
    answers.then("the list's menu", person::menuEntry(QStringLiteral("Delete")));
    answers.then("the question", deleteTemplateQuestion(answer));
    person::rightPressAndRelease(list->viewport(), tilePoint(list, name));
    settle(answers);
}

/// A step on the format chooser: a double click on the row `row` of its
/// list of formats (0 portrait, 1 landscape) takes that format.
Answers::Step chooseFormat(int row)
{
    return on<FormatChooserDialog>([row](FormatChooserDialog *chooser) {
        FormatList *formats = chooser->formatList();
        person::doubleClick(formats->viewport(), formats->visualRect(formats->model()->index(row, 0)).center());
    });
}

/// Stores a template `name` of one web region (0, 0, 960 x 540) on a
/// parallel root.
void storeOneWebRegion(const std::shared_ptr<IServiceCtx> &ctx, const std::string &name)
{
    auto root = region<ParallelItem>(ctx, 0, 0, 1920, 1080);
    add(root, region<WebItem>(ctx, 0, 0, 960, 540), 0);
    storeTemplate(name, root);
}

/// Types the selected region's rectangle into the geometry fields: size
/// first, so that the place is not clamped by the old size.
void typeGeometry(ScreenDialog *editor, int x, int y, int w, int h)
{
    typeOver(field<QSpinBox>(editor, "widthBox"), QString::number(w));
    typeOver(field<QSpinBox>(editor, "heightBox"), QString::number(h));
    typeOver(field<QSpinBox>(editor, "xBox"), QString::number(x));
    typeOver(field<QSpinBox>(editor, "yBox"), QString::number(y));
}

/// Closes `dialog` without its question once the test has failed while it
/// is open (a step that stopped half-way would leave its exec() running).
void closeAfterAFailure(QDialog *dialog)
{
    if (!::testing::Test::HasFailure())
        return;
    QPointer<QDialog> open(dialog);
    QTimer::singleShot(200, dialog, [open] {
        if (open && open->isVisible())
            open->done(QDialog::Rejected);
    });
}

/// A step on the editor of class T once its canvas is fitted: runs `edit`.
template <class T>
Answers::Step inTheEditor(std::function<void(T *)> edit)
{
    return on<T>([edit](T *editor) {
        [&] {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
            ASSERT_TRUE(person::waitFor([&] { return editor->screenView()->fittedSize().width() > 0; }));
            edit(editor);
        }();
        closeAfterAFailure(editor);
    });
}

/// Opens the template `name` of the page with a double click on its tile
/// and lets `edit` work in the editor; `edit` closes it.
void openFromThePage(Page &page, const std::string &name, std::function<void(TemplateDialog *)> edit)
{
    Answers answers;
    answers.then("the template editor", inTheEditor<TemplateDialog>(std::move(edit)));
    person::doubleClick(page.list()->viewport(), tilePoint(page.list(), name));
    settle(answers);
    person::closeLeftovers();
}

/// Each test starts on a fresh in-process server binding; a box or dialog
/// a failed step leaves open is rejected after a while instead of holding
/// the test until its time limit.
class TemplatesXTest : public ::testing::Test {
protected:
    TemplatesXTest() { IApplication::cleanup(); }
    person::Watchdog watchdog;
};

/// The first "Template<n>" no template of the client's collection is named.
std::string nextTemplateName()
{
    auto templates = ClientContext::instance()->templateV;
    for (int n = 1;; ++n) {
        const std::string candidate = "Template" + std::to_string(n);
        bool taken = false;
        for (size_t i = 0; i < templates->size() && !taken; ++i)
            taken = templates->at(i)->getName() == candidate;
        if (!taken)
            return candidate;
    }
}

// ---------------------------------------------------------------- new templates

// "new Template" on the page's tool bar: a custom format of 1000 x 800 typed
// into the format chooser; in the editor a parallel root, an image and a
// text made from the item tree's menu, their rectangles typed; Save stores
// them; a web region made after it and Ok store that too, as one template,
// listed once, which its tile's menu deletes again with all its objects.
// Then the list's menu on empty space offers "New" too: the format chooser
// cancelled, and once more a portrait template whose editor is left with
// Cancel ("Yes" to the question), leave nothing behind; a landscape one of
// the preset "4K" stores its size.
TEST_F(TemplatesXTest, ANewTemplateIsStoredWithItsFormatAndTheRegionsTypedAndNothingWhenCancelled)
{
    rig::ClientSignIn admin("admin");
    Reader reader;
    Page page;
    TemplateList *list = page.list();
    const std::string name = nextTemplateName();
    const std::string afterSave = "Custom 1000x800 template\n"
                                  "Parallel 0,0 1000x800\n"
                                  "  Image 100,50 400x300\n"
                                  "  Text 500,400 450x350\n";
    std::string saved;

    Answers answers;
    answers.then("the format chooser", on<FormatChooserDialog>([](FormatChooserDialog *chooser) {
                     FormatList *formats = chooser->formatList();
                     click(formats->viewport(), formats->visualRect(formats->model()->index(2, 0)).center());
                     ASSERT_TRUE(person::waitFor([&] { return chooser->widthSpin()->isVisible(); }, 5000));
                     typeOver(chooser->widthSpin(), QStringLiteral("1000"));
                     typeOver(chooser->heightSpin(), QStringLiteral("800"));
                     keepShot(chooser, QStringLiteral("format-custom"),
                              {formats, chooser->widthSpin(), chooser->heightSpin()});
                     queuedClick(chooser->buttonBox()->button(QDialogButtonBox::Ok));
                 }));
    answers.then("the template editor", inTheEditor<TemplateDialog>([&](TemplateDialog *editor) {
                     EXPECT_EQ(editor->nameEdit()->text().toStdString(), name);
                     EXPECT_EQ(editor->resolutionLabel()->text(), QStringLiteral("1000x800"));
                     const int64_t root = addFromTheMenu(editor, 0, QStringLiteral("Parallel"));
                     ASSERT_NE(root, 0);
                     ASSERT_NE(addFromTheMenu(editor, root, QStringLiteral("Image")), 0);
                     typeGeometry(editor, 100, 50, 400, 300);
                     ASSERT_NE(addFromTheMenu(editor, root, QStringLiteral("Text")), 0);
                     typeGeometry(editor, 500, 400, 450, 350);
                     clickSave(editor, /*refocus=*/true);
                     saved = reader.layout(name);
                     // The saved items carry the ids the server gave them.
                     ASSERT_NE(addFromTheMenu(editor, editor->playlist()->getPlaylistItem()->id(),
                                              QStringLiteral("Web")), 0);
                     typeGeometry(editor, 0, 0, 200, 100);
                     keepShot(editor, QStringLiteral("new-editor"), {editor->playlistTree(), editor->screenView()});
                     queuedClick(field<QPushButton>(editor, "okButton"));
                 }));
    person::clickAction(page.page.toolBar(), page.page.newTemplateAction());
    settle(answers);

    EXPECT_EQ(saved, afterSave) << "what Save stored";
    EXPECT_EQ(reader.layout(name), afterSave + "  Web 0,0 200x100\n") << "what Ok stored after Save";
    EXPECT_TRUE(person::waitFor([&] { return tilesOf(list, name).size() == 1; }, 5000))
        << tilesOf(list, name).size() << " tiles of " << name;
    keepShot(page.host->window(), QStringLiteral("new-listed"), {list});

    // Deleted again from its tile's menu, as made in this session.
    std::set<int64_t> ids;
    reader.layout(name, &ids);
    click(list->viewport(), tilePoint(list, name));
    deleteFromItsMenu(list, name, QMessageBox::Yes);
    EXPECT_EQ(reader.stored(ids), 0) << "of the " << ids.size() << " objects of the new template";
    EXPECT_TRUE(tilesOf(list, name).empty());

    // From the list's menu on empty space: the chooser cancelled, then a
    // portrait template given a region and left with Cancel.
    const QPoint empty(list->viewport()->width() - 5, list->viewport()->height() - 5);
    ASSERT_FALSE(list->indexAt(empty).isValid());
    const std::string unsaved = nextTemplateName();
    for (bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "left with Cancel" : "chooser cancelled");
        click(list->viewport(), empty);
        answers.then("the list's menu", person::menuEntry(QStringLiteral("New")));
        answers.then("its Template entry", person::menuEntry(QStringLiteral("Template")));
        if (chosen)
            answers.then("the format chooser", chooseFormat(0));
        else
            answers.then("the format chooser", on<FormatChooserDialog>([](FormatChooserDialog *chooser) {
                             queuedClick(chooser->buttonBox()->button(QDialogButtonBox::Cancel));
                         }));
        if (chosen)
            answers.then("the template editor", inTheEditor<TemplateDialog>([&](TemplateDialog *editor) {
                             EXPECT_EQ(editor->resolutionLabel()->text(), QStringLiteral("1080p (1080x1920)"));
                             ASSERT_NE(addFromTheMenu(editor, 0, QStringLiteral("Text")), 0);
                             answers.then("the question", quitQuestion(QMessageBox::Yes));
                             click(field<QPushButton>(editor, "cancelButton"));
                         }));
        person::rightPressAndRelease(list->viewport(), empty);
        settle(answers);
        EXPECT_EQ(reader.layout(unsaved), "<none>");
        EXPECT_TRUE(tilesOf(list, unsaved).empty());
    }

    // Landscape with the preset "4K" picked from the resolution list, Ok at
    // once: the empty layout of that size is stored.
    answers.then("the format chooser", on<FormatChooserDialog>([](FormatChooserDialog *chooser) {
                     FormatList *formats = chooser->formatList();
                     click(formats->viewport(), formats->visualRect(formats->model()->index(1, 0)).center());
                     person::chooseInCombo(chooser->resolutionCombo(), QStringLiteral("4K (3840x2160)"));
                     queuedClick(chooser->buttonBox()->button(QDialogButtonBox::Ok));
                 }));
    answers.then("the template editor", inTheEditor<TemplateDialog>([](TemplateDialog *editor) {
                     EXPECT_EQ(editor->resolutionLabel()->text(), QStringLiteral("2160p (3840x2160)"));
                     queuedClick(field<QPushButton>(editor, "okButton"));
                 }));
    person::clickAction(page.page.toolBar(), page.page.newTemplateAction());
    settle(answers);
    EXPECT_EQ(reader.layout(unsaved), "Landscape 3840x2160 template\n");
}

// ---------------------------------------------------------------- a stored template edited

// A stored template of an image and a text on a parallel root, opened from
// the page with a double click. The person drags the image by (100, 50),
// types its width, drags its lower right handle down by 100, deletes the
// text from the canvas's menu ("Yes" to the question); Ok with the name
// emptied is refused ("Missing template name"); renamed, Save stores it:
// the server holds the image moved and resized, no text, under the new
// name, listed once. Then the image's place typed again, and
// Cancel ("Yes") leaves the server as saved. Opened again, the editor shows
// what was saved and Cancel closes it without a question; the page's
// layout tree beside the list shows the saved layout too.
TEST_F(TemplatesXTest, AStoredTemplateEditedAndSavedIsWhatTheServerHoldsAndCancelKeepsIt)
{
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    Reader reader;
    const std::string old = runName("Edited"), name = old + " renamed";
    auto root = region<ParallelItem>(ctx, 0, 0, 1920, 1080);
    auto image = region<ImageItem>(ctx, 100, 100, 600, 400);
    auto text = region<TextItem>(ctx, 1000, 500, 500, 300);
    add(root, image, 0);
    add(root, text, 1);
    storeTemplate(old, root);
    std::string saved;
    Page page;

    openFromThePage(page, old, [&](TemplateDialog *editor) {
        selectInTree(editor, image->id());
        dragOnCanvas(editor, QPointF(400, 300), QPointF(500, 350));
        typeOver(field<QSpinBox>(editor, "widthBox"), QStringLiteral("700"));
        // The lower right corner goes where the handle is let go.
        const QPointF corner = ScreenItem::handleRect(QRectF(200, 150, 700, 400), 4).center();
        dragOnCanvas(editor, corner, corner + QPointF(0, 100));
        const int width = field<QSpinBox>(editor, "widthBox")->value();
        const int height = field<QSpinBox>(editor, "heightBox")->value();
        EXPECT_NEAR(width, corner.x() - 200, 3) << "the handle's drag";
        EXPECT_NEAR(height, corner.y() + 100 - 150, 3) << "the handle's drag";
        saved = "Landscape 1920x1080 template\nParallel 0,0 1920x1080\n  Image 200,150 " + std::to_string(width) +
                "x" + std::to_string(height) + "\n";
        // The text picked in the tree, deleted from the canvas's menu.
        selectInTree(editor, text->id());
        deleteOnCanvas(editor, QPointF(1250, 650));
        EXPECT_FALSE(rowOf(editor->playlistTree(), text->id()).isValid()) << "the text's row stays";
        // Ok without a name: refused, the editor stays.
        typeOver(editor->nameEdit(), QString());
        okRefusedWithoutName(editor, QStringLiteral("Missing template name"));
        typeOver(editor->nameEdit(), QString::fromStdString(name));
        clickSave(editor, /*refocus=*/true);
        EXPECT_EQ(reader.layout(name), saved);
        EXPECT_EQ(reader.layout(old), "<none>");

        selectInTree(editor, image->id());
        typeOver(field<QSpinBox>(editor, "xBox"), QStringLiteral("900"));
        keepShot(editor, QStringLiteral("edited"), {editor->playlistTree(), editor->screenView()});
        Answers answers;
        answers.then("the question", quitQuestion(QMessageBox::Yes));
        click(field<QPushButton>(editor, "cancelButton"));
        settle(answers);
    });
    EXPECT_EQ(reader.layout(name), saved) << "Cancel stored something";
    EXPECT_EQ(reader.stored({text->id()}), 0) << "the deleted text is still stored";
    EXPECT_EQ(tilesOf(page.list(), name).size(), 1u);

    openFromThePage(page, name, [&](TemplateDialog *editor) {
        EXPECT_FALSE(editor->hasChanges());
        EXPECT_FALSE(rowOf(editor->playlistTree(), text->id()).isValid()) << "the deleted text is back";
        selectInTree(editor, image->id());
        EXPECT_EQ(field<QSpinBox>(editor, "xBox")->value(), 200) << "the editor shows the image unsaved";
        EXPECT_EQ(saved.find(" " + std::to_string(field<QSpinBox>(editor, "widthBox")->value()) + "x"),
                  saved.find(" 200,150 ") + 8);
        click(field<QPushButton>(editor, "cancelButton"));
        EXPECT_TRUE(person::waitFor([&] { return !editor->isVisible(); }, 5000)) << "Cancel asked or stayed";
    });
    PlaylistTree *beside = page.page.layoutTree();
    EXPECT_TRUE(rowOf(beside, image->id()).isValid()) << "the page's tree does not show the image";
    EXPECT_FALSE(rowOf(beside, text->id()).isValid()) << "the page's tree shows the deleted text";
    keepShot(page.host->window(), QStringLiteral("edited-listed"), {page.list(), beside});
}

// In a stored template a person makes a sequence holding a text from the
// item tree's menu and clicks Save twice (the second stores nothing new);
// then deletes the sequence, now stored, from the tree's menu ("Yes") and
// closes with Ok: neither it nor its text is left on the server. The same
// in a new template, whose first Save stores it.
TEST_F(TemplatesXTest, RegionsMadeBeforeASaveAndDeletedAfterItAreGoneFromTheServer)
{
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    Reader reader;
    const std::string stored = runName("Saved, then deleted");
    storeOneWebRegion(ctx, stored);
    const std::string before = reader.layout(stored);
    Page page;

    std::set<int64_t> made;
    // Makes the sequence and its text below the root, saves twice, deletes
    // the sequence and clicks Ok; `made` gets the stored ids of the two.
    const auto makeSaveAndDelete = [&](TemplateDialog *editor, const std::string &name) {
        const int64_t top = editor->playlist()->getPlaylistItem()->id();
        const int64_t sequence = addFromTheMenu(editor, top, QStringLiteral("Sequence"));
        ASSERT_NE(sequence, 0);
        ASSERT_NE(addFromTheMenu(editor, sequence, QStringLiteral("Text")), 0);
        clickSave(editor, /*refocus=*/true);
        clickSave(editor, /*refocus=*/true);
        std::set<int64_t> now;
        reader.layout(name, &now);
        for (int64_t id : now)
            if (id > 0)
                made.insert(id);
        // The sequence's row: the root's last child, which the saves gave
        // a stored id.
        PlaylistTree *tree = editor->playlistTree();
        const QModelIndex rootRow = rowOf(tree, editor->playlist()->getPlaylistItem()->id());
        ASSERT_TRUE(rootRow.isValid());
        const QModelIndex last = tree->model()->index(tree->model()->rowCount(rootRow) - 1, 0, rootRow);
        ASSERT_TRUE(last.data().toString().startsWith(QStringLiteral("Sequence")))
            << last.data().toString().toStdString();
        reveal(tree, last);
        Answers answers;
        answers.then("the tree's menu", person::menuEntry(QStringLiteral("Delete")));
        answers.then("the question", deleteItemQuestion());
        person::rightPressAndRelease(tree->viewport(), tree->visualRect(last).center());
        settle(answers, editor);
        queuedClick(field<QPushButton>(editor, "okButton"));
    };

    std::set<int64_t> storedBefore;
    reader.layout(stored, &storedBefore);
    openFromThePage(page, stored, [&](TemplateDialog *editor) { makeSaveAndDelete(editor, stored); });
    std::set<int64_t> added;
    std::set_difference(made.begin(), made.end(), storedBefore.begin(), storedBefore.end(),
                        std::inserter(added, added.end()));
    EXPECT_EQ(added.size(), 2u) << "the saves did not store the sequence and its text";
    EXPECT_EQ(reader.stored(added), 0) << "the deleted sequence or its text is still stored";
    EXPECT_EQ(reader.layout(stored), before);

    // A new template: Parallel root first, then the same.
    made.clear();
    const std::string fresh = nextTemplateName();
    Answers answers;
    answers.then("the format chooser", chooseFormat(1));
    answers.then("the template editor", inTheEditor<TemplateDialog>([&](TemplateDialog *editor) {
                     ASSERT_NE(addFromTheMenu(editor, 0, QStringLiteral("Parallel")), 0);
                     makeSaveAndDelete(editor, fresh);
                 }));
    person::clickAction(page.page.toolBar(), page.page.newTemplateAction());
    settle(answers);
    std::set<int64_t> kept;
    const std::string layout = reader.layout(fresh, &kept);
    EXPECT_EQ(layout, "Landscape 1920x1080 template\nParallel 0,0 1920x1080\n");
    std::set<int64_t> gone;
    std::set_difference(made.begin(), made.end(), kept.begin(), kept.end(), std::inserter(gone, gone.end()));
    EXPECT_EQ(gone.size(), 2u) << "the saves did not store the sequence and its text";
    EXPECT_EQ(reader.stored(gone), 0) << "the deleted sequence or its text is still stored";
}

// ---------------------------------------------------------------- copies and deletions

// Two stored templates with thumbnails, both picked (the second with
// Ctrl). "Copy..." on the list's menu asks a name for each: the first copy
// named, the second cancelled. The server holds one copy, with a layout
// like its source's made of objects of its own, listed once. The source is
// then deleted from the menu: "No" to the question keeps it, "Yes"
// deletes it with its layout and items; the copy stays whole and its
// thumbnail can still be fetched.
TEST_F(TemplatesXTest, ACopyIsStoredApartFromItsSourceWhichIsDeletedOnlyAfterOk)
{
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    Reader reader;
    const std::string first = runName("Source"), second = runName("Other");
    const std::string copy = first + " copy";
    for (const auto &[name, colour] : {std::pair{first, QColor(Qt::magenta)}, std::pair{second, QColor(Qt::cyan)}}) {
        auto root = region<ParallelItem>(ctx, 0, 0, 1920, 1080);
        add(root, region<TextItem>(ctx, 10, 20, 300, 200), 0);
        add(root, region<WebItem>(ctx, 400, 300, 800, 600), 1);
        storeTemplate(name, root, colour);
    }
    std::set<int64_t> sourceIds;
    const std::string layout = reader.layout(first, &sourceIds);
    ASSERT_EQ(sourceIds.size(), 5u) << layout;
    Page page;
    TemplateList *list = page.list();

    const QPoint other = pickTwo(page, first, second);
    ASSERT_EQ(pickedNames(list), (std::vector<std::string>{second, first}));
    std::vector<std::string> proposed;
    Answers answers;
    answers.then("the list's menu", person::menuEntry(QStringLiteral("Copy...")));
    // The source's copy is named, the other one's cancelled.
    const auto name = on<QInputDialog>(
        [&](QInputDialog *dialog) {
            markAnswered(dialog);
            proposed.push_back(dialog->textValue().toStdString());
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            if (dialog->textValue().toStdString() != first + " - Copy") {
                queuedClick(buttons->button(QDialogButtonBox::Cancel));
                return;
            }
            typeOver(dialog->findChild<QLineEdit *>(), QString::fromStdString(copy));
            queuedClick(buttons->button(QDialogButtonBox::Ok));
        },
        [](QInputDialog *dialog) { return !answered(dialog); });
    answers.then("the first name", name);
    answers.then("the second name", name);
    person::rightPressAndRelease(list->viewport(), other);
    settle(answers);
    std::sort(proposed.begin(), proposed.end());
    std::vector<std::string> asked{first + " - Copy", second + " - Copy"};
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(proposed, asked);
    std::set<int64_t> copyIds;
    EXPECT_EQ(reader.layout(copy, &copyIds), layout);
    std::vector<int64_t> shared;
    std::set_intersection(sourceIds.begin(), sourceIds.end(), copyIds.begin(), copyIds.end(),
                          std::back_inserter(shared));
    EXPECT_TRUE(shared.empty()) << "the copy shares " << shared.size() << " objects with its source";
    EXPECT_EQ(reader.layout(second + " - Copy"), "<none>");
    EXPECT_TRUE(person::waitFor([&] { return tilesOf(list, copy).size() == 1; }, 5000));
    keepShot(page.host->window(), QStringLiteral("copied"), {list});

    // The source deleted from its tile's menu: No, then Yes.
    for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        click(list->viewport(), tilePoint(list, first));
        ASSERT_EQ(pickedNames(list), std::vector<std::string>{first});
        deleteFromItsMenu(list, first, answer);
    }
    EXPECT_EQ(reader.stored(sourceIds), 0) << "the deleted source left objects behind";
    EXPECT_TRUE(tilesOf(list, first).empty());
    for (int64_t id : sourceIds)
        EXPECT_FALSE(rowOf(page.page.layoutTree(), id).isValid()) << "the page's tree shows the deleted " << id;
    EXPECT_EQ(reader.layout(copy), layout) << "the copy lost parts with its source";
    EXPECT_EQ(reader.layout(second), layout);
    auto copies = reader.templates(copy);
    ASSERT_EQ(copies->size(), 1u);
    auto icon = copies->at(0)->getIcon();
    ASSERT_TRUE(icon) << "the copy has no thumbnail";
    reader.task.transferFile(reader.connection.session, icon, std::string(), /*toMemory=*/true);
    ASSERT_TRUE(icon->memCache()) << "the copy's thumbnail went with its source";
    QImage thumbnail;
    thumbnail.loadFromData(reinterpret_cast<const uchar *>(icon->memCache()->data()),
                           static_cast<int>(icon->memCache()->size()));
    EXPECT_EQ(thumbnail.pixelColor(75, 75), QColor(Qt::magenta)) << "the copy's thumbnail is not its source's";
}

// Three stored templates; the person picks the first and the third (Ctrl)
// and chooses "Delete" on the list's menu: one question each. "No" to the
// one and "Yes" to the other deletes that other alone, with its layout;
// the second, never picked, stays. The tiles follow the server.
TEST_F(TemplatesXTest, TwoPickedTemplatesAreAskedForOneByOneAndOnlyTheConfirmedGoes)
{
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    Reader reader;
    std::vector<std::string> names;
    std::vector<std::set<int64_t>> ids;
    for (const char *what : {"Picked", "Between", "Also picked"}) {
        names.push_back(runName(what));
        storeOneWebRegion(ctx, names.back());
        ids.emplace_back();
        reader.layout(names.back(), &ids.back());
        ASSERT_EQ(ids.back().size(), 4u);
    }
    Page page;
    TemplateList *list = page.list();
    const QPoint third = pickTwo(page, names[0], names[2]);
    std::vector<std::string> picked{names[0], names[2]};
    std::sort(picked.begin(), picked.end());
    ASSERT_EQ(pickedNames(list), picked);

    // The question does not name the template: the first asked is kept, the
    // second deleted, whichever they are.
    Answers answers;
    answers.then("the list's menu", person::menuEntry(QStringLiteral("Delete")));
    answers.then("the first question", deleteTemplateQuestion(QMessageBox::No));
    answers.then("the second question", deleteTemplateQuestion(QMessageBox::Yes));
    person::rightPressAndRelease(list->viewport(), third);
    settle(answers);
    const int first = reader.stored(ids[0]), second = reader.stored(ids[1]), last = reader.stored(ids[2]);
    EXPECT_EQ(second, 4) << "the template never picked lost objects";
    EXPECT_TRUE((first == 4 && last == 0) || (first == 0 && last == 4))
        << "stored of the picked: " << first << " and " << last << " of 4 each";
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(tilesOf(list, names[i]).size(), reader.layout(names[i]) == "<none>" ? 0u : 1u) << names[i];
    keepShot(page.host->window(), QStringLiteral("two-deleted"), {list});
}

// ---------------------------------------------------------------- playlists from templates

// A stored template of a text beside a sequence of a text and a web region.
// The person first narrows its text to 800 in the template editor (Ok).
// "new Playlist" on the playlist page opens the template chooser: the
// template picked, Ok; in the playlist editor the playlist is named and its
// text dragged right by 100, Ok. The stored playlist has the template's
// layout as saved, moved where the person moved it, in objects of its own;
// the template stays as saved, and a second playlist made from it right
// away takes the template's layout unmoved.
TEST_F(TemplatesXTest, APlaylistMadeFromATemplateTakesItsSavedLayoutAndLeavesTheTemplateAlone)
{
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    Reader reader;
    const std::string name = runName("Layout");
    auto root = region<ParallelItem>(ctx, 0, 0, 1920, 1080);
    auto text = region<TextItem>(ctx, 0, 0, 960, 1080);
    auto sequence = region<SequenceItem>(ctx, 960, 0, 960, 1080);
    add(sequence, region<TextItem>(ctx, 960, 0, 960, 540), 0);
    add(sequence, region<WebItem>(ctx, 960, 540, 960, 540), 1);
    add(root, text, 0);
    add(root, sequence, 1);
    storeTemplate(name, root);
    {
        Page page;
        openFromThePage(page, name, [&](TemplateDialog *editor) {
            selectInTree(editor, text->id());
            typeOver(field<QSpinBox>(editor, "widthBox"), QStringLiteral("800"));
            queuedClick(field<QPushButton>(editor, "okButton"));
        });
    }
    const std::string layout = "Parallel 0,0 1920x1080\n"
                               "  Text 0,0 800x1080\n"
                               "  Sequence 960,0 960x1080\n"
                               "    Text 960,0 960x540\n"
                               "    Web 960,540 960x540\n";
    std::set<int64_t> templateIds;
    ASSERT_EQ(reader.layout(name, &templateIds), "Landscape 1920x1080 template\n" + layout);

    PlaylistCentral playlists;
    Host host(&playlists, playlists.toolBar());
    playlists.list()->load();
    QAction *newPlaylist = nullptr;
    for (QAction *action : playlists.toolBar()->actions())
        if (action->text() == QLatin1String("new Playlist"))
            newPlaylist = action;
    ASSERT_NE(newPlaylist, nullptr);
    const std::string moved = name + " moved", unmoved = name + " unmoved";
    for (const std::string &made : {moved, unmoved}) {
        SCOPED_TRACE(made);
        Answers answers;
        answers.then("the template chooser", on<TemplateChooserDialog>([&](TemplateChooserDialog *chooser) {
                         ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
                         click(chooser->list()->viewport(), tilePoint(chooser->list(), name));
                         if (made == moved)
                             keepShot(chooser, QStringLiteral("chooser"), {chooser->list()});
                         queuedClick(chooser->buttonBox()->button(QDialogButtonBox::Ok));
                     }));
        answers.then("the playlist editor", inTheEditor<PlaylistDialog>([&](PlaylistDialog *editor) {
                         typeOver(editor->nameEdit(), QString::fromStdString(made));
                         if (made == moved) {
                             PlaylistTree *tree = editor->playlistTree();
                             const QModelIndex row = person::rowStarting(tree, QStringLiteral("Text"));
                             ASSERT_TRUE(row.isValid());
                             reveal(tree, row);
                             click(tree->viewport(), tree->visualRect(row).center());
                             ASSERT_TRUE(person::waitFor([&] { return selectedId(editor) != 0; }, 5000));
                             dragOnCanvas(editor, QPointF(400, 500), QPointF(500, 500));
                             keepShot(editor, QStringLiteral("playlist"), {tree, editor->screenView()});
                         }
                         queuedClick(field<QPushButton>(editor, "okButton"));
                     }));
        person::clickAction(playlists.toolBar(), newPlaylist);
        settle(answers);
    }

    std::string expected = layout;
    expected.replace(expected.find("Text 0,0"), 8, "Text 100,0");
    std::set<int64_t> playlistIds;
    EXPECT_EQ(reader.playlist(moved, &playlistIds), "Landscape 1920x1080 playlist\n" + expected);
    EXPECT_EQ(reader.playlist(unmoved), "Landscape 1920x1080 playlist\n" + layout)
        << "the second playlist did not take the template's layout";
    EXPECT_EQ(reader.layout(name), "Landscape 1920x1080 template\n" + layout) << "the template changed";
    std::vector<int64_t> shared;
    std::set_intersection(templateIds.begin(), templateIds.end(), playlistIds.begin(), playlistIds.end(),
                          std::back_inserter(shared));
    EXPECT_TRUE(shared.empty()) << "the playlist shares " << shared.size() << " objects with the template";
}

// ---------------------------------------------------------------- another client

// The page shows a template; another client deletes it. The person opens it
// from its tile, moves a region and saves: the save is refused with an
// "Error" box and the template is not stored again. Deleting its tile then
// takes the tile away and the server holds nothing of it.
TEST_F(TemplatesXTest, ATemplateDeletedElsewhereIsNotStoredAgainAndItsTileGoes)
{
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    Reader reader;
    const std::string name = runName("Gone");
    auto root = region<ParallelItem>(ctx, 0, 0, 1920, 1080);
    auto text = region<TextItem>(ctx, 100, 100, 400, 300);
    add(root, text, 0);
    storeTemplate(name, root);
    std::set<int64_t> ids;
    ASSERT_NE(reader.layout(name, &ids), "<none>");
    Page page;
    TemplateList *list = page.list();
    click(list->viewport(), tilePoint(list, name));

    auto gone = reader.templates(name);
    ASSERT_EQ(gone->size(), 1u);
    reader.task.deleteNode(reader.connection.session, gone->at(0),
                           IScope::Create(reader.ctx(), "Template{Playlist{PlaylistItem{NestedItem::ChildItem*}}}"));
    reader.task.commitSession(reader.connection.session);
    ASSERT_EQ(reader.stored(ids), 0);

    QString refusal;
    openFromThePage(page, name, [&](TemplateDialog *editor) {
        selectInTree(editor, text->id());
        typeOver(field<QSpinBox>(editor, "xBox"), QStringLiteral("300"));
        Answers answers;
        answers.then("the refusal", on<QMessageBox>([&](QMessageBox *box) {
                         refusal = box->windowTitle() + QStringLiteral(": ") + box->text();
                         keepShot(box, QStringLiteral("gone-refused"),
                                  {box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))});
                         queuedClick(box->button(QMessageBox::Ok));
                     }));
        click(field<QPushButton>(editor, "saveButton"));
        const bool refused = answers.settle([&] { return QApplication::activeModalWidget() == editor; }, 5000);
        EXPECT_TRUE(refused) << "no refusal; the toast "
                             << (editor->findChild<QWidget *>(QStringLiteral("savedToast")) ? "says it was saved"
                                                                                            : "does not show");
        if (!refused) {
            answers.clear();
            person::closeLeftovers();
        }
        EXPECT_EQ(reader.stored(ids), 0) << "the save stored the deleted template again";
        Answers leaving;
        leaving.then("the question", quitQuestion(QMessageBox::Yes));
        click(field<QPushButton>(editor, "cancelButton"));
        settle(leaving);
    });
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("Error: "))) << refusal.toStdString();
    EXPECT_EQ(reader.stored(ids), 0);
    EXPECT_EQ(reader.layout(name), "<none>");

    deleteFromItsMenu(list, name, QMessageBox::Yes);
    EXPECT_TRUE(tilesOf(list, name).empty()) << "the tile of the deleted template stays";
    EXPECT_EQ(reader.layout(name), "<none>");
    keepShot(page.host->window(), QStringLiteral("gone"), {list});
}

// The page shows a template of two texts; another client moves the second
// text. The person opens the template (as the page holds it), moves the
// first text and saves: the server holds both moves, the other client's
// not undone by a save of what the person did not touch.
TEST_F(TemplatesXTest, AChangeElsewhereToARegionThePersonLeftAloneSurvivesTheSave)
{
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    Reader reader;
    const std::string name = runName("Shared");
    auto root = region<ParallelItem>(ctx, 0, 0, 1920, 1080);
    auto mine = region<TextItem>(ctx, 0, 0, 400, 300);
    auto theirs = region<TextItem>(ctx, 1000, 500, 400, 300);
    add(root, mine, 0);
    add(root, theirs, 1);
    storeTemplate(name, root);
    Page page;

    auto elsewhere = reader.templates(name);
    ASSERT_EQ(elsewhere->size(), 1u);
    auto children = NestedItem(elsewhere->at(0)->getPlaylist()->getPlaylistItem()->getNode$()).getChildItemV();
    for (size_t i = 0; i < children->size(); ++i)
        if (children->at(i)->id() == theirs->id())
            children->at(i)->setX(1200);
    reader.task.saveNodeAndCommit(reader.connection.session, elsewhere);
    ASSERT_NE(reader.layout(name).find("Text 1200,500"), std::string::npos) << reader.layout(name);

    openFromThePage(page, name, [&](TemplateDialog *editor) {
        selectInTree(editor, mine->id());
        typeOver(field<QSpinBox>(editor, "xBox"), QStringLiteral("100"));
        queuedClick(field<QPushButton>(editor, "okButton"));
    });
    EXPECT_EQ(reader.layout(name), "Landscape 1920x1080 template\n"
                                   "Parallel 0,0 1920x1080\n"
                                   "  Text 100,0 400x300\n"
                                   "  Text 1200,500 400x300\n");
}

// ---------------------------------------------------------------- other users and owners

// The user "editor" (no administrator; his group may make, change and
// delete templates) makes a landscape template of a sequence on a parallel
// root from the tool bar (the format picked with a double click) and Ok;
// opens it again, types the sequence's place and width and saves; copies it from the
// list's menu and deletes the copy. The server holds each step, owned by
// his group.
TEST_F(TemplatesXTest, AnEditorMakesChangesCopiesAndDeletesATemplateOfHisGroup)
{
    rig::ClientSignIn editor("editor");
    const int group = editor.context().ownerGroupId();
    Reader reader;
    Page page;
    TemplateList *list = page.list();
    const std::string name = nextTemplateName();
    Answers answers;
    answers.then("the format chooser", chooseFormat(1));
    answers.then("the template editor", inTheEditor<TemplateDialog>([&](TemplateDialog *editor) {
                     const int64_t root = addFromTheMenu(editor, 0, QStringLiteral("Parallel"));
                     ASSERT_NE(root, 0);
                     ASSERT_NE(addFromTheMenu(editor, root, QStringLiteral("Sequence")), 0);
                     queuedClick(field<QPushButton>(editor, "okButton"));
                 }));
    person::clickAction(page.page.toolBar(), page.page.newTemplateAction());
    settle(answers);
    auto stored = reader.templates(name);
    ASSERT_EQ(stored->size(), 1u) << "the editor's new template is not stored";
    const std::string made = reader.layout(name);
    EXPECT_EQ(made.substr(0, made.find("  Sequence")), "Landscape 1920x1080 template\nParallel 0,0 1920x1080\n");
    EXPECT_EQ(reader.groupOwners(name), std::set<int>{group});
    const int64_t sequence =
        NestedItem(stored->at(0)->getPlaylist()->getPlaylistItem()->getNode$()).getChildItemV()->at(0)->id();

    openFromThePage(page, name, [&](TemplateDialog *editor) {
        selectInTree(editor, sequence);
        typeOver(field<QSpinBox>(editor, "xBox"), QStringLiteral("0"));
        typeOver(field<QSpinBox>(editor, "widthBox"), QStringLiteral("500"));
        clickSave(editor, /*refocus=*/true);
        click(field<QPushButton>(editor, "cancelButton"));
        EXPECT_TRUE(person::waitFor([&] { return !editor->isVisible(); }, 5000)) << "Cancel after Save asked";
    });
    const std::string changed = reader.layout(name);
    EXPECT_NE(changed.find("  Sequence 0,"), std::string::npos) << changed;
    EXPECT_NE(changed.find(" 500x"), std::string::npos) << changed;

    const std::string copy = name + " of the editor";
    answers.then("the list's menu", person::menuEntry(QStringLiteral("Copy...")));
    answers.then("the copy's name", on<QInputDialog>([&](QInputDialog *dialog) {
                     typeOver(dialog->findChild<QLineEdit *>(), QString::fromStdString(copy));
                     queuedClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
                 }));
    click(list->viewport(), tilePoint(list, name));
    person::rightPressAndRelease(list->viewport(), tilePoint(list, name));
    settle(answers);
    std::set<int64_t> copyIds;
    EXPECT_EQ(reader.layout(copy, &copyIds), changed);
    EXPECT_EQ(reader.groupOwners(copy), std::set<int>{group});
    ASSERT_TRUE(person::waitFor([&] { return tilesOf(list, copy).size() == 1; }, 5000));

    click(list->viewport(), tilePoint(list, copy));
    deleteFromItsMenu(list, copy, QMessageBox::Yes);
    EXPECT_EQ(reader.stored(copyIds), 0);
    EXPECT_TRUE(tilesOf(list, copy).empty());
    EXPECT_EQ(reader.layout(name), changed);
    keepShot(page.host->window(), QStringLiteral("editor"), {list});
}

// The administrator picks two templates and clicks "Set GroupOwnerID": a
// warning asks for one, nothing changes. With one picked, the group chooser
// hands it to "editors": the template, its layout, its items and their
// links are the group's on the server, and the user "editor" reads the
// whole layout.
TEST_F(TemplatesXTest, SetGroupOwnerIdHandsTheWholeTemplateToTheChosenGroup)
{
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    const int adminGroup = admin.context().ownerGroupId();
    Reader reader;
    const std::string name = runName("Handed"), other = runName("Kept");
    for (const std::string &made : {name, other}) {
        auto root = region<ParallelItem>(ctx, 0, 0, 1920, 1080);
        auto sequence = region<SequenceItem>(ctx, 0, 0, 960, 1080);
        add(sequence, region<TextItem>(ctx, 0, 0, 960, 540), 0);
        add(root, sequence, 0);
        add(root, region<WebItem>(ctx, 960, 0, 960, 1080), 1);
        storeTemplate(made, root);
    }
    const std::string layout = reader.layout(name);
    Page page;
    TemplateList *list = page.list();
    ASSERT_TRUE(page.page.setGroupOwnerAction()->isVisible());

    pickTwo(page, name, other);
    ASSERT_EQ(pickedNames(list).size(), 2u);
    Answers answers;
    answers.then("the warning", answerBox(QStringLiteral("Warning"), QStringLiteral("Please select one Template"),
                                          QMessageBox::Ok));
    person::clickAction(page.page.toolBar(), page.page.setGroupOwnerAction());
    settle(answers);
    EXPECT_EQ(reader.groupOwners(name), std::set<int>{adminGroup});
    EXPECT_EQ(reader.groupOwners(other), std::set<int>{adminGroup});

    click(list->viewport(), tilePoint(list, name));
    ASSERT_EQ(pickedNames(list), std::vector<std::string>{name});
    int chosen = 0;
    answers.then("the group chooser", on<GroupDialog>([&](GroupDialog *dialog) {
                     IGroup *group = groupchooserx::pickGroup(dialog, QStringLiteral("editors"));
                     ASSERT_NE(group, nullptr);
                     chosen = static_cast<int>(group->id());
                     keepShot(dialog, QStringLiteral("group-chooser"), {dialog->groupTree()});
                     queuedClick(dialog->buttonBox()->button(QDialogButtonBox::Ok));
                 }));
    person::clickAction(page.page.toolBar(), page.page.setGroupOwnerAction());
    settle(answers);
    ASSERT_NE(chosen, 0);
    EXPECT_EQ(reader.groupOwners(name), std::set<int>{chosen});
    EXPECT_EQ(reader.groupOwners(other), std::set<int>{adminGroup});
    EXPECT_EQ(reader.layout(name), layout);
    Reader editor("editor");
    EXPECT_EQ(editor.layout(name), layout) << "the group's user does not read the whole template";
}

// The user "viewer" (every field read only, no node rights) sees a stored
// template: a double click on its tile opens no editor, its menu offers
// "Copy..." disabled and neither "New" nor "Delete".
TEST_F(TemplatesXTest, AViewerSeesTemplatesButCannotOpenCopyOrDeleteThem)
{
    std::string name;
    {
        rig::ClientSignIn admin("admin");
        auto ctx = admin.connection.serviceCtx;
        name = runName("Seen");
        storeOneWebRegion(ctx, name);
    }
    IApplication::cleanup();
    rig::ClientSignIn viewer("viewer");
    Page page;
    TemplateList *list = page.list();
    EXPECT_FALSE(viewer.context().templatesEditable);
    ASSERT_EQ(tilesOf(list, name).size(), 1u) << "the viewer does not see the template";
    person::doubleClick(list->viewport(), tilePoint(list, name));
    EXPECT_FALSE(person::waitFor([] { return QApplication::activeModalWidget() != nullptr; }, 500))
        << "a double click opened " << QApplication::activeModalWidget()->metaObject()->className();
    person::closeLeftovers();

    bool seen = false;
    Answers answers;
    answers.then("the list's menu", [&](QWidget *front) {
        auto *menu = qobject_cast<QMenu *>(front);
        if (!menu)
            return false;
        seen = true;
        QAction *copy = person::entry(menu, QStringLiteral("Copy..."));
        EXPECT_TRUE(copy && !copy->isEnabled()) << "Copy... is offered";
        QAction *remove = person::entry(menu, QStringLiteral("Delete"));
        EXPECT_TRUE(!remove || !remove->isEnabled()) << "Delete is offered";
        QAction *make = person::entry(menu, QStringLiteral("New"));
        EXPECT_TRUE(!make || !make->isEnabled()) << "New is offered";
        keepShot(menu, QStringLiteral("viewer-menu"), {});
        menu->close();
        return true;
    });
    click(list->viewport(), tilePoint(list, name));
    person::rightPressAndRelease(list->viewport(), tilePoint(list, name));
    settle(answers);
    EXPECT_TRUE(seen);
}

} // namespace
