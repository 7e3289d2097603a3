#include "tessary/view/fwnodeview.h"
#include "tessary/view/fwnodeview_p.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/schema/fwclass.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwhelper.h"
#include "tessary/graph/fwnode.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/fwobject.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopeitemattr.h"
#include "tessary/query/fwterm.h"
#include "tessary/graph/iassocobject.h"
#include "tessary/graph/iclassobject.h"
#include "tessary/graph/inode.h"
#include "tessary/scope/iscope.h"
#include "tessary/graph/ivariantex.h"

#include "cmtext.h"
#include "iexception.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

using namespace fwnodeview_p;

namespace {

FwMain &hub()
{
    return FwMain::instance();
}

/// The hub walks ancestors of node views through this function; every view
/// made installs it once.
void installParentFunction()
{
    static std::once_flag once;
    std::call_once(once, [] {
        hub().setNodeViewParentFunction([](FwNodeView *view) { return view->parentView(); });
    });
}

/// The views a build makes per scope item, added to each item's count of
/// showing views once (an atomic addition per item instead of one per row).
/// The first view of an item counts at once, so that the item reads as shown
/// throughout the build; the rest are added when the tally goes.
class ShowingTally {
public:
    ShowingTally() = default;
    ShowingTally(const ShowingTally &) = delete;
    ShowingTally &operator=(const ShowingTally &) = delete;
    ~ShowingTally()
    {
        for (const auto &[item, views] : m_items)
            if (views)
                item->addShowingView(views);
    }

    /// Whether this tally counts a new view of `item` (false for its first
    /// view, which counts itself).
    bool take(FwScopeItem *item)
    {
        // Rows of one item come together: the last item is tried first.
        for (auto known = m_items.rbegin(); known != m_items.rend(); ++known) {
            if (known->first == item) {
                ++known->second;
                return true;
            }
        }
        m_items.emplace_back(item, 0);
        return false;
    }

private:
    std::vector<std::pair<FwScopeItem *, int>> m_items;
};

/// The active core of an object, without taking a share of it: the graph
/// holds the core while the caller looks at it.
const FwObjCore *activeCoreOf(const FwObject &object)
{
    if (const std::shared_ptr<FwObjCore> &own = object.objCore())
        return own.get();
    return object.activeObjCore().get();
}

/// Where a build finds the nodes that the items followed from an object
/// lead to, per item and type of the object's core.
///
/// A core's sub-association nodes are made with it, one slot per
/// association end of its type (FwObjCore::makeSubAssocNodes), so the slot
/// holding the first node that matches an item is the same for every core
/// of one type, and a type without one has none in any core. The slots are
/// found on the first core of each item and type; a later core's node is
/// checked against the item before it is taken. Rows of a list share a few
/// items and types, so a build looks at one node per followed item and
/// object instead of every node of each core.
class FollowPlans {
public:
    /// One item followed from an object, and its node's slot in the core.
    struct Followed {
        const std::shared_ptr<FwScopeItem> *item; // as the scope holds it; never empty
        int slot;                                 // -1: the type has no node for the item
    };

    /// The items followed from an object shown with `item` whose core is
    /// `core` (the item itself when it iterates, then its sub items; items
    /// with scoped class objects left out), with their slots for the
    /// core's type.
    const std::vector<Followed> &of(const std::shared_ptr<FwScopeItem> &item, const FwObjCore &core)
    {
        const FwTypeEx *type = core.typeEx();
        if (m_last < m_plans.size() && m_plans[m_last].item == item.get() && m_plans[m_last].type == type)
            return m_plans[m_last].followed;
        for (m_last = 0; m_last < m_plans.size(); ++m_last)
            if (m_plans[m_last].item == item.get() && m_plans[m_last].type == type)
                return m_plans[m_last].followed;
        Plan plan{item.get(), type, {}};
        auto add = [&](const std::shared_ptr<FwScopeItem> &followed) {
            if (followed->scopedClassObjects())
                return;
            int slot = -1;
            for (int i = 0; i < core.subAssocNodeCount() && slot < 0; ++i)
                if (matchesItem(core.subAssocNode(i).get(), followed.get()))
                    slot = i;
            plan.followed.push_back(Followed{&followed, slot});
        };
        if (item->iterate())
            add(item);
        for (const std::shared_ptr<FwScopeItem> &sub : item->subScopeItems())
            add(sub);
        m_plans.push_back(std::move(plan));
        return m_plans.back().followed;
    }

    /// The node of `core` that `followed` leads to, as the core holds it;
    /// null when it has none.
    static const std::shared_ptr<FwNode> *nodeOf(const FwObjCore &core, const Followed &followed)
    {
        if (followed.slot < 0)
            return nullptr;
        if (followed.slot < core.subAssocNodeCount()) {
            const std::shared_ptr<FwNode> &node = core.subAssocNode(followed.slot);
            if (matchesItem(node.get(), followed.item->get()))
                return &node;
        }
        return firstMatchingNode(core, followed.item->get());
    }

private:
    struct Plan {
        const FwScopeItem *item;
        const FwTypeEx *type;
        std::vector<Followed> followed;
    };
    std::vector<Plan> m_plans; // one per item and core type met (cores without type have no slots)
    size_t m_last = 0;         // the plan asked last; m_plans.size() for none
};

/// One node waiting to be shown by the builder, and the item to show it
/// with. The step's share of the node passes to the view made of it; the
/// item is pointed to as the scope holds it (the scope does not change
/// while a build runs), so a step takes no share of it.
struct BuildStep {
    std::shared_ptr<FwNode> node;
    const std::shared_ptr<FwScopeItem> *scopeItem; // never null; may hold null
    FwNodeView *parent;                            // null only before the first view exists
};

} // namespace

// ---- INodeView ------------------------------------------------------------------------

INodeView::~INodeView() = default;

std::shared_ptr<INodeView> INodeView::Create(const std::shared_ptr<INode> &node, const std::shared_ptr<IScope> &scope)
{
    return FwNodeView::Create(node ? node->getNode$() : std::shared_ptr<FwNode>(), scope);
}

// ---- Life ---------------------------------------------------------------------------------

FwNodeView::FwNodeView(const std::shared_ptr<FwScopeItem> &scopeItem, const std::shared_ptr<FwNode> &node)
    : FwNodeView(scopeItem, node, /*countScopeItem=*/true)
{
}

FwNodeView::FwNodeView(const std::shared_ptr<FwScopeItem> &scopeItem, std::shared_ptr<FwNode> node,
                       bool countScopeItem)
    : m_node(std::move(node)), m_scopeItem(scopeItem)
{
    installParentFunction();
    countShowing(m_node, +1);
    if (countScopeItem)
        countShowing(m_scopeItem, +1);
}

FwNodeView::~FwNodeView()
{
    // A view that makeView made has left the hub already (Made).
    if (!m_parent)
        hub().UnregisterNodeView(this);
    countShowing(m_node, -1);
    countShowing(m_scopeItem, -1);
    if (m_collapsed) {
        countShowing(m_collapsed->node, -1);
        countShowing(m_collapsed->scopeItem, -1);
    }
    if (m_subNodeViews.count() == 0)
        return;
    // Rows that nobody else holds hand their own rows to this list before
    // they go, so releasing a deep tree never recurses. A row that only
    // this list holds keeps its parent pointer (no longer read, as nobody
    // else can reach the row): it goes as a row, which the hub never had
    // registered. A row held elsewhere loses its parent and lives on as a
    // root that is not registered.
    std::vector<std::shared_ptr<FwNodeView>> pending;
    handOverRows(pending);
    while (!pending.empty()) {
        std::shared_ptr<FwNodeView> view = std::move(pending.back());
        pending.pop_back();
        if (view.use_count() != 1) {
            view->m_parent = nullptr;
            becomeRoot(view);
            continue;
        }
        view->handOverRows(pending);
    }
}

void FwNodeView::handOverRows(std::vector<std::shared_ptr<FwNodeView>> &pending)
{
    const uint64_t count = m_subNodeViews.count();
    if (count == 0)
        return;
    pending.reserve(pending.size() + count);
    for (std::shared_ptr<FwNodeView> &sub : m_subNodeViews) {
        // A row held elsewhere is without parent from here on, as whoever
        // holds it may ask while the tree goes.
        if (sub.use_count() != 1)
            sub->m_parent = nullptr;
        pending.push_back(std::move(sub));
    }
    m_subNodeViews.clear();
}

FwNodeView *FwNodeView::makeView(const std::shared_ptr<FwScopeItem> &scopeItem, std::shared_ptr<FwNode> node,
                                  FwNodeView *parent, std::shared_ptr<FwNodeView> &root, bool countScopeItem)
{
    // The view and its share count in one block: a list of many rows makes
    // one view per row.
    struct Made final : FwNodeView {
        Made(const std::shared_ptr<FwScopeItem> &scopeItem, std::shared_ptr<FwNode> node, bool countScopeItem)
            : FwNodeView(scopeItem, std::move(node), countScopeItem)
        {
        }
        // A root leaves the hub before the base's destructor starts: from
        // there on the view is no longer a Made, which a delivery running on
        // another thread would see as it calls the root's handlers.
        ~Made() override
        {
            if (!parentView())
                hub().UnregisterNodeView(this);
        }
    };
    std::shared_ptr<FwNodeView> view = std::make_shared<Made>(scopeItem, std::move(node), countScopeItem);
    FwNodeView *made = view.get();
    if (parent) {
        // No look-ups to keep: the parent is a view of the same build, whose
        // views get theirs when it is done (makeLookupsOf), or a view whose
        // rows are built as asked for, which notes them once they all stand
        // (buildRows).
        const uint64_t row = parent->m_subNodeViews.count();
        made->m_rowHint = static_cast<uint32_t>(row);
        made->m_parent = parent;
        parent->m_subNodeViews.insert(row, std::move(view));
    } else {
        becomeRoot(view);
        root = std::move(view);
    }
    return made;
}

void FwNodeView::becomeRoot(const std::shared_ptr<FwNodeView> &view)
{
    view->lookups().self = view;
}

std::shared_ptr<FwNodeView> FwNodeView::sharedSelf() const
{
    if (!m_parent)
        return m_lookups ? m_lookups->self.lock() : nullptr;
    // The row hint is only read here: this may run on another thread's
    // delivery, while position() keeps the hint on the owner thread.
    const SubNodeViews &rows = m_parent->m_subNodeViews;
    const uint64_t hint = m_rowHint;
    if (hint < rows.count() && rows[hint].get() == this)
        return rows[hint];
    for (const std::shared_ptr<FwNodeView> &row : rows)
        if (row.get() == this)
            return row;
    return nullptr;
}

std::shared_ptr<FwNodeView> FwNodeView::shared_from_this()
{
    std::shared_ptr<FwNodeView> self = sharedSelf();
    if (!self)
        throw std::bad_weak_ptr();
    return self;
}

std::shared_ptr<const FwNodeView> FwNodeView::shared_from_this() const
{
    return const_cast<FwNodeView *>(this)->shared_from_this();
}

void FwNodeView::countShowing(const std::shared_ptr<FwNode> &node, int delta)
{
    if (node)
        node->addShowingView(delta);
}

void FwNodeView::countShowing(const std::shared_ptr<FwScopeItem> &scopeItem, int delta)
{
    if (scopeItem)
        scopeItem->addShowingView(delta);
}

void FwNodeView::setNode(const std::shared_ptr<FwNode> &node)
{
    countShowing(node, +1);
    countShowing(m_node, -1);
    m_node = node;
    shownChanged();
}

void FwNodeView::shownChanged()
{
    for (FwNodeView *view = this; view; view = view->m_parent)
        if (view->m_lookups) {
            view->m_lookups->shownNodesValid = false;
            view->m_lookups->shownCoresValid = false;
        }
}

FwNodeView::Lookups &FwNodeView::lookups() const
{
    if (!m_lookups)
        m_lookups = std::make_unique<Lookups>();
    return *m_lookups;
}

void FwNodeView::shownAdded(const FwNodeView &added, bool collapsedOnly)
{
    const uint64_t stamp = FwObject::shownBindingStamp();
    if (!collapsedOnly && added.m_subNodeViews.count() == 0) {
        // A single new row, as a build adds them one by one: noted straight
        // into each ancestor's look-ups, without gathering first.
        auto *self = const_cast<FwNodeView *>(&added);
        for (FwNodeView *view = this; view; view = view->m_parent) {
            if (view->shownNodesValid())
                view->noteNodesOf(self);
            if (view->shownCoresCurrent(stamp))
                view->noteCoreOf(self);
        }
        return;
    }
    // What the added views show, gathered once for all ancestors.
    struct Shown {
        FwNodeView *view;
        const FwNode *node;
        bool collapsed;
    };
    std::vector<Shown> nodes;
    std::vector<const FwScopeItem *> items;
    std::vector<std::pair<const FwObjCore *, FwNodeView *>> cores;
    auto gather = [&](const FwNodeView &view) {
        auto *self = const_cast<FwNodeView *>(&view);
        if (const FwNode *collapsed = view.collapsedNodePtr())
            nodes.push_back({self, collapsed, true});
        items.push_back(view.collapsedItemPtr());
        if (collapsedOnly)
            return;
        if (view.m_node)
            nodes.push_back({self, view.m_node.get(), false});
        items.push_back(view.m_scopeItem.get());
        if (isObjectNode(view.m_node.get()))
            cores.emplace_back(static_cast<const FwObject *>(view.m_node.get())->activeObjCore().get(), self);
    };
    bool gathered = false;
    for (FwNodeView *view = this; view; view = view->m_parent) {
        const bool coresCurrent = view->shownCoresCurrent(stamp);
        if (!view->shownNodesValid() && !coresCurrent)
            continue;
        if (!gathered) {
            // The added subtree only, not the tree: no tree walk.
            std::vector<const FwNodeView *> stack{&added};
            while (!stack.empty()) {
                const FwNodeView *sub = stack.back();
                stack.pop_back();
                gather(*sub);
                if (!collapsedOnly)
                    for (const std::shared_ptr<FwNodeView> &row : sub->m_subNodeViews)
                        stack.push_back(row.get());
            }
            gathered = true;
        }
        if (view->shownNodesValid()) {
            for (const Shown &shown : nodes)
                view->noteShown(shown.node, shown.view, shown.collapsed);
            for (const FwScopeItem *item : items)
                view->m_lookups->shownScopeItems[item] = true;
        }
        if (coresCurrent)
            for (const auto &[core, shownBy] : cores)
                view->noteShownCore(core, shownBy);
    }
}

void FwNodeView::noteShown(const FwNode *node, FwNodeView *view, bool collapsed) const
{
    Lookups &own = lookups();
    (collapsed ? own.shownCollapsed : own.shownNodes)[node].note(view);
}

void FwNodeView::setCollapsed(const std::shared_ptr<FwNode> &node, const std::shared_ptr<FwScopeItem> &scopeItem)
{
    const bool replaced = collapsedNodePtr() != nullptr;
    countShowing(node, +1);
    countShowing(scopeItem, +1);
    if (m_collapsed) {
        countShowing(m_collapsed->node, -1);
        countShowing(m_collapsed->scopeItem, -1);
    } else {
        m_collapsed = std::make_unique<Collapsed>();
    }
    m_collapsed->node = node;
    m_collapsed->scopeItem = scopeItem;
    if (replaced)
        shownChanged();
    else
        shownAdded(*this, /*collapsedOnly=*/true);
}

void FwNodeView::noteNodesOf(FwNodeView *view) const
{
    if (view->m_node)
        noteShown(view->m_node.get(), view, /*collapsed=*/false);
    if (const FwNode *collapsed = view->collapsedNodePtr())
        noteShown(collapsed, view, /*collapsed=*/true);
    Lookups &own = lookups();
    own.shownScopeItems[view->m_scopeItem.get()] = true;
    own.shownScopeItems[view->collapsedItemPtr()] = true;
}

void FwNodeView::noteCoreOf(FwNodeView *view) const
{
    const FwNode *node = view->m_node.get();
    if (isObjectNode(node))
        noteShownCore(activeCoreOf(*static_cast<const FwObject *>(node)), view);
}

void FwNodeView::makeLookupsOf(const Built &built)
{
    Lookups &own = lookups();
    own.shownNodes.clear();
    own.shownCollapsed.clear();
    own.shownScopeItems.clear();
    own.shownCores.clear();
    own.shownNodes.reserve(built.views.size());
    own.shownCores.reserve(built.views.size());
    for (const Built::View &made : built.views) {
        own.shownNodes[made.node].note(made.view);
        if (made.core)
            own.shownCores[made.core].note(made.view);
    }
    for (FwNodeView *view : built.coreless)
        own.shownCores[nullptr].note(view);
    for (const FwScopeItem *item : built.items)
        own.shownScopeItems[item] = true;
    for (FwNodeView *view : built.collapsing) {
        if (const FwNode *collapsed = view->collapsedNodePtr())
            own.shownCollapsed[collapsed].note(view);
        own.shownScopeItems[view->collapsedItemPtr()] = true;
    }
    own.shownCoresStamp = FwObject::shownBindingStamp();
    own.shownNodesValid = true;
    own.shownCoresValid = true;
}

void FwNodeView::makeShownNodes() const
{
    if (shownNodesValid())
        return;
    Lookups &own = lookups();
    own.shownNodes.clear();
    own.shownCollapsed.clear();
    own.shownScopeItems.clear();
    walk([this](FwNodeView *view) { noteNodesOf(view); });
    own.shownNodesValid = true;
}

void FwNodeView::findShownViews(const FwNode *node, bool collapsed, std::vector<FwNodeView *> &views) const
{
    // A node that no view shows needs no look-up in this tree's index.
    if (!node || !node->shownByViews())
        return;
    makeShownNodes();
    const ShownBy *found = (collapsed ? m_lookups->shownCollapsed : m_lookups->shownNodes).find(node);
    if (!found)
        return;
    if (FwNodeView *only = found->only()) {
        views.push_back(only);
    } else {
        // Several views: the walk gives them in finding order.
        if (collapsed)
            findNodeViewsByCollapsedNode(node, views);
        else
            findNodeViewsByNode(node, views);
    }
}

bool FwNodeView::mayShow(const FwNode *node) const
{
    if (!node || !node->shownByViews())
        return false;
    makeShownNodes();
    return m_lookups->shownNodes.contains(node) || m_lookups->shownCollapsed.contains(node);
}

bool FwNodeView::mayShowScopeItem(const FwScopeItem *scopeItem) const
{
    // An item that no view shows needs no look-up (a scope being built).
    if (!scopeItem || !scopeItem->shownByViews())
        return false;
    makeShownNodes();
    return m_lookups->shownScopeItems.contains(scopeItem);
}

void FwNodeView::noteShownCore(const FwObjCore *core, FwNodeView *view) const
{
    lookups().shownCores[core].note(view);
}

void FwNodeView::makeShownCores() const
{
    const uint64_t stamp = FwObject::shownBindingStamp();
    if (shownCoresCurrent(stamp))
        return;
    Lookups &own = lookups();
    own.shownCores.clear();
    walk([this](FwNodeView *view) { noteCoreOf(view); });
    own.shownCoresValid = true;
    own.shownCoresStamp = stamp;
}

bool FwNodeView::mayShow(const FwObjCore *core) const
{
    if (!core)
        return false;
    makeShownCores();
    return m_lookups->shownCores.contains(core);
}

void FwNodeView::findShownCoreViews(const FwObjCore *core, std::vector<FwNodeView *> &views) const
{
    if (!core)
        return;
    makeShownCores();
    const ShownBy *found = m_lookups->shownCores.find(core);
    if (!found)
        return;
    if (FwNodeView *only = found->only())
        views.push_back(only);
    else
        findNodeViewsByObjCore(core, views); // several: in finding order
}

// ---- Creation -------------------------------------------------------------------------------

/// The breadth-first build of a tree, or of one level of rows of a view
/// whose rows were left to be built when asked for.
class FwNodeView::Builder {
public:
    /// With `rowsWhenAsked`, each view made is left with its rows to be
    /// built when they are asked for; otherwise the build goes on below it.
    Builder(bool checkContains, bool rowsWhenAsked) : m_checkContains(checkContains), m_rowsWhenAsked(rowsWhenAsked)
    {
    }

    /// Starts a tree at `node`, shown with `item` as its holder keeps it.
    void start(const std::shared_ptr<FwNode> &node, const std::shared_ptr<FwScopeItem> *item)
    {
        m_queue.push_back(BuildStep{node, item, nullptr});
    }
    /// Queues what gives `view` its rows: the nodes that its item and sub
    /// items lead to from its object's active core `core` (none without
    /// core), the elements of its collection, or for a link its class
    /// object (with the end-class item) and what the other sub items
    /// select on the link core `core`.
    void queueRows(FwNodeView &view, const FwObjCore *core);
    /// Makes a view of each queued node that the scope shows, level by
    /// level; within one parent in the order queued.
    void run();

    // The first view made is the root of a tree started here; until it
    // exists only one step waits, and every step queued after it has a
    // parent view.
    std::shared_ptr<FwNodeView> result;
    // Every view made, for the look-ups of a tree's root once the build is
    // done: made then at their full size, so that the first event after the
    // build needs no walk and the look-ups never grow row by row.
    Built built;
    // Declared after the views' holder, so that it adds its counts before
    // views made by a failed build go.
    ShowingTally tally;

private:
    /// A view of the step's node, which takes the step's share of it;
    /// `object` tells an object node, `core` its active core.
    FwNodeView *newView(BuildStep &step, const FwObjCore *core, bool object);
    /// The view's rows: queued, or left to be built when asked for.
    void rowsOf(FwNodeView &view, const FwObjCore *core)
    {
        if (m_rowsWhenAsked)
            view.m_rowsPending = true;
        else
            queueRows(view, core);
    }
    /// Queues the elements of a collection shown with `item` (as its
    /// holder keeps it) as rows of `parent`.
    template <typename Elements>
    void queueElements(const Elements &elements, const std::shared_ptr<FwScopeItem> &item, FwNodeView *parent)
    {
        // One row per element at most, taken in one block.
        parent->m_subNodeViews.reserve(parent->m_subNodeViews.count() + elements.count());
        for (const auto &element : elements)
            m_queue.push_back(BuildStep{element, &item, parent});
    }
    /// Makes the step's collection the collapsed one of its parent view and
    /// queues its elements as the parent's rows.
    template <typename Elements>
    void collapseInto(const BuildStep &step, const Elements &elements)
    {
        if (!step.parent->m_collapsed)
            built.collapsing.push_back(step.parent);
        step.parent->setCollapsed(step.node, *step.scopeItem);
        queueElements(elements, *step.scopeItem, step.parent);
    }

    const bool m_checkContains;
    const bool m_rowsWhenAsked;
    std::deque<BuildStep> m_queue;
    FollowPlans m_plans;
    // The scope item attribute of the last object's type.
    const FwScopeItem *m_attrItem = nullptr;
    int m_attrTypeId = 0;
    const FwScopeItemAttr *m_attr = nullptr;
};

FwNodeView *FwNodeView::Builder::newView(BuildStep &step, const FwObjCore *core, bool object)
{
    assert((step.parent || !result) && "only the first view of a build stands without parent");
    const std::shared_ptr<FwScopeItem> &item = *step.scopeItem;
    const FwNode *node = step.node.get();
    FwNodeView *view = makeView(item, std::move(step.node), step.parent, result, !tally.take(item.get()));
    built.views.push_back(Built::View{view, node, core});
    if (object && !core)
        built.coreless.push_back(view);
    // Rows of one item come together: each item is noted once per run.
    if (built.views.size() == 1 || built.items.back() != item.get())
        built.items.push_back(item.get());
    return view;
}

void FwNodeView::Builder::queueRows(FwNodeView &view, const FwObjCore *core)
{
    // The view's item as the view holds it, which outlives the build.
    const std::shared_ptr<FwScopeItem> &item = view.m_scopeItem;
    switch (view.m_node->nodeType()) {
    case FW_NODE_CLASSOBJECT: {
        if (!core)
            return;
        // The items followedItems names, each to its node of the core.
        size_t queued = 0;
        for (const FollowPlans::Followed &next : m_plans.of(item, *core)) {
            if (const std::shared_ptr<FwNode> *sub = FollowPlans::nodeOf(*core, next)) {
                m_queue.push_back(BuildStep{*sub, next.item, &view});
                ++queued;
            }
        }
        // Each step queued here gives the view one row at most (a
        // collapsed collection reserves room for its elements itself).
        view.m_subNodeViews.reserve(queued);
        return;
    }
    case FW_NODE_CLASSOBJECTV:
        queueElements(static_cast<const FwClassObjectV *>(view.m_node.get())->items(), item, &view);
        return;
    case FW_NODE_ASSOCOBJECT: {
        const auto *assocObject = static_cast<const FwAssocObject *>(view.m_node.get());
        // The end-class item as the association-object item holds it.
        const std::shared_ptr<FwScopeItem> *classItem = nullptr;
        if (const std::shared_ptr<FwScopeItem> end = item->getClassScopeItem()) {
            for (const std::shared_ptr<FwScopeItem> &sub : item->subScopeItems()) {
                if (sub == end) {
                    classItem = &sub;
                    break;
                }
            }
        }
        if (classItem) {
            if (const std::shared_ptr<FwClassObject> &classObject = assocObject->classObject())
                m_queue.push_back(BuildStep{classObject, classItem, &view});
        }
        if (!core)
            return;
        for (const std::shared_ptr<FwScopeItem> &sub : item->subScopeItems()) {
            if (classItem && sub == *classItem)
                continue;
            if (const std::shared_ptr<FwNode> *next = firstMatchingNode(*core, sub.get()))
                m_queue.push_back(BuildStep{*next, &sub, &view});
        }
        return;
    }
    case FW_NODE_ASSOCOBJECTV:
        queueElements(static_cast<const FwAssocObjectV *>(view.m_node.get())->items(), item, &view);
        return;
    default:
        return;
    }
}

void FwNodeView::Builder::run()
{
    while (!m_queue.empty()) {
        BuildStep step = std::move(m_queue.front());
        m_queue.pop_front();
        const std::shared_ptr<FwScopeItem> &item = *step.scopeItem;
        if (!step.node || !item)
            continue;

        switch (step.node->nodeType()) {
        case FW_NODE_CLASSOBJECT: {
            const auto *object = static_cast<const FwClassObject *>(step.node.get());
            if (!item->isActive())
                break;
            // The own core without a share; a weakly referred one is held
            // for the step.
            std::shared_ptr<FwObjCore> weakCore;
            const FwObjCore *core = object->objCore().get();
            if (!core) {
                weakCore = object->weakObjCore();
                core = weakCore.get();
            }
            if (core && core->typeEx()) {
                const int typeId = core->typeEx()->id();
                // Rows of one item and type come together: their attribute
                // is looked up once.
                if (item.get() != m_attrItem || typeId != m_attrTypeId) {
                    m_attrItem = item.get();
                    m_attrTypeId = typeId;
                    m_attr = item->findScopeItemAttrByTypeExId(typeId);
                }
                if (m_attr && !m_attr->isActive())
                    break;
            }
            if (m_checkContains && !item->contains(IClassObject::fromFwNode(step.node)))
                break;
            rowsOf(*newView(step, core, /*object=*/true), core);
            break;
        }
        case FW_NODE_CLASSOBJECTV: {
            const auto *collection = static_cast<const FwClassObjectV *>(step.node.get());
            // A collapsed collection at the top of a build has no view to
            // hang its elements on; it gets a view of its own.
            if (item->collapsed() && step.parent)
                collapseInto(step, collection->items());
            else
                rowsOf(*newView(step, nullptr, /*object=*/false), nullptr);
            break;
        }
        case FW_NODE_ASSOCOBJECT: {
            const auto *assocObject = static_cast<const FwAssocObject *>(step.node.get());
            if (m_checkContains && !item->contains(IAssocObject::fromFwNode(step.node)))
                break;
            if (item->scopeItemType() != SIT_ASSOCOBJECT) {
                if (const std::shared_ptr<FwClassObject> &classObject = assocObject->classObject())
                    m_queue.push_back(BuildStep{classObject, &item, step.parent});
                break;
            }
            if (!item->isActive())
                break;
            const std::shared_ptr<FwObjCore> core = assocObject->activeObjCore();
            rowsOf(*newView(step, core.get(), /*object=*/true), core.get());
            break;
        }
        case FW_NODE_ASSOCOBJECTV: {
            const auto *collection = static_cast<const FwAssocObjectV *>(step.node.get());
            if (item->scopeItemType() != SIT_ASSOCOBJECT) {
                if (std::shared_ptr<FwClassObjectV> cache = collection->classObjectV())
                    m_queue.push_back(BuildStep{std::move(cache), &item, step.parent});
                break;
            }
            if (item->collapsed() && step.parent)
                collapseInto(step, collection->items());
            else
                rowsOf(*newView(step, nullptr, /*object=*/false), nullptr);
            break;
        }
        default:
            break;
        }
    }
}

std::shared_ptr<FwNodeView> FwNodeView::Create(const std::shared_ptr<FwNode> &node, const std::shared_ptr<IScope> &scope)
{
    return Create(node, scope, Rows::AtOnce);
}

std::shared_ptr<FwNodeView> FwNodeView::Create(const std::shared_ptr<FwNode> &node, const std::shared_ptr<IScope> &scope,
                                               Rows rows)
{
    std::shared_ptr<FwNodeView> view;
    if (!scope) {
        makeView(nullptr, nullptr, nullptr, view);
    } else {
        const std::shared_ptr<IScopeItem> root = scope->rootScopeItem();
        if (!node || !root)
            return {};
        checkNodeScopeCompatibility(node, root);
        view = buildTree(node, std::static_pointer_cast<FwScopeItem>(root), /*checkContains=*/false,
                         rows == Rows::WhenAsked);
        if (!view)
            return {};
    }
    hub().registerNodeView(view.get());
    return view;
}

std::shared_ptr<FwNodeView> FwNodeView::createNodeView(const std::shared_ptr<FwNode> &node,
                                                       const std::shared_ptr<FwScopeItem> &scopeItem,
                                                       bool checkContains)
{
    return buildTree(node, scopeItem, checkContains, /*rowsWhenAsked=*/false);
}

std::shared_ptr<FwNodeView> FwNodeView::buildTree(const std::shared_ptr<FwNode> &node,
                                                  const std::shared_ptr<FwScopeItem> &scopeItem, bool checkContains,
                                                  bool rowsWhenAsked)
{
    if (!node || !scopeItem || scopeItem->scopedClassObjects())
        return {};
    Builder builder(checkContains, rowsWhenAsked);
    builder.start(node, &scopeItem);
    builder.run();
    if (builder.result)
        builder.result->makeLookupsOf(builder.built);
    return std::move(builder.result);
}

void FwNodeView::buildRows()
{
    // The tree is registered: a delivery on another thread may walk it.
    std::lock_guard<std::recursive_mutex> lock(hub().notifierMutex());
    if (!m_rowsPending)
        return;
    m_rowsPending = false;
    // The active core of an object, held while its nodes are queued. Only
    // views a build made wait for their rows, and those have a node.
    const std::shared_ptr<FwObjCore> core =
        isObjectNode(m_node.get()) ? static_cast<const FwObject *>(m_node.get())->activeObjCore() : nullptr;
    try {
        Builder builder(/*checkContains=*/false, /*rowsWhenAsked=*/true);
        builder.queueRows(*this, core.get());
        builder.run();
    } catch (...) {
        // Nothing was announced: what was built goes, and the rows wait to
        // be asked for again.
        SubNodeViews built = std::move(m_subNodeViews);
        m_subNodeViews = SubNodeViews();
        dropCollapsed();
        shownChanged();
        m_rowsPending = true;
        throw;
    }
    for (const std::shared_ptr<FwNodeView> &row : m_subNodeViews)
        shownAdded(*row);
}

void FwNodeView::createNodeViewsAndNotifyModels(const std::vector<NodeScopeItemPair> &pairs, FwNodeView *parent,
                                                int position)
{
    // Rows still to be built will show the graph as it is when asked for.
    if (parent && parent->m_rowsPending)
        return;
    std::vector<std::shared_ptr<FwNodeView>> built;
    for (const NodeScopeItemPair &pair : pairs) {
        if (std::shared_ptr<FwNodeView> view = createNodeView(pair.node, pair.scopeItem, /*checkContains=*/false))
            built.push_back(std::move(view));
    }
    if (built.empty() || !parent)
        return;

    // Rows beyond the end are put at the end, where they are announced.
    const uint64_t count = parent->m_subNodeViews.count();
    const uint64_t first = position < 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(position), count);
    hub().notifyBeginInsertRowsEvent(parent, first, first + built.size() - 1);
    uint64_t at = first;
    for (std::shared_ptr<FwNodeView> &view : built) {
        view->m_rowHint = static_cast<uint32_t>(at);
        parent->m_subNodeViews.insert(at++, view);
        view->m_parent = parent;
        view->m_lookups.reset(); // a row's look-ups are never asked: handlers ask the roots
        parent->shownAdded(*view);
    }
    hub().notifyEndInsertRowsEvent(parent);
}

// ---- Navigation --------------------------------------------------------------------------------

std::shared_ptr<IScopeItem> FwNodeView::scopeItem() const
{
    return m_scopeItem;
}

std::shared_ptr<FwNode> FwNodeView::collapsedNode() const
{
    ensureRows();
    return m_collapsed ? m_collapsed->node : nullptr;
}

std::shared_ptr<IScopeItem> FwNodeView::collapsedScopeItem() const
{
    return fwCollapsedScopeItem();
}

const std::shared_ptr<FwScopeItem> &FwNodeView::fwCollapsedScopeItem() const
{
    static const std::shared_ptr<FwScopeItem> none;
    ensureRows();
    return m_collapsed ? m_collapsed->scopeItem : none;
}

std::shared_ptr<INodeView> FwNodeView::parent() const
{
    if (!m_parent)
        return {};
    return m_parent->shared_from_this();
}

size_t FwNodeView::position() const
{
    if (!m_parent)
        return static_cast<size_t>(-1);
    // The row where the view was put or found last is tried first: rows
    // move only when rows before them come or go or are sorted.
    const SubNodeViews &rows = m_parent->m_subNodeViews;
    if (m_rowHint < rows.count() && rows[m_rowHint].get() == this)
        return static_cast<size_t>(m_rowHint);
    for (uint64_t i = 0; i < rows.count(); ++i) {
        if (rows[i].get() == this) {
            m_rowHint = static_cast<uint32_t>(i);
            return static_cast<size_t>(i);
        }
    }
    return static_cast<size_t>(-1);
}

std::shared_ptr<INodeView> FwNodeView::subNodeView(size_t index) const
{
    return fwSubNodeView(index);
}

std::shared_ptr<FwNodeView> FwNodeView::fwSubNodeView(size_t index) const
{
    ensureRows();
    if (index >= m_subNodeViews.count())
        return {};
    return m_subNodeViews[index];
}

FwNodeView *FwNodeView::rootNodeView() const
{
    const FwNodeView *view = this;
    while (view->m_parent)
        view = view->m_parent;
    return const_cast<FwNodeView *>(view);
}

// ---- Finding -------------------------------------------------------------------------------------

namespace {
std::atomic<uint64_t> g_treeWalks{0};
} // namespace

uint64_t FwNodeView::treeWalks()
{
    return g_treeWalks.load(std::memory_order_relaxed);
}

void FwNodeView::walk(const std::function<void(FwNodeView *)> &visit) const
{
    g_treeWalks.fetch_add(1, std::memory_order_relaxed);
    std::vector<FwNodeView *> stack{const_cast<FwNodeView *>(this)};
    while (!stack.empty()) {
        FwNodeView *view = stack.back();
        stack.pop_back();
        visit(view);
        for (const std::shared_ptr<FwNodeView> &sub : view->m_subNodeViews)
            stack.push_back(sub.get());
    }
}

void FwNodeView::findNodeViewsByNode(const FwNode *node, std::vector<FwNodeView *> &views) const
{
    walk([&](FwNodeView *view) {
        if (view->m_node.get() == node && node)
            views.push_back(view);
    });
}

void FwNodeView::findNodeViewsByCollapsedNode(const FwNode *node, std::vector<FwNodeView *> &views) const
{
    walk([&](FwNodeView *view) {
        if (view->collapsedNodePtr() == node && node)
            views.push_back(view);
    });
}

void FwNodeView::findNodeViewsByObjCore(const FwObjCore *objCore, std::vector<FwNodeView *> &views) const
{
    if (!objCore)
        return;
    walk([&](FwNodeView *view) {
        if (!isObjectNode(view->m_node.get()))
            return;
        if (static_cast<const FwObject *>(view->m_node.get())->activeObjCore().get() == objCore)
            views.push_back(view);
    });
}

void FwNodeView::findNodeViewsByScopeItem(const FwScopeItem *scopeItem, std::vector<FwNodeView *> &views) const
{
    walk([&](FwNodeView *view) {
        if (view->m_scopeItem.get() == scopeItem && scopeItem)
            views.push_back(view);
    });
}

std::shared_ptr<INodeView> FwNodeView::findNodeViewByNode(const std::shared_ptr<INode> &node) const
{
    const std::shared_ptr<FwNode> target = node ? node->getNode$() : nullptr;
    if (!target)
        return {};
    const bool targetIsObject = isObjectNode(target.get());
    const std::shared_ptr<FwObjCore> targetCore =
        targetIsObject ? static_cast<const FwObject *>(target.get())->activeObjCore() : nullptr;

    std::vector<const FwNodeView *> stack{this};
    while (!stack.empty()) {
        const FwNodeView *view = stack.back();
        stack.pop_back();
        const FwNode *shown = view->m_node.get();
        if (shown) {
            const bool match = isObjectNode(shown)
                                   ? targetCore && static_cast<const FwObject *>(shown)->activeObjCore() == targetCore
                                   : shown == target.get();
            if (match)
                return std::const_pointer_cast<FwNodeView>(view->shared_from_this());
        }
        view->ensureRows();
        for (const std::shared_ptr<FwNodeView> &sub : view->m_subNodeViews)
            stack.push_back(sub.get());
    }
    return {};
}

// ---- Editing --------------------------------------------------------------------------------------

void FwNodeView::insert(size_t position, const std::shared_ptr<FwNodeView> &view)
{
    if (!view)
        return;
    assert(!view->m_parent && "a view is inserted only after it left its former parent");
    ensureRows();
    if (position > m_subNodeViews.count())
        m_subNodeViews.insert(position, view); // refused by the array with its "bad index" error, nothing announced
    hub().notifyBeginInsertRowsEvent(this, position, position);
    m_subNodeViews.insert(position, view);
    view->m_parent = this;
    view->m_rowHint = static_cast<uint32_t>(position);
    view->m_lookups.reset(); // a row's look-ups are never asked: handlers ask the roots
    shownAdded(*view);
    hub().UnregisterNodeView(view.get());
    hub().notifyEndInsertRowsEvent(this);
}

std::shared_ptr<FwNodeView> FwNodeView::remove(size_t position)
{
    ensureRows();
    if (position >= m_subNodeViews.count())
        return {};
    hub().notifyBeginRemoveRowsEvent(this, position, position);
    std::shared_ptr<FwNodeView> view = std::move(m_subNodeViews[position]);
    m_subNodeViews.remove(position);
    view->m_parent = nullptr;
    becomeRoot(view);
    shownChanged();
    view->shownChanged();
    hub().registerNodeView(view.get());
    hub().notifyEndRemoveRowsEvent(this);
    return view;
}

void FwNodeView::swap(size_t first, size_t second)
{
    ensureRows();
    if (first >= m_subNodeViews.count() || second >= m_subNodeViews.count() || first == second)
        return;
    std::swap(m_subNodeViews[first], m_subNodeViews[second]);
}

// ---- Sorting ------------------------------------------------------------------------------------------

namespace {

/// Stable merge sort of `order` by `less`; never reads outside the list,
/// whatever `less` answers.
void stableSort(std::vector<size_t> &order, const std::function<bool(size_t, size_t)> &less)
{
    std::vector<size_t> buffer(order.size());
    for (size_t width = 1; width < order.size(); width *= 2) {
        for (size_t low = 0; low < order.size(); low += 2 * width) {
            const size_t mid = std::min(low + width, order.size());
            const size_t high = std::min(low + 2 * width, order.size());
            size_t left = low, right = mid, out = low;
            while (left < mid && right < high)
                buffer[out++] = less(order[right], order[left]) ? order[right++] : order[left++];
            while (left < mid)
                buffer[out++] = order[left++];
            while (right < high)
                buffer[out++] = order[right++];
        }
        order.swap(buffer);
    }
}

} // namespace

namespace {

/// The first position of each object core among the items of a collection,
/// in one block probed linearly: made once per restore of a view's order,
/// it costs no allocation per item. A null core is a key like any other.
class FirstPositions {
public:
    static constexpr size_t kNone = static_cast<size_t>(-1); // position of a core not added

    /// Room for `count` cores.
    explicit FirstPositions(size_t count)
    {
        while ((size_t(1) << m_bits) < 2 * count)
            ++m_bits;
        m_slots.assign(size_t(1) << m_bits, Slot{nullptr, kNone});
    }
    /// Notes `position` for `core` unless the core has one already.
    void add(const FwObjCore *core, size_t position)
    {
        if (!core) {
            if (m_null == kNone)
                m_null = position;
            return;
        }
        for (size_t i = slot(core);; i = (i + 1) & mask()) {
            if (m_slots[i].position == kNone) {
                m_slots[i] = Slot{core, position};
                return;
            }
            if (m_slots[i].core == core)
                return;
        }
    }
    /// The first position noted for `core`; kNone when none was.
    size_t find(const FwObjCore *core) const
    {
        if (!core)
            return m_null;
        for (size_t i = slot(core);; i = (i + 1) & mask()) {
            if (m_slots[i].position == kNone)
                return kNone;
            if (m_slots[i].core == core)
                return m_slots[i].position;
        }
    }

private:
    struct Slot {
        const FwObjCore *core; // key; any value while position is kNone
        size_t position;       // first position of the core, kNone for a free slot
    };
    size_t mask() const { return m_slots.size() - 1; }
    // Fibonacci hashing of the address: cores lie at aligned addresses, so
    // their low bits alone would crowd a few slots.
    size_t slot(const FwObjCore *core) const
    {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(core) * UINT64_C(0x9E3779B97F4A7C15)) >>
                                   (64 - m_bits));
    }

    unsigned m_bits = 4;       // the table holds 2^m_bits slots, at least twice the cores
    std::vector<Slot> m_slots; // open addressing, linear probing
    size_t m_null = kNone;     // first position of the null core
};

} // namespace

void FwNodeView::sortByTerms(const std::string &orderBy)
{
    if (!m_node)
        throw IException(IEX_MISSING_ARGUMENT, "src/tessary/fwnodeview", __LINE__, "FwNodeView::sortByTerms",
                         "FwNode is null");
    const char kind = m_node->nodeType();
    if (kind != FW_NODE_CLASSOBJECTV && kind != FW_NODE_ASSOCOBJECTV)
        return;
    ensureRows();

    const std::string text = trim(orderBy);
    if (text.empty()) {
        // Each row's position in the collection: the first item with the
        // active core of the row's object; rows that are no object of the
        // collection take the largest value.
        const size_t count = kind == FW_NODE_CLASSOBJECTV
                                 ? static_cast<const FwClassObjectV *>(m_node.get())->items().count()
                                 : static_cast<const FwAssocObjectV *>(m_node.get())->items().count();
        FirstPositions firstIndex(count);
        auto remember = [&firstIndex](const auto &items) {
            for (size_t i = 0; i < static_cast<size_t>(items.count()); ++i)
                firstIndex.add(activeCoreOf(*items[i]), i);
        };
        const char objectKind = kind == FW_NODE_CLASSOBJECTV ? FW_NODE_CLASSOBJECT : FW_NODE_ASSOCOBJECT;
        if (kind == FW_NODE_CLASSOBJECTV)
            remember(static_cast<const FwClassObjectV *>(m_node.get())->items());
        else
            remember(static_cast<const FwAssocObjectV *>(m_node.get())->items());
        std::vector<size_t> values(static_cast<size_t>(m_subNodeViews.count()), FirstPositions::kNone);
        for (size_t row = 0; row < values.size(); ++row) {
            const FwNode *shown = m_subNodeViews[row]->m_node.get();
            if (!shown || shown->nodeType() != objectKind)
                continue;
            values[row] = firstIndex.find(activeCoreOf(*static_cast<const FwObject *>(shown)));
        }
        sortByNodeOrder(values);
    } else {
        // A scope item of the collection's kind, only to read the terms.
        std::shared_ptr<FwScopeItem> reader;
        if (kind == FW_NODE_CLASSOBJECTV) {
            const auto *collection = static_cast<const FwClassObjectV *>(m_node.get());
            if (const std::shared_ptr<FwAssocObjectV> owner = collection->parentAssocV())
                reader = std::make_shared<FwScopeItem>(-1, SIT_ASSOCEND, owner->association(), owner->toClassPos(),
                                                       nullptr);
            else
                reader = std::make_shared<FwScopeItem>(-1, SIT_CLASS, collection->clazz(), short(-1), nullptr);
        } else {
            const auto *collection = static_cast<const FwAssocObjectV *>(m_node.get());
            reader = std::make_shared<FwScopeItem>(-1, SIT_ASSOCOBJECT, collection->association(),
                                                   collection->toClassPos(), nullptr);
        }
        reader->setOrderByStr(text);
        const std::vector<FwScopeItem::OrderByItem> &terms = reader->orderByTerms();

        // Every row's value of every term, texts in upper case.
        const size_t rows = static_cast<size_t>(m_subNodeViews.count());
        std::vector<std::vector<IVariantEx>> values(rows);
        for (size_t row = 0; row < rows; ++row) {
            const std::shared_ptr<FwNode> &shown = m_subNodeViews[row]->m_node;
            const std::shared_ptr<FwObject> object =
                isObjectNode(shown.get()) ? std::static_pointer_cast<FwObject>(shown) : nullptr;
            values[row].reserve(terms.size());
            for (const FwScopeItem::OrderByItem &term : terms) {
                IVariantEx value;
                try {
                    value = term.term->valueToUpper(object);
                } catch (const IException &) {
                    // A row whose term cannot be evaluated sorts as the empty value.
                }
                values[row].push_back(std::move(value));
            }
        }

        std::vector<size_t> order(rows);
        for (size_t row = 0; row < rows; ++row)
            order[row] = row;
        stableSort(order, [&](size_t a, size_t b) {
            for (size_t t = 0; t < terms.size(); ++t) {
                const IVariantEx &va = values[a][t];
                const IVariantEx &vb = values[b][t];
                if (terms[t].direction == 0) {
                    if (va < vb)
                        return true;
                    if (vb < va)
                        return false;
                } else if (terms[t].direction == 1) {
                    if (vb < va)
                        return true;
                    if (va < vb)
                        return false;
                }
            }
            return false;
        });

        // Put the rows in that order with swap: rowAt[p] is the original
        // row standing at position p, positionOf its inverse.
        std::vector<size_t> rowAt(order.size()), positionOf(order.size());
        for (size_t p = 0; p < rows; ++p)
            rowAt[p] = positionOf[p] = p;
        for (size_t p = 0; p < rows; ++p) {
            const size_t wanted = order[p];
            const size_t from = positionOf[wanted];
            if (from == p)
                continue;
            swap(p, from);
            const size_t displaced = rowAt[p];
            rowAt[p] = wanted;
            rowAt[from] = displaced;
            positionOf[wanted] = p;
            positionOf[displaced] = from;
        }
    }

    const uint64_t rows = m_subNodeViews.count();
    if (rows > 0)
        hub().notifyDataChangedEvent(m_subNodeViews[0].get(), 0, 0, m_subNodeViews[rows - 1].get(), rows - 1,
                                     lastColumn());
}

void FwNodeView::sortByNodeOrder(const std::vector<size_t> &values)
{
    const size_t rows = values.size();
    if (rows < 2)
        return;
    // The values are positions in the collection (below its count) or the
    // largest value for rows that are none of its objects, so they fall
    // into one bucket per position and one for the rest, taken in
    // increasing order. A bucket of one row knows that row's position; a
    // bucket of several rows (one object shown twice, rows of no object)
    // keeps their positions in a heap, so that each step finds the first
    // of them as the selection does.
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t limit = 0;
    for (const size_t value : values)
        if (value != kNone)
            limit = std::max(limit, value + 1);
    std::vector<size_t> valueAt(rows); // bucket of the row at each position
    std::vector<size_t> remaining(limit + 1, 0);
    std::vector<size_t> onlyAt(limit + 1, 0);
    for (size_t p = 0; p < rows; ++p) {
        valueAt[p] = values[p] == kNone ? limit : values[p];
        ++remaining[valueAt[p]];
        onlyAt[valueAt[p]] = p;
    }
    std::vector<std::vector<size_t>> shared(limit + 1);
    for (size_t p = 0; p < rows; ++p)
        if (remaining[valueAt[p]] > 1)
            shared[valueAt[p]].push_back(p); // ascending: already a min-heap
    const std::greater<size_t> later;

    size_t bucket = 0;
    for (size_t a = 0; a + 1 < rows; ++a) {
        while (remaining[bucket] == 0)
            ++bucket;
        std::vector<size_t> &heap = shared[bucket];
        size_t from = onlyAt[bucket];
        if (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), later);
            from = heap.back();
            heap.pop_back();
        }
        --remaining[bucket];
        if (from == a)
            continue;
        // The row at `a` has a larger value and is the first of its
        // bucket; it takes the place of the row moved forward.
        const size_t displaced = valueAt[a];
        std::vector<size_t> &other = shared[displaced];
        if (other.empty()) {
            onlyAt[displaced] = from;
        } else {
            std::pop_heap(other.begin(), other.end(), later);
            other.back() = from;
            std::push_heap(other.begin(), other.end(), later);
        }
        swap(a, from);
        std::swap(valueAt[a], valueAt[from]);
    }
}

// ---- Helpers of the handlers ------------------------------------------------------------------------

int FwNodeView::lastColumn() const
{
    return m_scopeItem ? m_scopeItem->selectTermCount() - 1 : -1;
}

void FwNodeView::notifyRowChanged()
{
    const size_t row = position();
    hub().notifyDataChangedEvent(this, row, 0, this, row, lastColumn());
}

void FwNodeView::dropAllSubNodeViews()
{
    const uint64_t rows = m_subNodeViews.count();
    if (rows == 0)
        return;
    hub().notifyBeginRemoveRowsEvent(this, 0, rows - 1);
    SubNodeViews dropped = std::move(m_subNodeViews);
    m_subNodeViews = SubNodeViews();
    shownChanged();
    for (const std::shared_ptr<FwNodeView> &view : dropped) {
        view->m_parent = nullptr;
        if (view.use_count() != 1)
            becomeRoot(view); // held elsewhere as well
    }
    hub().notifyEndRemoveRowsEvent(this);
    // `dropped` goes here, after the models have followed.
}

void FwNodeView::removeSubNodeViewShowing(const FwNode *node)
{
    for (uint64_t row = 0; row < m_subNodeViews.count(); ++row) {
        if (m_subNodeViews[row]->m_node.get() == node) {
            remove(static_cast<size_t>(row)); // released at once, unregistering itself
            return;
        }
    }
}

void FwNodeView::resetAfterDetach()
{
    if (m_scopeItem && m_scopeItem->subScopeItemCount() > 0)
        dropAllSubNodeViews();
    dropCollapsed();
    notifyRowChanged();
    hub().notifyRefreshNodeViewSelection(this);
}

void FwNodeView::dropCollapsed()
{
    if (!m_collapsed)
        return;
    if (m_collapsed->node)
        shownChanged();
    countShowing(m_collapsed->node, -1);
    countShowing(m_collapsed->scopeItem, -1);
    m_collapsed.reset();
}

std::vector<std::shared_ptr<FwNodeView>> FwNodeView::hold(const std::vector<FwNodeView *> &views)
{
    std::vector<std::shared_ptr<FwNodeView>> held;
    held.reserve(views.size());
    for (FwNodeView *view : views) {
        if (std::shared_ptr<FwNodeView> shared = view->sharedSelf())
            held.push_back(std::move(shared));
    }
    return held;
}

bool FwNodeView::holds(const FwNodeView *view) const
{
    for (const FwNodeView *v = view; v; v = v->m_parent) {
        if (v == this)
            return true;
    }
    return false;
}

void FwNodeView::keepRoot(std::shared_ptr<FwNodeView> &kept)
{
    if (!kept)
        kept = sharedSelf();
}

void FwNodeView::releaseRoot(std::shared_ptr<FwNodeView> &kept)
{
    if (kept)
        hub().keepUntilDeliveryEnds(std::move(kept));
}

void FwNodeView::forEachHeldView(const std::vector<FwNodeView *> &found,
                                 const std::function<void(FwNodeView &)> &action)
{
    if (found.empty())
        return;
    std::shared_ptr<FwNodeView> root;
    keepRoot(root);
    for (const std::shared_ptr<FwNodeView> &view : hold(found)) {
        if (holds(view.get()))
            action(*view);
    }
    releaseRoot(root);
}
