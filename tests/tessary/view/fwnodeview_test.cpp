// The node view tree: building a tree from a graph and a scope (collapsed,
// iterating, inactive and association-object items), finding views,
// moving rows, and sorting rows by terms and by collection order.

#include "support/nodeviewfixture.h"

#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/graph/iclassobjectv.h"
#include "tessary/graph/inode.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>

using namespace nodeviewfixture;

namespace {

/// A folder "root" with two media (an Image "beta", a Video "alpha"), an
/// icon (the Image "pic") and a child folder "c1" with a child "c11".
struct GalleryGraph : Gallery {
    std::shared_ptr<FwClassObject> root = makeFolder("root");
    std::shared_ptr<FwClassObject> beta = makeMedia(image, "beta");
    std::shared_ptr<FwClassObject> alpha = makeMedia(video, "alpha");
    std::shared_ptr<FwClassObject> pic = makeMedia(image, "pic");
    std::shared_ptr<FwClassObject> c1 = makeFolder("c1");
    std::shared_ptr<FwClassObject> c11 = makeFolder("c11");

    GalleryGraph()
    {
        mediaOf(root)->Attach(beta, nullptr);
        mediaOf(root)->Attach(alpha, nullptr);
        iconOf(root)->Attach(pic, nullptr);
        childrenOf(root)->Attach(c1, nullptr);
        childrenOf(c1)->Attach(c11, nullptr);
    }
};

/// The scope item at `path` ("Gallery::Folder->media") of `scope`.
std::shared_ptr<FwScopeItem> item(const std::shared_ptr<IScope> &scope, const std::string &path)
{
    return std::static_pointer_cast<FwScopeItem>(scope->findScopeItemByPath(path));
}

} // namespace

TEST(FwNodeViewTest, BuildsTheTreeTheScopeSelects)
{
    struct Case {
        const char *name;
        const char *scope;
        std::vector<std::string> collapsed; // item paths made collapsed before the build
        const char *tree;
    };
    const Case cases[] = {
        {"collections get views, objects follow the item order",
         "Gallery::Folder{media, icon, children}",
         {},
         "C root [Folder]\n"
         "  L root.media [media]\n"
         "    C beta [media]\n"
         "    C alpha [media]\n"
         "  C pic [icon]\n"
         "  L root.children [children]\n"
         "    C c1 [children]\n"},
        // The collapsed collection's elements hang under the folder, after
        // the views of the same level that the queue reached first.
        {"collapsed collection",
         "Gallery::Folder{media, icon, children}",
         {"Gallery::Folder->media"},
         "C root [Folder] collapsed L root.media [media]\n"
         "  C pic [icon]\n"
         "  L root.children [children]\n"
         "    C c1 [children]\n"
         "  C beta [media]\n"
         "  C alpha [media]\n"},
        {"iterating item shows the recursion",
         "Gallery::Folder{children*}",
         {},
         "C root [Folder]\n"
         "  L root.children [children]\n"
         "    C c1 [children]\n"
         "      L c1.children [children]\n"
         "        C c11 [children]\n"
         "          L c11.children [children]\n"},
        {"collapsed and iterating",
         "Gallery::Folder{children*}",
         {"Gallery::Folder->children"},
         "C root [Folder] collapsed L root.children [children]\n"
         "  C c1 [children] collapsed L c1.children [children]\n"
         "    C c11 [children] collapsed L c11.children [children]\n"},
        {"without iterate the children stop",
         "Gallery::Folder{children}",
         {},
         "C root [Folder]\n"
         "  L root.children [children]\n"
         "    C c1 [children]\n"},
        // An inactive item shows no objects; its collection keeps a view.
        {"inactive item", "Gallery::Folder{media-, icon}", {},
         "C root [Folder]\n"
         "  L root.media [media]\n"
         "  C pic [icon]\n"},
        {"inactive class attribute", "Gallery::Folder{media Image-}", {},
         "C root [Folder]\n"
         "  L root.media [media]\n"
         "    C alpha [media]\n"},
        {"association-object item shows the links with their class objects",
         "Gallery::Folder{mediaAssoc{Media}}",
         {},
         "C root [Folder]\n"
         "  V root.media [media]\n"
         "    A beta [media]\n"
         "      C beta [Media]\n"
         "    A alpha [media]\n"
         "      C alpha [Media]\n"},
        {"collapsed association-object item", "Gallery::Folder{mediaAssoc{Media}}",
         {"Gallery::Folder->mediaAssoc"},
         "C root [Folder] collapsed V root.media [media]\n"
         "  A beta [media]\n"
         "    C beta [Media]\n"
         "  A alpha [media]\n"
         "    C alpha [Media]\n"},
        {"weak reference back to the folder", "Gallery::Folder{media{folder}}", {},
         "C root [Folder]\n"
         "  L root.media [media]\n"
         "    C beta [media]\n"
         "      C root [folder]\n"
         "    C alpha [media]\n"
         "      C root [folder]\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GalleryGraph g;
        const size_t registered = FwMain::instance().nodeViewCount();
        auto scope = g.scope(c.scope);
        for (const std::string &path : c.collapsed)
            item(scope, path)->setCollapsed(true);
        auto view = FwNodeView::Create(g.root, scope);
        ASSERT_TRUE(view);
        EXPECT_EQ(g.dump(view.get()), c.tree);
        EXPECT_TRUE(FwMain::instance().isNodeViewRegistered(view.get()));
        EXPECT_EQ(FwMain::instance().nodeViewCount(), registered + 1);
        view.reset();
        EXPECT_EQ(FwMain::instance().nodeViewCount(), registered);

        // Built a level at a time as the dump asks, the same tree.
        auto asked = FwNodeView::Create(g.root, scope, FwNodeView::Rows::WhenAsked);
        ASSERT_TRUE(asked);
        EXPECT_EQ(g.dump(asked.get()), c.tree);
        EXPECT_EQ(FwMain::instance().nodeViewCount(), registered + 1);
    }
}

TEST(FwNodeViewTest, ObjectsOfSeveralTypesFollowTheEndsTheirTypeHas)
{
    // A list whose first object (a Video) has no end for "iconOf", then an
    // Image that has one and uses it, an Image that does not use it and a
    // Video again: what one type lacks says nothing of another type's
    // objects, and each object shows its own linked objects.
    Gallery g;
    auto root = g.makeFolder("root");
    auto other = g.makeFolder("other");
    auto alpha = g.makeMedia(g.video, "alpha");
    auto pic = g.makeMedia(g.image, "pic");
    auto beta = g.makeMedia(g.image, "beta");
    auto gamma = g.makeMedia(g.video, "gamma");
    for (const auto &media : {alpha, pic, beta, gamma})
        g.mediaOf(root)->Attach(media, nullptr);
    g.iconOf(root)->Attach(pic, nullptr);
    g.iconOf(other)->Attach(beta, nullptr);
    auto view = FwNodeView::Create(root, g.scope("Gallery::Folder{media{Image::iconOf, folder}}"));
    ASSERT_TRUE(view);
    EXPECT_EQ(g.dump(view.get()), "C root [Folder]\n"
                                  "  L root.media [media]\n"
                                  "    C alpha [media]\n"
                                  "      C root [folder]\n"
                                  "    C pic [media]\n"
                                  "      C root [iconOf]\n"
                                  "      C root [folder]\n"
                                  "    C beta [media]\n"
                                  "      C other [iconOf]\n"
                                  "      C root [folder]\n"
                                  "    C gamma [media]\n"
                                  "      C root [folder]\n");
}

TEST(FwNodeViewTest, RootThatTheScopeDoesNotShowGivesNoView)
{
    struct Case {
        const char *name;
        const char *scope;
        std::function<void(GalleryGraph &, const std::shared_ptr<IScope> &)> prepare;
    };
    const Case cases[] = {
        {"inactive root item", "Gallery::Folder-", nullptr},
        {"inactive root class attribute", "Gallery::Folder Folder-", nullptr},
        {"scoped class objects",
         "Gallery::Folder",
         [](GalleryGraph &g, const std::shared_ptr<IScope> &scope) {
             auto folders = FwClassObjectV::Create(g.ctx, g.folder);
             scope->rootScopeItem()->setScopedClassObjects(IClassObjectV::fromFwNode(folders));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GalleryGraph g;
        const size_t registered = FwMain::instance().nodeViewCount();
        auto scope = g.scope(c.scope);
        if (c.prepare)
            c.prepare(g, scope);
        EXPECT_FALSE(FwNodeView::Create(g.root, scope));
        EXPECT_FALSE(FwNodeView::createNodeView(g.root, item(scope, "Gallery::Folder"), false));
        EXPECT_EQ(FwMain::instance().nodeViewCount(), registered);
    }
}

TEST(FwNodeViewTest, ScopeThatDoesNotFitTheNodeThrowsAndRegistersNothing)
{
    GalleryGraph g;
    const size_t registered = FwMain::instance().nodeViewCount();
    const IException e = graphfixture::thrown([&] { FwNodeView::Create(g.beta, g.scope("Gallery::Folder")); });
    EXPECT_EQ(e.type(), IEX_INTERNAL);
    EXPECT_EQ(FwMain::instance().nodeViewCount(), registered);
}

TEST(FwNodeViewTest, ViewWithoutScopeIsAnEmptyRegisteredRoot)
{
    GalleryGraph g;
    auto view = FwNodeView::Create(g.root, nullptr);
    ASSERT_TRUE(view);
    EXPECT_TRUE(FwMain::instance().isNodeViewRegistered(view.get()));
    EXPECT_FALSE(view->node());
    EXPECT_FALSE(view->scopeItem());
    EXPECT_EQ(view->subNodeViewCount(), 0u);
    EXPECT_FALSE(view->findNodeViewByNode(INode::fromFwNode(g.root)));
    std::vector<FwNodeView *> found;
    view->findNodeViewsByNode(g.root.get(), found);
    view->findNodeViewsByCollapsedNode(nullptr, found);
    view->findNodeViewsByObjCore(g.root->objCore().get(), found);
    view->findNodeViewsByScopeItem(nullptr, found);
    EXPECT_TRUE(found.empty());
    const IException e = graphfixture::thrown([&] { view->sortByTerms("title"); });
    EXPECT_EQ(graphfixture::text(e), "6|FwNode is null|FwNodeView::sortByTerms|src/tessary/fwnodeview");
}

TEST(FwNodeViewTest, INodeViewCreateTakesTheNodeOutOfTheFacade)
{
    GalleryGraph g;
    std::shared_ptr<INodeView> view = INodeView::Create(INode::fromFwNode(g.root), g.scope("Gallery::Folder{icon}"));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->node(), g.root);
    ASSERT_EQ(view->subNodeViewCount(), 1u);
    EXPECT_EQ(view->subNodeView(0)->parent(), view);
    EXPECT_EQ(view->subNodeView(0)->position(), 0u);
    EXPECT_EQ(view->position(), static_cast<size_t>(-1));
    EXPECT_FALSE(view->parent());
    EXPECT_FALSE(view->subNodeView(1));
    EXPECT_FALSE(INodeView::Create(nullptr, g.scope("Gallery::Folder")));
}

TEST(FwNodeViewTest, FindsViewsDepthFirstWithLaterRowsFirst)
{
    GalleryGraph g;
    // beta is also the folder's icon: shown in two branches.
    g.iconOf(g.root)->Attach(g.beta, nullptr);
    auto scope = g.scope("Gallery::Folder{media{folder}, icon}");
    auto view = FwNodeView::Create(g.root, scope);
    ASSERT_EQ(g.dump(view.get()),
              "C root [Folder]\n"
              "  L root.media [media]\n"
              "    C beta [media]\n"
              "      C root [folder]\n"
              "    C alpha [media]\n"
              "      C root [folder]\n"
              "  C beta [icon]\n");
    FwNodeView *list = view->fwSubNodeView(0).get();
    FwNodeView *betaInList = list->fwSubNodeView(0).get();
    FwNodeView *alphaInList = list->fwSubNodeView(1).get();
    FwNodeView *icon = view->fwSubNodeView(1).get();

    std::vector<FwNodeView *> found;
    view->findNodeViewsByObjCore(g.beta->objCore().get(), found);
    EXPECT_EQ(found, (std::vector<FwNodeView *>{icon, betaInList}));
    found.clear();
    view->findNodeViewsByObjCore(g.root->objCore().get(), found);
    EXPECT_EQ(found, (std::vector<FwNodeView *>{view.get(), alphaInList->fwSubNodeView(0).get(),
                                                betaInList->fwSubNodeView(0).get()}));
    found.clear();
    view->findNodeViewsByScopeItem(item(scope, "Gallery::Folder->media").get(), found);
    EXPECT_EQ(found, (std::vector<FwNodeView *>{list, alphaInList, betaInList}));
    found.clear();
    view->findNodeViewsByNode(g.mediaOf(g.root)->classObjectV().get(), found);
    EXPECT_EQ(found, (std::vector<FwNodeView *>{list}));

    // An object is found by its core, the first view in walking order; a
    // weak reference finds the view of the object it refers to.
    EXPECT_EQ(view->findNodeViewByNode(INode::fromFwNode(g.beta)).get(), icon);
    auto weakRoot = betaInList->fwSubNodeView(0)->node();
    EXPECT_NE(weakRoot, g.root);
    EXPECT_EQ(view->findNodeViewByNode(INode::fromFwNode(weakRoot)).get(), view.get());
    EXPECT_EQ(list->findNodeViewByNode(INode::fromFwNode(g.root)).get(), alphaInList->fwSubNodeView(0).get());
    // A collection is found only by itself.
    EXPECT_EQ(view->findNodeViewByNode(INode::fromFwNode(g.mediaOf(g.root)->classObjectV())).get(), list);
    EXPECT_FALSE(view->findNodeViewByNode(INode::fromFwNode(g.mediaOf(g.root))));
    EXPECT_FALSE(view->findNodeViewByNode(INode::fromFwNode(g.c1)));
    EXPECT_FALSE(view->findNodeViewByNode(nullptr));

    // With rows built when asked, the walk builds what it passes and finds
    // the same views.
    auto asked = FwNodeView::Create(g.root, scope, FwNodeView::Rows::WhenAsked);
    EXPECT_EQ(asked->findNodeViewByNode(INode::fromFwNode(g.root)).get(), asked.get());
    auto askedList = asked->fwSubNodeView(0);
    EXPECT_EQ(askedList->findNodeViewByNode(INode::fromFwNode(g.root)).get(),
              askedList->fwSubNodeView(1)->fwSubNodeView(0).get());
    EXPECT_EQ(asked->findNodeViewByNode(INode::fromFwNode(g.beta)).get(), asked->fwSubNodeView(1).get());
}

TEST(FwNodeViewTest, RemoveAndInsertMoveARowThroughARegisteredRoot)
{
    GalleryGraph g;
    Log log;
    auto view = FwNodeView::Create(g.root, g.scope("Gallery::Folder{media, icon}"));
    RecordingModel model("M", log, g);
    model.watch(view.get());
    FwNodeView *list = view->fwSubNodeView(0).get();

    std::shared_ptr<FwNodeView> moved = list->remove(0);
    ASSERT_TRUE(moved);
    EXPECT_EQ(g.viewName(moved.get()), "C beta");
    EXPECT_EQ(moved->parentView(), nullptr);
    EXPECT_TRUE(FwMain::instance().isNodeViewRegistered(moved.get()));
    list->insert(1, moved);
    EXPECT_EQ(moved->parentView(), list);
    EXPECT_FALSE(FwMain::instance().isNodeViewRegistered(moved.get()));
    EXPECT_EQ(g.rows(list), "C alpha C beta");
    EXPECT_EQ(joined(log), "M beginRemoveNodeRows L root.media 0 0\n"
                           "M endRemoveNodeRows\n"
                           "M beginInsertNodeRows L root.media 1 1\n"
                           "M endInsertNodeRows\n");

    // Positions outside the rows change nothing and announce nothing.
    log.clear();
    EXPECT_FALSE(list->remove(2));
    list->swap(0, 2);
    auto stray = list->remove(0);
    const IException e = graphfixture::thrown([&] { list->insert(3, stray); });
    EXPECT_EQ(e.message(), "bad index");
    EXPECT_EQ(g.rows(list), "C beta");
    EXPECT_EQ(joined(log), "M beginRemoveNodeRows L root.media 0 0\nM endRemoveNodeRows\n");
    list->swap(0, 0);
    EXPECT_EQ(g.rows(list), "C beta");
}

TEST(FwNodeViewTest, PositionFollowsRowsThatComeGoAndMove)
{
    // Random moves, removals and insertions of rows, objects added to and
    // deleted from the collection, and sorts; after each, every row's
    // position is its index and a row taken out has none.
    const unsigned seed = 20261214;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    Gallery g;
    auto list = g.makeList("all");
    for (int i = 0; i < 30; ++i)
        list->Add(g.makeMedia(g.media, "t" + std::to_string(i)));
    auto view = FwNodeView::Create(list, g.scope("Gallery::Media"));
    int added = 30;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const size_t rows = view->subNodeViewCount();
        ASSERT_GT(rows, 0u);
        switch (random() % 6) {
        case 0:
            view->swap(random() % rows, random() % rows);
            break;
        case 1: {
            std::shared_ptr<FwNodeView> moved = view->remove(random() % rows);
            EXPECT_EQ(moved->position(), static_cast<size_t>(-1));
            view->insert(random() % rows, moved);
            break;
        }
        case 2:
            list->Add(g.makeMedia(g.media, "t" + std::to_string(added++)));
            break;
        case 3:
            if (list->size() > 5)
                list->Delete(random() % list->size());
            break;
        case 4:
            view->sortByTerms(random() % 2 ? "title" : "");
            break;
        default: // ask in a random order, so that found rows are remembered
            view->fwSubNodeView(random() % rows)->position();
            break;
        }
        for (size_t row = 0; row < view->subNodeViewCount(); ++row)
            ASSERT_EQ(view->fwSubNodeView(row)->position(), row);
    }
}

TEST(FwNodeViewTest, ReleasingTheRootLeavesRowsHeldElsewhereAsUnregisteredRoots)
{
    GalleryGraph g;
    auto view = FwNodeView::Create(g.root, g.scope("Gallery::Folder{children*}"));
    std::shared_ptr<FwNodeView> kept = view->fwSubNodeView(0)->fwSubNodeView(0); // c1
    std::weak_ptr<FwNodeView> below = kept->fwSubNodeView(0);                    // c1.children
    std::weak_ptr<FwNodeView> list = view->fwSubNodeView(0);
    view.reset();
    EXPECT_TRUE(list.expired());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->parentView(), nullptr);
    EXPECT_FALSE(FwMain::instance().isNodeViewRegistered(kept.get()));
    EXPECT_FALSE(below.expired());
    EXPECT_EQ(g.dump(kept.get()), "C c1 [children]\n"
                                  "  L c1.children [children]\n"
                                  "    C c11 [children]\n"
                                  "      L c11.children [children]\n");
}

TEST(FwNodeViewTest, EveryViewHeldBySharedPointersGivesAShareOfItself)
{
    GalleryGraph g;
    auto view = FwNodeView::Create(g.root, g.scope("Gallery::Folder{media, children*}"));
    // Every view of the tree: the root's share is the caller's, a row's the
    // one its parent's list holds.
    auto expectShares = [](const std::shared_ptr<FwNodeView> &top) {
        std::vector<std::shared_ptr<FwNodeView>> stack{top};
        while (!stack.empty()) {
            std::shared_ptr<FwNodeView> held = stack.back();
            stack.pop_back();
            EXPECT_EQ(held->shared_from_this(), held);
            EXPECT_EQ(std::as_const(*held).shared_from_this(), held);
            if (held->parentView()) {
                EXPECT_EQ(held->parent(), held->parentView()->shared_from_this());
            }
            for (size_t i = 0; i < held->subNodeViewCount(); ++i)
                stack.push_back(held->fwSubNodeView(i));
        }
    };
    expectShares(view);

    // A row taken out, put back elsewhere, and taken out again.
    FwNodeView *list = view->fwSubNodeView(0).get();
    std::shared_ptr<FwNodeView> moved = list->remove(0);
    expectShares(moved);
    list->insert(1, moved);
    expectShares(view);
    moved = list->remove(1);
    const long holders = moved.use_count();
    {
        std::shared_ptr<FwNodeView> share = moved->shared_from_this();
        EXPECT_EQ(moved.use_count(), holders + 1);
    }
    list->insert(0, moved);
    moved.reset();

    // Rows held elsewhere when the root goes live on with their shares.
    std::shared_ptr<FwNodeView> kept = view->fwSubNodeView(1)->fwSubNodeView(0); // c1
    view.reset();
    ASSERT_EQ(kept->parentView(), nullptr);
    expectShares(kept);
}

// ---- Sorting ----------------------------------------------------------------------------

namespace {

/// A folder whose five media are, in collection order (title, position):
/// r0 (x, 2), r1 (X, 1), r2 (y, 2), r3 (Y, 1), r4 (x, 1). They are made in
/// reverse order, so r4 has the largest id and r0 the smallest.
struct SortGraph : Gallery {
    std::shared_ptr<FwClassObject> folderObject = makeFolder("f");
    std::shared_ptr<FwClassObject> r[5];

    SortGraph()
    {
        const char *titles[] = {"x", "X", "y", "Y", "x"};
        const int positions[] = {2, 1, 2, 1, 1};
        for (int i = 4; i >= 0; --i) {
            r[i] = makeMedia(media, titles[i]);
            names[r[i]->objCore().get()] = "r" + std::to_string(i);
        }
        for (int i = 0; i < 5; ++i) {
            auto link = mediaOf(folderObject)->Attach(r[i], nullptr);
            link->setValueByTypeId(position->typeId(), IVariantEx(positions[i]));
        }
    }
};

} // namespace

TEST(FwNodeViewSortTest, SortsRowsByTermsAsAStableLexicographicSort)
{
    struct Case {
        const char *name;
        const char *orderBy;
        const char *rows;
    };
    const Case cases[] = {
        {"empty text keeps the collection order", "", "C r0 C r1 C r2 C r3 C r4"},
        {"one key ignores case and keeps equal rows in order", "title", "C r0 C r1 C r4 C r2 C r3"},
        {"one key descending", "parentAssoc.position DESC", "C r0 C r2 C r1 C r3 C r4"},
        {"two keys, the second descending", "title DESC, parentAssoc.position", "C r3 C r2 C r1 C r4 C r0"},
        // Rows equal in the first two terms go by the third; the third never
        // reorders rows that differ in the first.
        {"three keys", "parentAssoc.position, title, ID", "C r1 C r4 C r3 C r0 C r2"},
        {"three keys, the last descending", "parentAssoc.position, title, ID DESC", "C r4 C r1 C r3 C r0 C r2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SortGraph g;
        Log log;
        auto view = FwNodeView::Create(g.folderObject, g.scope("Gallery::Folder{media(title, ID)}"));
        FwNodeView *list = view->fwSubNodeView(0).get();
        RecordingModel model("M", log, g);
        model.watch(view.get());
        list->sortByTerms(c.orderBy);
        EXPECT_EQ(g.rows(list), c.rows);
        const std::string first = g.viewName(list->fwSubNodeView(0).get());
        const std::string last = g.viewName(list->fwSubNodeView(4).get());
        EXPECT_EQ(joined(log), "M nodeDataChanged " + first + " 0 0 " + last + " 4 1\n");
    }
}

TEST(FwNodeViewSortTest, EmptyTextRestoresTheCollectionOrder)
{
    SortGraph g;
    auto view = FwNodeView::Create(g.folderObject, g.scope("Gallery::Folder{media}"));
    FwNodeView *list = view->fwSubNodeView(0).get();
    list->sortByTerms("title DESC");
    ASSERT_EQ(g.rows(list), "C r2 C r3 C r0 C r1 C r4");
    list->sortByTerms("  ");
    EXPECT_EQ(g.rows(list), "C r0 C r1 C r2 C r3 C r4");
}

TEST(FwNodeViewSortTest, StandAloneCollectionSortsByTheTermsOfItsClass)
{
    Gallery g;
    auto list = g.makeList("all");
    for (const char *title : {"b", "c", "a"})
        list->Add(g.makeMedia(g.media, title));
    auto view = FwNodeView::Create(list, g.scope("Gallery::Media"));
    view->sortByTerms("title");
    EXPECT_EQ(g.rows(view.get()), "C a C b C c");
    view->sortByTerms("");
    EXPECT_EQ(g.rows(view.get()), "C b C c C a");
}

TEST(FwNodeViewSortTest, RestoringPutsEachPositionsSmallestRowThere)
{
    // Rows whose object the collection no longer holds share the largest
    // value; each position in turn takes the first row of the smallest value
    // among it and the rows after it, by exchanging the two, so those rows
    // end in the order the exchanges leave them. The expected order is made
    // by that plain selection over the current rows, after random swaps of
    // rows and removals from the collection (which tell the view nothing).
    const unsigned seed = 20261213;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Gallery g;
        auto list = g.makeList("all");
        std::vector<std::shared_ptr<FwClassObject>> added;
        for (int i = 0; i < 40; ++i)
            added.push_back(list->Add(g.makeMedia(g.media, "t" + std::to_string(i))));
        // The same object twice: both rows take the first position.
        list->Add(added[3]);
        auto view = FwNodeView::Create(list, g.scope("Gallery::Media"));
        for (int i = 0; i < 60; ++i)
            view->swap(random() % view->subNodeViewCount(), random() % view->subNodeViewCount());
        for (int i = 0; i < 4 * round; ++i)
            list->removeAt(random() % list->size());

        std::vector<std::string> expected;
        std::vector<size_t> values;
        for (size_t row = 0; row < view->subNodeViewCount(); ++row) {
            const FwNodeView *shown = view->fwSubNodeView(row).get();
            expected.push_back(g.viewName(shown));
            values.push_back(static_cast<size_t>(
                list->indexOf(std::static_pointer_cast<FwClassObject>(shown->node()))));
        }
        for (size_t a = 0; a < values.size(); ++a) {
            size_t smallest = a;
            for (size_t b = a + 1; b < values.size(); ++b)
                if (values[b] < values[smallest])
                    smallest = b;
            std::swap(values[a], values[smallest]);
            std::swap(expected[a], expected[smallest]);
        }

        view->sortByTerms("");
        std::string rows;
        for (const std::string &name : expected)
            rows += (rows.empty() ? "" : " ") + name;
        EXPECT_EQ(g.rows(view.get()), rows);
    }
}

TEST(FwNodeViewSortTest, AssociationCollectionSortsItsLinks)
{
    SortGraph g;
    auto view = FwNodeView::Create(g.folderObject, g.scope("Gallery::Folder{mediaAssoc{Media}}"));
    FwNodeView *links = view->fwSubNodeView(0).get();
    links->sortByTerms("position DESC");
    EXPECT_EQ(g.rows(links), "A r0 A r2 A r1 A r3 A r4");
    links->sortByTerms("");
    EXPECT_EQ(g.rows(links), "A r0 A r1 A r2 A r3 A r4");
}

TEST(FwNodeViewSortTest, ObjectViewsAndBadTextsMoveNothing)
{
    SortGraph g;
    Log log;
    auto view = FwNodeView::Create(g.folderObject, g.scope("Gallery::Folder{media}"));
    RecordingModel model("M", log, g);
    model.watch(view.get());
    view->sortByTerms("title");
    FwNodeView *list = view->fwSubNodeView(0).get();
    const IException e = graphfixture::thrown([&] { list->sortByTerms("title SIDEWAYS"); });
    EXPECT_EQ(e.type(), IEX_PARSE);
    EXPECT_EQ(g.rows(list), "C r0 C r1 C r2 C r3 C r4");
    EXPECT_EQ(joined(log), "");
}
