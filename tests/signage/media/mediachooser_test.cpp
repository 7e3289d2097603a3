// The media chooser over the in-memory library: only the kind's nodes, Ok
// enabled by a press on a tile and disabled by one on empty space, a double
// click accepting with the selected media, and folders made or deleted in it
// reaching the main window's tree. The image previewer's size and picture.
#include "../medialibraryfixture.h"

#include "media/imagepreviewer.h"
#include "media/mediacentral.h"
#include "media/mediachooserdialog.h"
#include "media/mediadockw.h"
#include "media/medialist.h"
#include "media/mediatree.h"
#include "media/mediatreeitem.h"
#include "shell/aspectratiolabel.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

using medialibtest::MediaLibraryTest;

/// Every item of `tree`, depth first.
std::vector<const MediaTreeItem *> allItems(const MediaTree &tree)
{
    // Order is parent before its children. A caller can tell a folder from a media node by kind(),
    // since both end up in the one flat list.
    std::vector<const MediaTreeItem *> items;
    // Held in a std::function and captured by reference because the lambda calls itself, which a
    // plain auto lambda cannot do by name.
    std::function<void(const QTreeWidgetItem *)> walk = [&](const QTreeWidgetItem *parent) {
        for (int i = 0; i < parent->childCount(); ++i) {
            // The cast gives null for an item of another class. It is kept in the result, so
            // callers check each entry before using it.
            items.push_back(dynamic_cast<const MediaTreeItem *>(parent->child(i)));
            walk(parent->child(i));
        }
    };
    walk(tree.invisibleRootItem());
    return items;
}

// Keeps a main window's tree next to the chooser's own, so a test can see whether a change made in
// one arrives in the other.
class MediaChooserTest : public MediaLibraryTest {
protected:
    /// The main window's tree, loaded, as the client context names it.
    void loadMainTree()
    {
        // Both flags give each folder a Videos and an Images child, in that order. A chooser's
        // tree has just the one for its kind.
        mainTree = std::make_unique<MediaTree>(MediaTree::ShowVideos | MediaTree::ShowImages);
        mainTree->load();
        context().mediaTree = mainTree.get();
    }
    void TearDown() override
    {
        // The context gets a bare pointer while the fixture owns the tree, so the pointer is
        // cleared before the tree is destroyed. The comparison leaves a tree set by someone else
        // alone.
        if (ClientContext::instance()->mediaTree == mainTree.get())
            ClientContext::instance()->mediaTree = nullptr;
        mainTree.reset();
        MediaLibraryTest::TearDown();
    }

    // Null until loadMainTree() runs. TearDown copes with that, as reset() on null does nothing.
    std::unique_ptr<MediaTree> mainTree;
};

TEST_F(MediaChooserTest, EachKindShowsOnlyItsNodes)
{
    storeFolders({{"kinds", {"k.png"}}});
    loadMainTree();
    struct Case {
        const char *name;
        int64_t kind;
        int64_t shown;
    };
    const Case cases[] = {
        {"images", Image::TYPE_ID, Image::TYPE_ID},
        {"videos", Video::TYPE_ID, Video::TYPE_ID},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MediaChooserDialog chooser(c.kind);
        const std::vector<const MediaTreeItem *> items = allItems(*chooser.dock()->mediaTree());
        ASSERT_FALSE(items.empty());
        // Counts the items that are not folders. Items less nodes is the folder count, so one
        // folder gives three items: two nodes, and 3 - 2 + 1 = 2.
        int nodes = 0;
        for (const MediaTreeItem *item : items) {
            ASSERT_NE(item, nullptr);
            if (item->kind() == Folder::TYPE_ID)
                continue;
            EXPECT_EQ(item->kind(), c.shown);
            ++nodes;
        }
        // The root's node and one per folder.
        EXPECT_EQ(nodes, int(items.size()) - nodes + 1);
        EXPECT_FALSE(chooser.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled());
    }
}

TEST_F(MediaChooserTest, OkFollowsThePressesAndADoubleClickAcceptsWithTheMedia)
{
    storeFolders({{"choose", {"one.png", "two.png"}}});
    loadMainTree();
    MediaChooserDialog chooser(Image::TYPE_ID);
    // The list must be shown and laid out before tile rectangles can be measured and clicked.
    chooser.show();
    MediaTree *tree = chooser.dock()->mediaTree();
    MediaTreeItem *folder = tree->folderItem(childNamed(context().rootFolder, "choose"));
    ASSERT_NE(folder, nullptr);
    // This tree has the image kind only, so child 0 is the images node. In a tree with both kinds
    // it would be child 1.
    folder->child(0)->setSelected(true);
    MediaList *list = chooser.page()->mediaList();
    ASSERT_EQ(list->model()->rowCount(), 2);
    QPushButton *ok = chooser.buttonBox()->button(QDialogButtonBox::Ok);
    // Lets pending layout and paint events run first, so that the rectangle taken next is the
    // final one.
    QApplication::processEvents();

    const QRect second = list->visualRect(list->model()->index(1, 0));
    ASSERT_FALSE(second.isEmpty());
    // Five pixels in from the bottom right corner, which two tiles leave free.
    const QPoint empty(list->viewport()->width() - 5, list->viewport()->height() - 5);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_TRUE(ok->isEnabled());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, empty);
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_TRUE(chooser.selectedMedia().empty());

    // A person's double click: press, release, then the double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    ASSERT_EQ(chooser.selectedMedia().size(), 1u);
    const std::shared_ptr<Media> chosen = chooser.selectedMedia()[0];
    ASSERT_NE(chosen, nullptr);
    // The chooser's answer is compared by id with what the list itself has selected, so the two
    // need not be the same object.
    const std::vector<std::shared_ptr<INodeView>> selected = list->selectedNodeViews();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(chosen->id(), Media::fromFwNode(selected[0]->node())->id());
    // The streamed text is evaluated only when the check fails, which is when there is a first
    // prompt to read.
    EXPECT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
}

TEST_F(MediaChooserTest, FoldersMadeOrDeletedInTheChooserReachTheMainTree)
{
    loadMainTree();
    MediaChooserDialog chooser(Video::TYPE_ID);
    MediaDockW *dock = chooser.dock();
    // Queued before the trigger because the action puts up a modal dialog. The shot fires from
    // that dialog's event loop, fills in the name and presses Ok. A failed ASSERT here leaves just
    // the lambda, not the test.
    QTimer::singleShot(0, [] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit *>()->setText("from the chooser");
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    dock->newFolderAction()->trigger();
    ASSERT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();
    const std::shared_ptr<Folder> made = childNamed(context().rootFolder, "from the chooser");
    ASSERT_NE(made, nullptr);

    // The main window's tree has it with both nodes, the chooser's with its
    // kind's node only.
    const MediaTreeItem *inMain = mainTree->folderItem(made);
    ASSERT_NE(inMain, nullptr);
    // Fatal on purpose, since both children are dereferenced right after.
    ASSERT_EQ(inMain->childCount(), 2);
    EXPECT_EQ(inMain->child(0)->text(0), "Videos");
    EXPECT_EQ(inMain->child(1)->text(0), "Images");
    const MediaTreeItem *inChooser = dock->mediaTree()->folderItem(made);
    ASSERT_NE(inChooser, nullptr);
    EXPECT_EQ(inChooser->childCount(), 1);

    // The delete action works on the selection, so this makes sure the new folder is what gets
    // deleted.
    ASSERT_EQ(dock->mediaTree()->selectedItem(), inChooser);
    dock->mediaTree()->delFolderAction()->trigger();
    // The folder object is deleted in memory: look for its name.
    EXPECT_TRUE(mainTree->findItems("from the chooser", Qt::MatchExactly).isEmpty());
    EXPECT_TRUE(dock->mediaTree()->findItems("from the chooser", Qt::MatchExactly).isEmpty());
    // Both trees could drop the item while the stored library kept it, so the library is read
    // again as well.
    EXPECT_EQ(childNamed(readLibrary(), "from the chooser"), nullptr);
}

// The expected sizes are exact pixels: 1920 / 16 × 9 = 1080, then 0.7 of each side gives 1344 ×
// 756. Rounding instead of truncating would give 1008 and 504 in the second and fourth rows.
TEST(ImagePreviewerTest, SizeFollowsTheScreen)
{
    struct Case {
        QSize screen, dialog;
    };
    const Case cases[] = {
        {{1920, 1080}, {1344, 756}},
        {{2560, 1440}, {1792, 1007}}, // 1440 × 0.7 truncated
        {{1080, 1920}, {756, 422}},   // portrait: w = 1080, height from 1080 / 16 × 9 = 603
        {{1280, 1024}, {896, 503}},   // width capped at 1280; 720 × 0.7 truncated
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen.width());
        EXPECT_EQ(imagePreviewerSize(c.screen), c.dialog);
    }
}

TEST(ImagePreviewerTest, ShowsTheImageOnBlackOrNothing)
{
    vktest::TempDir dir{"vkpreview"};
    // Twice as wide as high, so a scaled picture or swapped sides would show up in the size check.
    QImage magenta(40, 20, QImage::Format_RGB32);
    magenta.fill(Qt::magenta);
    const QString path = QString::fromStdString(dir.path() + "m.png");
    ASSERT_TRUE(magenta.save(path, "PNG"));
    struct Case {
        const char *name;
        QString path;
        QSize picture;
    };
    const Case cases[] = {
        {"an image", path, {40, 20}},
        {"no file", QString::fromStdString(dir.path() + "missing.png"), {0, 0}},
        {"empty path", QString(), {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImagePreviewer previewer(c.path);
        // Read before show(), so the picture has to be loaded by the constructor. A missing file
        // or an empty path leaves a null pixmap, whose size is 0 × 0.
        EXPECT_EQ(previewer.label()->pixmap().size(), c.picture);
        EXPECT_EQ(previewer.palette().color(QPalette::Active, previewer.backgroundRole()), QColor(Qt::black));
        previewer.show();
        // Without this the last check could pass on a window that never opened, whatever the close
        // button does.
        ASSERT_TRUE(previewer.isVisible());
        QTest::mouseClick(previewer.closeButton(), Qt::LeftButton);
        EXPECT_FALSE(previewer.isVisible());
    }
}

} // namespace
