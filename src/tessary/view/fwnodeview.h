// FwNodeView: the node view tree over a loaded object graph and its event
// handling.
//
// A node view pairs one node of a graph (class object, class-object
// collection, association object or association-object collection) with
// the scope item that selected it. A tree is built breadth first from a
// root node and a scope: the scope decides which association ends are
// followed, which objects are shown, and where a collection is left out so
// that its elements hang directly under the view above ("collapsed" scope
// items). Rows of a view are its sub views; columns are the select terms of
// its scope item.
//
// Every root view is registered with the notification hub (FwMain) and
// receives every node and scope-item event. Its handlers find the views of
// its own tree that show the changed node or scope item, rebuild parts of
// the tree and raise the row, column and data notifications that the item
// models registered for the affected views and their ancestors need.
//
// Workload: a tree shows one screen of a graph, from a handful to many
// thousand views, some levels deep (deeper for recursive associations), and
// a program keeps dozens of trees. Every event reaches every root, most of
// them about nodes the root does not show. So each view keeps a look-up of
// the nodes, collapsed nodes and active object cores its subtree shows,
// made on the first node event after a change: a handler whose node, core
// or scope item is not in it returns at once; otherwise it walks its tree
// once per finding, with an explicit stack, so deep trees cannot exhaust
// the stack. Rows added to a tree (a list filled one object at a time) are
// added to the current look-ups of their ancestors; rows that go or nodes
// that are replaced clear the look-ups of the changed view and its
// ancestors; a change of the core of a shown object moves
// FwObject::shownBindingStamp, which every look-up compares.
#pragma once

#include "tessary/runtime/fwmain.h"
#include "tessary/core/fwpointermap.h"
#include "tessary/view/fwnodeviewrows.h"
#include "tessary/view/inodeview.h"
#include "tessary/core/tessary_export.h"

#include "tessary/core/fwvector"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class FwNode;
class FwObjCore;
class FwScopeItem;
class INode;
class IScope;
class IScopeItem;

/// One view of a node view tree.
///
/// Ownership: every view is held by a shared pointer: a root by the caller
/// of Create (typically an item model), a sub view by its parent's row list.
/// A sub view's parent pointer is a plain back-pointer to the view whose
/// list holds it. A view holds its node, scope item and collapsed members
/// by shared pointer. The roots are what is registered with FwMain: Create
/// registers the root it returns, remove registers the view it takes out,
/// insert unregisters the view it puts in, and the destructor of a view
/// without parent unregisters it.
///
/// Threading: owner thread only. A tree is built, changed and read on one
/// thread (the user-interface thread), which also owns the graphs, scopes
/// and models it shows. Handlers run on the thread that raised the event,
/// under FwMain's notifier mutex, and re-enter the hub. Another thread (a
/// poller) may read, change and release graphs and scopes that no view
/// shows while the owner thread works: the hub then calls every root's
/// handlers on the poller's thread, and each handler only walks its own
/// tree, finds no view of the poller's nodes and changes and tells nothing.
/// For that walk to be safe, the owner thread holds FwMain::notifierMutex()
/// around every call that changes a registered tree: insert, remove, swap,
/// sortByTerms, setNode, setScopeItem, and the graph operations on graphs
/// its views show that bind or unbind object cores (attaching, detaching,
/// deleting, rollback, synchronize), because a value-change handler reads
/// the cores of the objects shown. Create, createNodeView and the look-ups
/// need no lock (a tree is registered only once it is built; rows built
/// later, when asked for, take the mutex themselves), nor does releasing a
/// root (its destructor unregisters first, waiting for a running delivery).
/// The owner thread must not hold the mutex while it waits for another
/// thread.
class TESSARY_EXPORT FwNodeView : public INodeView, public FwNodeViewListener {
public:
    /// A node still to be shown and the scope item to show it with.
    struct NodeScopeItemPair {
        std::shared_ptr<FwNode> node;           ///< never empty when built
        std::shared_ptr<FwScopeItem> scopeItem; ///< never empty when built
    };
    using SubNodeViews = FwNodeViewRows;

    /// Unregisters a view without parent from the hub; releases the sub
    /// views, subtrees that nobody else holds one view at a time, without
    /// recursion. A sub view held elsewhere loses its parent and lives on as
    /// a root that is not registered; one that goes is not told to the hub.
    ~FwNodeView() override;
    FwNodeView(const FwNodeView &) = delete;
    FwNodeView &operator=(const FwNodeView &) = delete;

    // ---- Creation -------------------------------------------------------------

    /// The registered root of a new tree over `node` and `scope`.
    ///
    /// Without scope: a registered view without node, scope item or rows.
    /// With a scope: checks that its root scope item fits the node
    /// (checkNodeScopeCompatibility: IException kind 0 before anything is
    /// built) and builds the tree with createNodeView. An empty node, a
    /// scope without root item, and a root that the scope does not show (an
    /// inactive root item or class attribute, scoped class objects) give an
    /// empty pointer and register nothing. Exceptions of the scope items
    /// (for example of a where condition) pass on; nothing is registered
    /// then.
    static std::shared_ptr<FwNodeView> Create(const std::shared_ptr<FwNode> &node,
                                              const std::shared_ptr<IScope> &scope);

    /// When the rows of a tree's views are built.
    enum class Rows {
        /// With the tree, by Create.
        AtOnce,
        /// For each view when they are first asked for: its row count, a
        /// row, its collapsed members, a walk of findNodeViewByNode,
        /// sortByTerms, insert, remove or swap. For a deep tree of which a
        /// list shows one level. Until then the view has no rows for the
        /// handlers: an event about a node below it changes and tells
        /// nothing, and the rows built later show the graph as it is then.
        /// Rows that handlers add are built at once. Building them takes
        /// the notifier mutex, as the tree is registered by then.
        WhenAsked,
    };
    /// Create with the rows built as `rows` says.
    static std::shared_ptr<FwNodeView> Create(const std::shared_ptr<FwNode> &node,
                                              const std::shared_ptr<IScope> &scope, Rows rows);

    /// Builds the tree that `scopeItem` selects below `node`, breadth first,
    /// and returns its root; nothing is registered. Empty when the item has
    /// scoped class objects, when node or item is empty, or when the first
    /// node is not shown.
    ///
    /// Per node kind: a class object gets a view when its item is active and
    /// the item's attribute for the object's class is not inactive (and,
    /// with `checkContains`, when the item's contains admits it); the items
    /// it follows are the item itself when it iterates, then its sub items,
    /// each to the first sub-association node of the object's core with the
    /// item's association and end. A class-object collection gets a view,
    /// unless its item is collapsed and a view above exists: then that view
    /// records the collection and item as collapsed and takes the elements
    /// as its rows. An association object under an association-object item
    /// (kind 3) gets a view (item active; `checkContains` as above) whose
    /// first row is its class object, shown with the item's end-class item,
    /// followed by what the other sub items select on the link core; under
    /// any other item it is passed over for its class object. An
    /// association collection gets a view (or is collapsed) under a kind 3
    /// item, else its class-object cache stands in for it. Rows come level
    /// by level, within one parent in the order of the listed items and the
    /// collection elements.
    ///
    /// Exceptions of contains and std::bad_weak_ptr for a scope item not
    /// held by a shared pointer pass on; the partial tree is released.
    static std::shared_ptr<FwNodeView> createNodeView(const std::shared_ptr<FwNode> &node,
                                                      const std::shared_ptr<FwScopeItem> &scopeItem,
                                                      bool checkContains);

    // ---- Shares of a view ---------------------------------------------------------
    // A row is held by its parent's row list, so a share of it is a copy of
    // that list's pointer; a root keeps a weak pointer to itself. No view
    // carries a weak pointer of its own: a tree has one view per row.

    /// A share of this view; throws std::bad_weak_ptr when no shared pointer
    /// holds it.
    std::shared_ptr<FwNodeView> shared_from_this();
    std::shared_ptr<const FwNodeView> shared_from_this() const;
    /// A share of this view; empty when no shared pointer holds it.
    std::shared_ptr<FwNodeView> sharedSelf() const;

    // ---- INodeView --------------------------------------------------------------

    std::shared_ptr<FwNode> node() const override { return m_node; }
    std::shared_ptr<IScopeItem> scopeItem() const override;
    std::shared_ptr<FwNode> collapsedNode() const override;
    std::shared_ptr<IScopeItem> collapsedScopeItem() const override;
    std::shared_ptr<INodeView> parent() const override;
    size_t position() const override;
    size_t subNodeViewCount() const override
    {
        ensureRows();
        return static_cast<size_t>(m_subNodeViews.count());
    }
    std::shared_ptr<INodeView> subNodeView(size_t index) const override;
    /// Reorders the rows of a collection view (node kind 2 or 4).
    ///
    /// A view without node throws IException kind 6 "FwNode is null". A
    /// view of an object changes nothing and tells nothing. The text is
    /// trimmed; an empty text restores the order of the collection (rows
    /// whose object the collection no longer holds go last). Otherwise the
    /// text is an order-by string read as a scope item of the collection
    /// would read it (terms of the items' class, with "parentAssoc." terms
    /// for the cache of an association collection; ASC or DESC per term);
    /// rows are ordered by a stable lexicographic sort over all terms,
    /// texts compared in upper case, and a term whose evaluation throws an
    /// IException counts as the empty value for that row. A text that does
    /// not parse throws the order-by parser's IException kind 2 before any
    /// row moves. When the view has rows, one nodeDataChanged over all rows
    /// and columns follows; no row is announced as moved.
    void sortByTerms(const std::string &orderBy) override;
    std::shared_ptr<INodeView> findNodeViewByNode(const std::shared_ptr<INode> &node) const override;

    // ---- Navigation (no notifications) ----------------------------------------

    /// The scope item as the framework class; empty only without scope.
    const std::shared_ptr<FwScopeItem> &fwScopeItem() const { return m_scopeItem; }
    /// The collapsed scope item as the framework class; may be empty.
    const std::shared_ptr<FwScopeItem> &fwCollapsedScopeItem() const;
    /// The parent as the plain back-pointer; null for a root.
    FwNodeView *parentView() const { return m_parent; }
    /// The sub view in row `index`; empty when not below the count.
    std::shared_ptr<FwNodeView> fwSubNodeView(size_t index) const;
    /// The rows, for walks.
    const SubNodeViews &subNodeViews() const
    {
        ensureRows();
        return m_subNodeViews;
    }
    /// The view reached by following parents up to one without parent.
    FwNodeView *rootNodeView() const;
    /// Replace the member; no notification.
    void setNode(const std::shared_ptr<FwNode> &node);
    void setScopeItem(const std::shared_ptr<FwScopeItem> &scopeItem) { m_scopeItem = scopeItem; }

    // ---- Finding ---------------------------------------------------------------
    // Each walks the tree from this view with a stack: a view is tested
    // before its rows, and the rows of a view are tested last to first.
    // Every matching view is appended to `views` in that order; nothing is
    // cleared. No lock is taken; nothing throws but std::bad_alloc. Rows
    // not yet asked for (Rows::WhenAsked) are not built: the walks see
    // the views that exist, as the handlers do.

    /// Views whose node is `node` itself.
    void findNodeViewsByNode(const FwNode *node, std::vector<FwNodeView *> &views) const;
    /// Views whose collapsed node is `node` itself.
    void findNodeViewsByCollapsedNode(const FwNode *node, std::vector<FwNodeView *> &views) const;
    /// Views of class objects and association objects whose active object
    /// core is `objCore`; views without node and collection views are
    /// passed over.
    void findNodeViewsByObjCore(const FwObjCore *objCore, std::vector<FwNodeView *> &views) const;
    /// Views whose scope item is `scopeItem` itself.
    void findNodeViewsByScopeItem(const FwScopeItem *scopeItem, std::vector<FwNodeView *> &views) const;

    /// The number of tree walks (findings and look-ups) that all views
    /// have made so far; for diagnostics and tests of the handlers' cost.
    /// Thread-safe.
    static uint64_t treeWalks();

    // ---- Editing -----------------------------------------------------------------

    /// Puts `view` (a view without parent, typically one taken out with
    /// remove) into row `position`, announced to the models as one inserted
    /// row; the view stops being a root and is unregistered. A position
    /// above the count throws the array's IException kind 0 "bad index"
    /// before anything is announced. An empty pointer is ignored.
    void insert(size_t position, const std::shared_ptr<FwNodeView> &view);
    /// Takes the view out of row `position`, announced as one removed row,
    /// and returns it: it becomes a root and is registered, so that it keeps
    /// receiving events while it is held elsewhere. A position not below the
    /// count returns an empty pointer and announces nothing.
    std::shared_ptr<FwNodeView> remove(size_t position);
    /// Exchanges two rows without any notification; positions not below the
    /// count change nothing.
    void swap(size_t first, size_t second);

    // ---- Event handlers ------------------------------------------------------------
    // Called by the hub on every registered root (FwNodeViewListener). Each
    // finds the affected views in this tree (in finding order) and handles
    // them one after the other, each completely. Handlers keep nothing
    // between calls and report no errors of their own; exceptions of the
    // graph or the scope items end the handler and pass to the raiser,
    // leaving what was changed and told. A view that leaves this tree while
    // a handler runs (dropped with an earlier view's rows) is passed over.
    // A handler that finds no view changes nothing and tells nothing.
    //
    // Model sequences, per affected view V, for models registered on the
    // root (beginInsertNodeRows and the like carry V and the row range):
    //  - attach to a single-valued end (views of the class object, then of
    //    the association object): insert rows 0..k-1 when k rows were built,
    //    then nodeDataChanged over V's row, then refreshSelection;
    //  - attach to a collection, insert into a collection: one row inserted
    //    at the end;
    //  - detach from a single-valued end: remove rows 0..count-1 when V's
    //    item has sub items and V has rows, then nodeDataChanged over V's
    //    row, then refreshSelection;
    //  - detach from a collection, delete from a collection, scope item
    //    removed: the row that shows the object (or the item's index) is
    //    removed;
    //  - value change: nodeDataChanged over V's row; clear: remove rows
    //    0..count-1 for each view with rows;
    //  - scope item inserted: one row inserted at the item's index, for each
    //    object view whose core has a matching node;
    //  - scope item deleted: releaseNodeView on the models of V itself;
    //  - select terms replaced: remove columns 1..n-1 on collection views,
    //    then insert columns 1..n'-1 on every view (column 0 stays);
    //  - where string changed: refreshFilter on the proxies of the first
    //    view's models.

    /// A class object `classObject` held by `assocObject` now shows the
    /// attached object's core. Views of the class object get the rows that
    /// its item (when it iterates) and the item's active sub items select
    /// on the new core; a collapsed sub item over an association collection
    /// is recorded as V's collapsed node instead. Views of the association
    /// object get the class object's view (with the end-class item) and the
    /// rows the other active sub items select on the link core, a collapsed
    /// one over an unbounded end being recorded instead.
    void nodeAttachedEvent(FwAssocObject *assocObject, FwClassObject *classObject) override;
    /// `assocObject` was attached to the collection `assocObjectV`: a row
    /// at the end of each view of the collection (showing the association
    /// object), of its class-object cache and of the views into which that
    /// cache is collapsed (showing the linked class object).
    void nodeAttachedEvent(FwAssocObjectV *assocObjectV, FwAssocObject *assocObject) override;
    /// The link of a single-valued end was cut: views of the association
    /// object, and views of the class object whose item is that end,
    /// drop their rows (when their item has sub items), lose their
    /// collapsed members and announce their row and selection.
    void nodeDetachedEvent(FwAssocObject *assocObject, FwClassObject *classObject) override;
    /// `assocObject` leaves the collection: the row showing it (or its class
    /// object, in views of the cache and views the cache is collapsed into)
    /// is removed.
    void nodeDetachedEvent(FwAssocObjectV *assocObjectV, FwAssocObject *assocObject) override;
    /// A row at the end of each view of the collection. Views into which the
    /// collection is collapsed are not updated.
    void nodeInsertedEvent(FwClassObjectV *classObjectV, FwClassObject *classObject) override;
    /// The row that shows the object is removed from each view of the
    /// collection.
    void nodeDeletedEvent(FwClassObjectV *classObjectV, FwClassObject *classObject) override;
    /// nodeDataChanged over the row of each view of the node.
    void nodeChangedEvent(FwNode *node) override;
    /// nodeDataChanged over the row of each object view whose active core is
    /// `objCore`.
    void nodeChangedEvent(FwObjCore *objCore) override;
    /// Each view of the node that has rows drops them.
    void nodeClearedEvent(FwNode *node) override;
    /// The same for the views of an association collection; the hub does
    /// not call this overload.
    void nodeClearedEvent(FwAssocObjectV *assocObjectV);
    /// The sub item at `index` of `parent` is new: each object view of
    /// `parent` whose core has a matching sub-association node gets the rows
    /// it selects at row `index` (at the end when `index` is beyond the
    /// rows). End-class items add nothing under association-object views.
    void scopeItemInsertedEvent(FwScopeItem *parent, size_t index) override;
    /// The sub item at `index` of `parent` went: each object view of
    /// `parent` loses its row `index`, if it has one.
    void scopeItemRemovedEvent(FwScopeItem *parent, size_t index) override;
    /// The item is being deleted: the models registered for each of its
    /// views are told releaseNodeView. A model may drop this root from
    /// inside the call; it is released after the delivery.
    void scopeItemResetIfRootEvent(FwScopeItem *scopeItem) override;
    /// Object views of the item: nodeDataChanged over their row; collection
    /// views with rows: nodeDataChanged over all rows and columns.
    void scopeItemStandardTermChangedEvent(FwScopeItem *scopeItem) override;
    /// With n select terms (n of at least 2), each collection view of the
    /// item announces the removal of columns 1 to n - 1; between the begin
    /// and end notifications of the first one the item drops its terms
    /// after the first (FwScopeItem::removeSelectTermsAfterFirst).
    void scopeItemTermsAboutToBeRemovedEvent(FwScopeItem *scopeItem) override;
    /// With n select terms (n of at least 2), each view of the item
    /// announces the insertion of columns 1 to n - 1.
    void scopeItemTermsInsertedEvent(FwScopeItem *scopeItem) override;
    /// The filter of the first view of the item is invalidated; further
    /// views are not told.
    void scopeItemWhereStrChangedEvent(FwScopeItem *scopeItem) override;

protected:
    /// A view of `node` selected by `scopeItem`, without parent and rows.
    FwNodeView(const std::shared_ptr<FwScopeItem> &scopeItem, const std::shared_ptr<FwNode> &node);
    /// The same, with `countScopeItem` false leaving this view's count on
    /// its scope item to the caller.
    FwNodeView(const std::shared_ptr<FwScopeItem> &scopeItem, std::shared_ptr<FwNode> node, bool countScopeItem);

    /// Builds a view per pair (createNodeView without containment test) and,
    /// when k of them were built, announces rows position..position + k - 1
    /// of `parent`, inserts them there in order and ends the announcement.
    /// A position beyond the rows is taken as the end, so the announced rows
    /// are where the views stand. Exceptions of the build pass on before
    /// anything is announced.
    static void createNodeViewsAndNotifyModels(const std::vector<NodeScopeItemPair> &pairs,
                                               FwNodeView *parent, int position);
    /// Selection sort of the rows by `values` (one per row, in row order:
    /// the row's position in the collection, or size_t(-1) for a row that
    /// shows none of its objects): each position in turn takes the row with
    /// the smallest value among it and the later rows, the first of equal
    /// values, by swapping the two. Values are taken bucket by bucket, so
    /// the sort is linear in the rows and the largest position, plus a
    /// logarithm per row of equal values. No notification.
    void sortByNodeOrder(const std::vector<size_t> &values);

private:
    /// Builds trees and rows breadth first (fwnodeview.cpp).
    class Builder;

    /// createNodeView, with each view's rows left to be built when asked
    /// for when `rowsWhenAsked` holds.
    static std::shared_ptr<FwNodeView> buildTree(const std::shared_ptr<FwNode> &node,
                                                 const std::shared_ptr<FwScopeItem> &scopeItem, bool checkContains,
                                                 bool rowsWhenAsked);
    /// Builds the rows of a view made with Rows::WhenAsked, once.
    void ensureRows() const
    {
        if (m_rowsPending)
            const_cast<FwNodeView *>(this)->buildRows();
    }
    /// Builds the rows one level deep, their own rows again left to be
    /// asked for, and notes them in the look-ups of this view and its
    /// ancestors; nothing is announced. Under the notifier mutex. When the
    /// build throws, the rows built so far go and the view waits again.
    void buildRows();
    /// Makes a view and returns it: when `parent` is not null, appended to
    /// the parent's rows, which hold it; otherwise held by `root` as a root.
    /// With `countScopeItem` false the caller counts the view on its scope
    /// item.
    static FwNodeView *makeView(const std::shared_ptr<FwScopeItem> &scopeItem, std::shared_ptr<FwNode> node,
                                FwNodeView *parent, std::shared_ptr<FwNodeView> &root, bool countScopeItem = true);
    /// Moves the rows to the end of `pending` and leaves the list empty;
    /// rows that the list alone held keep their parent pointer.
    void handOverRows(std::vector<std::shared_ptr<FwNodeView>> &pending);
    /// Keeps `view`, which is left without parent, as its own weak pointer,
    /// so that shares of it can be had while others hold it.
    static void becomeRoot(const std::shared_ptr<FwNodeView> &view);
    /// Calls `visit` for every view of the tree in finding order.
    void walk(const std::function<void(FwNodeView *)> &visit) const;
    /// Counts `view` as showing `node` (as its collapsed node with
    /// `collapsed`) in this view's look-up.
    void noteShown(const FwNode *node, FwNodeView *view, bool collapsed) const;
    /// Makes the look-up of nodes and scope items when it is not current.
    void makeShownNodes() const;
    /// Whether this view or one below it may show `node` as its node or
    /// collapsed node. False only when none does; true may be wrong (a
    /// released node). A node that no view anywhere shows is answered
    /// without the look-up; otherwise builds it when it is not current.
    bool mayShow(const FwNode *node) const;
    /// The same for an object core as the active core of an object node.
    bool mayShow(const FwObjCore *core) const;
    /// The same for a scope item as the scope item or collapsed scope item
    /// of a view.
    bool mayShowScopeItem(const FwScopeItem *scopeItem) const;
    /// Marks the look-ups of this view and its ancestors as out of date;
    /// called when rows, nodes or collapsed nodes below go or are replaced.
    void shownChanged();
    /// Makes `node` and `scopeItem` this view's collapsed members and keeps
    /// the look-ups right.
    void setCollapsed(const std::shared_ptr<FwNode> &node, const std::shared_ptr<FwScopeItem> &scopeItem);
    /// What a build made, as the build saw it, so that noting its views in
    /// the look-ups needs neither the views nor their nodes again.
    struct Built {
        /// A view made, in the order made.
        struct View {
            FwNodeView *view;
            const FwNode *node;    // the view's node, never null
            const FwObjCore *core; // the active core of an object node; null for a collection or an object without
        };
        std::deque<View> views;                // a deque: no copies as it grows
        std::vector<FwNodeView *> coreless;    // views of objects without core
        std::vector<FwNodeView *> collapsing;  // views that took a collapsed collection
        std::vector<const FwScopeItem *> items; // the views' scope items, once per run of views of one item
    };
    /// Makes this view's look-ups from `built`, what a build just made below
    /// it (itself among it), sized once for all of its views.
    void makeLookupsOf(const Built &built);
    /// Makes the look-up of active cores current (a walk only when a view
    /// went or a shown object's core changed since it was made).
    void makeShownCores() const;
    void noteShownCore(const FwObjCore *core, FwNodeView *view) const;
    /// Notes what `view` itself shows in this view's look-ups: its node,
    /// collapsed node and their scope items; its object's active core.
    void noteNodesOf(FwNodeView *view) const;
    void noteCoreOf(FwNodeView *view) const;
    /// findNodeViewsByObjCore answered from the look-up: a core that one
    /// view shows needs no walk.
    void findShownCoreViews(const FwObjCore *core, std::vector<FwNodeView *> &views) const;
    /// findNodeViewsByNode (or, with `collapsed`, findNodeViewsByCollapsedNode)
    /// answered from the look-up: a node that one view shows needs no walk.
    void findShownViews(const FwNode *node, bool collapsed, std::vector<FwNodeView *> &views) const;
    /// Adds what `added` and the views below it show to the current
    /// look-ups of this view and its ancestors (look-ups out of date stay
    /// so); called when `added` became a row below this view. With
    /// `collapsedOnly` only the collapsed members of `added` itself are
    /// added, for a view that just took a collapsed collection.
    void shownAdded(const FwNodeView &added, bool collapsedOnly = false);
    /// Counts this view as showing `node`, as its node or its collapsed
    /// node (+1 or -1); nothing for a null node.
    static void countShowing(const std::shared_ptr<FwNode> &node, int delta);
    /// The same for a scope item as this view's scope item or collapsed
    /// scope item.
    static void countShowing(const std::shared_ptr<FwScopeItem> &scopeItem, int delta);
    /// The found views as shared pointers (views not so held are left out).
    static std::vector<std::shared_ptr<FwNodeView>> hold(const std::vector<FwNodeView *> &views);
    /// Whether `view` still belongs to this view's tree.
    bool holds(const FwNodeView *view) const;
    /// Takes a shared pointer to this tree's root for the rest of a handler
    /// (once); handed to the hub when the handler ends.
    void keepRoot(std::shared_ptr<FwNodeView> &kept);
    static void releaseRoot(std::shared_ptr<FwNodeView> &kept);
    /// Runs `action` on each of the found views that still belongs to this
    /// tree, with the tree's root kept alive until the delivery ends; nothing
    /// when `found` is empty.
    void forEachHeldView(const std::vector<FwNodeView *> &found, const std::function<void(FwNodeView &)> &action);
    /// The row of this view as an int (-1 for a root) and its last column.
    int lastColumn() const;
    /// nodeDataChanged over the view's row, all columns.
    void notifyRowChanged();
    /// Announced removal of all rows; the released rows go after the end of
    /// the announcement. Nothing without rows.
    void dropAllSubNodeViews();
    /// Removes (announced) the first row whose node is `node` itself.
    void removeSubNodeViewShowing(const FwNode *node);
    /// Drops rows and collapsed members after a single-valued end was cut.
    void resetAfterDetach();
    /// Forgets the collapsed collection and its item, without notification.
    void dropCollapsed();

    /// The collapsed node, or null.
    const FwNode *collapsedNodePtr() const { return m_collapsed ? m_collapsed->node.get() : nullptr; }
    /// The collapsed scope item, or null.
    const FwScopeItem *collapsedItemPtr() const { return m_collapsed ? m_collapsed->scopeItem.get() : nullptr; }

    // A view's collapsed collection and its item: few views have one, so
    // they take a block of their own instead of room in every row.
    struct Collapsed {
        std::shared_ptr<FwNode> node;           // the collection, as setCollapsed gave it
        std::shared_ptr<FwScopeItem> scopeItem; // its collapsed scope item
    };

    FwNodeView *m_parent = nullptr;           // view whose rows hold this one; not owning
    mutable uint32_t m_rowHint = 0;           // row where the view was put or last found; a cache, checked before use
    // The rows are still to be built, when first asked for (Rows::WhenAsked).
    // Written on the owner thread under the notifier mutex, or before the
    // tree is registered; beside the hint, so that it takes no room.
    bool m_rowsPending = false;
    SubNodeViews m_subNodeViews;              // rows, in order; owning
    std::shared_ptr<FwNode> m_node;           // node shown; empty only without scope
    std::shared_ptr<FwScopeItem> m_scopeItem; // item that selected the node
    std::unique_ptr<Collapsed> m_collapsed;   // null while no collection is collapsed under this view

    // The look-ups of mayShow over the subtree: nodes and collapsed nodes,
    // current while shownNodesValid holds; active cores of object nodes,
    // current while shownCoresValid holds and shownCoresStamp equals
    // FwObject::shownBindingStamp().
    //
    // The view that shows a node (as its node or as its collapsed node) or
    // an active core in a look-up, and whether more than one does: a handler
    // takes the view itself when it is the only one and walks the tree in
    // finding order otherwise. One word per entry: views lie at aligned
    // addresses, so the lowest bit of the pointer is free for the flag.
    class ShownBy {
    public:
        /// Counts `view` as one more that shows the key.
        void note(FwNodeView *view)
        {
            m_bits = m_bits ? (m_bits | kSeveral) : reinterpret_cast<uintptr_t>(view);
        }
        /// The only view noted; null when none or several were.
        FwNodeView *only() const { return (m_bits & kSeveral) ? nullptr : reinterpret_cast<FwNodeView *>(m_bits); }

    private:
        static constexpr uintptr_t kSeveral = 1;
        uintptr_t m_bits = 0; // the first view noted, with kSeveral once another one was
    };
    struct Lookups {
        // The look-up of nodes is exact while valid: every change that takes
        // a view, node or collapsed node out of the subtree marks it out of
        // date. The scope items and collapsed scope items of the subtree
        // share its valid flag (and may hold items no longer shown).
        FwPointerMap<FwNode, ShownBy> shownNodes;     // as a view's node
        FwPointerMap<FwNode, ShownBy> shownCollapsed; // as a view's collapsed node
        FwPointerMap<FwScopeItem, bool> shownScopeItems; // the value is always true
        FwPointerMap<FwObjCore, ShownBy> shownCores;
        uint64_t shownCoresStamp = 0;
        bool shownNodesValid = false;
        bool shownCoresValid = false;
        // The view itself while it is a root (the block every root has):
        // rows are found through their parent's row list instead.
        std::weak_ptr<FwNodeView> self;
    };
    /// The look-ups of this view, made at the first use: most views of a
    /// tree are rows that are never asked, and the tables would take a third
    /// of each row's memory.
    Lookups &lookups() const;
    /// Whether the look-up of nodes is current.
    bool shownNodesValid() const { return m_lookups && m_lookups->shownNodesValid; }
    /// Whether the look-up of cores is current for the binding `stamp`.
    bool shownCoresCurrent(uint64_t stamp) const
    {
        return m_lookups && m_lookups->shownCoresValid && m_lookups->shownCoresStamp == stamp;
    }
    // Null until a look-up is made here or the view becomes a root; released
    // when the view becomes a row (insert, a build's rows put in place).
    mutable std::unique_ptr<Lookups> m_lookups;
};
