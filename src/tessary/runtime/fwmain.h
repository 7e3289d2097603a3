// FwMain: the process singleton of the framework core, its binding of the
// server libraries and its change-notification hub.
//
// The framework core links no server. On first demand it loads, from the
// directory that holds the core library, the server library "dornhall" (the
// in-process server) or the client stub "quillet", looks up their exported
// "svrInstance" and keeps the SvrInterface it returns until cleanup. One
// process may bind both; each at most once until cleanup.
//
// The hub is a set of registries plus a fan-out. Three kinds of party meet
// there:
//  - sources of change: the object graph (attached, detached, inserted,
//    deleted, changed and cleared nodes; inserted and deleted history
//    entries), scope items and scope item attributes (structure and terms),
//    and node views (the row, column and data changes that follow from
//    those);
//  - root node views, which receive every node and scope-item event through
//    the FwNodeViewListener interface and find the affected views in their
//    own trees;
//  - user-interface objects behind three callback interfaces: item models
//    (UINodeViewModelInterface), sort and filter proxies
//    (UIProxyNodeViewModelInterface) and value-history lists
//    (UIAttrHistoryInterface).
//
// Node and scope-item events go to every registered node view; row, column
// and data events of a node view go to the models registered for that view
// and for each of its ancestors; history events go to the listeners of one
// history list. Registries are small (a handful of root views and models per
// window) and are searched linearly.
#pragma once

#include "tessary/core/tessary_export.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FwAssocObject;
class FwAssocObjectV;
class FwAttrHistList;
class FwClassObject;
class FwClassObjectV;
class FwNode;
class FwNodeView;
class FwObjCore;
class FwScopeItem;
class IStartupCallback;
class SvrInterface;
class UIAttrHistoryInterface;
class UINodeViewModelInterface;
class UIProxyNodeViewModelInterface;

/// Receiver of the node and scope-item events of the hub.
///
/// Every root node view implements it (FwNodeView derives from this class,
/// so an FwNodeView* converts to it where FwNodeView is complete, and
/// `FwMain::registerNodeView(view)` reads as usual); tests register
/// recording listeners. Each handler receives the same arguments as the
/// `FwMain::notify*` operation of the same stem. Every handler does nothing
/// unless overridden.
///
/// Handlers run on the thread that raised the event, under the hub's
/// recursive notifier mutex; they may re-enter the hub (register and
/// unregister views, raise model events). An exception from a handler ends
/// the delivery and passes to the raiser.
///
/// The hub does not own listeners; a listener unregisters itself before it
/// is destroyed.
class TESSARY_EXPORT FwNodeViewListener {
public:
    virtual ~FwNodeViewListener();

    virtual void nodeAttachedEvent(FwAssocObject *assocObject, FwClassObject *classObject);
    virtual void nodeAttachedEvent(FwAssocObjectV *assocObjectV, FwAssocObject *assocObject);
    virtual void nodeDetachedEvent(FwAssocObject *assocObject, FwClassObject *classObject);
    virtual void nodeDetachedEvent(FwAssocObjectV *assocObjectV, FwAssocObject *assocObject);
    virtual void nodeInsertedEvent(FwClassObjectV *classObjectV, FwClassObject *classObject);
    virtual void nodeDeletedEvent(FwClassObjectV *classObjectV, FwClassObject *classObject);
    virtual void nodeChangedEvent(FwNode *node);
    virtual void nodeChangedEvent(FwObjCore *objCore);
    virtual void nodeClearedEvent(FwNode *node);
    virtual void scopeItemInsertedEvent(FwScopeItem *parent, size_t index);
    virtual void scopeItemRemovedEvent(FwScopeItem *parent, size_t index);
    virtual void scopeItemResetIfRootEvent(FwScopeItem *scopeItem);
    virtual void scopeItemStandardTermChangedEvent(FwScopeItem *scopeItem);
    virtual void scopeItemTermsAboutToBeRemovedEvent(FwScopeItem *scopeItem);
    virtual void scopeItemTermsInsertedEvent(FwScopeItem *scopeItem);
    virtual void scopeItemWhereStrChangedEvent(FwScopeItem *scopeItem);
};

/// The process singleton and its notification hub.
///
/// Threading: the node-view registry is guarded by a recursive mutex that is
/// also held while node and scope-item events are delivered, so handlers may
/// re-enter the hub on the same thread; registering or unregistering a node
/// view from another thread waits for a running delivery. A thread that
/// changes node-view trees while another thread may raise events holds the
/// same mutex (`notifierMutex`) around those changes (FwNodeView lists the
/// calls). The model, proxy, history and pending registries and their
/// notifications take no lock: they belong to the one user-interface thread
/// that owns the node views and models. `globalMutex` is offered to user
/// interfaces; the hub never takes it.
///
/// Ownership: the hub owns nothing it points to. Every party removes its own
/// entries before it is destroyed.
///
/// The hub raises no errors of its own: every operation is a no-op for
/// absent entries. An exception thrown by a handler or callback ends the
/// delivery and passes to the raiser; the notifier mutex is released, and
/// model lists stored by a Begin stay pending.
class TESSARY_EXPORT FwMain {
public:
    /// Returns the parent of a node view, or null for a root. The node-view
    /// tree installs it (setNodeViewParentFunction); the hub treats node
    /// views as opaque keys and walks ancestors only through it.
    using NodeViewParentFunction = std::function<FwNodeView *(FwNodeView *)>;

    /// An empty hub. The process uses the one `instance` gives; tests may
    /// make their own.
    FwMain();
    ~FwMain();
    FwMain(const FwMain &) = delete;
    FwMain &operator=(const FwMain &) = delete;

    /// The process-wide FwMain, made on first call and never destroyed. The
    /// first call must happen before other threads use the core.
    static FwMain &instance();

    // ---- Start-up and server binding -----------------------------------------
    // No lock is taken: the first binding calls must happen on one thread
    // before other threads use the core; later calls only read the stored
    // pointers.

    /// Keeps the configuration file path and the start-up callback (may be
    /// null, not owned) for the bindings to come; binds nothing. Called
    /// again, it replaces both; a server already bound keeps what it got.
    void startup(const std::string &configFile, IStartupCallback *startupCallback);
    /// The path given to startup; empty before.
    const std::string &configFile() const { return m_configFile; }

    /// The in-process server's interface, bound on first call: loads
    /// "dornhall" (once), looks up its "svrInstance" (once) and calls it
    /// with the configuration file path and the start-up callback. A
    /// library that cannot be loaded or lacks the export throws IException
    /// kind 0 "GetProcAddress(svrInstance)" and stays unbound (the next call
    /// tries again); failures of "svrInstance" pass through unchanged.
    SvrInterface *svrInterfaceInProc();
    /// The client stub's interface, bound on first call as above with
    /// "quillet". Binding it turns the main log off ("OFF", no file) and
    /// loads the configuration file (the startup path, else
    /// "vkb_server.ini" in the core library's configuration directory) into
    /// the process configuration when that file exists; "svrInstance" gets
    /// the startup path as given.
    SvrInterface *svrInterfaceOutProc();
    /// Deletes the in-process interface, then the stub's. The libraries stay
    /// loaded and the looked-up functions are kept, so a later binding calls
    /// "svrInstance" again without loading anything.
    void cleanup();

    /// The directory the server libraries are loaded from: the core
    /// library's own unless set here. Tests point it at libraries of their
    /// own; set it before the first binding.
    void setServerLibraryDir(const std::string &dir) { m_serverLibraryDir = dir; }

    /// The mutex offered to user interfaces while they rebuild a node-view
    /// widget. The hub never takes it.
    std::mutex &globalMutex() { return m_globalMutex; }

    /// The recursive mutex that guards the node-view registry and is held
    /// while node and scope-item events are delivered. The owner thread of
    /// node views holds it around the calls that change a tree whenever
    /// another thread may raise events at the same time, so that the
    /// handlers running on that thread never see a tree half changed.
    std::recursive_mutex &notifierMutex() { return m_notifierMutex; }

    // ---- Registries -------------------------------------------------------

    /// Appends the view unless it is already registered. Takes the notifier
    /// mutex. Null is ignored.
    void registerNodeView(FwNodeViewListener *view);
    /// Removes the view's entry; an absent view is ignored. Takes the
    /// notifier mutex. Allowed during delivery, also for the view being
    /// called: the views after it move one place forward, so the next one
    /// is not visited in that delivery.
    void UnregisterNodeView(FwNodeViewListener *view);
    /// Whether the view is registered. Takes the notifier mutex.
    bool isNodeViewRegistered(const FwNodeViewListener *view) const;
    /// The number of registered node views. Takes the notifier mutex.
    size_t nodeViewCount() const;

    /// Appends `model` to the models of `view`, making the view's entry at
    /// the end when it has none. The same model may be registered twice and
    /// is then called twice.
    void registerNodeViewModel(FwNodeView *view, UINodeViewModelInterface *model);
    /// Removes the first occurrence of `model` from the entry of `view`; an
    /// emptied entry is removed. Absent views or models are ignored.
    void UnregisterNodeViewModel(FwNodeView *view, UINodeViewModelInterface *model);
    /// The models registered for exactly `view`, in registration order;
    /// empty when none.
    std::vector<UINodeViewModelInterface *> nodeViewModels(FwNodeView *view) const;

    /// Appends the pairing of a model with its proxy; duplicates allowed.
    void registerProxyNodeViewModel(UINodeViewModelInterface *model, UIProxyNodeViewModelInterface *proxy);
    /// Removes the first pairing whose model is `model`; the proxy argument
    /// is not compared. A model without a pairing changes nothing.
    void UnregisterProxyNodeViewModel(UINodeViewModelInterface *model, UIProxyNodeViewModelInterface *proxy);

    /// Appends `listener` to the listeners of `list`, making the list's
    /// entry at the end when it has none.
    void registerDataHistory(FwAttrHistList *list, UIAttrHistoryInterface *listener);
    /// Removes the first occurrence of `listener` from the entry of `list`;
    /// an emptied entry is removed; absent ones are ignored.
    void UnregisterDataHistory(FwAttrHistList *list, UIAttrHistoryInterface *listener);

    /// Installs the parent look-up of node views used to collect the model
    /// list of a view (its own models, then its parent's, up to the root's).
    /// Without one (or with an empty function) every view counts as a root.
    void setNodeViewParentFunction(NodeViewParentFunction parentOf);

    /// Keeps `object` alive until the node or scope-item delivery running on
    /// the calling thread has called every registered view, and releases it
    /// after the notifier mutex; outside a delivery it is released at once.
    /// A root node view whose last holder lets go of it while it handles an
    /// event (a model told releaseNodeView) hands itself over here: its
    /// unregistering then comes after the delivery, which therefore still
    /// reaches the view that follows it. Takes the notifier mutex. An empty
    /// pointer is ignored.
    void keepUntilDeliveryEnds(std::shared_ptr<void> object);

    // ---- Node and scope-item events ----------------------------------------
    // Each is delivered synchronously to every registered node view, by
    // position, under the notifier mutex, by calling the listener handler of
    // the same stem. With no registered view nothing is called and no lock
    // is taken. The count of views is read again before each step: a view
    // registered during delivery is visited later in the same delivery.

    void notifyNodeAttachedEvent(FwAssocObject *assocObject, FwClassObject *classObject);
    void notifyNodeAttachedEvent(FwAssocObjectV *assocObjectV, FwAssocObject *assocObject);
    void notifyNodeDetachedEvent(FwAssocObject *assocObject, FwClassObject *classObject);
    void notifyNodeDetachedEvent(FwAssocObjectV *assocObjectV, FwAssocObject *assocObject);
    void notifyNodeInsertedEvent(FwClassObjectV *classObjectV, FwClassObject *classObject);
    void notifyNodeDeletedEvent(FwClassObjectV *classObjectV, FwClassObject *classObject);
    void notifyNodeChangedEvent(FwNode *node);
    void notifyNodeChangedEvent(FwObjCore *objCore);
    void notifyNodeClearedEvent(FwNode *node);
    void notifyScopeItemInsertedEvent(FwScopeItem *parent, size_t index);
    void notifyScopeItemRemovedEvent(FwScopeItem *parent, size_t index);
    void notifyScopeItemResetIfRootEvent(FwScopeItem *scopeItem);
    void notifyScopeItemStandardTermChangedEvent(FwScopeItem *scopeItem);
    void notifyScopeItemTermsAboutToBeRemovedEvent(FwScopeItem *scopeItem);
    void notifyScopeItemTermsInsertedEvent(FwScopeItem *scopeItem);
    void notifyScopeItemWhereStrChangedEvent(FwScopeItem *scopeItem);

    // ---- Model events, raised by node views -------------------------------
    // Row and column numbers are passed on as int (truncated to 32 bits).
    // A Begin collects the view's model list (own models first, then each
    // ancestor's), stores it as pending unless the view already has a
    // pending list (which then stays), and calls the Begin on the collected
    // list. The matching End calls the End on the pending list and drops
    // it; an End without a pending list does nothing.

    void notifyBeginInsertRowsEvent(FwNodeView *view, size_t first, size_t last);
    void notifyEndInsertRowsEvent(FwNodeView *view);
    void notifyBeginRemoveRowsEvent(FwNodeView *view, size_t first, size_t last);
    void notifyEndRemoveRowsEvent(FwNodeView *view);
    void notifyBeginInsertColumnsEvent(FwNodeView *view, size_t first, size_t last);
    void notifyEndInsertColumnsEvent(FwNodeView *view);
    void notifyBeginRemoveColumnsEvent(FwNodeView *view, size_t first, size_t last);
    void notifyEndRemoveColumnsEvent(FwNodeView *view);
    /// Calls nodeDataChanged with the same values on the model list of `top`.
    void notifyDataChangedEvent(FwNodeView *top, size_t topRow, int leftColumn,
                                FwNodeView *bottom, size_t bottomRow, int rightColumn);
    /// Calls refreshSelection on the model list of `view`.
    void notifyRefreshNodeViewSelection(FwNodeView *view);
    /// For each model of the model list of `view`, calls refreshFilter on the
    /// proxy of the model's first pairing; models without one are skipped.
    void notifyInvalidateFilterEvent(FwNodeView *view);
    /// Calls releaseNodeView on a copy of the models registered for exactly
    /// `view` (ancestors are not consulted); models may unregister during
    /// the call.
    void notifyResetModelEvent(FwNodeView *view);

    // ---- History events, raised by the object graph ------------------------
    // Each calls the callback of the same stem on every listener of `list`,
    // in registration order, with the same arguments. A list without
    // listeners is ignored.

    void notifyAttrHistInsertedEvent(FwAttrHistList *list, int index);
    void notifyAttrHistUpdatedEvent(FwAttrHistList *list, int index);
    void notifyAttrHistDeletedEvent(FwAttrHistList *list, int index);

private:
    using SvrInstanceFn = SvrInterface *(*)(const char *, IStartupCallback *);

    SvrInstanceFn lookUpSvrInstance(void *&module, const char *library, const char *function);

    std::string m_configFile;                      // path given to startup
    std::string m_serverLibraryDir;                // empty: the core library's directory
    void *m_serverModule = nullptr;                // "dornhall", once loaded
    void *m_stubModule = nullptr;                  // "quillet", once loaded
    SvrInterface *m_inProcServer = nullptr;        // owned; bound in-process server
    SvrInterface *m_outProcServer = nullptr;       // owned; bound client stub
    IStartupCallback *m_startupCallback = nullptr; // not owned; may be null
    SvrInstanceFn m_serverInstanceFn = nullptr;    // "svrInstance" of "dornhall"
    SvrInstanceFn m_stubInstanceFn = nullptr;      // "svrInstance" of "quillet"

private:
    struct NodeViewModelEntry {
        FwNodeView *nodeView;                           // the view
        std::vector<UINodeViewModelInterface *> models; // registration order, never empty
    };
    struct ProxyModelEntry {
        UINodeViewModelInterface *model;      // the model
        UIProxyNodeViewModelInterface *proxy; // its proxy
    };
    struct DataHistoryEntry {
        FwAttrHistList *list;                           // the history list
        std::vector<UIAttrHistoryInterface *> listeners; // registration order, never empty
    };
    enum class Bracket { InsertRows, RemoveRows, InsertColumns, RemoveColumns };

    void nodeViewNotifierWrapper(const std::function<void(FwNodeViewListener *)> &deliver);
    void cacheNodeViewRegModels(FwNodeView *view, std::vector<UINodeViewModelInterface *> &models) const;
    void beginBracket(Bracket bracket, FwNodeView *view, size_t first, size_t last);
    void endBracket(Bracket bracket, FwNodeView *view);
    DataHistoryEntry *historyEntry(FwAttrHistList *list);

    std::mutex m_globalMutex;                              // for user interfaces only
    mutable std::recursive_mutex m_notifierMutex;         // guards m_nodeViews; held during delivery
    std::vector<FwNodeViewListener *> m_nodeViews;         // registered root views, no duplicates
    std::atomic<size_t> m_nodeViewCount{0};                // size of m_nodeViews, read without the lock
    std::vector<NodeViewModelEntry> m_nodeViewModels;      // models per view
    std::vector<ProxyModelEntry> m_proxyModels;            // model/proxy pairings
    std::vector<DataHistoryEntry> m_dataHistories;         // listeners per history list
    std::map<FwNodeView *, std::vector<UINodeViewModelInterface *>> m_pendingModels; // Begin..End lists
    NodeViewParentFunction m_nodeViewParent;               // ancestor walk; empty: all roots
    size_t m_deliveryDepth = 0;                            // running deliveries; under the notifier mutex
    std::vector<std::shared_ptr<void>> m_keptUntilDeliveryEnds; // released when the outermost delivery ends
};
