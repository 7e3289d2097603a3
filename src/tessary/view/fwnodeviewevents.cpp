// The event handlers of FwNodeView: how each node and scope-item event of
// the hub changes a node view tree and which model notifications follow.
//
// Every handler first finds the affected views of its own tree. Only when
// it finds some does it touch anything: it then holds its root and the
// found views by shared pointer, because models may let go of the root
// while they are told (releaseNodeView) and earlier steps may drop views
// found later. The root is handed to the hub at the end, so that a root
// released during a delivery unregisters only after the delivery.

#include "tessary/view/fwnodeview.h"
#include "tessary/view/fwnodeview_p.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwnode.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/graph/fwobject.h"
#include "tessary/scope/fwscopeitem.h"

using namespace fwnodeview_p;

namespace {

FwMain &hub()
{
    return FwMain::instance();
}

/// Whether the far end of the association that `node` follows has no upper
/// bound.
bool leadsToUnboundedEnd(const FwNode *node)
{
    // The cast yields null when the followed type is not an association; the answer is then false,
    // as it is for an end outside 0 and 1.
    const auto *association = dynamic_cast<const FwAssociation *>(node->typeEx());
    const short end = FwNode::assocEnd(node);
    if (!association || end < 0 || end > 1)
        return false;
    return association->multiplicity(end).maxAssoc() == FwMultiplicity::UNBOUNDED;
}

/// The class-object cache of an association collection, else the node.
std::shared_ptr<FwNode> collapsedNodeFor(const std::shared_ptr<FwNode> &node, const FwScopeItem &item)
{
    // The node type check is what makes the static cast valid. An item that is not an association
    // end keeps the node itself, so a view of it lists association objects, whereas a view of the
    // cache lists their class objects.
    if (item.scopeItemType() == SIT_ASSOCEND && node->nodeType() == FW_NODE_ASSOCOBJECTV)
        return static_cast<const FwAssocObjectV *>(node.get())->classObjectV();
    return node;
}

} // namespace

// ---- Attaching ---------------------------------------------------------------------------------

void FwNodeView::nodeAttachedEvent(FwAssocObject *assocObject, FwClassObject *classObject)
{
    // Two sides need updating: views of the class object gain the rows its core offers, and views
    // of the association object gain the class object as a row. The handler gives up here only
    // when neither node can be in this tree, since either side may be shown without the other.
    if (!mayShow(classObject) && !mayShow(assocObject))
        return;
    std::shared_ptr<FwNodeView> root;
    std::vector<FwNodeView *> found;

    // The class object shows the attached object's core: its views get the
    // rows their items select on that core.
    findShownViews(classObject, /*collapsed=*/false, found);
    if (!found.empty())
        keepRoot(root);
    for (const std::shared_ptr<FwNodeView> &view : hold(found)) {
        // Telling the models about one view can drop another that was found with it, so membership
        // is checked again on every pass. A view without a scope item has nothing to select rows
        // by.
        if (!holds(view.get()) || !view->m_scopeItem)
            continue;
        // Rows still to be built will show the new core when asked for.
        std::vector<NodeScopeItemPair> pairs;
        // A null core skips the row building below but not the notifications after it, so the
        // view's own values are still refreshed.
        const std::shared_ptr<FwObjCore> core = view->m_rowsPending ? nullptr : classObject->activeObjCore();
        if (core) {
            // Pairs are gathered item by item and, within an item, in the core's order. With an
            // iterating item that has sub items A and B, the item's own matches come first, then
            // those of A, then those of B; the new rows are handed over in that order.
            for (const std::shared_ptr<FwScopeItem> &item : followedItems(view->m_scopeItem)) {
                if (!item->isActive())
                    continue;
                for (int i = 0; i < core->subAssocNodeCount(); ++i) {
                    std::shared_ptr<FwNode> sub = core->subAssocNode(i);
                    if (!matchesItem(sub.get(), item.get()))
                        continue;
                    // A collapsed item does not give its collection a row of its own. The
                    // collection, or its class-object cache, becomes the view's collapsed node
                    // instead, and the attach and detach handlers of collections look such views
                    // up with the collapsed flag set.
                    if (item->collapsed() && sub->nodeType() == FW_NODE_ASSOCOBJECTV) {
                        view->setCollapsed(collapsedNodeFor(sub, *item), item);
                    } else {
                        // Moving is fine here because sub is a local copy of the shared pointer;
                        // the core keeps its own.
                        pairs.push_back(NodeScopeItemPair{std::move(sub), item});
                    }
                }
            }
        }
        // The rows go in at position 0. The notifications that follow are sent even without new
        // rows, because the object's own values may now differ.
        if (!pairs.empty())
            createNodeViewsAndNotifyModels(pairs, view.get(), 0);
        view->notifyRowChanged();
        hub().notifyRefreshNodeViewSelection(view.get());
    }

    // Views of the association object get the class object's view and what
    // their other sub items select on the link core.
    found.clear();
    // The vector is reused, so it is emptied first; otherwise views of the class object could be
    // treated as views of the association object.
    findShownViews(assocObject, /*collapsed=*/false, found);
    if (!found.empty())
        keepRoot(root);
    for (const std::shared_ptr<FwNodeView> &view : hold(found)) {
        if (!holds(view.get()) || !view->m_scopeItem)
            continue;
        const std::shared_ptr<FwScopeItem> classItem = view->m_scopeItem->getClassScopeItem();
        std::vector<NodeScopeItemPair> pairs;
        // The class object comes first in the pairs, ahead of whatever the other sub items select,
        // so its row leads the inserted block. Without a class scope item there is nothing to show
        // it with, and no pair is made.
        if (classItem)
            pairs.push_back(NodeScopeItemPair{classObject->shared_from_this(), classItem});
        const std::shared_ptr<FwObjCore> core = view->m_rowsPending ? nullptr : assocObject->activeObjCore();
        if (core) {
            for (const std::shared_ptr<FwScopeItem> &item : view->m_scopeItem->subScopeItems()) {
                // The class item already has its pair from above; matching it against the link
                // core as well could show the class object's end twice.
                if (!item->isActive() || item == classItem)
                    continue;
                for (int i = 0; i < core->subAssocNodeCount(); ++i) {
                    std::shared_ptr<FwNode> sub = core->subAssocNode(i);
                    if (!matchesItem(sub.get(), item.get()))
                        continue;
                    // Here the upper bound of the far end decides about collapsing, not the node
                    // type as in the class object's pass. A match that leads to a bounded end gets
                    // a row even when its item is collapsed.
                    if (item->collapsed() && leadsToUnboundedEnd(sub.get())) {
                        view->setCollapsed(collapsedNodeFor(sub, *item), item);
                    } else {
                        pairs.push_back(NodeScopeItemPair{std::move(sub), item});
                    }
                }
            }
        }
        createNodeViewsAndNotifyModels(pairs, view.get(), 0);
        view->notifyRowChanged();
        hub().notifyRefreshNodeViewSelection(view.get());
    }
    // The root is still null when neither search found a view.
    releaseRoot(root);
}

void FwNodeView::nodeAttachedEvent(FwAssocObjectV *assocObjectV, FwAssocObject *assocObject)
{
    // The same link can appear in three ways: as a row of the association collection, as a row of
    // a view showing the class-object cache, or as a row below a view that holds the cache as its
    // collapsed node. Each is searched for separately, and the row shows the association object in
    // the first case and its class object in the other two.
    if (!mayShow(assocObjectV) && !mayShow(assocObjectV->madeClassObjectV()))
        return;
    std::shared_ptr<FwNodeView> root;
    std::vector<FwNodeView *> found;

    findShownViews(assocObjectV, /*collapsed=*/false, found);
    if (!found.empty())
        keepRoot(root);
    for (const std::shared_ptr<FwNodeView> &view : hold(found)) {
        if (!holds(view.get()))
            continue;
        // The current row count is the insert position, so the new row is appended: with three
        // rows present it becomes row 3. It reuses the collection view's own scope item.
        createNodeViewsAndNotifyModels({NodeScopeItemPair{assocObject->shared_from_this(), view->m_scopeItem}},
                                       view.get(), static_cast<int>(view->m_subNodeViews.count()));
    }

    // A cache not made yet is shown by no view.
    const std::shared_ptr<FwClassObjectV> cache =
        assocObjectV->madeClassObjectV() ? assocObjectV->classObjectV() : nullptr;
    // The made cache is tested before the accessor is called, so that handling an event does not
    // create a cache that no view needs.
    if (cache) {
        found.clear();
        findShownViews(cache.get(), /*collapsed=*/false, found);
        if (!found.empty())
            keepRoot(root);
        for (const std::shared_ptr<FwNodeView> &view : hold(found)) {
            if (!holds(view.get()))
                continue;
            createNodeViewsAndNotifyModels({NodeScopeItemPair{assocObject->classObject(), view->m_scopeItem}},
                                           view.get(), static_cast<int>(view->m_subNodeViews.count()));
        }

        found.clear();
        findShownViews(cache.get(), /*collapsed=*/true, found);
        if (!found.empty())
            keepRoot(root);
        for (const std::shared_ptr<FwNodeView> &view : hold(found)) {
            // Found by its collapsed member, so its rows stand: the member is
            // read as it is, not through the accessor that builds rows.
            if (!holds(view.get()) || !view->m_collapsed)
                continue;
            // The row takes the scope item stored with the collapsed node, not the view's own
            // item, which describes the object the collection hangs below.
            createNodeViewsAndNotifyModels(
                {NodeScopeItemPair{assocObject->classObject(), view->m_collapsed->scopeItem}}, view.get(),
                static_cast<int>(view->m_subNodeViews.count()));
        }
    }
    releaseRoot(root);
}

// ---- Detaching -------------------------------------------------------------------------------------

void FwNodeView::nodeDetachedEvent(FwAssocObject *assocObject, FwClassObject *classObject)
{
    if (!mayShow(assocObject) && !mayShow(classObject))
        return;
    std::shared_ptr<FwNodeView> root;
    std::vector<FwNodeView *> found;

    // Views of the association object are reset wherever they stand in the tree, without looking
    // at their scope item; the class object's views below need a closer test.
    findShownViews(assocObject, /*collapsed=*/false, found);
    if (!found.empty())
        keepRoot(root);
    for (const std::shared_ptr<FwNodeView> &view : hold(found)) {
        if (holds(view.get()))
            view->resetAfterDetach();
    }

    // Views of the class object shown through that very end.
    found.clear();
    findShownViews(classObject, /*collapsed=*/false, found);
    std::vector<FwNodeView *> ofEnd;
    // A class object can be shown in several places, and losing this link concerns only views
    // reached through the same association and the same end. A view of it under another
    // association, or under the opposite end of this one, keeps its rows. Views without a scope
    // item are passed over.
    for (FwNodeView *view : found) {
        const FwScopeItem *item = view->m_scopeItem.get();
        if (item && item->typeEx() == assocObject->typeEx() && item->toClassPos() == assocObject->toClassPos())
            ofEnd.push_back(view);
    }
    // Tested on the filtered list, so the root is not taken when the class object is shown only
    // through other ends.
    if (!ofEnd.empty())
        keepRoot(root);
    for (const std::shared_ptr<FwNodeView> &view : hold(ofEnd)) {
        if (holds(view.get()))
            view->resetAfterDetach();
    }
    releaseRoot(root);
}

void FwNodeView::nodeDetachedEvent(FwAssocObjectV *assocObjectV, FwAssocObject *assocObject)
{
    // Mirrors the attach handler for collections: the row to remove shows the association object
    // under the collection itself, but the class object under the cache or under a collapsed view.
    if (!mayShow(assocObjectV) && !mayShow(assocObjectV->madeClassObjectV()))
        return;
    std::shared_ptr<FwNodeView> root;
    std::vector<FwNodeView *> found;

    findShownViews(assocObjectV, /*collapsed=*/false, found);
    if (!found.empty())
        keepRoot(root);
    for (const std::shared_ptr<FwNodeView> &view : hold(found)) {
        if (holds(view.get()))
            view->removeSubNodeViewShowing(assocObject);
    }

    // A cache not made yet is shown by no view.
    const std::shared_ptr<FwClassObjectV> cache =
        assocObjectV->madeClassObjectV() ? assocObjectV->classObjectV() : nullptr;
    if (cache) {
        // Held by shared pointer through both loops, so the raw pointer used to find the rows
        // stays valid while views are being removed.
        const std::shared_ptr<FwClassObject> classObject = assocObject->classObject();
        found.clear();
        findShownViews(cache.get(), /*collapsed=*/false, found);
        if (!found.empty())
            keepRoot(root);
        for (const std::shared_ptr<FwNodeView> &view : hold(found)) {
            if (holds(view.get()))
                view->removeSubNodeViewShowing(classObject.get());
        }

        found.clear();
        findShownViews(cache.get(), /*collapsed=*/true, found);
        if (!found.empty())
            keepRoot(root);
        for (const std::shared_ptr<FwNodeView> &view : hold(found)) {
            if (holds(view.get()))
                view->removeSubNodeViewShowing(classObject.get());
        }
    }
    releaseRoot(root);
}

// ---- Class-object collections ----------------------------------------------------------------------

void FwNodeView::nodeInsertedEvent(FwClassObjectV *classObjectV, FwClassObject *classObject)
{
    if (!mayShow(classObjectV))
        return;
    std::vector<FwNodeView *> found;
    findShownViews(classObjectV, /*collapsed=*/false, found);
    if (found.empty())
        return;
    std::shared_ptr<FwNodeView> root;
    keepRoot(root);
    for (const std::shared_ptr<FwNodeView> &view : hold(found)) {
        if (!holds(view.get()))
            continue;
        // Appended after the existing rows, with the collection view's scope item passed on to the
        // new row.
        createNodeViewsAndNotifyModels({NodeScopeItemPair{classObject->shared_from_this(), view->m_scopeItem}},
                                       view.get(), static_cast<int>(view->m_subNodeViews.count()));
    }
    releaseRoot(root);
}

void FwNodeView::nodeDeletedEvent(FwClassObjectV *classObjectV, FwClassObject *classObject)
{
    if (!mayShow(classObjectV))
        return;
    std::vector<FwNodeView *> found;
    findShownViews(classObjectV, /*collapsed=*/false, found);
    // The row is found by the node it shows, not by an index, so rows need not stand in the order
    // of the collection.
    forEachHeldView(found, [&](FwNodeView &view) { view.removeSubNodeViewShowing(classObject); });
}

// ---- Values and clearing ----------------------------------------------------------------------------

void FwNodeView::nodeChangedEvent(FwNode *node)
{
    if (!mayShow(node))
        return;
    std::vector<FwNodeView *> found;
    findShownViews(node, /*collapsed=*/false, found);
    forEachHeldView(found, [&](FwNodeView &view) { view.notifyRowChanged(); });
}

void FwNodeView::nodeChangedEvent(FwObjCore *objCore)
{
    if (!mayShow(objCore))
        return;
    std::vector<FwNodeView *> found;
    // The search goes by the core, so a change reported for a core reaches the views that show it
    // without the caller naming a node.
    findShownCoreViews(objCore, found);
    forEachHeldView(found, [&](FwNodeView &view) { view.notifyRowChanged(); });
}

void FwNodeView::nodeClearedEvent(FwNode *node)
{
    if (!mayShow(node))
        return;
    std::vector<FwNodeView *> found;
    findShownViews(node, /*collapsed=*/false, found);
    // The views themselves stay in the tree; their rows go.
    forEachHeldView(found, [&](FwNodeView &view) { view.dropAllSubNodeViews(); });
}

void FwNodeView::nodeClearedEvent(FwAssocObjectV *assocObjectV)
{
    // The cast selects the FwNode overload. Without it the call would resolve to this same
    // function and recurse without end.
    nodeClearedEvent(static_cast<FwNode *>(assocObjectV));
}

// ---- Scope items ---------------------------------------------------------------------------------------

void FwNodeView::scopeItemInsertedEvent(FwScopeItem *parent, size_t index)
{
    if (!mayShowScopeItem(parent))
        return;
    std::vector<FwNodeView *> found;
    findNodeViewsByScopeItem(parent, found);
    if (found.empty())
        return;
    // An index too large for int typically turns negative in the conversion, which is why both
    // bounds are tested before the list is read.
    const int position = static_cast<int>(index);
    if (position < 0 || position >= parent->subScopeItemCount())
        return;
    // Held by shared pointer so the item outlives any change to the parent's list while the models
    // are told.
    const std::shared_ptr<FwScopeItem> item = parent->subScopeItems()[static_cast<short>(position)];

    std::shared_ptr<FwNodeView> root;
    keepRoot(root);
    for (const std::shared_ptr<FwNodeView> &view : hold(found)) {
        // The index of a sub item serves as a row position only below an object. The rows of a
        // collection stand for its members, so such views are left alone.
        if (!holds(view.get()) || !isObjectNode(view->m_node.get()))
            continue;
        // The class end of an association object is not looked up among the link core's
        // sub-association nodes.
        if (view->m_node->nodeType() == FW_NODE_ASSOCOBJECT && item->scopeItemType() == SIT_ENDCLASS)
            continue;
        const std::shared_ptr<FwObjCore> core = static_cast<const FwObject *>(view->m_node.get())->activeObjCore();
        if (!core)
            continue;
        // The first match ends the search, so one inserted item adds at most one row to a view, at
        // the item's own index. Without a match the view is unchanged.
        for (int i = 0; i < core->subAssocNodeCount(); ++i) {
            std::shared_ptr<FwNode> sub = core->subAssocNode(i);
            if (matchesItem(sub.get(), item.get())) {
                createNodeViewsAndNotifyModels({NodeScopeItemPair{std::move(sub), item}}, view.get(), position);
                break;
            }
        }
    }
    releaseRoot(root);
}

void FwNodeView::scopeItemRemovedEvent(FwScopeItem *parent, size_t index)
{
    if (!mayShowScopeItem(parent))
        return;
    std::vector<FwNodeView *> found;
    findNodeViewsByScopeItem(parent, found);
    if (found.empty())
        return;
    std::shared_ptr<FwNodeView> root;
    keepRoot(root);
    for (const std::shared_ptr<FwNodeView> &view : hold(found)) {
        // The item index is used directly as the row number. The bound covers a view with fewer
        // rows than the parent had items: with two rows, index 2 removes nothing.
        if (holds(view.get()) && isObjectNode(view->m_node.get()) && index < view->m_subNodeViews.count())
            view->remove(index); // released at once, unregistering itself
    }
    releaseRoot(root);
}

void FwNodeView::scopeItemResetIfRootEvent(FwScopeItem *scopeItem)
{
    if (!mayShowScopeItem(scopeItem))
        return;
    std::vector<FwNodeView *> found;
    findNodeViewsByScopeItem(scopeItem, found);
    if (found.empty())
        return;
    // The models drop the view (and perhaps this root) from inside the call.
    std::shared_ptr<FwNodeView> root;
    keepRoot(root);
    for (const std::shared_ptr<FwNodeView> &view : hold(found)) {
        if (holds(view.get()))
            hub().notifyResetModelEvent(view.get());
    }
    releaseRoot(root);
}

void FwNodeView::scopeItemStandardTermChangedEvent(FwScopeItem *scopeItem)
{
    if (!mayShowScopeItem(scopeItem))
        return;
    std::vector<FwNodeView *> found;
    findNodeViewsByScopeItem(scopeItem, found);
    if (found.empty())
        return;
    std::shared_ptr<FwNodeView> root;
    keepRoot(root);
    for (const std::shared_ptr<FwNodeView> &view : hold(found)) {
        if (!holds(view.get()))
            continue;
        // An object occupies a single row, so one row notification covers it. A collection draws
        // the item's terms in the rows of its members, so the whole block of cells is reported
        // instead.
        if (isObjectNode(view->m_node.get())) {
            view->notifyRowChanged();
        } else if (isCollectionNode(view->m_node.get()) && view->m_subNodeViews.count() > 0) {
            // The count is unsigned, so the test for at least one row above keeps this subtraction
            // from wrapping around. With five rows and three terms the reported range runs from
            // row 0, column 0 to row 4, column 2.
            const uint64_t last = view->m_subNodeViews.count() - 1;
            hub().notifyDataChangedEvent(view->m_subNodeViews[0].get(), 0, 0, view->m_subNodeViews[last].get(), last,
                                         scopeItem->selectTermCount() - 1);
        }
    }
    releaseRoot(root);
}

void FwNodeView::scopeItemTermsAboutToBeRemovedEvent(FwScopeItem *scopeItem)
{
    if (!mayShowScopeItem(scopeItem))
        return;
    std::vector<FwNodeView *> found;
    findNodeViewsByScopeItem(scopeItem, found);
    if (found.empty())
        return;
    // Read once before the loop, because the removal inside it leaves a single term; a later view
    // would otherwise announce the wrong columns. With four terms, columns 1 to 3 are announced.
    // With fewer than two, there is nothing beyond column 0 to remove.
    const int terms = scopeItem->selectTermCount();
    if (terms < 2)
        return;
    // Column 0 stays across the replacement of the terms; the others go
    // between the two notifications of the first collection view, so that
    // its models count one column at the end. The scope item replaces the
    // remaining term right after this event.
    std::shared_ptr<FwNodeView> root;
    keepRoot(root);
    for (const std::shared_ptr<FwNodeView> &view : hold(found)) {
        if (!holds(view.get()) || !isCollectionNode(view->m_node.get()))
            continue;
        hub().notifyBeginRemoveColumnsEvent(view.get(), 1, static_cast<size_t>(terms - 1));
        // Must stay between the begin and end notifications, so the models see the old column
        // count before it and the new one after it. On later passes just the first term is left.
        scopeItem->removeSelectTermsAfterFirst();
        hub().notifyEndRemoveColumnsEvent(view.get());
    }
    releaseRoot(root);
}

void FwNodeView::scopeItemTermsInsertedEvent(FwScopeItem *scopeItem)
{
    if (!mayShowScopeItem(scopeItem))
        return;
    std::vector<FwNodeView *> found;
    findNodeViewsByScopeItem(scopeItem, found);
    if (found.empty())
        return;
    // The terms are counted as they stand when the event arrives. Column 0 is taken as already
    // present, so three terms announce columns 1 to 2, and a single term announces nothing.
    const int terms = scopeItem->selectTermCount();
    if (terms < 2)
        return;
    std::shared_ptr<FwNodeView> root;
    keepRoot(root);
    for (const std::shared_ptr<FwNodeView> &view : hold(found)) {
        if (!holds(view.get()))
            continue;
        // Nothing is changed between the two calls: this handler just reports columns the scope
        // item already has.
        hub().notifyBeginInsertColumnsEvent(view.get(), 1, static_cast<size_t>(terms - 1));
        hub().notifyEndInsertColumnsEvent(view.get());
    }
    releaseRoot(root);
}

void FwNodeView::scopeItemWhereStrChangedEvent(FwScopeItem *scopeItem)
{
    if (!mayShowScopeItem(scopeItem))
        return;
    std::vector<FwNodeView *> found;
    findNodeViewsByScopeItem(scopeItem, found);
    if (found.empty())
        return;
    std::shared_ptr<FwNodeView> root;
    keepRoot(root);
    // Only the first view found is passed on, not every view of the item. Nothing has been
    // delivered before this call, so the raw pointer from the search is still valid.
    hub().notifyInvalidateFilterEvent(found.front());
    releaseRoot(root);
}
