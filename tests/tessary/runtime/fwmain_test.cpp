// The notification hub of FwMain: delivery of node and scope-item events to
// registered listeners, the model lists of node views with their Begin/End
// pairing, proxies, resets and history listeners.
//
// The hub treats graph nodes, scope items, node views and history lists as
// opaque pointers; the tests stand them in with distinct addresses of a
// token array and name them by index.

#include "tessary/runtime/fwmain.h"
#include "tessary/runtime/uiattrhistoryinterface.h"
#include "tessary/runtime/uinodeviewmodelinterface.h"
#include "tessary/runtime/uiproxynodeviewmodelinterface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sixteen distinct addresses, aligned to 16 bytes so that a cast to one of the opaque types gets a
// suitably aligned pointer. Just the addresses are used; the bytes carry no meaning.
alignas(16) char g_tokens[16][16];

// The index must lie in 0 to 15. The result points to no real T and must not be dereferenced.
// Equal indexes give equal addresses whatever the type, so a number in the log identifies the slot
// and not the kind of object.
template <class T>
T *token(int index)
{
    return reinterpret_cast<T *>(&g_tokens[index]);
}

// Turns a pointer back into its slot number by comparing it with each slot's address, so
// token<FwNode>(5) reads "#5". A "?" in a log means that the hub passed on a pointer the test
// never gave it.
std::string nameOf(const void *p)
{
    if (!p)
        return "null";
    for (int i = 0; i < 16; ++i) {
        if (p == &g_tokens[i])
            return "#" + std::to_string(i);
    }
    return "?";
}

using Log = std::vector<std::string>;

// Every line gets its own newline, the last one too, so expected texts end in "\n" and an empty
// log gives an empty string.
std::string joined(const Log &log)
{
    std::string out;
    for (const std::string &line : log)
        out += line + "\n";
    return out;
}

/// Records every handler call as "<name> <handler> <arguments>"; `onEvent`
/// runs after recording, for re-entrancy.
class RecordingListener : public FwNodeViewListener {
public:
    // The log is held by reference and usually shared by several listeners, so that one text shows
    // the order of calls across them. It must outlive the listener.
    RecordingListener(std::string name, Log &log) : m_name(std::move(name)), m_log(log) {}

    // May stay empty, in which case add skips it. Tests use it to call the hub back, or to throw,
    // in the middle of a delivery.
    std::function<void()> onEvent;

    // Overloaded handlers log a suffix such as "(object)" or "(vector)", so that a delivery to the
    // wrong overload shows in the text.
    void nodeAttachedEvent(FwAssocObject *a, FwClassObject *c) override { add("nodeAttached(object)", a, c); }
    void nodeAttachedEvent(FwAssocObjectV *v, FwAssocObject *a) override { add("nodeAttached(vector)", v, a); }
    void nodeDetachedEvent(FwAssocObject *a, FwClassObject *c) override { add("nodeDetached(object)", a, c); }
    void nodeDetachedEvent(FwAssocObjectV *v, FwAssocObject *a) override { add("nodeDetached(vector)", v, a); }
    void nodeInsertedEvent(FwClassObjectV *v, FwClassObject *c) override { add("nodeInserted", v, c); }
    void nodeDeletedEvent(FwClassObjectV *v, FwClassObject *c) override { add("nodeDeleted", v, c); }
    void nodeChangedEvent(FwNode *n) override { add("nodeChanged(node)", n); }
    void nodeChangedEvent(FwObjCore *c) override { add("nodeChanged(core)", c); }
    void nodeClearedEvent(FwNode *n) override { add("nodeCleared", n); }
    void scopeItemInsertedEvent(FwScopeItem *s, size_t i) override { add("scopeItemInserted", s, nullptr, i); }
    void scopeItemRemovedEvent(FwScopeItem *s, size_t i) override { add("scopeItemRemoved", s, nullptr, i); }
    void scopeItemResetIfRootEvent(FwScopeItem *s) override { add("scopeItemResetIfRoot", s); }
    void scopeItemStandardTermChangedEvent(FwScopeItem *s) override { add("scopeItemStandardTermChanged", s); }
    void scopeItemTermsAboutToBeRemovedEvent(FwScopeItem *s) override { add("scopeItemTermsAboutToBeRemoved", s); }
    void scopeItemTermsInsertedEvent(FwScopeItem *s) override { add("scopeItemTermsInserted", s); }
    void scopeItemWhereStrChangedEvent(FwScopeItem *s) override { add("scopeItemWhereStrChanged", s); }

private:
    // SIZE_MAX stands for "no index", which keeps index 0 printable: a removal at 0 logs
    // "scopeItemRemoved #7 @0". A null second pointer is left out, while a null first one prints
    // as "null".
    void add(const char *what, const void *a, const void *b = nullptr, size_t index = SIZE_MAX)
    {
        std::string line = m_name + " " + what + " " + nameOf(a);
        if (b)
            line += " " + nameOf(b);
        if (index != SIZE_MAX)
            line += " @" + std::to_string(index);
        // Recording comes before onEvent, so events raised from the hook appear after the line of
        // the event that caused them, and the line is there even if the hook throws.
        m_log.push_back(line);
        if (onEvent)
            onEvent();
    }

    std::string m_name;
    Log &m_log;
};

/// Records every model callback as "<name> <callback> <arguments>".
class RecordingModel : public UINodeViewModelInterface {
public:
    RecordingModel(std::string name, Log &log) : m_name(std::move(name)), m_log(log) {}

    // Optional hooks that run after the callback has been logged. They let a model change its
    // registration or open a new bracket while the hub is still calling it.
    std::function<void()> onRelease;
    std::function<void()> onEnd;

    void beginInsertNodeRows(FwNodeView *p, int f, int l) override { range("beginInsertNodeRows", p, f, l); }
    // The End callbacks carry neither view nor range, so their log lines name just the model.
    // Which view was meant follows only from the pairing with the Begin.
    void endInsertNodeRows() override { end("endInsertNodeRows"); }
    void beginRemoveNodeRows(FwNodeView *p, int f, int l) override { range("beginRemoveNodeRows", p, f, l); }
    void endRemoveNodeRows() override { end("endRemoveNodeRows"); }
    void beginInsertNodeColumns(FwNodeView *p, int f, int l) override { range("beginInsertNodeColumns", p, f, l); }
    void endInsertNodeColumns() override { end("endInsertNodeColumns"); }
    void beginRemoveNodeColumns(FwNodeView *p, int f, int l) override { range("beginRemoveNodeColumns", p, f, l); }
    void endRemoveNodeColumns() override { end("endRemoveNodeColumns"); }
    void nodeDataChanged(FwNodeView *top, int topRow, int left, FwNodeView *bottom, int bottomRow, int right) override
    {
        // Logs the two corners in argument order: top view, its row and the left column, then
        // bottom view, its row and the right column. For example, "#2 3 0 #3 4 2" spans from row 3
        // of #2 to row 4 of #3.
        m_log.push_back(m_name + " nodeDataChanged " + nameOf(top) + " " + std::to_string(topRow) + " " +
                        std::to_string(left) + " " + nameOf(bottom) + " " + std::to_string(bottomRow) + " " +
                        std::to_string(right));
    }
    void refreshSelection() override { m_log.push_back(m_name + " refreshSelection"); }
    void releaseNodeView() override
    {
        m_log.push_back(m_name + " releaseNodeView");
        if (onRelease)
            onRelease();
    }

private:
    // The view is the one whose rows or columns change, which need not be the view the model is
    // registered for: a model of an ancestor gets the descendant here.
    void range(const char *what, FwNodeView *parent, int first, int last)
    {
        m_log.push_back(m_name + " " + what + " " + nameOf(parent) + " " + std::to_string(first) + " " +
                        std::to_string(last));
    }
    void end(const char *what)
    {
        m_log.push_back(m_name + " " + what);
        if (onEnd)
            onEnd();
    }

    std::string m_name;
    Log &m_log;
};

// Stands for a filter proxy paired with a model; its line in the log shows which of several paired
// proxies the hub chose.
class RecordingProxy : public UIProxyNodeViewModelInterface {
public:
    RecordingProxy(std::string name, Log &log) : m_name(std::move(name)), m_log(log) {}
    void refreshFilter() override { m_log.push_back(m_name + " refreshFilter"); }

private:
    std::string m_name;
    Log &m_log;
};

// Logs the list and the index exactly as received, so a negative index stays visible as such.
class RecordingHistory : public UIAttrHistoryInterface {
public:
    RecordingHistory(std::string name, Log &log) : m_name(std::move(name)), m_log(log) {}
    void attrHistInsertedEvent(FwAttrHistList *l, int i) override { add("inserted", l, i); }
    void attrHistUpdatedEvent(FwAttrHistList *l, int i) override { add("updated", l, i); }
    void attrHistDeletedEvent(FwAttrHistList *l, int i) override { add("deleted", l, i); }

private:
    void add(const char *what, FwAttrHistList *list, int index)
    {
        m_log.push_back(m_name + " " + what + " " + nameOf(list) + " " + std::to_string(index));
    }
    std::string m_name;
    Log &m_log;
};

// ---- Node and scope-item events --------------------------------------------------

struct EventCase {
    const char *name;
    // Raises one event on the given hub. The token types select the notify overload, as with
    // FwNode and FwObjCore for the changed events.
    std::function<void(FwMain &)> raise;
    const char *expected; // the handler and arguments each listener records
};

// One case for each handler of RecordingListener, built on the first call and shared by the tests
// that go through all events. The token numbers differ between the arguments of a case, so swapped
// arguments would show up.
const std::vector<EventCase> &eventCases()
{
    static const std::vector<EventCase> cases = {
        {"attached object", [](FwMain &h) { h.notifyNodeAttachedEvent(token<FwAssocObject>(1), token<FwClassObject>(2)); },
         "nodeAttached(object) #1 #2"},
        {"attached vector", [](FwMain &h) { h.notifyNodeAttachedEvent(token<FwAssocObjectV>(3), token<FwAssocObject>(1)); },
         "nodeAttached(vector) #3 #1"},
        {"detached object", [](FwMain &h) { h.notifyNodeDetachedEvent(token<FwAssocObject>(1), token<FwClassObject>(2)); },
         "nodeDetached(object) #1 #2"},
        {"detached vector", [](FwMain &h) { h.notifyNodeDetachedEvent(token<FwAssocObjectV>(3), token<FwAssocObject>(1)); },
         "nodeDetached(vector) #3 #1"},
        {"inserted", [](FwMain &h) { h.notifyNodeInsertedEvent(token<FwClassObjectV>(4), token<FwClassObject>(2)); },
         "nodeInserted #4 #2"},
        {"deleted", [](FwMain &h) { h.notifyNodeDeletedEvent(token<FwClassObjectV>(4), token<FwClassObject>(2)); },
         "nodeDeleted #4 #2"},
        {"changed node", [](FwMain &h) { h.notifyNodeChangedEvent(token<FwNode>(5)); }, "nodeChanged(node) #5"},
        {"changed core", [](FwMain &h) { h.notifyNodeChangedEvent(token<FwObjCore>(6)); }, "nodeChanged(core) #6"},
        {"cleared", [](FwMain &h) { h.notifyNodeClearedEvent(token<FwNode>(5)); }, "nodeCleared #5"},
        {"scope item inserted", [](FwMain &h) { h.notifyScopeItemInsertedEvent(token<FwScopeItem>(7), 3); },
         "scopeItemInserted #7 @3"},
        {"scope item removed", [](FwMain &h) { h.notifyScopeItemRemovedEvent(token<FwScopeItem>(7), 0); },
         "scopeItemRemoved #7 @0"},
        {"reset if root", [](FwMain &h) { h.notifyScopeItemResetIfRootEvent(token<FwScopeItem>(8)); },
         "scopeItemResetIfRoot #8"},
        {"standard term", [](FwMain &h) { h.notifyScopeItemStandardTermChangedEvent(token<FwScopeItem>(8)); },
         "scopeItemStandardTermChanged #8"},
        {"terms about to be removed",
         [](FwMain &h) { h.notifyScopeItemTermsAboutToBeRemovedEvent(token<FwScopeItem>(8)); },
         "scopeItemTermsAboutToBeRemoved #8"},
        {"terms inserted", [](FwMain &h) { h.notifyScopeItemTermsInsertedEvent(token<FwScopeItem>(8)); },
         "scopeItemTermsInserted #8"},
        {"where string", [](FwMain &h) { h.notifyScopeItemWhereStrChangedEvent(token<FwScopeItem>(8)); },
         "scopeItemWhereStrChanged #8"},
    };
    return cases;
}

TEST(FwMainNodeEventsTest, EveryEventReachesEveryListenerInRegistrationOrder)
{
    for (const EventCase &c : eventCases()) {
        SCOPED_TRACE(c.name);
        // A hub of its own for each case, apart from the process's instance, so no registration
        // carries over from one case to the next.
        FwMain hub;
        Log log;
        RecordingListener a("A", log), b("B", log);
        hub.registerNodeView(&a);
        hub.registerNodeView(&b);
        c.raise(hub);
        EXPECT_EQ(joined(log), "A " + std::string(c.expected) + "\nB " + c.expected + "\n");
    }
}

TEST(FwMainNodeEventsTest, UnregisteredListenersAreNotCalled)
{
    for (const EventCase &c : eventCases()) {
        SCOPED_TRACE(c.name);
        FwMain hub;
        Log log;
        RecordingListener a("A", log), b("B", log);
        hub.registerNodeView(&a);
        hub.registerNodeView(&b);
        // A leaves first and B must still get the event; after B has left too, raising it with an
        // empty registry must be harmless and log nothing.
        hub.UnregisterNodeView(&a);
        c.raise(hub);
        EXPECT_EQ(joined(log), "B " + std::string(c.expected) + "\n");
        hub.UnregisterNodeView(&b);
        log.clear();
        c.raise(hub);
        EXPECT_EQ(joined(log), "");
    }
}

TEST(FwMainNodeEventsTest, RegistryKeepsOrderAndRefusesDuplicatesAndNull)
{
    FwMain hub;
    Log log;
    RecordingListener a("A", log), b("B", log);
    hub.registerNodeView(&a);
    hub.registerNodeView(&b);
    // A second registration of A is dropped and doesn't change its place, and null is ignored both
    // ways. The count is therefore 2, and the delivery calls A once, still ahead of B.
    hub.registerNodeView(&a);
    hub.registerNodeView(nullptr);
    hub.UnregisterNodeView(nullptr);
    EXPECT_EQ(hub.nodeViewCount(), 2u);
    hub.notifyNodeClearedEvent(token<FwNode>(0));
    EXPECT_EQ(joined(log), "A nodeCleared #0\nB nodeCleared #0\n");
}

// The nested event is delivered to all listeners before the outer delivery goes on, so B hears of
// the later event first. This needs a registry that the delivering thread can enter again.
TEST(FwMainNodeEventsTest, HandlerMayRaiseNestedEventsOnTheSameThread)
{
    FwMain hub;
    Log log;
    RecordingListener a("A", log), b("B", log);
    hub.registerNodeView(&a);
    hub.registerNodeView(&b);
    bool nested = false;
    a.onEvent = [&] {
        // Without this guard the nested event would run the hook again and recurse without end,
        // since A also receives the event that it raises.
        if (nested)
            return;
        nested = true;
        hub.notifyNodeChangedEvent(token<FwObjCore>(6));
    };
    hub.notifyNodeClearedEvent(token<FwNode>(5));
    EXPECT_EQ(joined(log), "A nodeCleared #5\n"
                           "A nodeChanged(core) #6\n"
                           "B nodeChanged(core) #6\n"
                           "B nodeCleared #5\n");
}

// The delivery follows the registry as it grows: C is appended while A is being called, and the
// loop reaches it after B. A loop over a copy made at the start would leave C out.
TEST(FwMainNodeEventsTest, ViewRegisteredDuringDeliveryIsVisitedInTheSameDelivery)
{
    FwMain hub;
    Log log;
    RecordingListener a("A", log), b("B", log), c("C", log);
    hub.registerNodeView(&a);
    hub.registerNodeView(&b);
    a.onEvent = [&] { hub.registerNodeView(&c); };
    hub.notifyNodeClearedEvent(token<FwNode>(5));
    EXPECT_EQ(joined(log), "A nodeCleared #5\nB nodeCleared #5\nC nodeCleared #5\n");
}

// The delivery steps through the registry by position, and a removal closes the gap at once. In
// the last case B, at position 1, removes A: B moves to 0 and C to 1, the loop goes on with
// position 2, and C is skipped. The second delivery shows the registry that remains.
TEST(FwMainNodeEventsTest, UnregisteringDuringDeliveryMovesLaterViewsForward)
{
    struct Case {
        const char *name;
        int unregisteringView; // index into the views; it unregisters `victim`
        int victim;
        const char *firstDelivery;
        const char *secondDelivery;
    };
    const Case cases[] = {
        // The current view leaves: the one after it moves into its place
        // and is not visited in this delivery.
        {"current view leaves", 0, 0, "A nodeCleared #5\nC nodeCleared #5\n",
         "B nodeCleared #5\nC nodeCleared #5\n"},
        {"middle view leaves", 1, 1, "A nodeCleared #5\nB nodeCleared #5\n",
         "A nodeCleared #5\nC nodeCleared #5\n"},
        {"last view leaves", 2, 2, "A nodeCleared #5\nB nodeCleared #5\nC nodeCleared #5\n",
         "A nodeCleared #5\nB nodeCleared #5\n"},
        // A later view leaves before its turn: it is simply not visited.
        {"later view leaves", 0, 2, "A nodeCleared #5\nB nodeCleared #5\n",
         "A nodeCleared #5\nB nodeCleared #5\n"},
        // An earlier view leaves: the loop skips the one after the current.
        {"earlier view leaves", 1, 0, "A nodeCleared #5\nB nodeCleared #5\n",
         "B nodeCleared #5\nC nodeCleared #5\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FwMain hub;
        Log log;
        RecordingListener a("A", log), b("B", log), cc("C", log);
        RecordingListener *views[] = {&a, &b, &cc};
        for (RecordingListener *v : views)
            hub.registerNodeView(v);
        // Limits the change to the first delivery, so the second one only reads the resulting
        // registry.
        bool once = false;
        views[c.unregisteringView]->onEvent = [&] {
            if (once)
                return;
            once = true;
            hub.UnregisterNodeView(views[c.victim]);
        };
        hub.notifyNodeClearedEvent(token<FwNode>(5));
        EXPECT_EQ(joined(log), c.firstDelivery);
        log.clear();
        hub.notifyNodeClearedEvent(token<FwNode>(5));
        EXPECT_EQ(joined(log), c.secondDelivery);
    }
}

// A handler's exception isn't swallowed: B is not called and the raiser gets the error. The second
// delivery, with A's hook emptied, shows that the registry is intact and usable afterwards.
TEST(FwMainNodeEventsTest, ExceptionOfAHandlerEndsTheDeliveryAndReachesTheRaiser)
{
    FwMain hub;
    Log log;
    RecordingListener a("A", log), b("B", log);
    hub.registerNodeView(&a);
    hub.registerNodeView(&b);
    a.onEvent = [] { throw std::runtime_error("handler failed"); };
    EXPECT_THROW(hub.notifyNodeClearedEvent(token<FwNode>(5)), std::runtime_error);
    EXPECT_EQ(joined(log), "A nodeCleared #5\n");
    a.onEvent = nullptr;
    log.clear();
    hub.notifyNodeClearedEvent(token<FwNode>(5));
    EXPECT_EQ(joined(log), "A nodeCleared #5\nB nodeCleared #5\n");
}

// B is registered from a second thread while A is being called. Had that call got through during
// the delivery, B would have been visited in it, as a view registered on the same thread is; its
// absence from the log shows that the other thread had to wait.
TEST(FwMainNodeEventsTest, RegistrationFromAnotherThreadWaitsForTheDelivery)
{
    FwMain hub;
    Log log;
    RecordingListener a("A", log), b("B", log);
    hub.registerNodeView(&a);
    // Declared after the hub and the listeners, so it is joined before they are destroyed, even
    // when the test leaves early.
    std::jthread other;
    a.onEvent = [&] {
        // Starts the thread once only. Assigning to a running jthread would first join it, and
        // that thread may be waiting for this very delivery to end.
        if (!other.joinable())
            other = std::jthread([&] { hub.registerNodeView(&b); });
    };
    hub.notifyNodeClearedEvent(token<FwNode>(5));
    // Joining makes sure the registration has finished before the registry is queried below.
    other.join();
    // B could register only after the delivery had released the registry.
    EXPECT_EQ(joined(log), "A nodeCleared #5\n");
    EXPECT_TRUE(hub.isNodeViewRegistered(&b));
}

TEST(FwMainNodeEventsTest, InstanceIsOneHubForTheProcess)
{
    EXPECT_EQ(&FwMain::instance(), &FwMain::instance());
    Log log;
    RecordingListener a("A", log);
    // The instance outlives this test, so the local listener has to be unregistered again;
    // otherwise the hub would keep a pointer to a destroyed object.
    FwMain::instance().registerNodeView(&a);
    FwMain::instance().notifyNodeClearedEvent(token<FwNode>(5));
    FwMain::instance().UnregisterNodeView(&a);
    FwMain::instance().notifyNodeClearedEvent(token<FwNode>(5));
    EXPECT_EQ(joined(log), "A nodeCleared #5\n");
    EXPECT_FALSE(FwMain::instance().isNodeViewRegistered(&a));
}

// ---- Model events -----------------------------------------------------------------

/// A hub over a small node-view tree: #1 root, #2 below #1, #3 below #2,
/// #4 another root.
struct ModelHub {
    FwMain hub;
    Log log;
    // Maps a view to its parent. A view without an entry, here #1 and #4, counts as a root. Tests
    // may change the map to reshape the tree.
    std::map<FwNodeView *, FwNodeView *> parents{
        {token<FwNodeView>(2), token<FwNodeView>(1)},
        {token<FwNodeView>(3), token<FwNodeView>(2)},
    };
    FwNodeView *root = token<FwNodeView>(1);
    FwNodeView *child = token<FwNodeView>(2);
    FwNodeView *grandChild = token<FwNodeView>(3);
    FwNodeView *otherRoot = token<FwNodeView>(4);

    ModelHub()
    {
        // The function captures this, so a ModelHub must stay where it was built and not be copied
        // or moved. It looks into the map on each call, which makes later changes to parents take
        // effect.
        hub.setNodeViewParentFunction([this](FwNodeView *v) -> FwNodeView * {
            auto it = parents.find(v);
            return it == parents.end() ? nullptr : it->second;
        });
    }
};

// Models are registered in mixed order on purpose: the calls must follow the tree from the view
// upwards, and registration order counts just among models of the same view, as for top1 and top2.
// The model of #4 is on no path from #3 and stays silent.
TEST(FwMainModelEventsTest, BracketsReachOwnModelsFirstThenEachAncestorsUpToTheRoot)
{
    struct Case {
        const char *name;
        std::function<void(FwMain &, FwNodeView *)> begin;
        std::function<void(FwMain &, FwNodeView *)> end;
        const char *beginName;
        const char *endName;
    };
    const Case cases[] = {
        {"insert rows", [](FwMain &h, FwNodeView *v) { h.notifyBeginInsertRowsEvent(v, 1, 2); },
         [](FwMain &h, FwNodeView *v) { h.notifyEndInsertRowsEvent(v); }, "beginInsertNodeRows", "endInsertNodeRows"},
        {"remove rows", [](FwMain &h, FwNodeView *v) { h.notifyBeginRemoveRowsEvent(v, 1, 2); },
         [](FwMain &h, FwNodeView *v) { h.notifyEndRemoveRowsEvent(v); }, "beginRemoveNodeRows", "endRemoveNodeRows"},
        {"insert columns", [](FwMain &h, FwNodeView *v) { h.notifyBeginInsertColumnsEvent(v, 1, 2); },
         [](FwMain &h, FwNodeView *v) { h.notifyEndInsertColumnsEvent(v); }, "beginInsertNodeColumns",
         "endInsertNodeColumns"},
        {"remove columns", [](FwMain &h, FwNodeView *v) { h.notifyBeginRemoveColumnsEvent(v, 1, 2); },
         [](FwMain &h, FwNodeView *v) { h.notifyEndRemoveColumnsEvent(v); }, "beginRemoveNodeColumns",
         "endRemoveNodeColumns"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModelHub m;
        RecordingModel own("own", m.log), mid("mid", m.log), top1("top1", m.log), top2("top2", m.log),
            other("other", m.log);
        m.hub.registerNodeViewModel(m.root, &top1);
        m.hub.registerNodeViewModel(m.grandChild, &own);
        m.hub.registerNodeViewModel(m.otherRoot, &other);
        m.hub.registerNodeViewModel(m.child, &mid);
        m.hub.registerNodeViewModel(m.root, &top2);
        c.begin(m.hub, m.grandChild);
        c.end(m.hub, m.grandChild);
        // Every model is told the view that changes, #3, also when it is registered for an
        // ancestor, so the text after the model's name is the same for all four.
        const std::string b = std::string(" ") + c.beginName + " #3 1 2\n";
        const std::string e = std::string(" ") + c.endName + "\n";
        EXPECT_EQ(joined(m.log), "own" + b + "mid" + b + "top1" + b + "top2" + b +
                                     "own" + e + "mid" + e + "top1" + e + "top2" + e);
    }
}

// The hub takes 64-bit row numbers but the models take int, and only the low 32 bits get through:
// 2^32 + 5 arrives as 5 and 2^32 + 7 as 7. The columns 0 and 3 pass unchanged.
TEST(FwMainModelEventsTest, RowNumbersAreTruncatedTo32Bits)
{
    ModelHub m;
    RecordingModel model("m", m.log);
    m.hub.registerNodeViewModel(m.root, &model);
    m.hub.notifyBeginInsertRowsEvent(m.root, (uint64_t(1) << 32) + 5, (uint64_t(1) << 32) + 7);
    m.hub.notifyEndInsertRowsEvent(m.root);
    m.hub.notifyDataChangedEvent(m.root, (uint64_t(1) << 32) + 1, 0, m.child, (uint64_t(1) << 32) + 2, 3);
    EXPECT_EQ(joined(m.log), "m beginInsertNodeRows #1 5 7\n"
                             "m endInsertNodeRows\n"
                             "m nodeDataChanged #1 1 0 #2 2 3\n");
}

// Begin captures the models it has called, and End works from that list instead of the current
// registrations, so each model sees matched pairs. A model that unregisters between the two must
// therefore stay alive until the End.
TEST(FwMainModelEventsTest, EndGoesToTheModelsThatWereToldTheBegin)
{
    ModelHub m;
    RecordingModel early("early", m.log), late("late", m.log);
    m.hub.registerNodeViewModel(m.child, &early);
    m.hub.notifyBeginInsertRowsEvent(m.child, 0, 0);
    // Registered after the Begin: not told the End. Unregistered after the
    // Begin: still told the End.
    m.hub.registerNodeViewModel(m.root, &late);
    m.hub.UnregisterNodeViewModel(m.child, &early);
    m.hub.notifyEndInsertRowsEvent(m.child);
    // The pending list is gone: a second End calls nothing.
    m.hub.notifyEndInsertRowsEvent(m.child);
    EXPECT_EQ(joined(m.log), "early beginInsertNodeRows #2 0 0\n"
                             "early endInsertNodeRows\n");
}

// Begin stores a list even when it finds no model. The model that registers afterwards is thus not
// given an End without a Begin; the End merely removes the empty entry.
TEST(FwMainModelEventsTest, BeginWithoutModelsKeepsAnEmptyPendingList)
{
    ModelHub m;
    RecordingModel model("m", m.log);
    m.hub.notifyBeginRemoveRowsEvent(m.child, 0, 0);
    m.hub.registerNodeViewModel(m.child, &model);
    m.hub.notifyEndRemoveRowsEvent(m.child);
    EXPECT_EQ(joined(m.log), "");
    // The entry was removed: the next bracket captures the model.
    m.hub.notifyBeginRemoveRowsEvent(m.child, 4, 4);
    m.hub.notifyEndRemoveRowsEvent(m.child);
    EXPECT_EQ(joined(m.log), "m beginRemoveNodeRows #2 4 4\nm endRemoveNodeRows\n");
}

// Each Begin calls the models registered at that moment, but a list already pending for the view
// is not replaced. The first End therefore reaches just "first" and uses the list up; the second
// End finds nothing, and "second" gets no End for its Begin.
TEST(FwMainModelEventsTest, SecondBeginBeforeTheEndKeepsTheFirstCapturedList)
{
    ModelHub m;
    RecordingModel first("first", m.log), second("second", m.log);
    m.hub.registerNodeViewModel(m.root, &first);
    m.hub.notifyBeginInsertRowsEvent(m.root, 0, 0);
    m.hub.registerNodeViewModel(m.root, &second);
    m.hub.notifyBeginInsertRowsEvent(m.root, 1, 1);
    m.hub.notifyEndInsertRowsEvent(m.root);
    m.hub.notifyEndInsertRowsEvent(m.root);
    EXPECT_EQ(joined(m.log), "first beginInsertNodeRows #1 0 0\n"
                             "first beginInsertNodeRows #1 1 1\n"
                             "second beginInsertNodeRows #1 1 1\n"
                             "first endInsertNodeRows\n");
}

// The pending list must be taken out before the End callbacks run. If it were still there, the
// Begin raised from onEnd would keep the old list, which would then be dropped with the finished
// bracket, and the second End would call nobody.
TEST(FwMainModelEventsTest, ModelStartingTheNextBracketFromItsEndGetsAFreshList)
{
    ModelHub m;
    RecordingModel model("m", m.log);
    m.hub.registerNodeViewModel(m.root, &model);
    bool again = true;
    model.onEnd = [&] {
        if (!again)
            return;
        // Set before the nested Begin, so the End of the second bracket doesn't open a third.
        again = false;
        m.hub.notifyBeginInsertRowsEvent(m.root, 9, 9);
    };
    m.hub.notifyBeginInsertRowsEvent(m.root, 0, 0);
    m.hub.notifyEndInsertRowsEvent(m.root);
    m.hub.notifyEndInsertRowsEvent(m.root);
    EXPECT_EQ(joined(m.log), "m beginInsertNodeRows #1 0 0\n"
                             "m endInsertNodeRows\n"
                             "m beginInsertNodeRows #1 9 9\n"
                             "m endInsertNodeRows\n");
}

// The first view given, #2, decides who is called: its own models, then those of its ancestors.
// The bottom view #3 is merely passed along, and the model of the other root hears nothing.
TEST(FwMainModelEventsTest, DataChangeAndSelectionGoToTheModelListOfTheView)
{
    ModelHub m;
    RecordingModel own("own", m.log), top("top", m.log), other("other", m.log);
    m.hub.registerNodeViewModel(m.child, &own);
    m.hub.registerNodeViewModel(m.root, &top);
    m.hub.registerNodeViewModel(m.otherRoot, &other);
    m.hub.notifyDataChangedEvent(m.child, 3, 0, m.grandChild, 4, 2);
    m.hub.notifyRefreshNodeViewSelection(m.child);
    EXPECT_EQ(joined(m.log), "own nodeDataChanged #2 3 0 #3 4 2\n"
                             "top nodeDataChanged #2 3 0 #3 4 2\n"
                             "own refreshSelection\n"
                             "top refreshSelection\n");
}

// Unlike the listener registry, a model list keeps duplicates. The model is called twice, then
// once after one occurrence is removed, then not at all, which makes the three lines below.
TEST(FwMainModelEventsTest, ModelRegisteredTwiceIsCalledTwiceUntilOneOccurrenceGoes)
{
    ModelHub m;
    RecordingModel model("m", m.log);
    m.hub.registerNodeViewModel(m.root, &model);
    m.hub.registerNodeViewModel(m.root, &model);
    m.hub.notifyRefreshNodeViewSelection(m.root);
    m.hub.UnregisterNodeViewModel(m.root, &model);
    m.hub.notifyRefreshNodeViewSelection(m.root);
    m.hub.UnregisterNodeViewModel(m.root, &model);
    m.hub.notifyRefreshNodeViewSelection(m.root);
    EXPECT_EQ(joined(m.log), "m refreshSelection\nm refreshSelection\nm refreshSelection\n");
    EXPECT_TRUE(m.hub.nodeViewModels(m.root).empty());
}

// Each call names something that is not there: a model unknown to the view, a view without models,
// a model without a proxy, and an End without a Begin. The existing model and its proxy must come
// through unchanged.
TEST(FwMainModelEventsTest, UnregisteringAbsentEntriesChangesNothing)
{
    ModelHub m;
    RecordingModel a("a", m.log), b("b", m.log);
    RecordingProxy p("p", m.log);
    m.hub.registerNodeViewModel(m.root, &a);
    m.hub.registerProxyNodeViewModel(&a, &p);
    m.hub.UnregisterNodeViewModel(m.root, &b);
    m.hub.UnregisterNodeViewModel(m.otherRoot, &a);
    m.hub.UnregisterProxyNodeViewModel(&b, &p);
    m.hub.notifyEndInsertRowsEvent(m.root); // no pending list
    m.hub.notifyInvalidateFilterEvent(m.root);
    EXPECT_EQ(joined(m.log), "p refreshFilter\n");
    EXPECT_EQ(m.hub.nodeViewModels(m.root), std::vector<UINodeViewModelInterface *>{&a});
}

// Invalidation walks the models of the view and its ancestors and refreshes one proxy for each.
// "own" has p1 and p2, and the earlier p1 is taken; "bare" has none and is passed over; "top"
// contributes p3.
TEST(FwMainModelEventsTest, FilterInvalidationCallsTheFirstProxyOfEachModel)
{
    ModelHub m;
    RecordingModel own("own", m.log), top("top", m.log), bare("bare", m.log);
    RecordingProxy p1("p1", m.log), p2("p2", m.log), p3("p3", m.log);
    m.hub.registerNodeViewModel(m.child, &own);
    m.hub.registerNodeViewModel(m.child, &bare);
    m.hub.registerNodeViewModel(m.root, &top);
    m.hub.registerProxyNodeViewModel(&top, &p3);
    m.hub.registerProxyNodeViewModel(&own, &p1);
    m.hub.registerProxyNodeViewModel(&own, &p2);
    m.hub.notifyInvalidateFilterEvent(m.child);
    EXPECT_EQ(joined(m.log), "p1 refreshFilter\np3 refreshFilter\n");

    // The pairing of the model goes even when another proxy is named.
    m.log.clear();
    // Names p3, which is paired with "top", yet removes the first pairing of "own", that is p1.
    // After that p2 is first for "own", and "top" still has p3.
    m.hub.UnregisterProxyNodeViewModel(&own, &p3);
    m.hub.notifyInvalidateFilterEvent(m.child);
    EXPECT_EQ(joined(m.log), "p2 refreshFilter\np3 refreshFilter\n");
}

// Each model unregisters itself while it is being released, which shifts the list under the hub.
// All three must still be released once, in contrast to the listener delivery, where the view
// after a leaving one is skipped. The model of the parent #1 is not released.
TEST(FwMainModelEventsTest, ResetReleasesEachModelOnceWhileTheyUnregister)
{
    ModelHub m;
    RecordingModel a("a", m.log), b("b", m.log), c("c", m.log), top("top", m.log);
    for (RecordingModel *model : {&a, &b, &c}) {
        m.hub.registerNodeViewModel(m.child, model);
        // The model pointer is captured by value because the loop variable changes; a reference
        // would dangle by the time the hook runs.
        model->onRelease = [&m, model] { m.hub.UnregisterNodeViewModel(m.child, model); };
    }
    m.hub.registerNodeViewModel(m.root, &top);
    m.hub.notifyResetModelEvent(m.child);
    EXPECT_EQ(joined(m.log), "a releaseNodeView\nb releaseNodeView\nc releaseNodeView\n");
    EXPECT_TRUE(m.hub.nodeViewModels(m.child).empty());

    // Ancestors are not consulted.
    m.log.clear();
    m.hub.notifyResetModelEvent(m.grandChild);
    EXPECT_EQ(joined(m.log), "");
}

// With no parent function set, the hub can't climb from #2 to #1, so only the models of the view
// itself are called.
TEST(FwMainModelEventsTest, WithoutParentFunctionEveryViewIsARoot)
{
    FwMain hub;
    Log log;
    RecordingModel own("own", log), top("top", log);
    hub.registerNodeViewModel(token<FwNodeView>(2), &own);
    hub.registerNodeViewModel(token<FwNodeView>(1), &top);
    hub.notifyRefreshNodeViewSelection(token<FwNodeView>(2));
    EXPECT_EQ(joined(log), "own refreshSelection\n");
}

TEST(FwMainModelEventsTest, ParentCycleEndsTheModelListWalk)
{
    ModelHub m;
    // Closes a ring in which #1 has the parent #3, #3 has #2 and #2 has #1. The walk from #2 finds
    // no model there, then a at #1 and b at #3, and has to stop on meeting #2 again instead of
    // going round forever.
    m.parents[m.root] = m.grandChild;
    RecordingModel a("a", m.log), b("b", m.log);
    m.hub.registerNodeViewModel(m.root, &a);
    m.hub.registerNodeViewModel(m.grandChild, &b);
    m.hub.notifyRefreshNodeViewSelection(m.child);
    EXPECT_EQ(joined(m.log), "a refreshSelection\nb refreshSelection\n");
}

// ---- History events ----------------------------------------------------------------

TEST(FwMainHistoryEventsTest, ListenersOfTheListAreCalledInRegistrationOrder)
{
    FwMain hub;
    Log log;
    RecordingHistory h1("h1", log), h2("h2", log), h3("h3", log);
    FwAttrHistList *list = token<FwAttrHistList>(9);
    FwAttrHistList *otherList = token<FwAttrHistList>(10);
    // h2 is registered ahead of h1, so the expected order can't come from the names or the order
    // of declaration. h3 watches another list and must stay out of these events.
    hub.registerDataHistory(list, &h2);
    hub.registerDataHistory(otherList, &h3);
    hub.registerDataHistory(list, &h1);
    hub.notifyAttrHistInsertedEvent(list, 0);
    // The hub hands the index on without checking it against the list, so -4 reaches the listeners
    // as it is.
    hub.notifyAttrHistUpdatedEvent(list, -4);
    hub.notifyAttrHistDeletedEvent(list, 7);
    hub.notifyAttrHistInsertedEvent(token<FwAttrHistList>(11), 1); // no listeners
    EXPECT_EQ(joined(log), "h2 inserted #9 0\nh1 inserted #9 0\n"
                           "h2 updated #9 -4\nh1 updated #9 -4\n"
                           "h2 deleted #9 7\nh1 deleted #9 7\n");

    log.clear();
    hub.UnregisterDataHistory(list, &h2);
    // h3 is registered, but for another list. The call must not touch that registration, which the
    // last event on otherList confirms.
    hub.UnregisterDataHistory(list, &h3); // not registered for this list
    hub.notifyAttrHistInsertedEvent(list, 2);
    hub.UnregisterDataHistory(list, &h1);
    hub.notifyAttrHistInsertedEvent(list, 3);
    hub.notifyAttrHistDeletedEvent(otherList, 5);
    EXPECT_EQ(joined(log), "h1 inserted #9 2\nh3 deleted #10 5\n");
}

/// A history view that re-registers for its list when told about an
/// insertion, as a view that rebuilds itself does.
class ReregisteringHistory : public UIAttrHistoryInterface {
public:
    ReregisteringHistory(FwMain &hub, Log &log) : m_hub(hub), m_log(log) {}
    void attrHistInsertedEvent(FwAttrHistList *list, int index) override
    {
        m_log.push_back("inserted " + std::to_string(index));
        // Unregistering and registering again moves the view to the end of the list's listeners
        // while the hub is still delivering to them.
        m_hub.UnregisterDataHistory(list, this);
        m_hub.registerDataHistory(list, this);
    }
    // The test raises insertions only, so the other two handlers are needed just to make the class
    // concrete.
    void attrHistUpdatedEvent(FwAttrHistList *, int) override {}
    void attrHistDeletedEvent(FwAttrHistList *, int) override {}

private:
    FwMain &m_hub;
    Log &m_log;
};

// The re-registration turns the order view, other into other, view. A loop over the live list
// could then skip "other" or call the view a second time; expected is one call for each, in the
// order from before the event.
TEST(FwMainHistoryEventsTest, ListenerReregisteringDuringTheCallIsCalledOnce)
{
    FwMain hub;
    Log log;
    ReregisteringHistory view(hub, log);
    RecordingHistory other("other", log);
    FwAttrHistList *list = token<FwAttrHistList>(9);
    hub.registerDataHistory(list, &view);
    hub.registerDataHistory(list, &other);
    hub.notifyAttrHistInsertedEvent(list, 1);
    EXPECT_EQ(joined(log), "inserted 1\nother inserted #9 1\n");
}

TEST(FwMainTest, GlobalMutexIsOneLockForTheProcess)
{
    std::mutex &lock = FwMain::instance().globalMutex();
    EXPECT_EQ(&lock, &FwMain::instance().globalMutex());
    // try_lock succeeds only while nobody holds the mutex, and calling it on a std::mutex that
    // this thread already owns would be undefined. The unlock gives it back for the rest of the
    // process.
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

} // namespace
