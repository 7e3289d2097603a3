// The item tree and its actions: row order, the walks the layout editor
// uses, the rows' scope, and creating and removing items with their
// defaults, places and display positions.
#include "../screenfixture.h"

#include "editors/playlisttree.h"
#include "editors/playlisttreeactionhandler.h"
#include "editors/screenitem.h"
#include "editors/templatedialog.h"
#include "shell/clientcontext.h"

#include "support/faultsvr/faultsvr.h"

#include "common/iexception.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/view/inodeview.h"

#include <QGuiApplication>
#include <QSignalSpy>

namespace {

using screentest::AnsweringSpy;
using screentest::addChild;
using screentest::makePlaylist;
using screentest::place;

class ItemTreeTest : public ::testing::Test {
protected:
    std::shared_ptr<IServiceCtx> ctx() const { return signIn.connection.serviceCtx; }

    /// The row of `item` in `tree`; the empty root entry for null.
    static std::shared_ptr<INodeView> rowOf(PlaylistTree &tree, const std::shared_ptr<PlaylistItem> &item)
    {
        // A tree without a bound playlist has no root view, so null is returned before the lookups
        // below would use it.
        auto root = tree.rootNodeView();
        if (!root)
            return nullptr;
        // With a playlist that has no item yet, the first row below the root is the empty entry.
        // Passing that row to createItem is how a test creates the playlist's root item.
        if (!item)
            return root->subNodeViewCount() ? root->subNodeView(0) : nullptr;
        return root->findNodeViewByNode(item);
    }

    // Reads the positions from the links to the children, not from the children themselves, in the
    // order in which the links are held. A gap or a duplicate after a removal would show up here.
    static std::vector<short> positions(const std::shared_ptr<NestedItem> &parent)
    {
        std::vector<short> result;
        auto links = parent->getChildItemAssocV();
        for (size_t i = 0; i < links->size(); ++i)
            result.push_back(links->at(i)->getPosition());
        return result;
    }

    rig::ClientSignIn signIn{"admin"};
};

TEST_F(ItemTreeTest, SiblingsSortStoredIdsFirstThenNewOnesInCreationOrder)
{
    // New items carry negative ids that count down, so -1 was made before -2. Plain numeric order
    // would put -2 first and also place new items before the stored 3 and 5.
    const std::vector<int64_t> ids{5, -1, 3, -2};
    std::vector<int64_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end(), PlaylistTree::idLessThan);
    EXPECT_EQ(sorted, (std::vector<int64_t>{3, 5, -1, -2}));
}

TEST_F(ItemTreeTest, FittingAChildFollowsItsParentWithRoundingAndAMinimumOfOne)
{
    auto parent = ParallelItem::Create(ctx());
    place(parent, 0, 0, 1000, 500);
    auto half = ImageItem::Create(ctx());
    place(half, 500, 250, 500, 250);
    addChild(parent, half, 0);
    auto thin = ImageItem::Create(ctx());
    place(thin, 0, 0, 1, 250); // relative width 0.001
    addChild(parent, thin, 1);
    QPixmap icon;
    // The parent region is declared before the two child regions that point to it, so it outlives
    // them.
    TemplateScreenItem parentRegion(parent, icon, ParallelItem::TYPE_ID);
    TemplateScreenItem halfRegion(half, icon, ImageItem::TYPE_ID, nullptr, &parentRegion);
    TemplateScreenItem thinRegion(thin, icon, ImageItem::TYPE_ID, nullptr, &parentRegion);
    // The relative geometry has to be taken while the parent still measures 1000x500; once the
    // parent is resized the old proportions can no longer be worked out.
    halfRegion.updateRelativeGeometry();
    thinRegion.updateRelativeGeometry();
    place(parent, 100, 50, 400, 200);
    PlaylistTree::fitChildToParent(&parentRegion, &halfRegion);
    PlaylistTree::fitChildToParent(&parentRegion, &thinRegion);
    // The half child sat at 0.5 of the parent in all four values. In the parent at (100, 50) of
    // 400x200 that gives x 100 + 200, y 50 + 100 and a size of 200x100.
    EXPECT_EQ(QRect(half->getX(), half->getY(), half->getWidth(), half->getHeight()), QRect(300, 150, 200, 100));
    // The relative width 0.001 of 400 is 0.4, which rounds to 0 and is raised to 1, so the item
    // does not vanish.
    EXPECT_EQ(thin->getWidth(), 1);
    EXPECT_EQ(thin->getX(), 100);
}

// The tree is root with the children a and b, and a1 below a. A level counts the steps up to the
// root, which itself has level 0.
TEST_F(ItemTreeTest, LevelsAndTheChildOnThePath)
{
    auto root = ParallelItem::Create(ctx());
    auto a = SequenceItem::Create(ctx());
    auto b = ImageItem::Create(ctx());
    auto a1 = TextItem::Create(ctx());
    addChild(root, a, 0);
    addChild(root, b, 1);
    addChild(a, a1, 0);
    EXPECT_EQ(PlaylistTree::itemLevel(root), 0);
    EXPECT_EQ(PlaylistTree::itemLevel(a), 1);
    EXPECT_EQ(PlaylistTree::itemLevel(a1), 2);
    struct Case {
        const char *name;
        std::shared_ptr<PlaylistItem> item;
        int64_t id;
        // `depth` is the level of the item the search starts from and `target` the level it goes
        // down to. Nothing lies between two equal levels, so that case gives -1 although b is a
        // child of the root.
        int depth, target, expected;
    };
    const Case cases[] = {
        {"direct child", root, b->id(), 0, 1, 1},
        {"grandchild through the first", root, a1->id(), 0, 2, 0},
        {"not below", a, b->id(), 1, 2, -1},
        {"depth equal to the target", root, b->id(), 1, 1, -1},
        {"not nested", b, b->id(), 0, 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is an index among children, as 1 for b, the root's second child. An id that
        // is not below the start item, or a start item that cannot have children, gives -1.
        EXPECT_EQ(PlaylistTree::childIndexOnPath(c.item, c.id, c.depth, c.target), c.expected);
    }
}

TEST_F(ItemTreeTest, TheRowScopeParsesAndAMediaRowShowsItsFile)
{
    auto root = ParallelItem::Create(ctx());
    auto image = ImageItem::Create(ctx());
    addChild(root, image, 0);
    auto bare = ImageItem::Create(ctx());
    addChild(root, bare, 1);
    // One image gets a medium with a file name and the other none, so that both forms of the row
    // label appear: the id with the name in brackets, and the id alone.
    auto media = Image::Create(ctx());
    auto file = IFileInfo::Create();
    file->setFileName("beach.jpg");
    media->setMediaFile(file);
    image->getMediaAssoc()->Attach(media, nullptr);
    PlaylistTree tree(PlaylistTree::Editor);
    // The tree gets its scope on construction; a null scope would mean that its definition did not
    // parse, and no row could be looked up below.
    ASSERT_NE(tree.scope(), nullptr);
    tree.setPlaylistNode(makePlaylist(ctx(), 1920, 1080, root));
    auto imageRow = rowOf(tree, image);
    auto bareRow = rowOf(tree, bare);
    ASSERT_NE(imageRow, nullptr);
    ASSERT_NE(bareRow, nullptr);
    EXPECT_EQ(tree.data(imageRow, 0, Qt::DisplayRole).toString(),
              QString::number(image->id()) + " (beach.jpg)");
    EXPECT_EQ(tree.data(bareRow, 0, Qt::DisplayRole).toString(), QString::number(bare->id()));
    EXPECT_FALSE(tree.data(imageRow, 0, Qt::DecorationRole).value<QPixmap>().isNull());
}

TEST_F(ItemTreeTest, TheMenuOffersNewAndDeleteOnlyInAnEditorWithStructureRights)
{
    struct Case {
        const char *name;
        int mode;
        // The right decides about the menu actions alone: without it an editor's rows still carry
        // the permissions for new and delete, but offer neither in the menu.
        bool structureEditable;
        INodeAction actions;
        INodePerm perm;
    };
    const Case cases[] = {
        {"editor with rights", PlaylistTree::Editor, true, static_cast<INodeAction>(INA_NEW | INA_DELETE),
         static_cast<INodePerm>(INP_NEW | INP_DELETE)},
        {"editor without rights", PlaylistTree::Editor, false, INA_NONE, static_cast<INodePerm>(INP_NEW | INP_DELETE)},
        {"preview", PlaylistTree::Preview, true, INA_NONE, INP_NONE},
    };
    ClientContext *context = ClientContext::instance();
    // The client context is shared by the whole process, so the flag is remembered here and put
    // back at the end for the tests that follow.
    const bool saved = context->structureEditable;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        context->structureEditable = c.structureEditable;
        // Built after the flag is set, and anew for each case, so that its scope reflects the
        // right of this case.
        PlaylistTree tree(c.mode);
        // The playlist's own item and the children of nested items are separate entries of the
        // scope, so the rule has to hold at both places.
        for (const char *path : {"Playlist->PlaylistItem", "Playlist->PlaylistItem->NestedItem::ChildItem"}) {
            auto item = tree.scope()->findScopeItemByPath(path);
            ASSERT_NE(item, nullptr) << path;
            EXPECT_EQ(item->visibleNodeActions(), c.actions) << path;
            // The permissions are compared for the editor alone; the value in the preview row of
            // the table is not checked.
            if (c.mode == PlaylistTree::Editor) {
                EXPECT_EQ(item->nodePerm(), c.perm) << path;
            }
        }
        EXPECT_TRUE(tree.scope()->findScopeItemByPath("Playlist->PlaylistItem->NestedItem::ChildItem")->collapsed());
    }
    context->structureEditable = saved;
}

TEST_F(ItemTreeTest, ScheduledItemsShowTheScheduledPicture)
{
    struct Case {
        const char *name;
        std::shared_ptr<PlaylistItem> item;
        // A schedule without events is a case of its own: it is attached, but must not switch the
        // picture. Just -1 leaves the item without a schedule.
        int events; // -1: no schedule
        QString picture;
    };
    const Case cases[] = {
        {"video with one event", VideoItem::Create(ctx()), 1, ":/images/video_scheduled.png"},
        {"video, schedule without events", VideoItem::Create(ctx()), 0, ":/images/video.png"},
        {"image without schedule", ImageItem::Create(ctx()), -1, ":/images/image.png"},
        {"parallel with one event", ParallelItem::Create(ctx()), 1, ":/images/parallel_scheduled.png"},
        {"schedule item with one event", ScheduleItem::Create(ctx()), 1, ":/images/schedule.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.events >= 0) {
            auto schedule = Schedule::Create(ctx());
            for (int i = 0; i < c.events; ++i)
                schedule->getEventAssocV()->Attach(Event::Create(ctx()));
            c.item->getScheduleAssoc()->Attach(schedule, nullptr);
        }
        // At least one event is needed for the scheduled picture. The schedule item is the
        // exception and keeps its usual picture even with an event.
        EXPECT_EQ(PlaylistTree::kindPicture(c.item), c.picture);
        // A path missing from the resources loads as a null pixmap, so this catches a picture name
        // that is right in the code but has no file behind it.
        EXPECT_FALSE(QPixmap(c.picture).isNull());
    }
}

TEST_F(ItemTreeTest, AFailingReadEndsInAnErrorBoxWithTheCursorRestored)
{
    faultsvr::FaultControl faults;
    faults.reset();
    auto playlists = PlaylistV::Create(ctx());
    playlists->Add(makePlaylist(ctx(), 1920, 1080, nullptr));
    // The playlist is offered as a row of a list view, because setPlaylist takes a row and reads
    // the playlist behind it; that read is the one made to fail.
    auto list = INodeView::Create(playlists, IScope::Create(ctx(), "Playlist"));
    ASSERT_EQ(list->subNodeViewCount(), 1u);
    PlaylistTree tree(PlaylistTree::Preview);
    EXPECT_EQ(tree.sizeHint().width(), 70);
    faults.set("readNode_i", 1, /*kind=*/9);
    AnsweringSpy spy;
    tree.setPlaylist(list->subNodeView(0));
    // A count of one shows that the read was really attempted and that the failure did not lead to
    // a silent second try.
    EXPECT_EQ(faults.count("readNode_i"), 1);
    faults.reset();
    ASSERT_EQ(spy.boxes.size(), 1u);
    EXPECT_EQ(spy.boxes[0].title, "Error");
    // No override cursor may be left after the failure, or the application would go on showing the
    // one set for the read.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Without the fault the same read succeeds and binds the playlist.
    tree.setPlaylist(list->subNodeView(0));
    EXPECT_EQ(spy.boxes.size(), 1u);
    EXPECT_NE(tree.playlistNode(), nullptr);
    // A row that is no playlist empties the tree.
    tree.setPlaylist(list);
    EXPECT_EQ(tree.rootNodeView(), nullptr);
}

TEST_F(ItemTreeTest, ANewRootItemCoversTheScreen)
{
    auto playlist = makePlaylist(ctx(), 1920, 1080, nullptr);
    PlaylistTree tree(PlaylistTree::Editor);
    tree.setPlaylistNode(playlist);
    // The signal spy is connected before the item is created, since it records just what is
    // emitted afterwards.
    QSignalSpy attached(tree.treeActionHandler(), &PlaylistTreeActionHandler::itemWasAttached);
    auto item = tree.treeActionHandler()->createItem(rowOf(tree, nullptr), ParallelItem::TYPE_ID);
    ASSERT_NE(item, nullptr);
    auto root = playlist->getPlaylistItem();
    // The reference can be a pointer to an object that holds nothing, so both the pointer and
    // isNull() are checked before the id is read.
    ASSERT_TRUE(root && !root->isNull());
    EXPECT_EQ(root->id(), item->id());
    // An item without a parent takes the screen size of the playlist, here 1920x1080, with its
    // origin at 0, 0.
    EXPECT_EQ(QRect(item->getX(), item->getY(), item->getWidth(), item->getHeight()), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(attached.size(), 1);
}

TEST_F(ItemTreeTest, ChildrenOfAParallelTakeTheLeastUsedQuarter)
{
    struct Case {
        const char *name;
        QSize parent;
        std::vector<QPoint> origins; // of five children added one after another
        QSize size;
    };
    // The quarters are filled from the top left to the top right, then bottom left and bottom
    // right. With one child in each the use is even again, so the fifth goes back to the first. An
    // odd parent is halved downwards: 1001 gives 500 and 601 gives 300.
    const Case cases[] = {
        {"even", {1000, 600}, {{0, 0}, {500, 0}, {0, 300}, {500, 300}, {0, 0}}, {500, 300}},
        {"odd", {1001, 601}, {{0, 0}, {500, 0}, {0, 300}, {500, 300}, {0, 0}}, {500, 300}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto parallel = ParallelItem::Create(ctx());
        place(parallel, 0, 0, c.parent.width(), c.parent.height());
        PlaylistTree tree(PlaylistTree::Editor);
        tree.setPlaylistNode(makePlaylist(ctx(), 1920, 1080, parallel));
        for (size_t i = 0; i < c.origins.size(); ++i) {
            auto item = tree.treeActionHandler()->createItem(rowOf(tree, parallel), ImageItem::TYPE_ID);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(QPoint(item->getX(), item->getY()), c.origins[i]) << i;
            EXPECT_EQ(QSize(item->getWidth(), item->getHeight()), c.size) << i;
        }
        // Children may share a quarter but not a position: each new one goes to the end, so the
        // fifth gets position 4 although it lies at the place of the first.
        EXPECT_EQ(positions(parallel), (std::vector<short>{0, 1, 2, 3, 4}));
    }
}

TEST_F(ItemTreeTest, NewItemsGetTheirKindsDefaults)
{
    // The expected duration depends on kind and parent together. An image or text gets fifteen in
    // a sequence, where something has to end it, but not in a parallel or a schedule item. A video
    // gets fifteen in both a sequence and a parallel, and repeats with -1 just in the parallel.
    const ITime fifteen(0, 0, 15, 0);
    const ITime zero(0, 0, 0, 0);
    struct Case {
        const char *name;
        int kind;
        int parentKind; // 0: as the root item
        ITime duration;
        int repeatCount;
        // Only the three nested kinds have a duration mode written on creation, 2 for a sequence
        // or a parallel and 4 for a schedule item; for the other kinds the check is skipped.
        int durationMode; // -1: not written
    };
    const Case cases[] = {
        {"image in a sequence", ImageItem::TYPE_ID, SequenceItem::TYPE_ID, fifteen, 0, -1},
        {"image in a parallel", ImageItem::TYPE_ID, ParallelItem::TYPE_ID, ITime(), 0, -1},
        {"image as root", ImageItem::TYPE_ID, 0, ITime(), 0, -1},
        {"text in a sequence", TextItem::TYPE_ID, SequenceItem::TYPE_ID, fifteen, 0, -1},
        {"text in a schedule item", TextItem::TYPE_ID, ScheduleItem::TYPE_ID, ITime(), 0, -1},
        {"video in a sequence", VideoItem::TYPE_ID, SequenceItem::TYPE_ID, fifteen, 0, -1},
        {"video in a parallel", VideoItem::TYPE_ID, ParallelItem::TYPE_ID, fifteen, -1, -1},
        {"web", WebItem::TYPE_ID, ParallelItem::TYPE_ID, ITime(), 0, -1},
        {"sequence", SequenceItem::TYPE_ID, ParallelItem::TYPE_ID, zero, -1, 2},
        {"parallel", ParallelItem::TYPE_ID, SequenceItem::TYPE_ID, zero, 0, 2},
        {"schedule", ScheduleItem::TYPE_ID, ParallelItem::TYPE_ID, zero, 0, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Stays null for the kind 0. The playlist then has no root item, and rowOf gives the empty
        // entry, so the new item becomes the root.
        std::shared_ptr<PlaylistItem> parent;
        if (c.parentKind == SequenceItem::TYPE_ID)
            parent = SequenceItem::Create(ctx());
        else if (c.parentKind == ParallelItem::TYPE_ID)
            parent = ParallelItem::Create(ctx());
        else if (c.parentKind == ScheduleItem::TYPE_ID)
            parent = ScheduleItem::Create(ctx());
        // The origin differs from 0, 0 so that a child which takes over its parent's rectangle can
        // be told from one that was left at the default place.
        if (parent)
            place(parent, 10, 20, 800, 400);
        PlaylistTree tree(PlaylistTree::Editor);
        tree.setPlaylistNode(makePlaylist(ctx(), 1920, 1080, parent));
        auto item = tree.treeActionHandler()->createItem(rowOf(tree, parent), c.kind);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->getBegin(), zero);
        EXPECT_EQ(item->getDuration(), c.duration);
        EXPECT_EQ(item->getRepeatCount(), c.repeatCount);
        if (c.durationMode >= 0) {
            EXPECT_EQ(item->getDurationMode(), c.durationMode);
        }
        EXPECT_EQ(item->getAspectRatio(), 0.0f);
        // Opaque black: the top byte is the alpha, so a value of plain 0 would be fully
        // transparent instead.
        EXPECT_EQ(item->getBackgroundColor(), 0xFF000000u);
        if (c.kind == ImageItem::TYPE_ID || c.kind == VideoItem::TYPE_ID) {
            // createItem returns the general item type. Wrapping its node in the concrete type
            // gives access to the fields of that kind on the same object.
            EXPECT_EQ(MediaItem(item->getNode$()).getFillMode(), c.kind == ImageItem::TYPE_ID ? 3 : 2);
        }
        if (c.kind == TextItem::TYPE_ID) {
            TextItem text(item->getNode$());
            EXPECT_EQ(text.getTextSize(), 40);
            EXPECT_FALSE(text.getRunningText());
            EXPECT_EQ(text.getFontFamily(), "Dancing Script");
            EXPECT_EQ(text.getHorizontalAlignment(), 1);
            EXPECT_EQ(text.getVerticalAlignment(), 1);
        }
        if (c.kind == WebItem::TYPE_ID) {
            EXPECT_EQ(WebItem(item->getNode$()).getScale(), 100);
        }
        // Children of a sequence or a schedule item cover the whole parent, since they do not
        // share its area. A parallel gives out quarters instead, and a root item has no parent to
        // compare with.
        if (parent && c.parentKind != ParallelItem::TYPE_ID) {
            EXPECT_EQ(QRect(item->getX(), item->getY(), item->getWidth(), item->getHeight()), QRect(10, 20, 800, 400));
        }
    }
}

TEST_F(ItemTreeTest, AScheduleItemBelowAScheduleItemIsRefused)
{
    auto schedule = ScheduleItem::Create(ctx());
    // The sequence lies between the two on purpose: the rule looks at all the ancestors of the new
    // item and not just at its direct parent.
    auto sequence = SequenceItem::Create(ctx());
    addChild(schedule, sequence, 0);
    PlaylistTree tree(PlaylistTree::Editor);
    tree.setPlaylistNode(makePlaylist(ctx(), 1920, 1080, schedule));
    AnsweringSpy spy;
    // A refusal gives null and an information box, not an error. Nothing may have been attached by
    // then, which the empty child list below confirms.
    EXPECT_EQ(tree.treeActionHandler()->createItem(rowOf(tree, sequence), ScheduleItem::TYPE_ID), nullptr);
    ASSERT_EQ(spy.boxes.size(), 1u);
    EXPECT_EQ(spy.boxes[0].kind, UIPromptKind::Information);
    EXPECT_EQ(spy.boxes[0].title, "Info:");
    EXPECT_EQ(spy.boxes[0].text, "You can't add a ScheduleItem to another ScheduleItem");
    EXPECT_EQ(sequence->getChildItemV()->size(), 0u);
    // Other kinds go in.
    EXPECT_NE(tree.treeActionHandler()->createItem(rowOf(tree, sequence), ImageItem::TYPE_ID), nullptr);
}

class RemovalTest : public ItemTreeTest {
protected:
    // Three children at the positions 0, 1 and 2 are the least that has a middle one, whose
    // removal leaves a gap. The tree is bound last, when the sequence is complete.
    void SetUp() override
    {
        sequence = SequenceItem::Create(ctx());
        place(sequence, 0, 0, 1920, 1080);
        for (int i = 0; i < 3; ++i) {
            auto child = ImageItem::Create(ctx());
            place(child, 0, 0, 100, 100);
            addChild(sequence, child, static_cast<short>(i));
            children.push_back(child);
        }
        tree.setPlaylistNode(makePlaylist(ctx(), 1920, 1080, sequence));
    }
    // Clears faults even when a test stops early at a failed assertion, so that none of them
    // reaches the next test.
    void TearDown() override { faultsvr::FaultControl().reset(); }

    // The sign-in belongs to the base class, so it exists before this tree is made and is still
    // there when the tree is destroyed.
    PlaylistTree tree{PlaylistTree::Editor};
    std::shared_ptr<SequenceItem> sequence;
    std::vector<std::shared_ptr<PlaylistItem>> children;
};

TEST_F(RemovalTest, RemovingTheMiddleChildClosesTheGapAndAsksForTimingAndARebuild)
{
    PlaylistTreeActionHandler *handler = tree.treeActionHandler();
    // Both spies are connected before the removal, because the requests for new timing and for a
    // rebuilt scene are sent while it runs.
    QSignalSpy timing(handler, &PlaylistTreeActionHandler::updateTimingOfItem);
    QSignalSpy scene(handler, &PlaylistTreeActionHandler::updateScene);
    AnsweringSpy spy;
    handler->removeItemFromTree(children[1]); // has no item schedule: skipped quietly
    EXPECT_TRUE(spy.boxes.empty());
    EXPECT_EQ(sequence->getChildItemV()->size(), 2u);
    // The remaining links had the positions 0 and 2; the second is renumbered to 1, so that the
    // positions run without a gap.
    EXPECT_EQ(positions(sequence), (std::vector<short>{0, 1}));
    ASSERT_EQ(timing.size(), 1);
    // The timing is requested for the parent and not for the removed child, as the length of a
    // sequence depends on the children it still has.
    EXPECT_EQ(timing[0][0].value<std::shared_ptr<NestedItem>>()->id(), sequence->id());
    ASSERT_EQ(scene.size(), 1);
    EXPECT_EQ(scene[0][0].toInt(), -2);
}

TEST_F(RemovalTest, DeletingFromTheMenuAsksFirst)
{
    PlaylistTreeActionHandler *handler = tree.treeActionHandler();
    // "No" comes first and must leave all three children, so index 2 still names the last child
    // when the same call is repeated with "Yes".
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        AnsweringSpy spy(yes);
        handler->delObject(sequence->getChildItemV()->getNode$(), 2);
        ASSERT_EQ(spy.boxes.size(), 1u);
        EXPECT_EQ(spy.boxes[0].title, "Delete item");
        EXPECT_EQ(spy.boxes[0].text, "Do you really want to delete this item?");
        EXPECT_EQ(sequence->getChildItemV()->size(), yes ? 2u : 3u);
    }
}

TEST_F(RemovalTest, TheEndLinkOfAParallelThatFollowedTheChildIsDetached)
{
    auto parallel = ParallelItem::Create(ctx());
    auto first = ImageItem::Create(ctx());
    auto last = ImageItem::Create(ctx());
    addChild(parallel, first, 0);
    addChild(parallel, last, 1);
    parallel->setDurationMode(2);
    // The end of the parallel is tied to its last child. If the link outlived that child, the
    // parallel would take its end from an item that is no longer in it.
    parallel->getEndSyncRefAssoc()->Attach(last, nullptr);
    // A tree of its own, since the one of the fixture is bound to the sequence and has no rows for
    // this parallel.
    PlaylistTree own(PlaylistTree::Editor);
    own.setPlaylistNode(makePlaylist(ctx(), 1920, 1080, parallel));
    QSignalSpy timing(own.treeActionHandler(), &PlaylistTreeActionHandler::updateTimingOfItem);
    AnsweringSpy spy;
    own.treeActionHandler()->removeItemFromTree(last);
    EXPECT_TRUE(spy.boxes.empty());
    auto end = parallel->getEndSyncRef();
    // A detached reference may come back as null or as an object that holds nothing; both count as
    // detached.
    EXPECT_TRUE(!end || end->isNull());
    EXPECT_EQ(timing.size(), 1);
}

/// A handler whose deletion of a child's tree fails.
class FailingDeletion : public PlaylistTreeActionHandler {
public:
    using PlaylistTreeActionHandler::PlaylistTreeActionHandler;

protected:
    // Replaces the one step that really deletes, so the rest of removeItemFromTree runs as usual.
    // It throws before anything is removed, which is why the test can expect the children
    // unchanged.
    void deleteChildTree(const std::shared_ptr<PlaylistItemV> &, size_t, const std::shared_ptr<IScope> &) override
    {
        throw IException(IEX_INTERNAL, "itemtree_test", __LINE__, "deleteChildTree", "deletion refused");
    }
};

TEST_F(RemovalTest, AFailedDeletionLeavesThePositionsAndStillRebuilds)
{
    // A second handler on the same tree; the spy is connected to this one, as the tree's own
    // handler takes no part in the removal.
    FailingDeletion handler(&tree);
    QSignalSpy scene(&handler, &PlaylistTreeActionHandler::updateScene);
    AnsweringSpy spy;
    handler.removeItemFromTree(children[0]);
    ASSERT_EQ(spy.boxes.size(), 1u);
    EXPECT_EQ(spy.boxes[0].title, "Error");
    EXPECT_TRUE(spy.boxes[0].text.contains("deletion refused"));
    EXPECT_EQ(sequence->getChildItemV()->size(), 3u);
    // The renumbering must not run after a failed deletion: the first child is still there, and
    // closing the supposed gap would give two children the same position.
    EXPECT_EQ(positions(sequence), (std::vector<short>{0, 1, 2}));
    // The rebuild is requested with the same argument as after a successful removal, so that the
    // scene matches the graph again whatever the failure left behind.
    ASSERT_EQ(scene.size(), 1);
    EXPECT_EQ(scene[0][0].toInt(), -2);
}

} // namespace
