// The template library on the rig's service: naming and making a template
// for a chosen format, copying (with pictures of the copy's own), deleting
// with the layout and its nested items, reading a layout on selection, the
// group owner handed over (and kept when the save fails), and the errors a
// user sees instead of an exception.
#include "../modaldriver.h"
#include "../screenfixture.h"

#include "editors/playlisttree.h"
#include "editors/screenview.h"
#include "editors/templatedialog.h"
#include "templates/formatchooserdialog.h"
#include "templates/templateactionhandler.h"
#include "templates/templatecentral.h"
#include "templates/templatelist.h"
#include "shell/groupdialog.h"

#include "pallwick/roleedit/iroletrees.h"
#include "support/faultsvr/faultsvr.h"
#include "support/testsupport.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/schema/ischema.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/inodeview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QThreadPool>
#include <QTreeWidget>

#include <filesystem>

namespace {

using modaltest::ModalDriver;
using screentest::AnsweringSpy;
using screentest::addChild;
using screentest::makePlaylist;
using screentest::place;

/// A step choosing the format entry `row` (and the preset `entry`, -1 for
/// the default) in the format chooser and pressing Ok.
ModalDriver::Step chooseFormat(int row, int entry = -1)
{
    // The lambda captures by value because the driver runs it after this function has returned. It
    // answers false for a modal that is not a format chooser.
    return [=](QWidget *modal) {
        auto *dialog = qobject_cast<FormatChooserDialog *>(modal);
        if (!dialog)
            return false;
        FormatList *list = dialog->formatList();
        // Selecting the row comes before the preset, since the row decides which presets the combo
        // holds.
        list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
        if (entry >= 0)
            dialog->resolutionCombo()->setCurrentIndex(entry);
        // The click is queued, so the step returns before the dialog closes.
        modaltest::queuedClick(dialog->buttonBox()->button(QDialogButtonBox::Ok));
        return true;
    };
}

/// A step on the template editor.
ModalDriver::Step onEditor(std::function<void(TemplateDialog *)> action)
{
    // Closing the editor is left to `action`, which should queue it as the callers here do. The
    // callers' own lambdas capture locals by reference, so those locals must live as long as the
    // driver.
    return [=](QWidget *modal) {
        auto *dialog = qobject_cast<TemplateDialog *>(modal);
        if (!dialog)
            return false;
        action(dialog);
        return true;
    };
}

/// A step answering a copy's name dialog: `name` typed over the suggestion
/// (null: Cancel). The suggestion it showed is appended to `shown`.
ModalDriver::Step answerName(const char *name, QStringList *shown)
{
    return [=](QWidget *modal) {
        auto *dialog = qobject_cast<QInputDialog *>(modal);
        if (!dialog)
            return false;
        // Recorded before the text is replaced, and also when the answer is Cancel, so the length
        // of `shown` tells how many dialogs were asked.
        shown->append(dialog->textValue());
        // Null and the empty string are different answers: null presses Cancel, while "" is typed
        // in and accepted.
        if (!name) {
            // A queued call runs once control is back in the dialog's event loop, after this step
            // has returned.
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            return true;
        }
        dialog->setTextValue(QString::fromUtf8(name));
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        return true;
    };
}

// Gives each test an administrator's sign-in and a directory for pictures. Helpers that read the
// server use new collections, while those that work on the page use the client's shared
// `templateV`; the tests compare the two to see that list and server agree.
class TemplateLibraryTest : public ::testing::Test {
protected:
    // The sign-in member has already bound the server by now, so the reset reaches the fault
    // library that the test will use.
    void SetUp() override { faultsvr::FaultControl().reset(); }
    void TearDown() override { faultsvr::FaultControl().reset(); }

    std::shared_ptr<IServiceCtx> ctx() const { return signIn.connection.serviceCtx; }
    ClientContext &context() const { return signIn.context(); }

    /// A 40 x 40 PNG of one colour in the test's directory.
    std::string picture(const std::string &name, QColor colour)
    {
        QImage image(40, 40, QImage::Format_RGB32);
        // One solid colour identifies the picture by a single pixel, and PNG keeps that colour
        // exactly.
        image.fill(colour);
        const std::string path = dir.path() + name + ".png";
        EXPECT_TRUE(image.save(QString::fromStdString(path)));
        return path;
    }

    static std::shared_ptr<IFileInfo> fileOf(const std::string &path)
    {
        auto file = IFileInfo::Create();
        file->setFilePath(path, /*setName=*/true);
        return file;
    }

    /// Stores a template `name`: a landscape layout whose parallel root
    /// holds a sequence holding an image, the template's picture red and
    /// the layout's `colour`.
    std::shared_ptr<Template> storeTemplate(const std::string &name, QColor colour = Qt::green)
    {
        // The root fills the 1920 x 1080 layout; the sequence and its image take the top left
        // quarter, 960 x 540. The graph is joined from the innermost item outwards, and one save
        // at the end stores it: template, layout, root, sequence and image.
        auto root = ParallelItem::Create(ctx());
        place(root, 0, 0, 1920, 1080);
        auto sequence = SequenceItem::Create(ctx());
        place(sequence, 0, 0, 960, 540);
        auto image = ImageItem::Create(ctx());
        place(image, 0, 0, 960, 540);
        addChild(sequence, image, 0);
        addChild(root, sequence, 0);
        auto layout = makePlaylist(ctx(), 1920, 1080, root);
        // The file name is built from the template's name, so two stored templates do not
        // overwrite each other's pictures. The layout's colour can differ between templates,
        // whereas the template's own icon is red throughout.
        layout->setIcon(fileOf(picture(name + "-layout", colour)));
        auto made = Template::Create(ctx());
        made->setName(name);
        made->setIcon(fileOf(picture(name + "-icon", Qt::red)));
        made->getPlaylistAssoc()->Attach(layout, nullptr);
        // Set after the layout is attached, so that the recursive call has the layout and its
        // items below the template to work on.
        made->setGroupOwnerIdRecursive(context().ownerGroupId(), nullptr);
        context().saveNodeAndCommit(context().session, made);
        // This is the object that was saved, so a test can change it and save it again.
        return made;
    }

    /// The stored templates named `name` with everything below them.
    std::shared_ptr<TemplateV> stored(const std::string &name)
    {
        // A new collection each time: the result shows what the server holds and not what the page
        // has in memory. The name goes into the query as it is, so it must not contain a double
        // quote.
        auto templates = TemplateV::Create(ctx());
        context().readNode(context().session, templates,
                           IScope::Create(ctx(), "Template[Name==\"" + name +
                                                     "\"]{Playlist{PlaylistItem{NestedItem::ChildItem*}}}"));
        return templates;
    }

    /// The ids of `made`, its layout and every item below, in tree order.
    static std::vector<int64_t> graphIds(const std::shared_ptr<Template> &made)
    {
        // A template without a layout gives just its own id. One from storeTemplate() gives five:
        // template, layout, root, sequence, image. Tests rely on these positions.
        std::vector<int64_t> ids{made->id()};
        auto layout = made->getPlaylist();
        if (!layout || layout->isNull())
            return ids;
        ids.push_back(layout->id());
        // A std::function, because the lambda has to call itself by name.
        std::function<void(const std::shared_ptr<PlaylistItem> &)> walk = [&](const std::shared_ptr<PlaylistItem> &item) {
            if (!item || item->isNull())
                return;
            ids.push_back(item->id());
            // An item that cannot hold others ends the walk here, after its own id has been added.
            if (!item->IClassObject::instanceOf(NestedItem::TYPE_ID))
                return;
            // The item is known here as a PlaylistItem, which may be any kind of item. Wrapping
            // its node in a NestedItem gives access to the children, and is valid because of the
            // type check above.
            auto children = NestedItem(item->getNode$()).getChildItemV();
            for (size_t i = 0; i < children->size(); ++i)
                walk(children->at(i));
        };
        walk(layout->getPlaylistItem());
        return ids;
    }

    /// How many stored objects of the collection class `V` have one of
    /// `ids`.
    template <typename V>
    size_t storedCount(const char *className, const std::vector<int64_t> &ids)
    {
        // Joins the ids into one condition: {5, 7} becomes "ID==5 || ID==7". The list must not be
        // empty, or the brackets of the query would hold no condition. `className` has to name the
        // class whose collection is `V`.
        std::string where;
        for (int64_t id : ids)
            where += (where.empty() ? "" : " || ") + std::string("ID==") + std::to_string(id);
        auto all = V::Create(ctx());
        context().readNode(context().session, all, IScope::Create(ctx(), std::string(className) + "[" + where + "]"));
        return all->size();
    }

    /// The colour in the middle of the picture the server holds for `file`.
    QColor storedColour(const std::shared_ptr<IFileInfo> &file)
    {
        if (!file)
            return {};
        // Fetches the file into the test's directory and not into memory, so that filePath() names
        // a local file to load.
        context().transferFile(context().session, file, dir.path(), /*toMemory=*/false);
        const QImage image(QString::fromStdString(file->filePath()));
        // The middle of a 40 x 40 picture is pixel (20, 20). A missing file or an unreadable
        // picture gives an invalid colour, which equals none of the expected ones, so the
        // comparison fails instead of crashing.
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }

    /// The index of the listed template `name` in ClientContext::templateV;
    /// the collection's size when none.
    size_t indexOf(const std::string &name) const
    {
        // Answering with the size for a missing name lets callers test for presence with `<`, and
        // keeps the result usable as an end mark.
        auto templates = context().templateV;
        size_t i = 0;
        while (i < templates->size() && templates->at(i)->getName() != name)
            ++i;
        return i;
    }

    /// Adds the listed template `name` to the list's selection.
    void addToSelection(TemplateList &list, const std::string &name)
    {
        const size_t i = indexOf(name);
        // A failed ASSERT leaves this helper but not the test that called it, which then goes on
        // with the smaller selection.
        ASSERT_LT(i, context().templateV->size()) << name;
        auto found = list.rootNodeView()->findNodeViewByNode(context().templateV->at(i));
        ASSERT_NE(found, nullptr) << name;
        // Select keeps the rows already selected, unlike the ClearAndSelect in select(). To select
        // two templates, call select() first and this afterwards.
        list.selectNodeView(found, QItemSelectionModel::Select);
    }

    /// Selects the listed template `name` on the page.
    std::shared_ptr<Template> select(TemplateList &list, const std::string &name)
    {
        auto templates = context().templateV;
        for (size_t i = 0; i < templates->size(); ++i) {
            if (templates->at(i)->getName() == name) {
                // Replaces the previous selection. The object returned is the one in the shared
                // collection, so later changes the page makes to it can be seen through it.
                list.selectNode(templates->at(i), QItemSelectionModel::ClearAndSelect);
                return templates->at(i);
            }
        }
        ADD_FAILURE() << "no listed template " << name;
        return nullptr;
    }

    // Declared before the directory, so it is constructed first and destroyed last.
    rig::ClientSignIn signIn{"admin"};
    vktest::TempDir dir{"vktemplates"};
};

TEST_F(TemplateLibraryTest, NewTemplateTakesTheFirstFreeNumber)
{
    struct Case {
        const char *name;
        std::vector<std::string> present;
        const char *expected;
    };
    // The number is the lowest free one, not one above the highest: with just "Template2" present,
    // the new name is "Template1". Names count only on an exact match, so a space, a lower-case
    // letter or a further digit leaves "Template1" free.
    const Case cases[] = {
        {"after one and two", {"Template1", "Template2"}, "Template3"},
        {"a gap at one", {"Template2"}, "Template1"},
        {"similar names do not count", {"Template 1", "template1", "Template10"}, "Template1"},
    };
    AnsweringSpy spy;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The names are compared in memory: the collection need not be stored.
        context().templateV = TemplateV::Create(ctx());
        for (const std::string &name : c.present) {
            auto t = Template::Create(ctx());
            t->setName(name);
            context().templateV->Add(t);
        }
        QString shownName;
        QSize shownSize;
        ModalDriver driver;
        // Row 0 is portrait and its entry 2 is "720p (720x1280)", which is the screen size
        // expected in the editor. The editor is then rejected, so the suggested name is read
        // without storing anything.
        driver.steps = {chooseFormat(0, 2), onEditor([&](TemplateDialog *editor) {
                            shownName = editor->nameEdit()->text();
                            shownSize = editor->screenView()->screenSize();
                            QMetaObject::invokeMethod(editor, "reject", Qt::QueuedConnection);
                        })};
        TemplateActionHandler handler(nullptr);
        // Returns after the dialogs have closed, so the values captured in the editor step are set
        // by the time they are compared.
        handler.newObjectSlot();
        EXPECT_EQ(shownName, c.expected);
        EXPECT_EQ(shownSize, QSize(720, 1280));
        // The cancelled template must not stay behind in the collection, where it would also take
        // up a number.
        EXPECT_EQ(context().templateV->size(), c.present.size());
    }
    // Only the editor's question on closing unsaved.
    for (const auto &box : spy.boxes)
        EXPECT_EQ(box.kind, UIPromptKind::Question) << box.text.toStdString();
}

TEST_F(TemplateLibraryTest, NewTemplateIsStoredOnlyWhenTheEditorSaves)
{
    AnsweringSpy spy; // answers Yes to the editor's question on closing
    TemplateCentral page;
    page.list()->load();
    // The cases follow the order of the dialogs: stopped at the first, stopped at the second, and
    // carried through.
    struct Case {
        const char *name;
        bool formatChosen;
        bool saved;
    };
    const Case cases[] = {
        {"format chooser cancelled", false, false},
        {"editor cancelled", true, false},
        {"editor saved", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = context().templateV->size();
        // The counter keeps running over the cases, so each case compares with its own starting
        // value.
        const int saves = faultsvr::FaultControl().count("saveNode_i");
        bool editorSeen = false;
        // In the case without steps the driver cancels the format chooser, and the editor must
        // then never appear.
        ModalDriver driver;
        if (c.formatChosen)
            driver.steps = {chooseFormat(2), onEditor([&](TemplateDialog *editor) {
                                editorSeen = true;
                                // The case's name becomes the template's name, so that the search
                                // on the server below finds this template and no other.
                                editor->nameEdit()->setText(QString::fromUtf8(c.name));
                                QMetaObject::invokeMethod(editor, c.saved ? "accept" : "reject",
                                                          Qt::QueuedConnection);
                            })};
        page.newTemplateAction()->trigger();
        EXPECT_EQ(editorSeen, c.formatChosen);
        EXPECT_EQ(context().templateV->size(), before + (c.saved ? 1 : 0));
        // One save for a stored template and no call at all for a cancelled one. Comparing the
        // list alone would miss a template saved and then removed.
        EXPECT_EQ(faultsvr::FaultControl().count("saveNode_i") - saves, c.saved ? 1 : 0);
        auto back = stored(c.name);
        ASSERT_EQ(back->size(), c.saved ? 1u : 0u);
        if (c.saved) {
            auto layout = back->at(0)->getPlaylist();
            // Row 2 of the chooser is the custom format, whose default size is 1000 x 1000.
            EXPECT_EQ(layout->getFormat(), "Custom");
            EXPECT_EQ(layout->getWidth(), 1000);
            EXPECT_EQ(layout->getHeight(), 1000);
            EXPECT_TRUE(layout->getIsTemplatePlaylist());
            // The owner is read back from the server, so it must have been set before the save.
            EXPECT_EQ(back->at(0)->groupOwnerId(), context().ownerGroupId());
        }
    }
    for (const auto &box : spy.boxes)
        EXPECT_EQ(box.kind, UIPromptKind::Question) << box.text.toStdString();
}

// A plain TEST, because the library fixture would sign in as an administrator, who belongs to a
// group.
TEST(TemplateNoGroupTest, UserInNoGroupGetsTheOwnerErrorAndNothingIsMade)
{
    rig::ClientSignIn nogroup("nogroup"); // binds the server, and with it the fault library
    faultsvr::FaultControl().reset();
    // An empty collection to start from, so that the size checked at the end shows whether the
    // handler added anything.
    nogroup.context().templateV = TemplateV::Create(nogroup.connection.serviceCtx);
    AnsweringSpy spy;
    ModalDriver driver; // any dialog would be cancelled; none may open
    bool dialogOpened = false;
    // Notes any modal widget at all: the missing group has to be found before the format chooser
    // opens, not after the user has gone through it.
    driver.onPoll = [&] { dialogOpened = dialogOpened || QApplication::activeModalWidget() != nullptr; };
    TemplateActionHandler handler(nullptr);
    handler.newObjectSlot();
    EXPECT_FALSE(dialogOpened);
    ASSERT_EQ(spy.boxes.size(), 1u);
    EXPECT_EQ(spy.boxes[0].kind, UIPromptKind::Critical);
    EXPECT_EQ(spy.boxes[0].title, "Error");
    EXPECT_TRUE(spy.boxes[0].text.contains("not a member of any user group")) << spy.boxes[0].text.toStdString();
    EXPECT_EQ(nogroup.context().templateV->size(), 0u);
    // The counter was reset at the start of the test, so it can be compared with 0 directly.
    EXPECT_EQ(faultsvr::FaultControl().count("saveNode_i"), 0);
}

TEST_F(TemplateLibraryTest, CopiesAreNewObjectsWithPicturesOfTheirOwn)
{
    storeTemplate("Lobby", Qt::blue);
    storeTemplate("Hall", Qt::yellow);
    AnsweringSpy spy;
    TemplateCentral page;
    page.list()->load();
    page.list()->show();
    auto lobby = select(*page.list(), "Lobby");
    addToSelection(*page.list(), "Hall");
    auto hall = context().templateV->at(indexOf("Hall"));
    ASSERT_EQ(page.list()->selectedNodeViews().size(), 2u);
    // Taken while the sources still exist, since they are deleted before the copies are examined.
    const auto lobbyIds = graphIds(lobby);
    const auto hallIds = graphIds(hall);
    const size_t before = context().templateV->size();
    // Pictures this client never fetched: the background thumbnails are
    // dropped, and the read left no local files.
    QThreadPool::globalInstance()->waitForDone();
    // Delivers what the worker threads have queued for this thread, so that no thumbnail arrives
    // after the caches are emptied below.
    QCoreApplication::processEvents();
    for (const auto &source : {lobby, hall}) {
        for (const auto &file : {source->getIcon(), source->getPlaylist()->getIcon()}) {
            ASSERT_NE(file, nullptr);
            EXPECT_TRUE(file->filePath().empty());
            // With neither a local file nor a cached picture, the copy can get the picture's
            // content only by fetching it from the server.
            file->setMemCache(nullptr);
        }
    }

    QStringList suggestions;
    ModalDriver driver;
    // The answers are given in the order of the dialogs. The layout colours checked below tie each
    // new name to its source: had Hall been asked first, "Lobby two" would be yellow and not blue.
    driver.steps = {answerName("Lobby two", &suggestions), answerName("Hall two", &suggestions)};
    const int saves = faultsvr::FaultControl().count("saveNode_i");
    page.list()->templateHandler()->copyTemplate();
    EXPECT_TRUE(spy.boxes.empty()) << spy.boxes.front().text.toStdString();
    EXPECT_EQ(suggestions.size(), 2);
    EXPECT_TRUE(suggestions.contains("Lobby - Copy"));
    EXPECT_TRUE(suggestions.contains("Hall - Copy"));
    // Both copies go to the server in a single save.
    EXPECT_EQ(faultsvr::FaultControl().count("saveNode_i") - saves, 1);
    EXPECT_EQ(context().templateV->size(), before + 2);

    struct Case {
        const char *copy;
        const char *source;
        std::vector<int64_t> sourceIds;
        QColor layoutColour;
    };
    const Case cases[] = {{"Lobby two", "Lobby", lobbyIds, Qt::blue}, {"Hall two", "Hall", hallIds, Qt::yellow}};
    // The sources go first: the copies' pictures must not depend on them.
    for (const char *source : {"Lobby", "Hall"})
        page.list()->templateHandler()->delObject(context().templateV->getNode$(), indexOf(source));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.copy);
        // Confirms that the source really is gone, as otherwise the picture checks below would
        // prove nothing about the copies.
        EXPECT_EQ(stored(c.source)->size(), 0u);
        auto back = stored(c.copy);
        ASSERT_EQ(back->size(), 1u);
        const auto ids = graphIds(back->at(0));
        ASSERT_EQ(ids.size(), c.sourceIds.size()); // template, layout, root, sequence, image
        for (size_t i = 0; i < ids.size(); ++i) {
            // A stored object has a positive id, so each part of the copy was saved.
            EXPECT_GT(ids[i], 0);
            // An id found in both lists would mean that the copy shares that object with its
            // source, and deleting the source would then damage the copy.
            EXPECT_EQ(std::count(c.sourceIds.begin(), c.sourceIds.end(), ids[i]), 0) << "row " << i;
        }
        // The picture is fetched from the server after the source has been deleted, so it has to
        // belong to the copy.
        EXPECT_EQ(storedColour(back->at(0)->getPlaylist()->getIcon()), QColor(c.layoutColour));
        EXPECT_EQ(storedColour(back->at(0)->getIcon()), QColor(Qt::red));
    }
}

TEST_F(TemplateLibraryTest, EmptyOrCancelledNameSkipsOnlyThatTemplate)
{
    storeTemplate("Skip A");
    storeTemplate("Skip B");
    struct Case {
        const char *name;
        const char *first;  // answer for the first selected; null cancels
        const char *second; // for the second
        size_t copies;
    };
    // Null cancels the dialog and "" accepts an empty name; both skip that template. The kept
    // names differ between the cases, so each can be looked up on its own.
    const Case cases[] = {
        {"first cancelled", nullptr, "Skip second kept", 1},
        {"second empty", "Skip first kept", "", 1},
        {"both cancelled", nullptr, nullptr, 0},
    };
    AnsweringSpy spy;
    TemplateCentral page;
    page.list()->load();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The selection is made anew for each case, because the previous copy may have changed it
        // and has added to the list.
        select(*page.list(), "Skip A");
        addToSelection(*page.list(), "Skip B");
        const size_t before = context().templateV->size();
        const int saves = faultsvr::FaultControl().count("saveNode_i");
        QStringList shown;
        ModalDriver driver;
        driver.steps = {answerName(c.first, &shown), answerName(c.second, &shown)};
        page.list()->templateHandler()->copyTemplate();
        // Both names are asked for even when the first is cancelled: a skipped template does not
        // end the whole copy.
        EXPECT_EQ(shown.size(), 2);
        EXPECT_EQ(context().templateV->size(), before + c.copies);
        // With nothing left to copy there must be no call to the server, not even an empty save.
        EXPECT_EQ(faultsvr::FaultControl().count("saveNode_i") - saves, c.copies ? 1 : 0);
        for (const char *name : {c.first, c.second}) {
            if (name && *name) {
                EXPECT_EQ(stored(name)->size(), 1u) << name;
            }
        }
    }
    EXPECT_TRUE(spy.boxes.empty());
}

TEST_F(TemplateLibraryTest, DeleteRemovesTemplateLayoutAndNestedItems)
{
    storeTemplate("Doomed");
    TemplateCentral page;
    page.list()->load();
    auto doomed = select(*page.list(), "Doomed");
    // Collected before the deletion, since afterwards the ids are the one means of looking for the
    // parts on the server.
    const auto ids = graphIds(doomed);
    // The checks below use fixed positions: 0 the template, 1 the layout, 2 to 4 the root,
    // sequence and image.
    ASSERT_EQ(ids.size(), 5u);
    const size_t index = indexOf("Doomed");
    // Declining comes first because it must leave the template in place for the confirmed round.
    for (bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed ? "confirmed" : "declined");
        AnsweringSpy spy(confirmed);
        const size_t before = context().templateV->size();
        page.list()->templateHandler()->delObject(context().templateV->getNode$(), index);
        ASSERT_EQ(spy.boxes.size(), 1u);
        EXPECT_EQ(spy.boxes[0].kind, UIPromptKind::Question);
        EXPECT_EQ(spy.boxes[0].title, "Delete template");
        EXPECT_EQ(spy.boxes[0].text, "Do you really want to delete this template?");
        EXPECT_EQ(context().templateV->size(), before - (confirmed ? 1 : 0));
        // How many of each single object remain. The three items are counted together, so they
        // give 3 x 1 = 3 after declining and 0 after confirming.
        const size_t left = confirmed ? 0 : 1;
        EXPECT_EQ(storedCount<TemplateV>("Template", {ids[0]}), left);
        EXPECT_EQ(storedCount<PlaylistV>("Playlist", {ids[1]}), left);
        EXPECT_EQ(storedCount<PlaylistItemV>("PlaylistItem", {ids[2], ids[3], ids[4]}), 3 * left);
    }
}

TEST_F(TemplateLibraryTest, DeleteFailingShowsErrorAndARetryDeletes)
{
    storeTemplate("Stubborn");
    TemplateCentral page;
    page.list()->load();
    // Kept apart from the object, so the server can still be asked about the template once it has
    // left the list.
    const int64_t id = select(*page.list(), "Stubborn")->id();
    // The commit may have nothing left to do where each write call commits;
    // whatever happens, the list must match the server afterwards.
    for (const char *operation : {"deleteNode_i", "commitSession_i", ""}) {
        SCOPED_TRACE(*operation ? operation : "retry");
        const size_t index = indexOf("Stubborn");
        // If an earlier round has already deleted the template, there is nothing to retry. The
        // checks after the loop hold either way.
        if (index == context().templateV->size())
            break;
        if (*operation)
            faultsvr::FaultControl().set(operation, 1, 0);
        AnsweringSpy spy;
        page.list()->templateHandler()->delObject(context().templateV->getNode$(), index);
        // Disarmed right after the call, so that the count below and the next round are not hit by
        // it. The retry has no operation of its own and names deleteNode_i, because an empty name
        // is not an operation.
        faultsvr::FaultControl().set(*operation ? operation : "deleteNode_i", 0);
        ASSERT_GE(spy.boxes.size(), 1u);
        // The first box is the question before deleting; a second one is the error. Two boxes
        // therefore mean that the deletion failed.
        const bool failed = spy.boxes.size() == 2;
        if (failed) {
            EXPECT_EQ(spy.boxes[1].kind, UIPromptKind::Critical);
            EXPECT_EQ(spy.boxes[1].title, "Error");
        }
        // Only this operation is certain to make the deletion fail. For the commit either outcome
        // is accepted.
        if (std::string(operation) == "deleteNode_i") {
            EXPECT_TRUE(failed);
        }
        const bool listed = indexOf("Stubborn") < context().templateV->size();
        EXPECT_EQ(storedCount<TemplateV>("Template", {id}), listed ? 1u : 0u);
        // A failed deletion keeps the template in the list and a successful one removes it.
        // Together with the count above, this ties list, server and error box to one outcome.
        EXPECT_EQ(listed, failed);
    }
    EXPECT_EQ(indexOf("Stubborn"), context().templateV->size());
    EXPECT_EQ(storedCount<TemplateV>("Template", {id}), 0u);
}

TEST_F(TemplateLibraryTest, UnreadLayoutIsReadOnceWhenSelected)
{
    storeTemplate("Bare");
    AnsweringSpy spy;
    TemplateCentral page;
    // Templates read without their layouts, as another view may leave them.
    context().readNode(context().session, context().templateV, IScope::Create(ctx(), "Template[Name==\"Bare\"]"));
    // Setting up the view by hand avoids the page's load(). Its scope names the template alone,
    // matching the objects just read.
    context().templateNodeView = INodeView::Create(context().templateV, IScope::Create(ctx(), "Template"));
    page.list()->setNodeView(context().templateNodeView);
    page.show();
    auto bare = context().templateV->at(0);
    ASSERT_TRUE(!bare->getPlaylist() || bare->getPlaylist()->isNull());
    // Taken before the node is first selected below, so that selection and the mouse click
    // together may cost one read.
    const int reads = faultsvr::FaultControl().count("readNode_i");
    page.list()->selectNode(bare, QItemSelectionModel::ClearAndSelect);
    const QModelIndex row = page.list()->selectionModel()->selectedIndexes().value(0);
    ASSERT_TRUE(row.isValid());
    // With the selection cleared, the click changes the selection as a user's first click would.
    page.list()->clearSelection();
    QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {}, page.list()->visualRect(row).center());
    EXPECT_EQ(faultsvr::FaultControl().count("readNode_i") - reads, 1);
    auto shown = page.layoutTree()->playlistNode();
    ASSERT_NE(shown, nullptr);
    ASSERT_FALSE(shown->isNull());
    // The tree shows the layout that the read attached to the template itself, not a separate
    // copy.
    EXPECT_EQ(shown->id(), bare->getPlaylist()->id());
    EXPECT_NE(page.layoutTree()->model()->rowCount(), 0);
    // Selecting it again reads nothing.
    page.showTemplateLayout(page.list()->selectedNodeViews().front());
    EXPECT_EQ(faultsvr::FaultControl().count("readNode_i") - reads, 1);
    // A node that is no template empties the tree.
    page.showTemplateLayout(nullptr);
    // A tree without a model counts as empty, the same as one with no rows.
    EXPECT_EQ(page.layoutTree()->model() ? page.layoutTree()->model()->rowCount() : 0, 0);
    EXPECT_TRUE(spy.boxes.empty());
}

TEST_F(TemplateLibraryTest, FailedLayoutReadShowsErrorInsteadOfThrowing)
{
    storeTemplate("Unreachable");
    AnsweringSpy spy;
    TemplateCentral page;
    context().readNode(context().session, context().templateV,
                       IScope::Create(ctx(), "Template[Name==\"Unreachable\"]"));
    context().templateNodeView = INodeView::Create(context().templateV, IScope::Create(ctx(), "Template"));
    page.list()->setNodeView(context().templateNodeView);
    // Armed after the templates have been read, so that the fault is left for the read of the
    // layout.
    faultsvr::FaultControl().set("readNode_i", 1, 0);
    page.list()->selectNode(context().templateV->at(0), QItemSelectionModel::ClearAndSelect);
    // Called directly as well, so the test does not depend on the selection reaching the tree in a
    // page that is not shown. An exception let out here would fail the test.
    page.showTemplateLayout(page.list()->selectedNodeViews().front());
    // At least one box instead of an exact number, because both the selection and the direct call
    // can ask for the layout.
    ASSERT_FALSE(spy.boxes.empty());
    EXPECT_EQ(spy.boxes.back().kind, UIPromptKind::Critical);
    EXPECT_EQ(spy.boxes.back().title, "Error");
    // The wait cursor must be taken back when the read fails, or it would stay on for the whole
    // application.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(TemplateLibraryTest, UnknownStoredFormatShowsErrorAndOpensNoEditor)
{
    auto odd = storeTemplate("Odd format");
    // The format is set on the object and saved, since the format chooser offers nothing that
    // would lead to such a value.
    odd->getPlaylist()->setFormat("Square");
    context().saveNodeAndCommit(context().session, odd);
    AnsweringSpy spy;
    TemplateCentral page;
    page.list()->load();
    page.show();
    select(*page.list(), "Odd format");
    const QModelIndex row = page.list()->selectionModel()->selectedIndexes().value(0);
    ASSERT_TRUE(row.isValid());
    bool editorOpened = false;
    ModalDriver driver;
    // Polled while the double click is handled, so an editor that opened and was closed again by
    // the driver is noticed too.
    driver.onPoll = [&] { editorOpened = editorOpened || qobject_cast<TemplateDialog *>(QApplication::activeModalWidget()); };
    QTest::mouseDClick(page.list()->viewport(), Qt::LeftButton, {}, page.list()->visualRect(row).center());
    EXPECT_FALSE(editorOpened);
    ASSERT_EQ(spy.boxes.size(), 1u);
    EXPECT_EQ(spy.boxes[0].kind, UIPromptKind::Critical);
    EXPECT_EQ(spy.boxes[0].title, "Error");
    EXPECT_TRUE(spy.boxes[0].text.contains("Unknown Playlist Format: Square")) << spy.boxes[0].text.toStdString();
    // The failed opening must leave the stored format as it was, and not replace it with a known
    // one.
    EXPECT_EQ(stored("Odd format")->at(0)->getPlaylist()->getFormat(), "Square");
}

TEST_F(TemplateLibraryTest, GroupOwnerNeedsOneTemplateAndSurvivesAFailedSave)
{
    storeTemplate("Owned A");
    storeTemplate("Owned B");
    TemplateCentral page;
    page.list()->load();
    EXPECT_TRUE(page.setGroupOwnerAction()->isVisible()); // the user is an administrator

    // Two selected: a warning, nothing asked.
    {
        AnsweringSpy spy;
        ModalDriver driver; // a group dialog, if one opened, is cancelled
        // select() replaces the selection and addToSelection() extends it, which leaves two
        // templates selected when the action is triggered.
        select(*page.list(), "Owned A");
        addToSelection(*page.list(), "Owned B");
        page.setGroupOwnerAction()->trigger();
        ASSERT_EQ(spy.boxes.size(), 1u);
        EXPECT_EQ(spy.boxes[0].kind, UIPromptKind::Warning);
        EXPECT_EQ(spy.boxes[0].title, "Warning");
        EXPECT_EQ(spy.boxes[0].text, "Please select one Template");
    }

    // Back to a single selected template. The pointer is the object in the page's collection and
    // is compared with the server after each case.
    auto owned = select(*page.list(), "Owned A");
    const int oldOwner = owned->groupOwnerId();
    const auto chooseEditors = [](QWidget *modal) {
        auto *dialog = qobject_cast<GroupDialog *>(modal);
        if (!dialog)
            return false;
        dialog->groupTree()->expandAll();
        // Each item is set or cleared explicitly, so a group that the dialog had selected
        // beforehand does not stay selected next to "editors". The tree is walked through its
        // items, so groups on lower levels are found too.
        for (QTreeWidgetItemIterator it(dialog->groupTree()); *it; ++it)
            (*it)->setSelected((*it)->text(0) == "editors");
        modaltest::queuedClick(dialog->buttonBox()->button(QDialogButtonBox::Ok));
        return true;
    };
    struct Case {
        const char *name;
        const char *failing; // the operation made to fail; empty for none
        bool changed;
    };
    // The failing save comes first, while the stored owner is still the old one. In the other
    // order the second case could not tell a kept owner from a changed one.
    const Case cases[] = {
        {"save fails", "saveNode_i", false},
        {"stored", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.failing)
            faultsvr::FaultControl().set(c.failing, 1, 0);
        AnsweringSpy spy;
        ModalDriver driver;
        driver.steps = {chooseEditors};
        page.setGroupOwnerAction()->trigger();
        if (c.changed) {
            EXPECT_TRUE(spy.boxes.empty());
        } else {
            ASSERT_EQ(spy.boxes.size(), 1u);
            EXPECT_EQ(spy.boxes[0].kind, UIPromptKind::Critical);
            EXPECT_EQ(spy.boxes[0].title, "Error");
        }
        auto back = stored("Owned A");
        ASSERT_EQ(back->size(), 1u);
        // Takes the owner at three levels (template, layout and root item), because handing over
        // the group has to reach what lies below the template.
        const auto storedOwners = [](const std::shared_ptr<Template> &t) {
            return std::vector<int>{t->groupOwnerId(), t->getPlaylist()->groupOwnerId(),
                                    t->getPlaylist()->getPlaylistItem()->groupOwnerId()};
        };
        const auto owners = storedOwners(back->at(0));
        const auto shown = storedOwners(owned);
        // After a failed save this means that the new owner was taken back in memory at the three
        // levels; otherwise the next save of the template would store it after all.
        EXPECT_EQ(shown, owners); // memory matches the server
        if (c.changed) {
            EXPECT_NE(owners[0], oldOwner);
        } else {
            EXPECT_EQ(owners, std::vector<int>(3, oldOwner));
        }
    }
}

TEST_F(TemplateLibraryTest, ContextMenuOffersCopyOnlyForASelectedTemplate)
{
    storeTemplate("Menu");
    AnsweringSpy spy;
    TemplateCentral page;
    page.list()->load();
    page.show();
    /// The entries (text, enabled) of the menu a right click opens.
    const auto menuEntries = [&] {
        std::vector<std::pair<QString, bool>> entries;
        // The menu's own event loop would block the test, so the timer reads the entries and then
        // closes the menu from inside that loop.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (QAction *action : menu->actions()) {
                    // Separators and hidden actions are left out, so the last entry is the last
                    // one a user would see.
                    if (!action->isSeparator() && action->isVisible())
                        entries.emplace_back(action->text(), action->isEnabled());
                }
                menu->close();
            }
        });
        closer.start(10);
        const QPoint at(5, 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, page.list()->viewport()->mapToGlobal(at));
        // The context menu event is sent without a mouse press before it, so the selection the
        // test has made stays as it is. The call returns once the menu is closed, with the entries
        // collected.
        QApplication::sendEvent(page.list()->viewport(), &event);
        return entries;
    };
    page.list()->clearSelection();
    auto entries = menuEntries();
    ASSERT_FALSE(entries.empty());
    // Copy stays visible as the last entry when nothing is selected, but is disabled.
    EXPECT_EQ(entries.back(), std::make_pair(QString("Copy..."), false));

    select(*page.list(), "Menu");
    entries = menuEntries();
    ASSERT_FALSE(entries.empty());
    // The same entry at the same place: selecting a template changes just whether it is enabled.
    EXPECT_EQ(entries.back(), std::make_pair(QString("Copy..."), true));
    EXPECT_TRUE(spy.boxes.empty());
}

} // namespace
