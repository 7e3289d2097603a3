// The template editor: its size and resolution, the regions it builds, what
// closing it leaves in the items, and saving with a thumbnail through the
// save-and-commit call, also when the server fails.
#include "../screenfixture.h"

#include "editors/screenitem.h"
#include "editors/screenscene.h"
#include "editors/screenview.h"
#include "editors/templatedialog.h"
#include "templates/formatchooserdialog.h"
#include "templates/templatecentral.h"
#include "../modaldriver.h"

#include "pallwick/kit/itoast.h"
#include "support/faultsvr/faultsvr.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/scope/iscope.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>

#include <filesystem>

namespace {

using screentest::AnsweringSpy;
using screentest::addChild;
using screentest::makePlaylist;
using screentest::place;

// Each test builds its dialog over a template from makeTemplate, which keeps the root and image
// items in members so that a test can look up their regions or change them while the dialog is
// open. A further makeTemplate call replaces both members, so in a looped test they belong to the
// latest case.
class TemplateEditorTest : public ::testing::Test {
protected:
    // The settings live outside the FaultControl object, which is why resetting a temporary is
    // enough.
    void SetUp() override { faultsvr::FaultControl().reset(); }
    // Also runs when an ASSERT has ended the test early, so an armed fault does not reach the next
    // test.
    void TearDown() override { faultsvr::FaultControl().reset(); }

    std::shared_ptr<IServiceCtx> ctx() const { return signIn.connection.serviceCtx; }

    /// A template named `name` over a playlist of the given format and size
    /// with a parallel root filling it and an image child.
    std::shared_ptr<Template> makeTemplate(const std::string &name, const char *format = "Landscape",
                                           int width = 1920, int height = 1080)
    {
        // Kept in the fixture, so the item outlives the dialog that edits it.
        root = ParallelItem::Create(ctx());
        place(root, 0, 0, width, height);
        // An opaque colour with its own value, so that the failed-save test can recognise the root
        // when it is read back.
        root->setBackgroundColor(0xff000080u);
        image = ImageItem::Create(ctx());
        // With the default 1920x1080 the image covers 960x540 at the top left. The right half and
        // the lower left stay free for the items the region test adds.
        place(image, 0, 0, width / 2, height / 2);
        addChild(root, image, 0);
        auto t = Template::Create(ctx());
        t->setName(name);
        t->getPlaylistAssoc()->Attach(makePlaylist(ctx(), width, height, root, format), nullptr);
        // Comes after the playlist and its items are attached, so that the recursive call has the
        // tree below the template to work on.
        t->setGroupOwnerIdRecursive(ClientContext::instance()->ownerGroupId(), nullptr);
        return t;
    }

    /// The stored templates named `name`, with their playlists and root items.
    std::shared_ptr<TemplateV> stored(const std::string &name)
    {
        auto templates = TemplateV::Create(ctx());
        // The name goes into the filter expression as it is, so it must not contain a double
        // quote. When nothing matches, the collection comes back empty, which the failed-save test
        // relies on.
        ClientContext::instance()->readNode(
            signIn.connection.session, templates,
            IScope::Create(ctx(), "Template[Name==\"" + name + "\"]{Playlist{PlaylistItem}}"));
        return templates;
    }

    /// Removes the thumbnails earlier saves left in the temporary directory.
    void clearThumbnails()
    {
        for (const auto &entry : std::filesystem::directory_iterator(ctx()->tmpDir())) {
            // rfind with position 0 can match at the start only, so this is a prefix test:
            // "Template.png" and "Template-1.png" go, while a name with "Template" further in
            // stays.
            if (entry.path().filename().string().rfind("Template", 0) == 0)
                std::filesystem::remove(entry.path());
        }
    }

    // Declared before the items, so it is destroyed after them: the connection is still there when
    // they are released.
    rig::ClientSignIn signIn{"admin"};
    std::shared_ptr<ParallelItem> root;
    std::shared_ptr<ImageItem> image;
};

TEST_F(TemplateEditorTest, EditorSizeFollowsTheScreenAndTheFormat)
{
    const QSize screen(1920, 1080);
    // Nine tenths of the screen in both directions: 1920 gives 1728 and 1080 gives 972.
    EXPECT_EQ(ScreenDialog::initialSize(screen), QSize(1728, 972));
    struct Case {
        const char *name;
        int format;
        QSize resolution;
        QSize expected;
    };
    // The height is 972 in all four rows and only the width differs. The custom rows pin which
    // shape gets which width: 1000x800 gets 1272, as portrait does, and 800x1000 gets 1728, as
    // landscape does.
    const Case cases[] = {
        {"portrait", 1, {1080, 1920}, {1272, 972}},
        {"landscape", 2, {1920, 1080}, {1728, 972}},
        {"custom wider than high", 3, {1000, 800}, {1272, 972}},
        {"custom higher than wide", 3, {800, 1000}, {1728, 972}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenDialog::formatSize(screen, c.format, c.resolution), c.expected);
    }
}

TEST_F(TemplateEditorTest, TheStoredFormatGivesTheResolutionLabelOrAnError)
{
    struct Case {
        const char *name;
        const char *format;
        int width, height;
        QString label;
        QString error; // the "Error" box's text; empty for none
    };
    // The format name is matched with its case: "Portrait" is a preset, "portrait" ends in the
    // error box with an empty label. Presets put "1080p" before the size, a custom format shows
    // the bare size.
    const Case cases[] = {
        {"portrait preset", "Portrait", 1080, 1920, "1080p (1080x1920)", ""},
        {"landscape preset", "Landscape", 1920, 1080, "1080p (1920x1080)", ""},
        {"custom", "Custom", 1000, 800, "1000x800", ""},
        {"lower case is unknown", "portrait", 1080, 1920, "", "Unknown Playlist Format: portrait"},
    };
    // The dialog sizes itself from the real screen, so the expected size is computed from that
    // screen instead of being written as fixed numbers.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Must exist before the dialog, because the error box for an unknown format comes up while
        // the dialog is being constructed.
        AnsweringSpy spy;
        TemplateDialog dialog(makeTemplate("format", c.format, c.width, c.height), nullptr);
        EXPECT_EQ(dialog.resolutionLabel()->text(), c.label);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(spy.boxes.empty());
            EXPECT_EQ(dialog.screenView()->screenSize(), QSize(c.width, c.height));
            // Turns the stored name into the number formatSize takes. In this branch only "Custom"
            // falls through to 3, since the unknown name goes to the other branch.
            const int format = QString(c.format) == "Portrait" ? 1 : QString(c.format) == "Landscape" ? 2 : 3;
            EXPECT_EQ(dialog.dialogSize(), ScreenDialog::formatSize(screen, format, QSize(c.width, c.height)));
        } else {
            // Stops here when there is no box, since the next lines index the first one.
            ASSERT_EQ(spy.boxes.size(), 1u);
            EXPECT_EQ(spy.boxes[0].kind, UIPromptKind::Critical);
            EXPECT_EQ(spy.boxes[0].title, "Error");
            EXPECT_TRUE(spy.boxes[0].text.contains(c.error)) << spy.boxes[0].text.toStdString();
            // An override cursor is application-wide, so one left behind by the error path would
            // outlast this dialog.
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        }
    }
}

TEST_F(TemplateEditorTest, RegionsShowEachKindAndStackInDisplayOrderUnderTheFrame)
{
    auto edited = makeTemplate("kinds");
    auto sequence = SequenceItem::Create(ctx());
    place(sequence, 960, 0, 960, 540);
    addChild(root, sequence, 1);
    auto pdf = PDFItem::Create(ctx()); // no kind of its own: shown as a web region
    place(pdf, 960, 0, 480, 540);
    // Added first but at position 1, with the video added second at position 0. The expected z
    // values therefore tell display order from the order of adding.
    addChild(sequence, pdf, 1);
    auto video = VideoItem::Create(ctx());
    place(video, 1440, 0, 480, 540);
    addChild(sequence, video, 0);
    auto text = TextItem::Create(ctx());
    place(text, 0, 540, 960, 540);
    addChild(root, text, 1); // repeats the sequence's position: left out of the order
    TemplateDialog dialog(edited, nullptr);

    struct Row {
        std::shared_ptr<PlaylistItem> item;
        int64_t kind;
        std::shared_ptr<PlaylistItem> parent;
        double z;
    };
    // The z values run depth first: the sequence has 2, its video and PDF take 3 and 4, and the
    // text, a child of the root, comes after them with 5.
    const Row rows[] = {
        {root, ParallelItem::TYPE_ID, nullptr, 0}, {image, ImageItem::TYPE_ID, root, 1},
        {sequence, SequenceItem::TYPE_ID, root, 2}, {video, VideoItem::TYPE_ID, sequence, 3},
        {pdf, WebItem::TYPE_ID, sequence, 4},       {text, TextItem::TYPE_ID, root, 5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.z);
        ScreenItem *region = ScreenDialog::regionOf(row.item);
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(region->scene(), dialog.templateScene());
        EXPECT_EQ(region->kindTypeId(), row.kind);
        // The root's row has a null parent, so regionOf is called with null and its result must
        // equal the root region's missing parent.
        EXPECT_EQ(region->parentScreenItem(), ScreenDialog::regionOf(row.parent));
        EXPECT_EQ(region->zValue(), row.z);
        EXPECT_TRUE(region->isVisible());
        if (row.parent) {
            EXPECT_TRUE(region->parentScreenItem()->childScreenItems().contains(region));
        }
    }
    ASSERT_NE(dialog.borderItem(), nullptr);
    // One above the highest region, the text at 5, so the frame is drawn over all of them.
    EXPECT_EQ(dialog.borderItem()->zValue(), 6);
    // Six regions and the frame. A second region for some item, or a stray helper item, would
    // raise the count.
    EXPECT_EQ(dialog.templateScene()->items().size(), 7);
}

TEST_F(TemplateEditorTest, ClosingTheEditorClearsTheRegionPointers)
{
    auto edited = makeTemplate("close");
    {
        // The inner block destroys the dialog while the template and its items live on.
        TemplateDialog dialog(edited, nullptr);
        // Shows that the pointer was set while the editor was open; otherwise the checks after the
        // block could pass without anything having been cleared.
        ASSERT_NE(ScreenDialog::regionOf(image), nullptr);
    }
    // The items outlive the editor, so a pointer left here would lead to a destroyed region.
    EXPECT_TRUE(root->userData().isEmpty());
    EXPECT_TRUE(image->userData().isEmpty());
}

TEST_F(TemplateEditorTest, EnterNeverClosesAndQuittingAsksFirst)
{
    TemplateDialog dialog(makeTemplate("quit"), nullptr);
    dialog.show();
    QSignalSpy finished(&dialog, &QDialog::finished);
    // Qt reports the main Return key and the keypad's Enter as different keys, and a plain QDialog
    // lets both press its default button.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &press);
    }
    EXPECT_EQ(finished.size(), 0);
    // Something changed: the name, then a region's place.
    dialog.nameEdit()->setText(QStringLiteral("quit, renamed"));
    // No has to come first: it leaves the dialog open for the second pass, in which Yes closes it.
    // The finished spy spans both passes, so its count goes from 0 to 1.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        AnsweringSpy spy(yes);
        // QDialog turns Escape into reject(), so this takes the same path as closing the editor.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&dialog, &escape);
        ASSERT_EQ(spy.boxes.size(), 1u);
        EXPECT_EQ(spy.boxes[0].title, "Quit");
        EXPECT_EQ(spy.boxes[0].text, "Do you really want to quit without saving?");
        EXPECT_EQ(finished.size(), yes ? 1 : 0);
    }
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.savedTemplate(), nullptr);
}

TEST_F(TemplateEditorTest, QuittingAsksOnlyWhenSomethingChanged)
{
    struct Case {
        const char *name;
        std::function<void(TemplateDialog &)> change; // empty: nothing changed
        bool asks;
    };
    // The "typed back" row shows that the present name is compared with the original one: two
    // edits that end at the old value do not count as a change. The last row moves the item
    // itself, not its region on the screen, and that counts too.
    const Case cases[] = {
        {"nothing changed", {}, false},
        {"the name", [](TemplateDialog &d) { d.nameEdit()->setText(QStringLiteral("renamed")); }, true},
        {"the name typed back", [](TemplateDialog &d) {
             const QString name = d.nameEdit()->text();
             d.nameEdit()->setText(QStringLiteral("x"));
             d.nameEdit()->setText(name);
         }, false},
        {"a region's place", [this](TemplateDialog &) { image->setX(image->getX() + 10); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TemplateDialog dialog(makeTemplate("asks"), nullptr);
        // An empty std::function tests false; calling it would throw.
        if (c.change)
            c.change(dialog);
        QSignalSpy finished(&dialog, &QDialog::finished);
        AnsweringSpy spy(/*answer=*/false);
        dialog.reject();
        EXPECT_EQ(spy.boxes.size(), c.asks ? 1u : 0u);
        // Answered No, the editor stays; unasked, it closes.
        EXPECT_EQ(finished.size(), c.asks ? 0 : 1);
    }
}

TEST_F(TemplateEditorTest, AnEmptyNameSendsNothing)
{
    TemplateDialog dialog(makeTemplate("unnamed"), nullptr);
    dialog.nameEdit()->clear();
    AnsweringSpy spy;
    faultsvr::FaultControl faults;
    // Signing in and building the template may already have counted calls, so counting starts
    // again just before the save.
    faults.reset();
    EXPECT_FALSE(dialog.save());
    ASSERT_EQ(spy.boxes.size(), 1u);
    EXPECT_EQ(spy.boxes[0].title, "Error");
    EXPECT_TRUE(spy.boxes[0].text.contains("Missing template name")) << spy.boxes[0].text.toStdString();
    // Not even a rollback is sent: the name is checked before the server is involved.
    for (const char *op : {"saveNode_i", "commitSession_i", "rollbackSession_i"})
        EXPECT_EQ(faults.count(op), 0) << op;
    EXPECT_EQ(dialog.savedTemplate(), nullptr);
    EXPECT_EQ(dialog.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(TemplateEditorTest, ASecondThumbnailTakesTheNextFreeNameAndTheIconKeepsItsName)
{
    // The name chosen for a thumbnail depends on the files already present, so leftovers would
    // shift the numbers expected below.
    clearThumbnails();
    AnsweringSpy spy;
    TemplateDialog dialog(makeTemplate("thumbnails"), nullptr);
    ASSERT_TRUE(dialog.save());
    const std::string dir = ctx()->tmpDir();
    // The directory and the file name are joined without a separator, so tmpDir() has to end with
    // one.
    EXPECT_EQ(dialog.thumbnailPath().toStdString(), dir + "Template.png");
    ASSERT_TRUE(dialog.save());
    EXPECT_EQ(dialog.thumbnailPath().toStdString(), dir + "Template-1.png");
    // The second save wrote "Template-1.png", yet the icon keeps the name from the first save.
    EXPECT_EQ(dialog.editedTemplate()->getIcon()->fileName(), "Template.png");
    EXPECT_TRUE(spy.boxes.empty());
    const QImage thumbnail(dialog.thumbnailPath());
    // The longer side is scaled to 150. An image that failed to load has size 0 and would fail
    // here as well.
    EXPECT_EQ(std::max(thumbnail.width(), thumbnail.height()), 150);
}

TEST_F(TemplateEditorTest, TheSavedTemplateIsACloneThenFollowsLaterSaves)
{
    AnsweringSpy spy;
    TemplateDialog dialog(makeTemplate("first name"), nullptr);
    EXPECT_EQ(dialog.savedTemplate(), nullptr);
    ASSERT_TRUE(dialog.save());
    auto saved = dialog.savedTemplate();
    ASSERT_NE(saved, nullptr);
    // Compares the underlying nodes, because two different wrappers could still share one node.
    EXPECT_NE(saved->getNode$(), dialog.editedTemplate()->getNode$());
    EXPECT_EQ(saved->getName(), "first name");
    dialog.nameEdit()->setText("second name");
    ASSERT_TRUE(dialog.save());
    // The second save updates the same clone instead of making a new one, so whoever took the
    // pointer after the first save sees the new name.
    EXPECT_EQ(dialog.savedTemplate(), saved);
    EXPECT_EQ(saved->getName(), "second name");
    EXPECT_EQ(saved->id(), dialog.editedTemplate()->id());
}

TEST_F(TemplateEditorTest, AFailedSaveKeepsTheDialogOpenAndASecondSaveStoresEverything)
{
    struct Case {
        const char *name;
        bool viaAccept; // accept, else the Save button's quick save
    };
    const Case cases[] = {{"accept", true}, {"quick save", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A name per case, so that stored(name) finds only what this case has saved.
        const std::string name = std::string("failing ") + c.name;
        TemplateDialog dialog(makeTemplate(name), nullptr);
        AnsweringSpy spy;
        faultsvr::FaultControl faults;
        // Applies to one call only: the second save below succeeds although the fault is not
        // cleared in between.
        faults.set("saveNode_i", 1);
        QSignalSpy finished(&dialog, &QDialog::finished);
        if (c.viaAccept)
            dialog.accept();
        else
            dialog.quick_save();
        EXPECT_EQ(finished.size(), 0);
        EXPECT_EQ(dialog.findChild<IToast *>("savedToast"), nullptr);
        ASSERT_EQ(spy.boxes.size(), 1u);
        EXPECT_EQ(spy.boxes[0].title, "Error");
        EXPECT_EQ(dialog.savedTemplate(), nullptr);
        // The failed save has to be rolled back, so that the session carries nothing half done
        // into the second attempt.
        EXPECT_GE(faults.count("rollbackSession_i"), 1);
        EXPECT_EQ(stored(name)->size(), 0u);

        spy.boxes.clear();
        if (c.viaAccept)
            dialog.accept();
        else
            dialog.quick_save();
        EXPECT_TRUE(spy.boxes.empty());
        // Accepting closes the dialog once the save succeeds. The quick save keeps it open and
        // shows the toast instead.
        EXPECT_EQ(finished.size(), c.viaAccept ? 1 : 0);
        EXPECT_EQ(dialog.findChild<IToast *>("savedToast") != nullptr, !c.viaAccept);
        auto templates = stored(name);
        ASSERT_EQ(templates->size(), 1u);
        auto back = templates->at(0);
        ASSERT_NE(back->getIcon(), nullptr);
        // The temporary directory is not cleared here, so the file on disk may carry a number; the
        // icon's name must not.
        EXPECT_EQ(back->getIcon()->fileName(), "Template.png");
        // Hides the fixture's root on purpose of the checks below: this one was read back from the
        // store.
        auto root = back->getPlaylist()->getPlaylistItem();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(QRect(root->getX(), root->getY(), root->getWidth(), root->getHeight()), QRect(0, 0, 1920, 1080));
        EXPECT_EQ(root->getBackgroundColor(), 0xff000080u);
    }
}

TEST_F(TemplateEditorTest, NewTemplateJoinsTheCollectionOnlyWhenSaved)
{
    TemplateCentral page;
    AnsweringSpy spy; // answers Yes to "Quit"
    for (bool saveIt : {false, true}) {
        SCOPED_TRACE(saveIt ? "saved twice" : "closed unsaved");
        // The page serves both passes, so the size is taken anew in each.
        const size_t before = ClientContext::instance()->templateV->size();
        bool seen = false;
        modaltest::ModalDriver driver;
        // The format chooser first: landscape at its default 1080p.
        driver.steps.push_back([](QWidget *modal) {
            // A step returns false for a modal that is not its own and true once it has dealt with
            // it.
            auto *chooser = qobject_cast<FormatChooserDialog *>(modal);
            if (!chooser)
                return false;
            FormatList *list = chooser->formatList();
            list->selectionModel()->select(list->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
            // Queued, so the step returns before the chooser closes and the next dialog opens.
            QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
            return true;
        });
        driver.steps.push_back([&](QWidget *modal) {
            auto *dialog = qobject_cast<TemplateDialog *>(modal);
            if (!dialog)
                return false;
            // Without this flag the test could pass although the editor had not opened and the
            // checks in this step had not run.
            seen = true;
            EXPECT_EQ(dialog->screenView()->screenSize(), QSize(1920, 1080));
            if (saveIt) {
                dialog->nameEdit()->setText("made from the page");
                dialog->quick_save();
                // Saving twice must still add one entry only, which the size check below and the
                // final count in the store confirm.
                dialog->quick_save();
            }
            dialog->reject();
            return true;
        });
        // The dialogs run inside this call, so the variables the steps capture by reference are
        // still alive, and the results can be checked as soon as it returns.
        page.newTemplateAction()->trigger();
        EXPECT_TRUE(seen);
        EXPECT_EQ(ClientContext::instance()->templateV->size(), before + (saveIt ? 1 : 0));
    }
    EXPECT_EQ(stored("made from the page")->size(), 1u);
}

} // namespace
