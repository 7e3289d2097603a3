/*
 * Passes change events on to whoever registered for them. Node and scope-item events go to each
 * registered listener, row, column and data events to the models registered for a node view and
 * its ancestors, and history events to the listeners of one list. Delivery is a direct call on the
 * notifying thread, so a notify method returns after its receivers have run. The listener registry
 * is guarded by a recursive mutex held for the whole delivery; the model, proxy and history
 * registries take no lock, so their callers must not overlap across threads. Registries hold plain
 * pointers: a receiver has to unregister before it goes.
 */
#include "tessary/runtime/fwmain.h"

#include "tessary/runtime/uiattrhistoryinterface.h"
#include "tessary/runtime/uinodeviewmodelinterface.h"
#include "tessary/runtime/uiproxynodeviewmodelinterface.h"

#include <algorithm>
#include <utility>

// ---- FwNodeViewListener ----------------------------------------------------

FwNodeViewListener::~FwNodeViewListener() = default;

// The bodies are empty so that a listener need override just the events it handles. The hub calls
// through a FwNodeViewListener pointer, so every overload stays reachable even where a derived
// class hides some of them by name.
void FwNodeViewListener::nodeAttachedEvent(FwAssocObject *, FwClassObject *) {}
void FwNodeViewListener::nodeAttachedEvent(FwAssocObjectV *, FwAssocObject *) {}
void FwNodeViewListener::nodeDetachedEvent(FwAssocObject *, FwClassObject *) {}
void FwNodeViewListener::nodeDetachedEvent(FwAssocObjectV *, FwAssocObject *) {}
void FwNodeViewListener::nodeInsertedEvent(FwClassObjectV *, FwClassObject *) {}
void FwNodeViewListener::nodeDeletedEvent(FwClassObjectV *, FwClassObject *) {}
void FwNodeViewListener::nodeChangedEvent(FwNode *) {}
void FwNodeViewListener::nodeChangedEvent(FwObjCore *) {}
void FwNodeViewListener::nodeClearedEvent(FwNode *) {}
void FwNodeViewListener::scopeItemInsertedEvent(FwScopeItem *, size_t) {}
void FwNodeViewListener::scopeItemRemovedEvent(FwScopeItem *, size_t) {}
void FwNodeViewListener::scopeItemResetIfRootEvent(FwScopeItem *) {}
void FwNodeViewListener::scopeItemStandardTermChangedEvent(FwScopeItem *) {}
void FwNodeViewListener::scopeItemTermsAboutToBeRemovedEvent(FwScopeItem *) {}
void FwNodeViewListener::scopeItemTermsInsertedEvent(FwScopeItem *) {}
void FwNodeViewListener::scopeItemWhereStrChangedEvent(FwScopeItem *) {}

// ---- FwMain: life ------------------------------------------------------------

FwMain::FwMain() = default;

FwMain::~FwMain() = default;

// The first call creates the hub; initialisation of a function-local static makes concurrent first
// callers wait for that same object.
FwMain &FwMain::instance()
{
    // Never destroyed: objects released during process exit may still raise
    // events through it.
    static FwMain *const hub = new FwMain;
    return *hub;
}

// ---- Registries ----------------------------------------------------------------

void FwMain::registerNodeView(FwNodeViewListener *view)
{
    // The delivery loop calls each stored pointer without a null check, so null must not get into
    // the list.
    if (!view)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_notifierMutex);
    // A view already listed is not added again: it hears each event once, and a single
    // UnregisterNodeView removes it.
    if (std::find(m_nodeViews.begin(), m_nodeViews.end(), view) != m_nodeViews.end())
        return;
    // Appending puts a view registered from inside a handler behind the current position, so the
    // delivery under way still reaches it.
    m_nodeViews.push_back(view);
    // The atomic count mirrors the list size and is stored under the lock after each change;
    // nodeViewNotifierWrapper reads it without the lock.
    m_nodeViewCount.store(m_nodeViews.size());
}

void FwMain::UnregisterNodeView(FwNodeViewListener *view)
{
    // Another thread waits here until a running delivery has ended, so once this returns the hub
    // makes no further call to the view. A handler on the delivering thread gets straight through,
    // because the mutex is recursive.
    std::lock_guard<std::recursive_mutex> lock(m_notifierMutex);
    auto it = std::find(m_nodeViews.begin(), m_nodeViews.end(), view);
    if (it == m_nodeViews.end())
        return;
    m_nodeViews.erase(it);
    m_nodeViewCount.store(m_nodeViews.size());
}

bool FwMain::isNodeViewRegistered(const FwNodeViewListener *view) const
{
    std::lock_guard<std::recursive_mutex> lock(m_notifierMutex);
    return std::find(m_nodeViews.begin(), m_nodeViews.end(), view) != m_nodeViews.end();
}

size_t FwMain::nodeViewCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_notifierMutex);
    return m_nodeViews.size();
}

// Keeps one entry per view, with its models in order of registration, which is also the order they
// are called in. Duplicates are not filtered: a model registered twice for a view is called twice
// and needs two UnregisterNodeViewModel calls.
void FwMain::registerNodeViewModel(FwNodeView *view, UINodeViewModelInterface *model)
{
    for (NodeViewModelEntry &entry : m_nodeViewModels) {
        if (entry.nodeView == view) {
            entry.models.push_back(model);
            return;
        }
    }
    m_nodeViewModels.push_back(NodeViewModelEntry{view, {model}});
}

void FwMain::UnregisterNodeViewModel(FwNodeView *view, UINodeViewModelInterface *model)
{
    auto entry = std::find_if(m_nodeViewModels.begin(), m_nodeViewModels.end(),
                              [view](const NodeViewModelEntry &e) { return e.nodeView == view; });
    if (entry == m_nodeViewModels.end())
        return;
    auto it = std::find(entry->models.begin(), entry->models.end(), model);
    if (it == entry->models.end())
        return;
    // Removes one occurrence. The entry goes with its last model, so a view without models has no
    // entry at all.
    entry->models.erase(it);
    if (entry->models.empty())
        m_nodeViewModels.erase(entry);
}

// Returns a copy, so the caller can walk it while models register or unregister. An unknown view
// gives an empty list.
std::vector<UINodeViewModelInterface *> FwMain::nodeViewModels(FwNodeView *view) const
{
    for (const NodeViewModelEntry &entry : m_nodeViewModels) {
        if (entry.nodeView == view)
            return entry.models;
    }
    return {};
}

// Appends without looking for an earlier entry; notifyInvalidateFilterEvent uses the first one it
// finds for a model.
void FwMain::registerProxyNodeViewModel(UINodeViewModelInterface *model, UIProxyNodeViewModelInterface *proxy)
{
    m_proxyModels.push_back(ProxyModelEntry{model, proxy});
}

void FwMain::UnregisterProxyNodeViewModel(UINodeViewModelInterface *model, UIProxyNodeViewModelInterface *)
{
    auto it = std::find_if(m_proxyModels.begin(), m_proxyModels.end(),
                           [model](const ProxyModelEntry &e) { return e.model == model; });
    if (it != m_proxyModels.end())
        m_proxyModels.erase(it);
}

// The pointer leads into the vector itself, so it holds only until an entry is next added or
// removed. Null means the list has no listeners.
FwMain::DataHistoryEntry *FwMain::historyEntry(FwAttrHistList *list)
{
    for (DataHistoryEntry &entry : m_dataHistories) {
        if (entry.list == list)
            return &entry;
    }
    return nullptr;
}

void FwMain::registerDataHistory(FwAttrHistList *list, UIAttrHistoryInterface *listener)
{
    if (DataHistoryEntry *entry = historyEntry(list)) {
        entry->listeners.push_back(listener);
        return;
    }
    m_dataHistories.push_back(DataHistoryEntry{list, {listener}});
}

void FwMain::UnregisterDataHistory(FwAttrHistList *list, UIAttrHistoryInterface *listener)
{
    // Searches for an iterator instead of using historyEntry, because erasing the emptied entry
    // below needs one.
    auto entry = std::find_if(m_dataHistories.begin(), m_dataHistories.end(),
                              [list](const DataHistoryEntry &e) { return e.list == list; });
    if (entry == m_dataHistories.end())
        return;
    auto it = std::find(entry->listeners.begin(), entry->listeners.end(), listener);
    if (it == entry->listeners.end())
        return;
    entry->listeners.erase(it);
    if (entry->listeners.empty())
        m_dataHistories.erase(entry);
}

// Sets how the model events climb from a view to its parent. While the function is empty, the walk
// in cacheNodeViewRegModels ends after the view itself.
void FwMain::setNodeViewParentFunction(NodeViewParentFunction parentOf)
{
    m_nodeViewParent = std::move(parentOf);
}

// ---- Node and scope-item events -------------------------------------------------

void FwMain::keepUntilDeliveryEnds(std::shared_ptr<void> object)
{
    if (!object)
        return;
    // With the lock held, a depth above zero can only come from a delivery on this same thread;
    // one on another thread would still own the mutex. So an object handed over by a handler is
    // kept, while another thread waits and then finds depth 0.
    std::lock_guard<std::recursive_mutex> lock(m_notifierMutex);
    if (m_deliveryDepth == 0)
        return; // released after the lock, as at the end of a delivery
    m_keptUntilDeliveryEnds.push_back(std::move(object));
}

// Runs `deliver` for each listener under the lock. The recursive mutex lets a handler register,
// unregister or raise further events on the same thread; such nested deliveries only raise the
// depth.
void FwMain::nodeViewNotifierWrapper(const std::function<void(FwNodeViewListener *)> &deliver)
{
    // Without listeners an event costs one atomic read and no lock.
    if (m_nodeViewCount.load() == 0)
        return;
    // Declared before the lock, so the kept objects go after it is released:
    // a node view unregisters itself (taking the lock again) as it goes.
    std::vector<std::shared_ptr<void>> released;
    std::lock_guard<std::recursive_mutex> lock(m_notifierMutex);
    // Locals are destroyed in reverse order: this guard first, still under the lock, then the
    // lock, then `released` with the kept objects. The guard also restores the depth when a
    // handler throws.
    struct DepthGuard {
        FwMain &hub;
        std::vector<std::shared_ptr<void>> &released;
        ~DepthGuard()
        {
            // Only the outermost delivery lets the objects go. If a handler raises another event,
            // the depth goes from 1 to 2; the inner end brings it back to 1 and keeps them, the
            // outer end reaches 0 and swaps them out, leaving the member empty.
            if (--hub.m_deliveryDepth == 0)
                released.swap(hub.m_keptUntilDeliveryEnds);
        }
    } depthGuard{*this, released};
    ++m_deliveryDepth;
    // By position, with the count read again before every step: handlers
    // register and unregister views while the loop runs.
    for (size_t i = 0; i < m_nodeViews.size(); ++i)
        deliver(m_nodeViews[i]);
}

// Like the notify methods after it, this only picks the listener method; the argument types choose
// among overloads of one name. Capturing by value is enough, as the pointers are used before the
// call returns and are not stored.
void FwMain::notifyNodeAttachedEvent(FwAssocObject *assocObject, FwClassObject *classObject)
{
    nodeViewNotifierWrapper([=](FwNodeViewListener *v) { v->nodeAttachedEvent(assocObject, classObject); });
}

void FwMain::notifyNodeAttachedEvent(FwAssocObjectV *assocObjectV, FwAssocObject *assocObject)
{
    nodeViewNotifierWrapper([=](FwNodeViewListener *v) { v->nodeAttachedEvent(assocObjectV, assocObject); });
}

void FwMain::notifyNodeDetachedEvent(FwAssocObject *assocObject, FwClassObject *classObject)
{
    nodeViewNotifierWrapper([=](FwNodeViewListener *v) { v->nodeDetachedEvent(assocObject, classObject); });
}

void FwMain::notifyNodeDetachedEvent(FwAssocObjectV *assocObjectV, FwAssocObject *assocObject)
{
    nodeViewNotifierWrapper([=](FwNodeViewListener *v) { v->nodeDetachedEvent(assocObjectV, assocObject); });
}

void FwMain::notifyNodeInsertedEvent(FwClassObjectV *classObjectV, FwClassObject *classObject)
{
    nodeViewNotifierWrapper([=](FwNodeViewListener *v) { v->nodeInsertedEvent(classObjectV, classObject); });
}

void FwMain::notifyNodeDeletedEvent(FwClassObjectV *classObjectV, FwClassObject *classObject)
{
    nodeViewNotifierWrapper([=](FwNodeViewListener *v) { v->nodeDeletedEvent(classObjectV, classObject); });
}

void FwMain::notifyNodeChangedEvent(FwNode *node)
{
    nodeViewNotifierWrapper([=](FwNodeViewListener *v) { v->nodeChangedEvent(node); });
}

void FwMain::notifyNodeChangedEvent(FwObjCore *objCore)
{
    nodeViewNotifierWrapper([=](FwNodeViewListener *v) { v->nodeChangedEvent(objCore); });
}

void FwMain::notifyNodeClearedEvent(FwNode *node)
{
    nodeViewNotifierWrapper([=](FwNodeViewListener *v) { v->nodeClearedEvent(node); });
}

void FwMain::notifyScopeItemInsertedEvent(FwScopeItem *parent, size_t index)
{
    nodeViewNotifierWrapper([=](FwNodeViewListener *v) { v->scopeItemInsertedEvent(parent, index); });
}

void FwMain::notifyScopeItemRemovedEvent(FwScopeItem *parent, size_t index)
{
    nodeViewNotifierWrapper([=](FwNodeViewListener *v) { v->scopeItemRemovedEvent(parent, index); });
}

void FwMain::notifyScopeItemResetIfRootEvent(FwScopeItem *scopeItem)
{
    nodeViewNotifierWrapper([=](FwNodeViewListener *v) { v->scopeItemResetIfRootEvent(scopeItem); });
}

void FwMain::notifyScopeItemStandardTermChangedEvent(FwScopeItem *scopeItem)
{
    nodeViewNotifierWrapper([=](FwNodeViewListener *v) { v->scopeItemStandardTermChangedEvent(scopeItem); });
}

// Listeners have finished with this notice by the time the call returns, so the caller can go on
// to change the terms.
void FwMain::notifyScopeItemTermsAboutToBeRemovedEvent(FwScopeItem *scopeItem)
{
    nodeViewNotifierWrapper([=](FwNodeViewListener *v) { v->scopeItemTermsAboutToBeRemovedEvent(scopeItem); });
}

void FwMain::notifyScopeItemTermsInsertedEvent(FwScopeItem *scopeItem)
{
    nodeViewNotifierWrapper([=](FwNodeViewListener *v) { v->scopeItemTermsInsertedEvent(scopeItem); });
}

void FwMain::notifyScopeItemWhereStrChangedEvent(FwScopeItem *scopeItem)
{
    nodeViewNotifierWrapper([=](FwNodeViewListener *v) { v->scopeItemWhereStrChangedEvent(scopeItem); });
}

// ---- Model events ------------------------------------------------------------------

void FwMain::cacheNodeViewRegModels(FwNodeView *view, std::vector<UINodeViewModelInterface *> &models) const
{
    // Each view's own models, then its parent's, up to the root. Node-view
    // trees have no cycles, but a faulty parent function must not hang the
    // user interface: a view met twice ends the walk.
    std::vector<FwNodeView *> seen;
    // Appends to `models` without clearing it, nearest view first: with model a on a view and b on
    // its parent the result is a, b. A model registered at both levels appears twice. A null view
    // adds nothing.
    for (FwNodeView *v = view; v; v = m_nodeViewParent ? m_nodeViewParent(v) : nullptr) {
        // If A's parent is B and B's parent is A, the third step finds A in `seen` and stops, with
        // the models of each taken once.
        if (std::find(seen.begin(), seen.end(), v) != seen.end())
            break;
        seen.push_back(v);
        for (const NodeViewModelEntry &entry : m_nodeViewModels) {
            if (entry.nodeView == v) {
                models.insert(models.end(), entry.models.begin(), entry.models.end());
                // registerNodeViewModel keeps a single entry per view, so the search can end at
                // the first match.
                break;
            }
        }
    }
}

// Tells the models that a change of rows or columns starts and remembers them under the view for
// endBracket.
void FwMain::beginBracket(Bracket bracket, FwNodeView *view, size_t first, size_t last)
{
    std::vector<UINodeViewModelInterface *> models;
    cacheNodeViewRegModels(view, models);
    // Stored before the calls, so the End goes to the models collected here even if registrations
    // or parents change in between. Unregistering does not touch this list, so a model in it must
    // live until the End. If the view already has a list pending, try_emplace leaves that one in
    // place.
    m_pendingModels.try_emplace(view, models);
    // The model interface takes int positions, so both values must fit in an int.
    const int f = static_cast<int>(first);
    const int l = static_cast<int>(last);
    for (UINodeViewModelInterface *model : models) {
        // Ancestors' models also receive the view that changes, not the one they are registered
        // for, so the positions count within `view`.
        switch (bracket) {
        case Bracket::InsertRows: model->beginInsertNodeRows(view, f, l); break;
        case Bracket::RemoveRows: model->beginRemoveNodeRows(view, f, l); break;
        case Bracket::InsertColumns: model->beginInsertNodeColumns(view, f, l); break;
        case Bracket::RemoveColumns: model->beginRemoveNodeColumns(view, f, l); break;
        }
    }
}

void FwMain::endBracket(Bracket bracket, FwNodeView *view)
{
    auto it = m_pendingModels.find(view);
    // An End without a pending Begin does nothing. A Begin that found no models still stored an
    // empty list, which is found and removed here.
    if (it == m_pendingModels.end())
        return;
    // Taken out before the calls: a model may start the next bracket of the
    // same view from inside its End.
    const std::vector<UINodeViewModelInterface *> models = std::move(it->second);
    m_pendingModels.erase(it);
    for (UINodeViewModelInterface *model : models) {
        // The kind is not stored with the pending list; it comes from the End method called, which
        // must therefore match the Begin.
        switch (bracket) {
        case Bracket::InsertRows: model->endInsertNodeRows(); break;
        case Bracket::RemoveRows: model->endRemoveNodeRows(); break;
        case Bracket::InsertColumns: model->endInsertNodeColumns(); break;
        case Bracket::RemoveColumns: model->endRemoveNodeColumns(); break;
        }
    }
}

// Opens a bracket that notifyEndInsertRowsEvent must close with the same view, since the view is
// the key the models are kept under. The other three pairs work alike.
void FwMain::notifyBeginInsertRowsEvent(FwNodeView *view, size_t first, size_t last)
{
    beginBracket(Bracket::InsertRows, view, first, last);
}

void FwMain::notifyEndInsertRowsEvent(FwNodeView *view)
{
    endBracket(Bracket::InsertRows, view);
}

void FwMain::notifyBeginRemoveRowsEvent(FwNodeView *view, size_t first, size_t last)
{
    beginBracket(Bracket::RemoveRows, view, first, last);
}

void FwMain::notifyEndRemoveRowsEvent(FwNodeView *view)
{
    endBracket(Bracket::RemoveRows, view);
}

void FwMain::notifyBeginInsertColumnsEvent(FwNodeView *view, size_t first, size_t last)
{
    beginBracket(Bracket::InsertColumns, view, first, last);
}

void FwMain::notifyEndInsertColumnsEvent(FwNodeView *view)
{
    endBracket(Bracket::InsertColumns, view);
}

void FwMain::notifyBeginRemoveColumnsEvent(FwNodeView *view, size_t first, size_t last)
{
    beginBracket(Bracket::RemoveColumns, view, first, last);
}

void FwMain::notifyEndRemoveColumnsEvent(FwNodeView *view)
{
    endBracket(Bracket::RemoveColumns, view);
}

void FwMain::notifyDataChangedEvent(FwNodeView *top, size_t topRow, int leftColumn,
                                    FwNodeView *bottom, size_t bottomRow, int rightColumn)
{
    std::vector<UINodeViewModelInterface *> models;
    // The walk starts at `top` alone; models registered only for `bottom` or its ancestors are not
    // told. No bracket is involved, so nothing is left pending.
    cacheNodeViewRegModels(top, models);
    for (UINodeViewModelInterface *model : models)
        model->nodeDataChanged(top, static_cast<int>(topRow), leftColumn,
                               bottom, static_cast<int>(bottomRow), rightColumn);
}

void FwMain::notifyRefreshNodeViewSelection(FwNodeView *view)
{
    std::vector<UINodeViewModelInterface *> models;
    // Ancestors' models are refreshed too, and the call does not tell them which view caused it.
    cacheNodeViewRegModels(view, models);
    for (UINodeViewModelInterface *model : models)
        model->refreshSelection();
}

void FwMain::notifyInvalidateFilterEvent(FwNodeView *view)
{
    std::vector<UINodeViewModelInterface *> models;
    cacheNodeViewRegModels(view, models);
    for (UINodeViewModelInterface *model : models) {
        // Looked up afresh for each model, so a refreshFilter that registers or unregisters
        // proxies cannot leave a stale iterator behind. Models without a proxy are skipped.
        auto it = std::find_if(m_proxyModels.begin(), m_proxyModels.end(),
                               [model](const ProxyModelEntry &e) { return e.model == model; });
        if (it != m_proxyModels.end())
            it->proxy->refreshFilter();
    }
}

// Releases only the models registered for this very view. The other model events climb to the
// ancestors, but here the ancestors' models are left alone.
void FwMain::notifyResetModelEvent(FwNodeView *view)
{
    // A copy: each model unregisters itself from inside releaseNodeView.
    const std::vector<UINodeViewModelInterface *> models = nodeViewModels(view);
    for (UINodeViewModelInterface *model : models)
        model->releaseNodeView();
}

// ---- History events ----------------------------------------------------------------

void FwMain::notifyAttrHistInsertedEvent(FwAttrHistList *list, int index)
{
    if (DataHistoryEntry *entry = historyEntry(list)) {
        // Listeners are called from a copy, since a handler that registers or unregisters may move
        // or erase the entry; `entry` is not used after this line. A listener removed by an
        // earlier one in the same round is still called, so it must still exist.
        const std::vector<UIAttrHistoryInterface *> listeners = entry->listeners;
        for (UIAttrHistoryInterface *listener : listeners)
            listener->attrHistInsertedEvent(list, index);
    }
}

void FwMain::notifyAttrHistUpdatedEvent(FwAttrHistList *list, int index)
{
    // A list without listeners has no entry, so the event ends here.
    if (DataHistoryEntry *entry = historyEntry(list)) {
        const std::vector<UIAttrHistoryInterface *> listeners = entry->listeners;
        for (UIAttrHistoryInterface *listener : listeners)
            listener->attrHistUpdatedEvent(list, index);
    }
}

void FwMain::notifyAttrHistDeletedEvent(FwAttrHistList *list, int index)
{
    if (DataHistoryEntry *entry = historyEntry(list)) {
        // Copied for the same reason as in notifyAttrHistInsertedEvent: a listener may drop its
        // registration on hearing of the deletion, and the last one to do so erases the entry.
        const std::vector<UIAttrHistoryInterface *> listeners = entry->listeners;
        for (UIAttrHistoryInterface *listener : listeners)
            listener->attrHistDeletedEvent(list, index);
    }
}
