// Node view event handling: for each graph and scope-item event, the whole
// sequence of model callbacks that a model registered on the root receives
// and the tree that results; resets with models that let go of their view;
// and events raised by another thread on a graph no view shows.

#include "support/nodeviewfixture.h"

#include "tessary/scope/fwscopeitemattr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

using namespace nodeviewfixture;

namespace {

/// A folder "root" with the media "beta" (an Image) and "alpha" (a Video)
/// and the child folder "c1"; an Image "pic" that is nobody's; a list "all"
/// of the media "m1", "m2", "m3"; an empty list "none".
struct EventGraph : Gallery {
    std::shared_ptr<FwClassObject> root = makeFolder("root");
    std::shared_ptr<FwClassObject> beta = makeMedia(image, "beta");
    std::shared_ptr<FwClassObject> alpha = makeMedia(video, "alpha");
    std::shared_ptr<FwClassObject> c1 = makeFolder("c1");
    std::shared_ptr<FwClassObject> pic = makeMedia(image, "pic");
    std::shared_ptr<FwClassObjectV> all = makeList("all");
    std::shared_ptr<FwClassObjectV> none = makeList("none");

    EventGraph()
    {
        mediaOf(root)->Attach(beta, nullptr);
        mediaOf(root)->Attach(alpha, nullptr);
        childrenOf(root)->Attach(c1, nullptr);
        for (const char *title : {"m1", "m2", "m3"})
            all->Add(makeMedia(media, title));
    }
};

std::shared_ptr<FwScopeItem> item(const std::shared_ptr<IScope> &scope, const std::string &path)
{
    return std::static_pointer_cast<FwScopeItem>(scope->findScopeItemByPath(path));
}

using Step = std::function<void(EventGraph &, const std::shared_ptr<IScope> &)>;

struct EventCase {
    const char *name;
    std::function<std::shared_ptr<FwNode>(EventGraph &)> root; // the node the view shows
    const char *scope;
    Step prepare; // before the view is built; may be empty
    Step action;
    std::vector<std::string> log; // what the root's model receives
    const char *tree;             // the tree afterwards
};

std::shared_ptr<FwNode> folderRoot(EventGraph &g)
{
    return g.root;
}
std::shared_ptr<FwNode> listAll(EventGraph &g)
{
    return g.all;
}

/// Runs the case on a tree made with `rows`; when its rows are built as
/// asked for, all of them are asked for before the action, or with
/// `onlyTheRootsRows` only the root's.
void runCase(const EventCase &c, FwNodeView::Rows rows, bool onlyTheRootsRows = false)
{
    EventGraph g;
    auto scope = g.scope(c.scope);
    if (c.prepare)
        c.prepare(g, scope);
    auto view = FwNodeView::Create(c.root(g), scope, rows);
    ASSERT_TRUE(view);
    if (onlyTheRootsRows)
        view->subNodeViewCount();
    else if (rows == FwNodeView::Rows::WhenAsked)
        g.dump(view.get()); // asks for every row
    Log log;
    RecordingModel model("R", log, g);
    model.watch(view.get());
    c.action(g, scope);
    EXPECT_EQ(joined(log), joined(c.log));
    EXPECT_EQ(g.dump(view.get()), c.tree);
}

// Each case on a tree built at once, and again on a tree whose rows are
// built when asked for, every one of them asked before the action: the
// model is told the same.
void runCases(const std::vector<EventCase> &cases)
{
    for (const EventCase &c : cases) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("rows at once");
            runCase(c, FwNodeView::Rows::AtOnce);
        }
        {
            SCOPED_TRACE("rows when asked, all asked");
            runCase(c, FwNodeView::Rows::WhenAsked);
        }
    }
}

} // namespace

TEST(FwNodeViewEventsTest, CollectionEvents)
{
    runCases({
        {"insert into a collection", listAll, "Gallery::Media", nullptr,
         [](EventGraph &g, auto &) { g.all->Add(g.makeMedia(g.media, "m4")); },
         {"R beginInsertNodeRows L all 3 3", "R endInsertNodeRows"},
         "L all [Media]\n  C m1 [Media]\n  C m2 [Media]\n  C m3 [Media]\n  C m4 [Media]\n"},
        {"attach to a collection shown through its cache", folderRoot, "Gallery::Folder{media}", nullptr,
         [](EventGraph &g, auto &) { g.mediaOf(g.root)->Attach(g.pic, nullptr); },
         {"R beginInsertNodeRows L root.media 2 2", "R endInsertNodeRows"},
         "C root [Folder]\n  L root.media [media]\n    C beta [media]\n    C alpha [media]\n"
         "    C pic [media]\n"},
        {"attach to a collection collapsed into the folder", folderRoot, "Gallery::Folder{media, children}",
         [](EventGraph &, auto &scope) { item(scope, "Gallery::Folder->media")->setCollapsed(true); },
         [](EventGraph &g, auto &) { g.mediaOf(g.root)->Attach(g.pic, nullptr); },
         {"R beginInsertNodeRows C root 3 3", "R endInsertNodeRows"},
         "C root [Folder] collapsed L root.media [media]\n  L root.children [children]\n    C c1 [children]\n"
         "  C beta [media]\n  C alpha [media]\n  C pic [media]\n"},
        {"attach to a collection of links", folderRoot, "Gallery::Folder{mediaAssoc{Media}}", nullptr,
         [](EventGraph &g, auto &) { g.mediaOf(g.root)->Attach(g.pic, nullptr); },
         {"R beginInsertNodeRows V root.media 2 2", "R endInsertNodeRows"},
         "C root [Folder]\n  V root.media [media]\n    A beta [media]\n      C beta [Media]\n"
         "    A alpha [media]\n      C alpha [Media]\n    A pic [media]\n      C pic [Media]\n"},
        // The link itself is cut first (its own detach event: the row of its
        // class object, now null, changes), then the collection drops it.
        {"detach from a collection", folderRoot, "Gallery::Folder{media}", nullptr,
         [](EventGraph &g, auto &) { g.mediaOf(g.root)->Detach(0); },
         {"R nodeDataChanged C null 0 0 C null 0 0", "R refreshSelection", "R beginRemoveNodeRows L root.media 0 0",
          "R endRemoveNodeRows"},
         "C root [Folder]\n  L root.media [media]\n    C alpha [media]\n"},
        {"detach from a collection collapsed into the folder", folderRoot, "Gallery::Folder{media}",
         [](EventGraph &, auto &scope) { item(scope, "Gallery::Folder->media")->setCollapsed(true); },
         [](EventGraph &g, auto &) { g.mediaOf(g.root)->Detach(1); },
         {"R nodeDataChanged C null 1 0 C null 1 0", "R refreshSelection", "R beginRemoveNodeRows C root 1 1",
          "R endRemoveNodeRows"},
         "C root [Folder] collapsed L root.media [media]\n  C beta [media]\n"},
        // The cut link's view first drops its class object's row.
        {"detach from a collection of links", folderRoot, "Gallery::Folder{mediaAssoc{Media}}", nullptr,
         [](EventGraph &g, auto &) { g.mediaOf(g.root)->Detach(1); },
         {"R beginRemoveNodeRows A null 0 0", "R endRemoveNodeRows", "R nodeDataChanged A null 1 0 A null 1 0",
          "R refreshSelection", "R beginRemoveNodeRows V root.media 1 1", "R endRemoveNodeRows"},
         "C root [Folder]\n  V root.media [media]\n    A beta [media]\n      C beta [Media]\n"},
        // The object is deleted (changed event of its node, now without
        // core) before the collection removes it.
        {"delete from a collection", listAll, "Gallery::Media", nullptr,
         [](EventGraph &g, auto &) { g.all->Delete(1); },
         {"R nodeDataChanged C null 1 0 C null 1 0", "R beginRemoveNodeRows L all 1 1", "R endRemoveNodeRows"},
         "L all [Media]\n  C m1 [Media]\n  C m3 [Media]\n"},
        {"delete an object no view shows", folderRoot, "Gallery::Folder{media}", nullptr,
         [](EventGraph &g, auto &) { g.all->Delete(0); }, {},
         "C root [Folder]\n  L root.media [media]\n    C beta [media]\n    C alpha [media]\n"},
        {"clear of 3 rows", listAll, "Gallery::Media", nullptr, [](EventGraph &g, auto &) { g.all->clear(); },
         {"R beginRemoveNodeRows L all 0 2", "R endRemoveNodeRows"}, "L all [Media]\n"},
        {"clear of 0 rows", [](EventGraph &g) -> std::shared_ptr<FwNode> { return g.none; }, "Gallery::Media",
         nullptr, [](EventGraph &g, auto &) { g.none->clear(); }, {}, "L none [Media]\n"},
    });
}

TEST(FwNodeViewEventsTest, SingleValuedEndEvents)
{
    const Step picAsIcon = [](EventGraph &g, auto &) { g.iconOf(g.root)->Attach(g.pic, nullptr); };
    runCases({
        // The icon's view now shows pic and gets the rows its sub item
        // selects on pic's core (pic is in no folder: a null object).
        {"attach to a single-valued end", folderRoot, "Gallery::Folder{icon{folder}}", nullptr, picAsIcon,
         {"R beginInsertNodeRows C pic 0 0", "R endInsertNodeRows", "R nodeDataChanged C pic 0 0 C pic 0 0",
          "R refreshSelection"},
         "C root [Folder]\n  C pic [icon]\n    C null [folder]\n"},
        {"attach without sub items", folderRoot, "Gallery::Folder{icon}", nullptr, picAsIcon,
         {"R nodeDataChanged C pic 0 0 C pic 0 0", "R refreshSelection"}, "C root [Folder]\n  C pic [icon]\n"},
        // The topmost folder of an iterating parent chain gets a parent: its
        // chain grows by the new parent's own (empty) parent.
        {"attach below an iterating item",
         [](EventGraph &g) -> std::shared_ptr<FwNode> {
             auto c11 = g.makeFolder("c11");
             g.childrenOf(g.c1)->Attach(c11, nullptr);
             return c11;
         },
         "Gallery::Folder{parent*}", nullptr,
         [](EventGraph &g, auto &) { g.parentOf(g.root)->Attach(g.makeFolder("top"), nullptr); },
         {"R beginInsertNodeRows C top 0 0", "R endInsertNodeRows", "R nodeDataChanged C top 0 0 C top 0 0",
          "R refreshSelection"},
         "C c11 [Folder]\n  C c1 [parent]\n    C root [parent]\n      C top [parent]\n        C null [parent]\n"},
        {"detach from a single-valued end", folderRoot, "Gallery::Folder{icon{folder}}", picAsIcon,
         [](EventGraph &g, auto &) { g.iconOf(g.root)->Detach(false); },
         {"R beginRemoveNodeRows C null 0 0", "R endRemoveNodeRows", "R nodeDataChanged C null 0 0 C null 0 0",
          "R refreshSelection"},
         "C root [Folder]\n  C null [icon]\n"},
        {"detach where the item has no sub items", folderRoot, "Gallery::Folder{icon}", picAsIcon,
         [](EventGraph &g, auto &) { g.iconOf(g.root)->Detach(false); },
         {"R nodeDataChanged C null 0 0 C null 0 0", "R refreshSelection"}, "C root [Folder]\n  C null [icon]\n"},
    });
}

TEST(FwNodeViewEventsTest, ValueChanges)
{
    runCases({
        {"value of a listed object", listAll, "Gallery::Media(title, ID)", nullptr,
         [](EventGraph &g, auto &) { g.all->at(1)->setValueByTypeId(g.title->typeId(), IVariantEx("m2b")); },
         {"R nodeDataChanged C m2 1 0 C m2 1 1"},
         "L all [Media]\n  C m1 [Media]\n  C m2 [Media]\n  C m3 [Media]\n"},
        // beta is shown twice: the later branch is told first.
        {"value of an object shown twice", folderRoot, "Gallery::Folder{media, icon}",
         [](EventGraph &g, auto &) { g.iconOf(g.root)->Attach(g.beta, nullptr); },
         [](EventGraph &g, auto &) { g.beta->setValueByTypeId(g.title->typeId(), IVariantEx("b2")); },
         {"R nodeDataChanged C beta 1 0 C beta 1 0", "R nodeDataChanged C beta 0 0 C beta 0 0"},
         "C root [Folder]\n  L root.media [media]\n    C beta [media]\n    C alpha [media]\n  C beta [icon]\n"},
        {"value of an object no view shows", folderRoot, "Gallery::Folder{media}", nullptr,
         [](EventGraph &g, auto &) { g.pic->setValueByTypeId(g.title->typeId(), IVariantEx("p2")); }, {},
         "C root [Folder]\n  L root.media [media]\n    C beta [media]\n    C alpha [media]\n"},
        // The first change finds nothing; then a shown object takes pic's
        // core without any event, and a change of that core reaches its row.
        {"value of a core a shown object took without event", listAll, "Gallery::Media(title, ID)", nullptr,
         [](EventGraph &g, auto &) {
             g.pic->setValueByTypeId(g.title->typeId(), IVariantEx("p2"));
             g.all->at(1)->setObjCore(g.pic->objCore());
             g.pic->setValueByTypeId(g.title->typeId(), IVariantEx("p3"));
         },
         {"R nodeDataChanged C pic 1 0 C pic 1 1"},
         "L all [Media]\n  C m1 [Media]\n  C pic [Media]\n  C m3 [Media]\n"},
    });
}

TEST(FwNodeViewEventsTest, RowsPutInOrRepointedWithoutEventAreFound)
{
    // Each step first raises an event that no view's object has, then
    // changes the tree without event, then changes the object now shown.
    EventGraph g;
    auto view = FwNodeView::Create(g.all, g.scope("Gallery::Media(title, ID)"));
    Log log;
    RecordingModel model("R", log, g);
    model.watch(view.get());
    auto untouched = [&] { g.c1->setValueByTypeId(g.name->typeId(), IVariantEx("c1b")); };

    untouched();
    auto lone = FwNodeView::createNodeView(g.pic, view->fwScopeItem(), false);
    view->insert(3, lone);
    g.pic->setValueByTypeId(g.title->typeId(), IVariantEx("p2"));
    untouched();
    view->fwSubNodeView(0)->setNode(g.beta);
    g.beta->setValueByTypeId(g.title->typeId(), IVariantEx("b2"));
    EXPECT_EQ(joined(log), "R beginInsertNodeRows L all 3 3\n"
                           "R endInsertNodeRows\n"
                           "R nodeDataChanged C pic 3 0 C pic 3 1\n"
                           "R nodeDataChanged C beta 0 0 C beta 0 1\n");
}

TEST(FwNodeViewEventsTest, ScopeItemEvents)
{
    const char *const mediaTree = "C root [Folder]\n  L root.media [media]\n    C beta [media]\n    C alpha [media]\n";
    runCases({
        {"sub item inserted at index 0 of an object view", folderRoot, "Gallery::Folder{media}", nullptr,
         [](EventGraph &g, auto &scope) {
             auto icon = std::make_shared<FwScopeItem>(0, SIT_ASSOCEND, g.folderIcon, short(1), nullptr);
             item(scope, "Gallery::Folder")->insert(0, icon);
         },
         {"R beginInsertNodeRows C root 0 0", "R endInsertNodeRows"},
         "C root [Folder]\n  C null [icon]\n  L root.media [media]\n    C beta [media]\n    C alpha [media]\n"},
        {"sub item removed", folderRoot, "Gallery::Folder{media, icon}", nullptr,
         [](EventGraph &, auto &scope) { item(scope, "Gallery::Folder")->remove(1); },
         {"R beginRemoveNodeRows C root 1 1", "R endRemoveNodeRows"}, mediaTree},
        {"select terms replaced", folderRoot, "Gallery::Folder{media(title, ID)}", nullptr,
         [](EventGraph &, auto &scope) { item(scope, "Gallery::Folder->media")->setSelectStr("title, ID, thumbnail"); },
         {"R beginRemoveNodeColumns L root.media 1 1", "R endRemoveNodeColumns",
          "R beginInsertNodeColumns L root.media 1 2", "R endInsertNodeColumns",
          "R beginInsertNodeColumns C alpha 1 2", "R endInsertNodeColumns",
          "R beginInsertNodeColumns C beta 1 2", "R endInsertNodeColumns"},
         mediaTree},
        {"select terms replaced by one term", folderRoot, "Gallery::Folder{media(title, ID)}", nullptr,
         [](EventGraph &, auto &scope) { item(scope, "Gallery::Folder->media")->setSelectStr("title"); },
         {"R beginRemoveNodeColumns L root.media 1 1", "R endRemoveNodeColumns"}, mediaTree},
        // The item's views have no models of their own; the root's model
        // is not told.
        {"reset of an item whose views have no models", folderRoot, "Gallery::Folder{media}", nullptr,
         [](EventGraph &, auto &scope) {
             FwMain::instance().notifyScopeItemResetIfRootEvent(item(scope, "Gallery::Folder->media").get());
         },
         {}, mediaTree},
        {"standard term changed", folderRoot, "Gallery::Folder{media(title, ID)}", nullptr,
         [](EventGraph &, auto &scope) {
             FwMain::instance().notifyScopeItemStandardTermChangedEvent(item(scope, "Gallery::Folder->media").get());
         },
         {"R nodeDataChanged C beta 0 0 C alpha 1 1", "R nodeDataChanged C alpha 1 0 C alpha 1 1",
          "R nodeDataChanged C beta 0 0 C beta 0 1"},
         mediaTree},
    });
}

TEST(FwNodeViewEventsTest, SubItemIndexWithoutRowChangesNothing)
{
    EventGraph g;
    auto scope = g.scope("Gallery::Folder{media}");
    auto view = FwNodeView::Create(g.root, scope);
    Log log;
    RecordingModel model("R", log, g);
    model.watch(view.get());
    view->scopeItemRemovedEvent(item(scope, "Gallery::Folder").get(), 1);
    EXPECT_EQ(joined(log), "");
    EXPECT_EQ(view->subNodeViewCount(), 1u);
}

TEST(FwNodeViewEventsTest, ColumnCountFollowsTheColumnNotifications)
{
    // A model asks for the column count inside each column notification, as
    // an item model checks its own bookkeeping.
    EventGraph g;
    auto scope = g.scope("Gallery::Folder{media(title, ID, thumbnail)}");
    const std::shared_ptr<FwScopeItem> media = item(scope, "Gallery::Folder->media");
    auto view = FwNodeView::Create(g.root, scope);
    Log log;
    RecordingModel model("R", log, g);
    model.watch(view.get());
    model.after = [&](const std::string &what) {
        if (what.find("Columns") != std::string::npos)
            log.push_back("  terms " + std::to_string(media->selectTermCount()));
    };
    media->setSelectStr("title, ID");
    EXPECT_EQ(joined(log), "R beginRemoveNodeColumns L root.media 1 2\n  terms 3\n"
                           "R endRemoveNodeColumns\n  terms 1\n"
                           "R beginInsertNodeColumns L root.media 1 1\n  terms 2\n"
                           "R endInsertNodeColumns\n  terms 2\n"
                           "R beginInsertNodeColumns C alpha 1 1\n  terms 2\n"
                           "R endInsertNodeColumns\n  terms 2\n"
                           "R beginInsertNodeColumns C beta 1 1\n  terms 2\n"
                           "R endInsertNodeColumns\n  terms 2\n");
}

TEST(FwNodeViewEventsTest, WhereStringChangeRefreshesTheProxiesOfTheFirstViewOnly)
{
    EventGraph g;
    auto scope = g.scope("Gallery::Folder{media}");
    auto view = FwNodeView::Create(g.root, scope);
    Log log;
    RecordingModel onRoot("R", log, g), onAlpha("A", log, g);
    onRoot.watch(view.get());
    onAlpha.watch(view->fwSubNodeView(0)->fwSubNodeView(1).get());
    RecordingProxy rootProxy("PR", log, &onRoot), alphaProxy("PA", log, &onAlpha);
    item(scope, "Gallery::Folder->media")->fwRootScopeItemAttr()->setWhereStr("title == 'x'");
    EXPECT_EQ(joined(log), "PR refreshFilter\n");
}

// ---- Resets and models that let go -------------------------------------------------------

namespace {

/// A model that shows one view, holding it like an item model does, and
/// drops it when told releaseNodeView.
struct HoldingModel {
    std::shared_ptr<FwNodeView> view;
    RecordingModel model;

    HoldingModel(std::string name, Log &log, const Gallery &g, std::shared_ptr<FwNodeView> shown)
        : view(std::move(shown)), model(std::move(name), log, g)
    {
        model.watch(view.get());
        model.after = [this](const std::string &what) {
            if (what != "releaseNodeView")
                return;
            model.unwatch(view.get());
            view.reset();
        };
    }
};

} // namespace

TEST(FwNodeViewEventsTest, DeletingTheRootItemReleasesEveryRootAlthoughEachUnregisters)
{
    EventGraph g;
    const size_t registered = FwMain::instance().nodeViewCount();
    auto scope = g.scope("Gallery::Folder{media}");
    Log log;
    HoldingModel first("M1", log, g, FwNodeView::Create(g.root, scope));
    HoldingModel second("M2", log, g, FwNodeView::Create(g.root, scope));
    std::weak_ptr<FwNodeView> firstView = first.view, secondView = second.view;
    // Registered only below the root: not told.
    RecordingModel below("S", log, g);
    below.watch(first.view->fwSubNodeView(0).get());

    scope->rootScopeItem()->Delete();
    EXPECT_EQ(joined(log), "M1 releaseNodeView\nM2 releaseNodeView\n");
    EXPECT_TRUE(firstView.expired());
    EXPECT_TRUE(secondView.expired());
    EXPECT_EQ(FwMain::instance().nodeViewCount(), registered);
}

TEST(FwNodeViewEventsTest, DeletingASubItemReleasesTheModelsOfItsRemovedView)
{
    EventGraph g;
    auto scope = g.scope("Gallery::Folder{media, icon}");
    auto view = FwNodeView::Create(g.root, scope);
    Log log;
    RecordingModel onRoot("R", log, g);
    onRoot.watch(view.get());
    // A second model shows the media list of the same tree.
    HoldingModel list("M", log, g, view->fwSubNodeView(0));
    std::weak_ptr<FwNodeView> listView = list.view;

    item(scope, "Gallery::Folder->media")->Delete();
    EXPECT_EQ(joined(log), "R beginRemoveNodeRows C root 0 0\nR endRemoveNodeRows\nM releaseNodeView\n");
    EXPECT_TRUE(listView.expired());
    EXPECT_EQ(g.dump(view.get()), "C root [Folder]\n  C null [icon]\n");
}

TEST(FwNodeViewEventsTest, ModelThatUnregistersInABeginStillGetsTheEnd)
{
    EventGraph g;
    auto view = FwNodeView::Create(g.all, g.scope("Gallery::Media"));
    Log log;
    RecordingModel leaving("U", log, g), staying("S", log, g);
    leaving.watch(view.get());
    staying.watch(view.get());
    leaving.after = [&](const std::string &what) {
        if (what == "beginInsertNodeRows")
            leaving.unwatch(view.get());
    };
    g.all->Add(g.makeMedia(g.media, "m4"));
    g.all->Add(g.makeMedia(g.media, "m5"));
    EXPECT_EQ(joined(log), "U beginInsertNodeRows L all 3 3\n"
                           "S beginInsertNodeRows L all 3 3\n"
                           "U endInsertNodeRows\n"
                           "S endInsertNodeRows\n"
                           "S beginInsertNodeRows L all 4 4\n"
                           "S endInsertNodeRows\n");
}

// ---- Rows built when asked for ------------------------------------------------------------------

// Only the root's rows are asked for before the action. Rows not yet asked
// for are not there to be told about: an event below them tells the model
// nothing, and the rows built when the dump asks show the graph as it is
// then, as the tree built at once would after its events.
TEST(FwNodeViewWhenAskedTest, EventsBelowRowsNotAskedForTellNothing)
{
    const Step picAsIcon = [](EventGraph &g, auto &) { g.iconOf(g.root)->Attach(g.pic, nullptr); };
    const char *const mediaTree = "C root [Folder]\n  L root.media [media]\n    C beta [media]\n    C alpha [media]\n";
    const std::vector<EventCase> cases = {
        {"attach to a collection not asked for", folderRoot, "Gallery::Folder{media}", nullptr,
         [](EventGraph &g, auto &) { g.mediaOf(g.root)->Attach(g.pic, nullptr); }, {},
         "C root [Folder]\n  L root.media [media]\n    C beta [media]\n    C alpha [media]\n    C pic [media]\n"},
        {"detach from a collection not asked for", folderRoot, "Gallery::Folder{media}", nullptr,
         [](EventGraph &g, auto &) { g.mediaOf(g.root)->Detach(0); }, {},
         "C root [Folder]\n  L root.media [media]\n    C alpha [media]\n"},
        {"value of an object not asked for", folderRoot, "Gallery::Folder{media}", nullptr,
         [](EventGraph &g, auto &) { g.beta->setValueByTypeId(g.title->typeId(), IVariantEx("b2")); }, {},
         mediaTree},
        {"attach to a collection collapsed into a row not asked for", folderRoot, "Gallery::Folder{children{media}}",
         [](EventGraph &, auto &scope) { item(scope, "Gallery::Folder->children->media")->setCollapsed(true); },
         [](EventGraph &g, auto &) { g.mediaOf(g.c1)->Attach(g.pic, nullptr); }, {},
         "C root [Folder]\n  L root.children [children]\n    C c1 [children] collapsed L c1.media [media]\n"
         "      C pic [media]\n"},
        // The row itself is there: its own change is told, its rows are not.
        {"value of a row asked for", folderRoot, "Gallery::Folder{icon{folder}}", picAsIcon,
         [](EventGraph &g, auto &) { g.pic->setValueByTypeId(g.title->typeId(), IVariantEx("p2")); },
         {"R nodeDataChanged C pic 0 0 C pic 0 0"}, "C root [Folder]\n  C pic [icon]\n    C null [folder]\n"},
        {"attach to a single-valued end of a row whose rows were not asked for", folderRoot,
         "Gallery::Folder{icon{folder}}", nullptr, picAsIcon,
         {"R nodeDataChanged C pic 0 0 C pic 0 0", "R refreshSelection"},
         "C root [Folder]\n  C pic [icon]\n    C null [folder]\n"},
        {"detach from a single-valued end of a row whose rows were not asked for", folderRoot,
         "Gallery::Folder{icon{folder}}", picAsIcon, [](EventGraph &g, auto &) { g.iconOf(g.root)->Detach(false); },
         {"R nodeDataChanged C null 0 0 C null 0 0", "R refreshSelection"}, "C root [Folder]\n  C null [icon]\n"},
    };
    for (const EventCase &c : cases) {
        SCOPED_TRACE(c.name);
        runCase(c, FwNodeView::Rows::WhenAsked, /*onlyTheRootsRows=*/true);
    }
}

// A level of rows is built when it is first asked for, and only then do
// its nodes count as shown; releasing the tree counts them back.
TEST(FwNodeViewWhenAskedTest, RowsAreBuiltALevelAtATime)
{
    EventGraph g;
    auto view = FwNodeView::Create(g.root, g.scope("Gallery::Folder{media, children*}"), FwNodeView::Rows::WhenAsked);
    ASSERT_TRUE(view);
    const std::shared_ptr<FwNode> media = g.mediaOf(g.root)->classObjectV();
    const std::shared_ptr<FwNode> children = g.childrenOf(g.root)->classObjectV();
    const std::shared_ptr<FwNode> c1 = g.childrenOf(g.root)->at(0)->classObject();
    EXPECT_TRUE(g.root->shownByViews());
    EXPECT_FALSE(media->shownByViews());

    ASSERT_EQ(view->subNodeViewCount(), 2u);
    EXPECT_TRUE(media->shownByViews());
    EXPECT_TRUE(children->shownByViews());
    EXPECT_FALSE(c1->shownByViews());

    ASSERT_EQ(g.rows(view->fwSubNodeView(1).get()), "C c1");
    EXPECT_TRUE(c1->shownByViews());

    view.reset();
    for (const std::shared_ptr<FwNode> &node : {std::shared_ptr<FwNode>(g.root), media, children, c1})
        EXPECT_FALSE(node->shownByViews());
}

// Sorting and moving rows of a view whose rows were not asked for builds
// them first and tells the model as for a tree built at once.
TEST(FwNodeViewWhenAskedTest, SortingAndMovingRowsBuildThemFirst)
{
    EventGraph g;
    Log log;
    RecordingModel model("R", log, g);
    auto list = FwNodeView::Create(g.all, g.scope("Gallery::Media"), FwNodeView::Rows::WhenAsked);
    model.watch(list.get());
    list->sortByTerms("title DESC");
    EXPECT_EQ(g.rows(list.get()), "C m3 C m2 C m1");

    auto folder = FwNodeView::Create(g.root, g.scope("Gallery::Folder{media}"), FwNodeView::Rows::WhenAsked);
    model.watch(folder.get());
    const std::shared_ptr<FwNodeView> media = folder->fwSubNodeView(0);
    const std::shared_ptr<FwNodeView> alpha = media->remove(1);
    ASSERT_TRUE(alpha);
    EXPECT_EQ(g.rows(media.get()), "C beta");
    EXPECT_EQ(joined(log), "R nodeDataChanged C m3 0 0 C m1 2 0\n"
                           "R beginRemoveNodeRows L root.media 1 1\n"
                           "R endRemoveNodeRows\n");
}

// ---- Another thread -------------------------------------------------------------------------

namespace {

/// A thread that makes, changes and drops lists of media of its own, on the
/// context of `g`, until it goes. It also tells the change of an object's
/// core, as a file arriving on a worker thread does: every root then looks
/// up its shown cores (and walks its tree when that look-up is not current).
class ListPoller {
public:
    explicit ListPoller(const EventGraph &g)
        : m_thread([ctx = g.ctx, mediaClass = g.media, titleId = g.title->typeId()](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  auto list = FwClassObjectV::Create(ctx, mediaClass);
                  list->Add(FwClassObject::Create(ctx, mediaClass));
                  auto changed = list->Add(FwClassObject::Create(ctx, mediaClass));
                  changed->setValueByTypeId(titleId, IVariantEx("t"));
                  FwMain::instance().notifyNodeChangedEvent(changed->objCore().get());
              }
          })
    {
    }

private:
    std::jthread m_thread; // asked to stop and joined as the poller goes
};

} // namespace

// A poller makes, changes and drops graphs of its own while the owner thread
// moves rows of its tree under the notifier mutex. Every event of the
// poller reaches the owner's root on the poller's thread; the handlers find
// nothing there and tell the owner's model nothing.
TEST(FwNodeViewThreadTest, EventsOfAnotherThreadsGraphLeaveTheTreeAlone)
{
    EventGraph g;
    auto view = FwNodeView::Create(g.root, g.scope("Gallery::Folder{media}"));
    FwNodeView *list = view->fwSubNodeView(0).get();
    Log log;
    RecordingModel model("R", log, g);
    model.watch(view.get());

    constexpr int rounds = 200;
    std::shared_ptr<FwServiceCtx> ctx = g.ctx;
    FwClass *mediaClass = g.media;
    const int64_t titleId = g.title->typeId();
    std::jthread poller([ctx, mediaClass, titleId] {
        for (int i = 0; i < rounds; ++i) {
            auto list = FwClassObjectV::Create(ctx, mediaClass);
            list->Add(FwClassObject::Create(ctx, mediaClass));
            list->Add(FwClassObject::Create(ctx, mediaClass))->setValueByTypeId(titleId, IVariantEx("t"));
        }
    });
    for (int i = 0; i < rounds; ++i) {
        std::lock_guard<std::recursive_mutex> lock(FwMain::instance().notifierMutex());
        list->insert(1, list->remove(0));
    }
    poller.join();

    EXPECT_EQ(g.rows(list), "C beta C alpha");
    Log expected;
    for (int i = 0; i < rounds; ++i) {
        expected.push_back("R beginRemoveNodeRows L root.media 0 0");
        expected.push_back("R endRemoveNodeRows");
        expected.push_back("R beginInsertNodeRows L root.media 1 1");
        expected.push_back("R endInsertNodeRows");
    }
    EXPECT_EQ(log, expected);
}

// The owner thread builds and releases whole trees (rows in lists, lists in
// rows) while a poller makes, changes and drops graphs of its own: the
// poller's events reach only registered roots, and a released tree's rows
// go without the hub, so no delivery meets a view that is going. Every
// shown node is counted back once the trees are gone.
TEST(FwNodeViewThreadTest, TreesReleasedWhileAnotherThreadsEventsArriveLeaveNothingBehind)
{
    EventGraph g;
    const auto scope = g.scope("Gallery::Folder{media, children*{media}}");
    const size_t registered = FwMain::instance().nodeViewCount();
    constexpr int rounds = 200;
    std::optional<ListPoller> poller(std::in_place, g);
    for (int i = 0; i < rounds; ++i) {
        auto view = FwNodeView::Create(g.root, scope);
        ASSERT_TRUE(view);
        // A row held elsewhere outlives the tree as a root of its own.
        std::shared_ptr<FwNodeView> kept = view->fwSubNodeView(1)->fwSubNodeView(0); // c1
        const std::string below = g.dump(kept.get());
        view.reset();
        ASSERT_EQ(kept->parentView(), nullptr);
        EXPECT_FALSE(FwMain::instance().isNodeViewRegistered(kept.get()));
        EXPECT_EQ(g.dump(kept.get()), below);
    }
    poller.reset();

    EXPECT_EQ(FwMain::instance().nodeViewCount(), registered);
    for (const std::shared_ptr<FwClassObject> &node : {g.root, g.beta, g.alpha, g.c1, g.pic})
        EXPECT_FALSE(node->shownByViews());
}

// The owner thread builds rows as it asks for them, level by level, while a
// poller's events reach the tree's registered root. Each round the shown
// folder is bound again (under the mutex), so the poller's next core change
// walks the tree to make its look-up of cores again, while the owner builds
// rows: the rows must be built under the notifier mutex. Each tree comes
// out as one built at once.
TEST(FwNodeViewThreadTest, RowsBuiltWhenAskedWhileAnotherThreadsEventsArrive)
{
    EventGraph g;
    const auto scope = g.scope("Gallery::Folder{media, children*{media}}");
    const std::string tree = g.dump(FwNodeView::Create(g.root, scope).get());
    constexpr int rounds = 200;
    ListPoller poller(g);
    for (int i = 0; i < rounds; ++i) {
        auto view = FwNodeView::Create(g.root, scope, FwNodeView::Rows::WhenAsked);
        ASSERT_TRUE(view);
        {
            std::lock_guard<std::recursive_mutex> lock(FwMain::instance().notifierMutex());
            g.root->setObjCore(g.root->objCore());
        }
        EXPECT_EQ(g.dump(view.get()), tree);
    }
}

// The handlers' cost, counted in whole-tree walks: filling a shown list one
// object at a time keeps the look-up of shown nodes current instead of
// making it again, and finds the list's only view in it; scope items that
// no view shows are answered from the look-up. The rows that result are
// checked as well.
TEST(FwNodeViewEventsCostTest, FillingAShownListDoesNotWalkTheTree)
{
    EventGraph g;
    const auto scope = g.scope("Gallery::Media(title)");
    const uint64_t built = FwNodeView::treeWalks();
    auto view = FwNodeView::Create(g.all, scope);
    ASSERT_TRUE(view);
    // The build makes the look-ups as it goes: the first events walk nothing.
    g.all->Add(g.makeMedia(g.media, "m4"));
    g.all->at(0)->setValueByTypeId(g.title->typeId(), IVariantEx(std::string("m1a")));
    EXPECT_EQ(FwNodeView::treeWalks() - built, 0u);
    const uint64_t before = FwNodeView::treeWalks();
    constexpr int kAdded = 40;
    for (int i = 0; i < kAdded; ++i)
        g.all->Add(g.makeMedia(g.media, "n" + std::to_string(i)));
    EXPECT_EQ(FwNodeView::treeWalks() - before, 0u);
    ASSERT_EQ(view->subNodeViewCount(), size_t(4 + kAdded));

    // A row added after the look-up was made is found by its core as well,
    // and value changes of shown objects (thumbnails arriving one by one)
    // find their row without walking the tree.
    Log log;
    RecordingModel model("R", log, g);
    model.watch(view.get());
    auto row = [&](int i) { return std::static_pointer_cast<FwClassObject>(view->fwSubNodeView(i)->node()); };
    row(0)->setValueByTypeId(g.title->typeId(), IVariantEx(std::string("m1b"))); // makes the core look-up
    const uint64_t beforeChanges = FwNodeView::treeWalks();
    for (int i = 1; i <= 3 + kAdded; ++i)
        row(i)->setValueByTypeId(g.title->typeId(), IVariantEx("renamed" + std::to_string(i)));
    EXPECT_EQ(FwNodeView::treeWalks() - beforeChanges, 0u);
    ASSERT_EQ(log.size(), size_t(4 + kAdded));
    EXPECT_EQ(log.back(), "R nodeDataChanged C n39 43 0 C n39 43 0");
}

TEST(FwNodeViewEventsCostTest, ScopesThatNoViewShowsAreNotWalked)
{
    EventGraph g;
    auto view = FwNodeView::Create(g.root, g.scope("Gallery::Folder{media, children}"));
    ASSERT_TRUE(view);
    // Building a scope raises item events; no view shows its items, so no
    // look-up is made for them.
    const uint64_t before = FwNodeView::treeWalks();
    auto unshown = g.scope("Gallery::Folder{media}");
    for (int i = 0; i < 10; ++i) {
        auto other = g.scope("Gallery::Folder{media, children{media}}");
        ASSERT_TRUE(other);
    }
    EXPECT_EQ(FwNodeView::treeWalks() - before, 0u);
    EXPECT_EQ(g.dump(view.get()), "C root [Folder]\n  L root.media [media]\n    C beta [media]\n    C alpha [media]\n"
                                  "  L root.children [children]\n    C c1 [children]\n");
}

// Every node counts the views that show it, as their node or as the
// collection they leave out; the handlers answer a node with no such view
// without any look-up, so the count must follow building, collapsing,
// removing rows and releasing views, and a node shown twice counts twice.
TEST(FwNodeViewEventsCostTest, NodesCountTheViewsThatShowThem)
{
    EventGraph g;
    auto scope = g.scope("Gallery::Folder{media, children}");
    item(scope, "Gallery::Folder->media")->setCollapsed(true);
    const std::shared_ptr<FwNode> collapsed = g.mediaOf(g.root)->classObjectV();
    // The rows of the media show the class objects of the links.
    const std::shared_ptr<FwNode> beta = g.mediaOf(g.root)->at(0)->classObject();
    {
        auto view = FwNodeView::Create(g.root, scope);
        ASSERT_TRUE(view);
        EXPECT_TRUE(g.root->shownByViews());
        EXPECT_TRUE(beta->shownByViews());
        EXPECT_TRUE(collapsed->shownByViews()) << "the collapsed collection";
        EXPECT_FALSE(g.beta->shownByViews()) << "the object itself is no row";
        EXPECT_FALSE(g.mediaOf(g.root)->shownByViews()) << "shown through its class-object list";

        // A second view of the same folder; the first one's release leaves
        // the nodes shown.
        auto second = FwNodeView::Create(g.root, scope);
        view.reset();
        EXPECT_TRUE(beta->shownByViews());
        EXPECT_TRUE(collapsed->shownByViews());

        // An object attached while shown gets a row and counts it; one
        // detached loses it with its row.
        const std::shared_ptr<FwNode> pic = g.mediaOf(g.root)->Attach(g.pic, nullptr)->classObject();
        EXPECT_TRUE(pic->shownByViews());
        g.mediaOf(g.root)->Detach(g.mediaOf(g.root)->size() - 1);
        EXPECT_FALSE(pic->shownByViews());

        // A view of c1 counts c1's collapsed media until it goes.
        auto ofChild = FwNodeView::Create(g.c1, scope);
        const std::shared_ptr<FwNode> childMedia = g.mediaOf(g.c1)->classObjectV();
        EXPECT_TRUE(childMedia->shownByViews());
        ofChild.reset();
        EXPECT_FALSE(childMedia->shownByViews());
    }
    const std::vector<std::shared_ptr<FwNode>> shownBefore{g.root, beta, collapsed, g.childrenOf(g.root)->classObjectV()};
    for (size_t i = 0; i < shownBefore.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(shownBefore[i]->shownByViews());
    }
    // Scope items count alike: the views' own items and the collapsed one.
    for (const char *path : {"Gallery::Folder", "Gallery::Folder->media", "Gallery::Folder->children"})
        EXPECT_FALSE(item(scope, path)->shownByViews()) << path;
    {
        auto view = FwNodeView::Create(g.root, scope);
        for (const char *path : {"Gallery::Folder", "Gallery::Folder->media", "Gallery::Folder->children"})
            EXPECT_TRUE(item(scope, path)->shownByViews()) << path;
    }
    EXPECT_FALSE(item(scope, "Gallery::Folder->media")->shownByViews());
}
