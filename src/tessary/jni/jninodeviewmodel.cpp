// Natives of ipallwick's node-view models (INodeViewTable, INodeViewTree,
// INodeViewWidget): JNodeViewModel receives the hub's change callbacks of
// one node view and calls the event methods of the Java view object.
//
// Threads: the hub calls a model on whichever thread changes the graph; the
// model obtains that thread's JNIEnv (attaching it as a daemon when it is
// not attached) and frees every local reference it makes, since a thread
// attached here never returns to Java to free them. A Java exception raised
// by an event method is reported and cleared.
#include "tessary/jni/jnibinding_p.h"

#include "tessary/runtime/fwmain.h"
#include "tessary/runtime/uinodeviewmodelinterface.h"
#include "tessary/view/fwnodeview.h"

using namespace tessaryjni;

namespace {

/// The model of one Java view object. Owned by that object (its handle);
/// holds the Java object by a global reference and, while registered, one
/// share of its node view.
class JNodeViewModel final : public UINodeViewModelInterface {
public:
    JNodeViewModel(JNIEnv *env, jobject self) : m_self(env->NewGlobalRef(self)) {}

    /// Unregisters the model and deletes the global reference; call before
    /// deleting the model.
    void release(JNIEnv *env)
    {
        setNodeView(nullptr);
        if (m_self)
            env->DeleteGlobalRef(m_self);
        m_self = nullptr;
    }

    /// Registers the model for `view` (none for null); nothing when it is
    /// registered for that view already.
    void setNodeView(std::shared_ptr<INodeView> view)
    {
        auto *next = dynamic_cast<FwNodeView *>(view.get());
        if (next == m_view && view)
            return;
        if (m_view)
            FwMain::instance().UnregisterNodeViewModel(m_view, this);
        m_view = next;
        m_share = next ? std::move(view) : nullptr;
        if (m_view)
            FwMain::instance().registerNodeViewModel(m_view, this);
    }

    void beginInsertNodeRows(FwNodeView *parent, int first, int last) override { store(parent, first, last); }
    void endInsertNodeRows() override { forwardRange(jniBridge().gui.mRowsInserted); }
    void beginRemoveNodeRows(FwNodeView *parent, int first, int last) override
    {
        store(parent, first, last);
        forwardRange(jniBridge().gui.mRowsAboutToBeRemoved);
    }
    void endRemoveNodeRows() override {}
    void beginInsertNodeColumns(FwNodeView *parent, int first, int last) override { store(parent, first, last); }
    void endInsertNodeColumns() override { forwardRange(jniBridge().gui.mColumnsInserted); }
    void beginRemoveNodeColumns(FwNodeView *parent, int first, int last) override
    {
        store(parent, first, last);
        forwardRange(jniBridge().gui.mColumnsAboutToBeRemoved);
    }
    void endRemoveNodeColumns() override {}

    /// One dataChangedEvent per changed row, with the row's node view taken
    /// from the parent of the first changed item's view.
    void nodeDataChanged(FwNodeView *topView, int topRow, int, FwNodeView *, int bottomRow, int) override
    {
        if (!topView)
            return;
        std::shared_ptr<INodeView> parent = topView->parent();
        if (!parent)
            return;
        for (int row = topRow; row <= bottomRow; ++row) {
            if (row < 0 || static_cast<size_t>(row) >= parent->subNodeViewCount())
                continue;
            forwardView(jniBridge().gui.mDataChanged, parent->subNodeView(static_cast<size_t>(row)));
        }
    }
    void refreshSelection() override {}
    void releaseNodeView() override
    {
        // The view is going: stop using it, then tell Java with an empty
        // node view.
        if (m_view)
            FwMain::instance().UnregisterNodeViewModel(m_view, this);
        m_view = nullptr;
        m_share.reset();
        forwardView(jniBridge().gui.mRootNodeDeleted, nullptr);
    }

private:
    void store(FwNodeView *parent, int first, int last)
    {
        m_parent = parent;
        m_first = first;
        m_last = last;
    }

    /// A new Java INodeView whose holder holds `view` (may be empty).
    jobject newView(JNIEnv *env, std::shared_ptr<INodeView> view)
    {
        const JIDTessary &t = jniBridge().tessary;
        jobject object = env->NewObject(t.cINodeView, t.mINodeView);
        if (!object || env->ExceptionCheck())
            return nullptr;
        if (auto *holder = static_cast<std::shared_ptr<INodeView> *>(getJNICppPtr(env, object)))
            *holder = std::move(view);
        return object;
    }

    void finish(JNIEnv *env, jobject local)
    {
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            env->ExceptionClear();
        }
        if (local)
            env->DeleteLocalRef(local);
    }

    /// The row or column event `method` with the stored parent (not shared:
    /// the Java object must not keep it) and range.
    void forwardRange(jmethodID method)
    {
        JNIEnv *env = getJNIEnv(jniBridge().vm);
        if (!env || !m_self || !method)
            return;
        std::shared_ptr<INodeView> unowned(std::shared_ptr<INodeView>(), static_cast<INodeView *>(m_parent));
        jobject parent = newView(env, unowned);
        env->CallVoidMethod(m_self, method, parent, static_cast<jint>(m_first), static_cast<jint>(m_last));
        finish(env, parent);
    }

    /// The event `method` with a Java INodeView sharing `view`.
    void forwardView(jmethodID method, std::shared_ptr<INodeView> view)
    {
        JNIEnv *env = getJNIEnv(jniBridge().vm);
        if (!env || !m_self || !method)
            return;
        jobject object = newView(env, std::move(view));
        env->CallVoidMethod(m_self, method, object);
        finish(env, object);
    }

    jobject m_self;                       // global reference to the Java view object
    FwNodeView *m_view = nullptr;         // the registered node view; null when none
    std::shared_ptr<INodeView> m_share;   // one share of it while registered
    FwNodeView *m_parent = nullptr;       // parent of the last begin callback
    int m_first = 0;                      // range of the last begin callback
    int m_last = 0;
};

JNodeViewModel &modelOf(JNIEnv *env, jobject self, const char *function)
{
    return *requireJNICppPtr<JNodeViewModel>(env, self, function);
}

void initModel(JNIEnv *env, jobject self, const char *function)
{
    jniGuardVoid(env, function, [&] { setJNICppPtr(env, self, new JNodeViewModel(env, self)); });
}

void destroyModel(JNIEnv *env, jobject self, const char *function)
{
    jniGuardVoid(env, function, [&] {
        auto *model = static_cast<JNodeViewModel *>(getJNICppPtr(env, self));
        if (!model)
            return;
        model->release(env);
        delete model;
        setJNICppPtr(env, self, nullptr);
    });
}

} // namespace

extern "C" {

JNIEXPORT void JNICALL Java_ipallwick_INodeViewTable_init(JNIEnv *env, jobject self)
{
    initModel(env, self, "Java_ipallwick_INodeViewTable_init");
}

JNIEXPORT void JNICALL Java_ipallwick_INodeViewTable_destroy(JNIEnv *env, jobject self)
{
    destroyModel(env, self, "Java_ipallwick_INodeViewTable_destroy");
}

JNIEXPORT void JNICALL Java_ipallwick_INodeViewTable_setNodeViewIntern(JNIEnv *env, jobject self, jobject view)
{
    jniGuardVoid(env, "Java_ipallwick_INodeViewTable_setNodeViewIntern", [&] {
        modelOf(env, self, "Java_ipallwick_INodeViewTable_setNodeViewIntern")
            .setNodeView(sharedOrNull<INodeView>(env, view));
    });
}

JNIEXPORT void JNICALL Java_ipallwick_INodeViewTree_init(JNIEnv *env, jobject self)
{
    initModel(env, self, "Java_ipallwick_INodeViewTree_init");
}

JNIEXPORT void JNICALL Java_ipallwick_INodeViewTree_destroy(JNIEnv *env, jobject self)
{
    destroyModel(env, self, "Java_ipallwick_INodeViewTree_destroy");
}

JNIEXPORT void JNICALL Java_ipallwick_INodeViewTree_setNodeViewIntern(JNIEnv *env, jobject self, jobject view)
{
    jniGuardVoid(env, "Java_ipallwick_INodeViewTree_setNodeViewIntern", [&] {
        modelOf(env, self, "Java_ipallwick_INodeViewTree_setNodeViewIntern")
            .setNodeView(sharedOrNull<INodeView>(env, view));
    });
}

JNIEXPORT void JNICALL Java_ipallwick_INodeViewWidget_init(JNIEnv *env, jobject self)
{
    initModel(env, self, "Java_ipallwick_INodeViewWidget_init");
}

JNIEXPORT void JNICALL Java_ipallwick_INodeViewWidget_destroy(JNIEnv *env, jobject self)
{
    destroyModel(env, self, "Java_ipallwick_INodeViewWidget_destroy");
}

JNIEXPORT void JNICALL Java_ipallwick_INodeViewWidget_setNodeViewIntern(JNIEnv *env, jobject self, jobject view)
{
    // A widget shows one object, whose row belongs to the parent view.
    jniGuardVoid(env, "Java_ipallwick_INodeViewWidget_setNodeViewIntern", [&] {
        auto &model = modelOf(env, self, "Java_ipallwick_INodeViewWidget_setNodeViewIntern");
        std::shared_ptr<INodeView> shown = sharedOrNull<INodeView>(env, view);
        model.setNodeView(shown ? shown->parent() : nullptr);
    });
}

} // extern "C"
