// The media tree and dock against the rig's service: the item order, the
// nodes each mode shows, the actions offered for a selection, folders made
// and deleted on the server (through the dialog and the question), the
// failure paths (no owner group, a failing save or delete, a folder without
// link).
#include "../medialibraryfixture.h"

#include "media/mediadockw.h"
#include "media/medialist.h"
#include "media/mediatree.h"
#include "media/mediatreeitem.h"
#include "shell/clientcontext.h"

#include "parentFolder_childFolder.h"

#include "pallwick/kit/iactionhandler.h"
#include "support/faultsvr/faultsvr.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/view/inodeview.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <fstream>
#include <sstream>

namespace {

using medialibtest::MediaLibraryTest;

/// The texts of the top-level items, in order; folder items only when their
/// name is in `folders` (other tests of the process add their own).
QStringList topLevelTexts(const MediaTree &tree, const QStringList &folders)
{
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        // The cast yields null for an item that is not a MediaTreeItem, and such an item is
        // skipped.
        const auto *item = dynamic_cast<const MediaTreeItem *>(tree.topLevelItem(i));
        // Media nodes pass unfiltered, so a node that a mode should hide still shows up in the
        // comparison. With `folders` {"a", "B"}, a tree of Videos, Images, B, a, other gives
        // Videos, Images, B, a: the tree's own order, not that of `folders`.
        if (item && (item->isMediaNode() || folders.contains(item->text(0))))
            texts << item->text(0);
    }
    return texts;
}

/// The texts of every item below `parent` (the tree's invisible root: all).
QStringList childTexts(const QTreeWidgetItem *parent)
{
    QStringList texts;
    // Nothing is filtered or sorted here, so the result also shows the order of the children.
    for (int i = 0; i < parent->childCount(); ++i)
        texts << parent->child(i)->text(0);
    return texts;
}

/// Answers the next folder-name dialog with `name` (Ok) or cancels it.
void answerFolderDialog(const QString &name, bool accept)
{
    // Call this before the action that opens the dialog: that call returns only once the dialog is
    // closed, and the zero timer fires from the dialog's own event loop. The lambda captures by
    // value because this function has returned by then.
    QTimer::singleShot(0, [name, accept] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // A failed ASSERT leaves only the lambda, not the test that armed it.
        ASSERT_NE(dialog, nullptr);
        // The name is typed even when the dialog is to be cancelled, so a cancel has a filled-in
        // name to throw away.
        dialog->findChild<QLineEdit *>()->setText(name);
        dialog->findChild<QDialogButtonBox *>()
            ->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
            ->click();
    });
}

/// Records newObject calls.
class RecordingHandler : public IActionHandler {
public:
    using IActionHandler::IActionHandler;
    // Only notes the request and makes no object, so a test can check the exact arguments.
    void newObject(const std::shared_ptr<FwNode> &parent, int typeId) override
    {
        calls.push_back({parent, typeId});
    }
    // Parent and type id of the calls, oldest first. The shared pointer keeps a recorded parent
    // alive until the handler goes.
    std::vector<std::pair<std::shared_ptr<FwNode>, int>> calls;
};

class MediaTreeTest : public MediaLibraryTest {
protected:
    void TearDown() override
    {
        // Armed faults and call counts outlast the FaultControl object that set them, so a test
        // that stops at an ASSERT would hand them to the next one. They are cleared before the
        // base class tears down, so that its work meets no fault either.
        faultsvr::FaultControl().reset();
        MediaLibraryTest::TearDown();
    }
};

TEST_F(MediaTreeTest, ItemOrderPutsVideosThenImagesThenFoldersByNameBytes)
{
    // Builds a folder item around an unsaved folder. The item joins no tree, so nothing but the
    // returned unique_ptr deletes it.
    const auto folder = [&](const std::string &name) {
        auto made = Folder::Create(context().serviceCtx);
        made->setName(name);
        auto *item = new MediaTreeItem();
        item->setFolder(made);
        item->setKind(Folder::TYPE_ID);
        return std::unique_ptr<MediaTreeItem>(item);
    };
    // A media node needs no folder here: for these the order depends on the kind alone.
    const auto node = [](int64_t kind) {
        auto item = std::make_unique<MediaTreeItem>();
        item->setKind(kind);
        return item;
    };
    struct Case {
        const char *name;
        std::unique_ptr<MediaTreeItem> left, right;
        bool less;
    };
    // The folder rows follow byte values: "B" (0x42) sorts before "a" (0x61), which a case-blind
    // or locale order would turn round. The two-byte name starts with 0xC3, 195 unsigned and so
    // after "z" (122); read as signed char it would be -61 and come first. Equal names must give
    // false, as a sort needs a strict order.
    Case cases[] = {
        {"videos before images", node(Video::TYPE_ID), node(Image::TYPE_ID), true},
        {"images after videos", node(Image::TYPE_ID), node(Video::TYPE_ID), false},
        {"images before a folder", node(Image::TYPE_ID), folder(""), true},
        {"a folder never before a media node", folder(""), node(Video::TYPE_ID), false},
        {"upper case before lower case", folder("B"), folder("a"), true},
        {"lower case after upper case", folder("a"), folder("B"), false},
        {"shorter name first on a common prefix", folder("ab"), folder("abc"), true},
        {"bytes compare unsigned", folder("z"), folder("\xc3\xa9"), true},
        {"equal names", folder("x"), folder("x"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(*c.left < *c.right, c.less);
    }
}

TEST_F(MediaTreeTest, TopLevelListsTheRootsNodesThenFoldersInByteOrder)
{
    // Stored as a, B, the reverse of the expected order, so the order stored cannot pass for
    // sorting.
    storeFolders({{"a", {}}, {"B", {}}});
    MediaTree tree(MediaTree::ShowVideos | MediaTree::ShowImages);
    tree.load();
    EXPECT_EQ(topLevelTexts(tree, {"a", "B"}), QStringList({"Videos", "Images", "B", "a"}));
    // The root folder itself has no item; each folder holds its two nodes.
    const MediaTreeItem *b = tree.folderItem(childNamed(context().rootFolder, "B"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(childTexts(b), QStringList({"Videos", "Images"}));
    // A load that succeeds raises no message box.
    EXPECT_TRUE(spy.prompts.empty());
}

TEST_F(MediaTreeTest, EachModeShowsOnlyItsNodes)
{
    storeFolders({{"modes", {"m.png"}}});
    // This is the test's one load(). The trees in the loop call buildItems() alone and look their
    // folder up under the context's root folder.
    ASSERT_NO_THROW(MediaTree(3).load());
    struct Case {
        int mode;
        QStringList nodes;
    };
    const Case cases[] = {
        {MediaTree::ShowVideos, {"Videos"}},
        {MediaTree::ShowImages, {"Images"}},
        {MediaTree::ShowVideos | MediaTree::ShowImages, {"Videos", "Images"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        MediaTree tree(c.mode);
        tree.buildItems();
        // The top level repeats the pattern of each folder: first the nodes of the mode, then the
        // folders. For ShowImages that is Images, modes.
        EXPECT_EQ(topLevelTexts(tree, {"modes"}), c.nodes + QStringList({"modes"}));
        const MediaTreeItem *folder = tree.folderItem(childNamed(context().rootFolder, "modes"));
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(childTexts(folder), c.nodes);
        // The nodes show their folder's media of their kind.
        const auto *first = dynamic_cast<const MediaTreeItem *>(folder->child(0));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(first->nodeView(), nullptr);
        MediaList list(context().session);
        list.setNodeView(first->nodeView());
        // The only media is the image m.png. child(0) is the Images node just in the ShowImages
        // case, which gives 1 row; in the other two it is the Videos node, which lists none.
        EXPECT_EQ(list.model()->rowCount(), c.mode == MediaTree::ShowImages ? 1 : 0);
    }
}

TEST_F(MediaTreeTest, ActionsFollowTheSelection)
{
    storeFolders({{"actions", {}}});
    MediaDockW dock(3);
    MediaTree *tree = dock.mediaTree();
    tree->load();
    MediaTreeItem *folder = tree->folderItem(childNamed(context().rootFolder, "actions"));
    ASSERT_NE(folder, nullptr);
    struct Case {
        const char *name;
        // Null stands for an empty selection.
        QTreeWidgetItem *item;
        bool newMedia, newFolder, delFolder;
        QString newMediaText, dockNewMediaText;
    };
    // child(1) is the Images node because a folder's children come as Videos, Images;
    // topLevelItem(0) is the root's Videos node for the same reason.
    const Case cases[] = {
        {"a folder", folder, false, false, true, "new Media...", "New Media"},
        {"an Images node", folder->child(1), true, false, false, "New Image", "New Image"},
        {"a Videos node", tree->topLevelItem(0), true, false, false, "New Video", "New Video"},
        {"nothing", nullptr, false, true, false, "New Video", "New Media"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty selection. The last row selects nothing after it, so it
        // checks that the actions fall back from the Videos node's state.
        tree->clearSelection();
        if (c.item)
            c.item->setSelected(true);
        EXPECT_EQ(tree->newMediaAction()->isEnabled(), c.newMedia);
        EXPECT_EQ(tree->newMediaAction()->isVisible(), c.newMedia);
        EXPECT_EQ(tree->newFolderAction()->isEnabled(), c.newFolder);
        EXPECT_EQ(tree->newFolderAction()->isVisible(), c.newFolder);
        EXPECT_EQ(tree->delFolderAction()->isEnabled(), c.delFolder);
        EXPECT_EQ(tree->delFolderAction()->isVisible(), c.delFolder);
        // The tree's text counts only while its action is offered. The dock's action is checked in
        // every row, since there it stays as "New Media" when no media node is selected.
        if (c.newMedia) {
            EXPECT_EQ(tree->newMediaAction()->text(), c.newMediaText);
        }
        EXPECT_EQ(dock.newMediaAction()->isEnabled(), c.newMedia);
        EXPECT_EQ(dock.newMediaAction()->text(), c.dockNewMediaText);
        // The dock offers "New Folder" whatever is selected.
        EXPECT_TRUE(dock.newFolderAction()->isEnabled());
    }
}

TEST_F(MediaTreeTest, APressOnEmptySpaceClearsTheSelection)
{
    MediaTree tree(3);
    tree.load();
    // The size and the click belong together: y = 390 of 400 has to lie below the last row. More
    // top-level items or a smaller height could put an item under the click.
    tree.resize(300, 400);
    tree.show();
    ASSERT_GE(tree.topLevelItemCount(), 2);
    tree.topLevelItem(1)->setSelected(true);
    // Makes sure there is a selection to lose; otherwise the null check after the click would pass
    // without the click doing anything.
    ASSERT_NE(tree.selectedItem(), nullptr);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(150, 390));
    EXPECT_EQ(tree.selectedItem(), nullptr);
    // An empty selection is the state in which the tree offers a new folder, so the actions were
    // updated along with it.
    EXPECT_TRUE(tree.newFolderAction()->isVisible());
}

TEST_F(MediaTreeTest, NewMediaAsksTheHandlerWithoutNodeAndPosition)
{
    MediaDockW dock(3);
    RecordingHandler handler(nullptr);
    dock.mediaTree()->setActionHandler(&handler);
    dock.mediaTree()->load();
    // The dock's action is enabled only for a media node, so one must be selected before the
    // trigger.
    dock.mediaTree()->topLevelItem(0)->setSelected(true);
    ASSERT_TRUE(dock.newMediaAction()->isEnabled());
    dock.newMediaAction()->trigger();
    ASSERT_EQ(handler.calls.size(), 1u);
    // Although the Videos node is selected, the handler gets neither its folder nor its kind, but
    // a null parent and -1.
    EXPECT_EQ(handler.calls[0].first, nullptr);
    EXPECT_EQ(handler.calls[0].second, -1);
}

TEST_F(MediaTreeTest, ANewFolderIsStoredAndSelectedThenDeletedWithItsMedia)
{
    MediaDockW dock(3);
    MediaTree *tree = dock.mediaTree();
    tree->load();
    QSignalSpy added(tree, &MediaTree::folderItemAdded);
    QSignalSpy deleted(tree, &MediaTree::folderItemDeleted);

    // Cancel makes nothing; Ok makes the folder.
    const size_t before = context().rootFolder->getChildFolderV()->size();
    // Armed before the trigger, which does not return until the dialog has been answered.
    answerFolderDialog("cancelled", /*accept=*/false);
    dock.newFolderAction()->trigger();
    EXPECT_EQ(context().rootFolder->getChildFolderV()->size(), before);
    answerFolderDialog("made here", /*accept=*/true);
    dock.newFolderAction()->trigger();
    // The streamed text is evaluated only when the assertion fails, so front() is never called on
    // an empty list.
    ASSERT_TRUE(spy.prompts.empty()) << spy.prompts.front().text.toStdString();

    MediaTreeItem *item = tree->selectedItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(0), "made here");
    EXPECT_EQ(item->kind(), int64_t(Folder::TYPE_ID));
    EXPECT_EQ(childTexts(item), QStringList({"Videos", "Images"}));
    // Two dialogs but one signal: the cancelled one announced nothing.
    ASSERT_EQ(added.size(), 1);
    // readLibrary() gives a copy separate from the tree's objects, so equal ids show that the
    // item's folder is the one that was stored.
    const std::shared_ptr<Folder> stored = childNamed(readLibrary(), "made here");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->id(), item->folder()->id());
    EXPECT_EQ(stored->groupOwnerId(), context().ownerGroupId());
    EXPECT_EQ(childNamed(readLibrary(), "cancelled"), nullptr);

    // A media in the new folder goes with it.
    item->folder()->getMediaAssocV()->Attach(makeImage("inside.png", Qt::blue));
    // The id is checked to be positive after this save and is noted before the delete, because the
    // media is later looked up by id alone.
    m_task.saveNodeAndCommit(context().session, item->folder()->getMediaAssocV());
    const int64_t mediaId = item->folder()->getMediaV()->at(0)->id();
    ASSERT_GT(mediaId, 0);

    // Going through the action brings up the question; deleteSelectedFolder() called directly, as
    // in the failing-delete test, does not ask it.
    tree->delFolderAction()->trigger();
    ASSERT_EQ(spy.prompts.size(), 1u);
    EXPECT_EQ(spy.prompts[0].kind, UIPromptKind::Question);
    EXPECT_EQ(spy.prompts[0].title, "Delete folder");
    EXPECT_EQ(tree->folderItem(stored), nullptr);
    EXPECT_EQ(deleted.size(), 1);
    EXPECT_EQ(childNamed(readLibrary(), "made here"), nullptr);
    auto media = MediaV::Create(context().serviceCtx);
    // Reads by id and not through the folder, so a media that had merely lost its link would still
    // be found and fail the test.
    m_task.readNode(context().session, media,
                    IScope::Create(context().serviceCtx, "Media[id==" + std::to_string(mediaId) + "]"));
    EXPECT_EQ(media->size(), 0u);
    // Gone in memory too.
    EXPECT_EQ(childNamed(context().rootFolder, "made here"), nullptr);
}

TEST_F(MediaTreeTest, AFailedNewFolderLeavesNoItemAndIsNeverStoredLater)
{
    MediaTree tree(3);
    tree.load();
    const std::shared_ptr<Folder> root = context().rootFolder;
    // Links are counted as well as items: a link left attached in memory would not show in the
    // tree.
    const size_t links = root->getChildFolderAssocV()->size();
    const int items = tree.topLevelItemCount();
    QSignalSpy added(&tree, &MediaTree::folderItemAdded);

    // Makes the save inside createFolder() fail on the server side, after the call has got past
    // its own checks.
    faultsvr::FaultControl().set("saveNode_i", 1, /*kind=*/3);
    EXPECT_EQ(tree.createFolder("unsaved"), nullptr);
    ASSERT_EQ(spy.prompts.size(), 1u);
    EXPECT_EQ(spy.prompts[0].kind, UIPromptKind::Critical);
    EXPECT_EQ(spy.prompts[0].title, "Error");
    EXPECT_EQ(tree.topLevelItemCount(), items);
    EXPECT_EQ(added.size(), 0);
    // The link to the failed folder must be off the root again, or the next save of this view
    // would carry it along.
    EXPECT_EQ(root->getChildFolderAssocV()->size(), links);

    // The next save of the root's folders stores only what is attached.
    auto later = Folder::Create(context().serviceCtx);
    later->setName("saved later");
    root->getChildFolderAssocV()->Attach(later);
    // Saves the same association view that createFolder() works on. Had "unsaved" stayed attached,
    // it would be stored here together with "saved later".
    m_task.saveNodeAndCommit(context().session, root->getChildFolderAssocV());
    const std::shared_ptr<Folder> stored = readLibrary();
    EXPECT_NE(childNamed(stored, "saved later"), nullptr);
    EXPECT_EQ(childNamed(stored, "unsaved"), nullptr);
}

TEST_F(MediaTreeTest, AUserInNoGroupGetsTheErrorAndNothingChanges)
{
    signIn("nogroup");
    MediaDockW dock(3);
    MediaTree *tree = dock.mediaTree();
    tree->load();
    const int items = tree->topLevelItemCount();
    const std::shared_ptr<Folder> root = context().rootFolder;
    // The root may be null for this user, and then counts as 0 links without being asked for its
    // view.
    const auto links = [&] { return root->isNull() ? 0 : root->getChildFolderAssocV()->size(); };
    const size_t linksBefore = links();
    // Signing in and loading may have raised prompts and server calls of their own; from here on
    // only those of the two attempts count.
    spy.prompts.clear();
    faultsvr::FaultControl().reset();
    const QString expected = "You are not a member of any user group. Please contact your administrator.";

    // Through the dock: the box comes before any name is asked.
    dock.newFolderAction()->trigger();
    EXPECT_EQ(tree->createFolder("no owner"), nullptr);
    // One box from the dock's action and one from the direct createFolder() call.
    ASSERT_EQ(spy.prompts.size(), 2u);
    for (const shelltest::Prompt &prompt : spy.prompts) {
        EXPECT_EQ(prompt.kind, UIPromptKind::Critical);
        EXPECT_EQ(prompt.title, "Error");
        EXPECT_TRUE(prompt.text.contains(expected)) << prompt.text.toStdString();
    }
    EXPECT_EQ(links(), linksBefore);
    EXPECT_EQ(tree->topLevelItemCount(), items);
    // The refusal comes before any server work: neither a save nor a commit was attempted.
    EXPECT_EQ(faultsvr::FaultControl().count("saveNode_i"), 0);
    EXPECT_EQ(faultsvr::FaultControl().count("commitSession_i"), 0);
}

TEST_F(MediaTreeTest, DeletingAFolderWithoutLinkDoesNothing)
{
    MediaTree tree(3);
    tree.load();
    // A folder the root does not hold (made elsewhere, never attached).
    auto stray = Folder::Create(context().serviceCtx);
    stray->setName("stray");
    // The item is added by hand, so the tree shows a folder for which the root has no link to
    // delete.
    MediaTreeItem *item = tree.addFolderItem(stray);
    item->setSelected(true);
    faultsvr::FaultControl().reset();
    QSignalSpy deleted(&tree, &MediaTree::folderItemDeleted);

    EXPECT_FALSE(tree.deleteSelectedFolder());
    EXPECT_EQ(tree.selectedItem(), item);
    EXPECT_EQ(deleted.size(), 0);
    EXPECT_EQ(faultsvr::FaultControl().count("deleteNode_i"), 0);
    // It gives up silently: no question, no error box, and the item stays selected.
    EXPECT_TRUE(spy.prompts.empty());
}

TEST_F(MediaTreeTest, AFailedDeleteRollsBackAndChangesNothing)
{
    storeFolders({{"kept", {"k.png"}}});
    MediaTree tree(3);
    tree.load();
    const std::shared_ptr<Folder> kept = childNamed(context().rootFolder, "kept");
    ASSERT_NE(kept, nullptr);
    MediaTreeItem *item = tree.folderItem(kept);
    ASSERT_NE(item, nullptr);
    item->setSelected(true);
    const size_t folders = context().rootFolder->getChildFolderV()->size();

    // Clears the counts first, so that the one rollback expected below can only come from this
    // delete.
    faultsvr::FaultControl().reset();
    faultsvr::FaultControl().set("deleteNode_i", 1, /*kind=*/3);
    EXPECT_FALSE(tree.deleteSelectedFolder());
    ASSERT_EQ(spy.prompts.size(), 1u);
    EXPECT_EQ(spy.prompts[0].title, "Error");
    EXPECT_EQ(faultsvr::FaultControl().count("rollbackSession_i"), 1);
    // The very same item must remain, not one rebuilt after the error; the retry below relies on
    // it still being selected.
    EXPECT_EQ(tree.folderItem(kept), item);
    EXPECT_EQ(context().rootFolder->getChildFolderV()->size(), folders);
    EXPECT_NE(childNamed(readLibrary(), "kept"), nullptr);

    // A retry deletes it.
    EXPECT_TRUE(tree.deleteSelectedFolder());
    EXPECT_EQ(childNamed(readLibrary(), "kept"), nullptr);
}

TEST_F(MediaTreeTest, AnUnreadableRootFolderLeavesTheTreeEmptyAfterTheError)
{
    // The rig's root folder exists; rename it away for this process.
    std::shared_ptr<Folder> root = readLibrary();
    // Changed on the server, not just in memory, because the tree's load has to miss the folder
    // when it reads.
    root->setName("renamed");
    m_task.saveNodeAndCommit(context().session, root);
    MediaTree tree(3);
    tree.load();
    EXPECT_EQ(tree.topLevelItemCount(), 0);
    ASSERT_EQ(spy.prompts.size(), 1u);
    EXPECT_EQ(spy.prompts[0].title, "Error");
    EXPECT_EQ(spy.prompts[0].text, "The root media folder could not be read. Please contact support.");
    // Puts the name back, since other tests of the process use the same library.
    root->setName("root");
    m_task.saveNodeAndCommit(context().session, root);
}

} // namespace
