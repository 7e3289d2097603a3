// The layout editor base: the rights it reads when it opens, the clamped
// spin-box writers, the locks, the colour and the text panel, and adding
// items through its tree.
#include "../screenfixture.h"

#include "editors/playlisttree.h"
#include "editors/playlisttreeactionhandler.h"
#include "editors/screenitem.h"
#include "editors/screenscene.h"
#include "editors/templatedialog.h"
#include "shell/clientcontext.h"

#include "tessary/view/inodeview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QSpinBox>

namespace {

using screentest::AnsweringSpy;
using screentest::addChild;
using screentest::makePlaylist;
using screentest::place;

/// The template editor with its colour dialog answered by the test.
class ColourAnsweringDialog : public TemplateDialog {
public:
    using TemplateDialog::TemplateDialog;
    // A default QColor is invalid, and the editor takes an invalid colour as a cancelled dialog,
    // so a test that sets nothing here cancels.
    QColor answer;
    int asked = 0;

protected:
    // Stands in for the modal colour dialog, which would block the test. The colour passed in is
    // ignored; the call is counted and the prepared answer goes straight back to the slot.
    QColor chooseColor(const QColor &) override
    {
        ++asked;
        return answer;
    }
};

// Wraps `root` in a 1920x1080 playlist and attaches that to a new template. `root` may be null,
// which gives a template whose playlist has no root item.
std::shared_ptr<Template> templateOf(const std::shared_ptr<IServiceCtx> &ctx, const std::shared_ptr<PlaylistItem> &root)
{
    auto t = Template::Create(ctx);
    t->setName("base");
    t->getPlaylistAssoc()->Attach(makePlaylist(ctx, 1920, 1080, root), nullptr);
    return t;
}

TEST(EditorRightsTest, WithoutARootItemANonAdministratorGetsNoRightFromIt)
{
    rig::ClientSignIn signIn("editor");
    ClientContext *context = ClientContext::instance();
    // Both rights start as true, so finding them false afterwards proves that opening the dialog
    // wrote them and that they were not merely left at a default.
    context->layoutEditable = context->timingEditable = true;
    TemplateDialog dialog(templateOf(signIn.connection.serviceCtx, nullptr), nullptr);
    EXPECT_FALSE(context->layoutEditable);
    EXPECT_FALSE(context->timingEditable);
}

class EditorBaseTest : public ::testing::Test {
protected:
    std::shared_ptr<IServiceCtx> ctx() const { return signIn.connection.serviceCtx; }

    /// Opens the editor on a root parallel `rootRect` with one child of
    /// `kind` at `childRect`, the child selected.
    template <typename Kind>
    std::shared_ptr<Kind> open(QRect rootRect, QRect childRect)
    {
        // The item graph is complete before the dialog is built, because the dialog makes its
        // regions from it. A second call in the same test replaces `root` first and destroys the
        // previous dialog once the new one stands.
        root = ParallelItem::Create(ctx());
        place(root, rootRect.x(), rootRect.y(), rootRect.width(), rootRect.height());
        auto child = Kind::Create(ctx());
        place(child, childRect.x(), childRect.y(), childRect.width(), childRect.height());
        addChild(root, child, 0);
        dialog = std::make_unique<ColourAnsweringDialog>(templateOf(ctx(), root), nullptr);
        // Selecting the region is what points the editor's boxes at the child, so tests can type
        // into them right after this call.
        ScreenDialog::regionOf(child)->setSelected(true);
        return child;
    }
    template <typename W>
    W *find(const char *name) const
    {
        // Looks widgets up by object name and gives null when there is none; the text panel test
        // relies on that to show that fields do not exist yet.
        return dialog->findChild<W *>(QLatin1String(name));
    }
    static QRect rectOf(const std::shared_ptr<PlaylistItem> &item)
    {
        // Reads the stored geometry of the item and not that of its region, so the checks see what
        // would be saved.
        return QRect(item->getX(), item->getY(), item->getWidth(), item->getHeight());
    }

    // Declared first, so it is destroyed last: the dialog and the item graph go away while the
    // sign-in whose service context they use still exists.
    rig::ClientSignIn signIn{"admin"};
    std::shared_ptr<ParallelItem> root;
    std::unique_ptr<ColourAnsweringDialog> dialog;
};

// Each case types one value and compares the whole rectangle, which also shows that the other
// three values stay put. With a parent at x 100 and 800 wide the right edge is 900: a 300 wide
// child typed to x 700 stops at 900 - 300 = 600, and a child at x 600 typed to width 500 stops at
// 900 - 600 = 300. A y of 20 is raised to the parent's 100.
TEST_F(EditorBaseTest, SpinBoxesClampIntoTheBounds)
{
    struct Case {
        const char *name;
        bool selectRoot;
        QRect rootRect, childRect;
        const char *box;
        int typed;
        QRect expected; // of the selected item
    };
    const Case cases[] = {
        {"root x past the screen", true, {0, 0, 1920, 1080}, {0, 0, 10, 10}, "xBox", 100, {0, 0, 1920, 1080}},
        {"child x past the right edge", false, {100, 100, 800, 600}, {100, 100, 300, 200}, "xBox", 700,
         {600, 100, 300, 200}},
        {"child width past the right edge", false, {100, 100, 800, 600}, {600, 100, 200, 200}, "widthBox", 500,
         {600, 100, 300, 200}},
        {"child y above the parent", false, {100, 100, 800, 600}, {100, 300, 300, 200}, "yBox", 20,
         {100, 100, 300, 200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto child = open<ImageItem>(c.rootRect, c.childRect);
        std::shared_ptr<PlaylistItem> selected = child;
        // open() leaves the child selected, so the selection is cleared before the root is chosen;
        // otherwise two regions would be selected at once.
        if (c.selectRoot) {
            dialog->templateScene()->clearSelection();
            ScreenDialog::regionOf(root)->setSelected(true);
            selected = root;
        }
        find<QSpinBox>(c.box)->setValue(c.typed);
        EXPECT_EQ(rectOf(selected), c.expected);
    }
}

TEST_F(EditorBaseTest, LocksDisableTheirBoxesAndAreStored)
{
    // The 400x200 size matters below: it gives the aspect ratio 400 / 200 = 2.0 that the format
    // lock stores.
    auto child = open<ImageItem>({0, 0, 1920, 1080}, {0, 0, 400, 200});
    find<QCheckBox>("positionLock")->click();
    EXPECT_EQ(child->getLockFlags(), ScreenItem::PositionLock);
    EXPECT_FALSE(find<QSpinBox>("xBox")->isEnabled());
    // The position lock has to hold for the mouse as well as for the boxes, so the region must
    // lose its movable flag too.
    EXPECT_FALSE(ScreenDialog::regionOf(child)->flags() & QGraphicsItem::ItemIsMovable);
    find<QCheckBox>("sizeLock")->click();
    EXPECT_FALSE(find<QSpinBox>("widthBox")->isEnabled());
    find<QCheckBox>("formatLock")->click();
    EXPECT_EQ(child->getLockFlags(), ScreenItem::PositionLock | ScreenItem::SizeLock | ScreenItem::FormatLock);
    EXPECT_FLOAT_EQ(child->getAspectRatio(), 2.0f);
    // Releasing two of the three locks must clear just their own bits and leave the size lock set.
    // Without the format lock the stored ratio goes back to 0.
    find<QCheckBox>("positionLock")->click();
    find<QCheckBox>("formatLock")->click();
    EXPECT_EQ(child->getLockFlags(), ScreenItem::SizeLock);
    EXPECT_EQ(child->getAspectRatio(), 0.0f);
    EXPECT_TRUE(find<QSpinBox>("xBox")->isEnabled());
}

TEST_F(EditorBaseTest, TheStepSizeComboStepsTheBoxes)
{
    // The child starts at x 0 and has room up to 1920 - 400 = 1520, so one step of 100 is not cut
    // short by the clamping.
    auto child = open<ImageItem>({0, 0, 1920, 1080}, {0, 0, 400, 200});
    find<QComboBox>("stepCombo")->setCurrentIndex(2);
    find<QSpinBox>("xBox")->stepUp();
    EXPECT_EQ(child->getX(), 100);
}

TEST_F(EditorBaseTest, TheColourIsStoredWithItsAlphaAndACancelChangesNothing)
{
    auto child = open<ImageItem>({0, 0, 1920, 1080}, {0, 0, 400, 200});
    dialog->answer = QColor(10, 20, 30, 128);
    dialog->itemBgColor();
    // The colour is stored as alpha, red, green, blue: 128 is 0x80, 10 is 0x0A, 20 is 0x14 and 30
    // is 0x1E.
    EXPECT_EQ(child->getBackgroundColor(), 0x800A141Eu);
    dialog->answer = QColor();
    dialog->itemBgColor();
    EXPECT_EQ(child->getBackgroundColor(), 0x800A141Eu);
    // Two questions prove that the second call did reach the chooser, so the colour stayed because
    // of the cancel and not because the slot returned early.
    EXPECT_EQ(dialog->asked, 2);
}

TEST_F(EditorBaseTest, TheTextPanelWritesTheTextItem)
{
    root = ParallelItem::Create(ctx());
    place(root, 0, 0, 1920, 1080);
    auto text = TextItem::Create(ctx());
    place(text, 0, 0, 400, 200);
    text->setVerticalAlignment(0); // no entry carries it
    text->setHorizontalAlignment(3);
    addChild(root, text, 0);
    dialog = std::make_unique<ColourAnsweringDialog>(templateOf(ctx(), root), nullptr);
    auto *panel = find<QGroupBox>("textBox");
    // The dialog is not shown in this test, so isVisible() would be false in both states;
    // isHidden() tells a hidden panel from one that merely waits for its window.
    EXPECT_TRUE(panel->isHidden());
    ScreenDialog::regionOf(text)->setSelected(true);
    EXPECT_FALSE(panel->isHidden());
    // Filling the panel writes back: the vertical alignment 0 matches no entry and becomes 1,
    // while the horizontal 3 has an entry and is kept.
    EXPECT_EQ(text->getVerticalAlignment(), 1);
    EXPECT_EQ(text->getHorizontalAlignment(), 3);
    find<QSpinBox>("textSizeBox")->setValue(72);
    EXPECT_EQ(text->getTextSize(), 72);
    find<QComboBox>("vAlignCombo")->setCurrentIndex(2);
    // The combo's index is not the stored value: index 2 stores 3.
    EXPECT_EQ(text->getVerticalAlignment(), 3);
    find<QCheckBox>("singleLine")->click();
    EXPECT_TRUE(text->getRunningText());
    // Switching to a single running line resets the horizontal alignment from 3 to 1 and disables
    // its combo.
    EXPECT_EQ(text->getHorizontalAlignment(), 1);
    EXPECT_FALSE(find<QComboBox>("hAlignCombo")->isEnabled());
    // Another kind hides the panel.
    dialog->templateScene()->clearSelection();
    ScreenDialog::regionOf(root)->setSelected(true);
    EXPECT_TRUE(panel->isHidden());
}

TEST_F(EditorBaseTest, TheTextPanelIsMadeWhenATextItemIsFirstSelectedInItsPlaceInTheTabOrder)
{
    root = ParallelItem::Create(ctx());
    place(root, 0, 0, 1920, 1080);
    auto text = TextItem::Create(ctx());
    place(text, 0, 0, 400, 200);
    text->setTextSize(40);
    addChild(root, text, 0);
    dialog = std::make_unique<ColourAnsweringDialog>(templateOf(ctx(), root), nullptr);
    // The window must really be shown here, or the isVisible() check below would pass for any
    // panel.
    dialog->show();
    // The template editor has no timing panel to show.
    EXPECT_FALSE(dialog->timingBox()->isVisible());
    EXPECT_EQ(find<QWidget>("textSizeBox"), nullptr);
    // Another kind makes no text fields.
    ScreenDialog::regionOf(root)->setSelected(true);
    EXPECT_EQ(find<QWidget>("textSizeBox"), nullptr);

    dialog->templateScene()->clearSelection();
    ScreenDialog::regionOf(text)->setSelected(true);
    ASSERT_NE(find<QSpinBox>("textSizeBox"), nullptr);
    EXPECT_EQ(find<QSpinBox>("textSizeBox")->value(), 40);
    EXPECT_EQ(find<QComboBox>("hAlignCombo")->count(), 3);

    // Tab goes from the geometry panel's last field through the text fields
    // to the dialog's buttons, as when the panel was made with the editor.
    auto nextTabStop = [](QWidget *from) {
        // Follows Qt's circular focus chain past widgets that do not accept Tab. It stops on
        // reaching `from` again, so a chain without another stop ends the loop instead of running
        // forever.
        QWidget *next = from->nextInFocusChain();
        while (next != from && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        return next;
    };
    QWidget *stop = find<QWidget>("bgColorButton");
    QStringList order;
    // Eight steps cover the seven stops of the text panel and the first button behind it. The spin
    // box counts twice, since its inner line edit is an entry of its own in the chain.
    for (int i = 0; i < 8 && stop; ++i) {
        stop = nextTabStop(stop);
        order << stop->objectName();
    }
    EXPECT_EQ(order.join(' ').toStdString(),
              "textSizeBox qt_spinbox_lineedit fontCombo hAlignCombo vAlignCombo singleLine openTextEditor okButton");

    // Selected again, the same fields are filled anew.
    dialog->templateScene()->clearSelection();
    ScreenDialog::regionOf(root)->setSelected(true);
    // Written straight to the item while the root is selected, so the panel can learn of the 60
    // only by being filled again on the next selection.
    text->setTextSize(60);
    dialog->templateScene()->clearSelection();
    ScreenDialog::regionOf(text)->setSelected(true);
    // Exactly one match shows that the fields were reused; a panel built a second time would leave
    // two boxes of this name.
    EXPECT_EQ(dialog->findChildren<QSpinBox *>(QStringLiteral("textSizeBox")).size(), 1);
    EXPECT_EQ(find<QSpinBox>("textSizeBox")->value(), 60);
}

TEST_F(EditorBaseTest, AnItemAddedInTheTreeGetsARegionAndIsSelected)
{
    // The image fills the top left quarter of the 1000x600 root, so the next free quarter starts
    // at x 500, y 0.
    auto image = open<ImageItem>({0, 0, 1000, 600}, {0, 0, 500, 300});
    PlaylistTree *tree = dialog->playlistTree();
    auto row = tree->rootNodeView()->findNodeViewByNode(root);
    ASSERT_NE(row, nullptr);
    // The item is made through the tree's handler alone. That a region exists, hangs below the
    // root's region and is selected afterwards is the editor's own reaction to the tree.
    auto added = tree->treeActionHandler()->createItem(row, TextItem::TYPE_ID);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(rectOf(added), QRect(500, 0, 500, 300)); // the first quarter is taken
    ScreenItem *region = ScreenDialog::regionOf(added);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->scene(), dialog->templateScene());
    EXPECT_EQ(region->parentScreenItem(), ScreenDialog::regionOf(root));
    EXPECT_TRUE(region->isVisible());
    EXPECT_EQ(dialog->selectedRegion(), region);
}

} // namespace
