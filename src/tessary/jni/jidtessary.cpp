// The identifier caches and the load hooks of the Java bridge (see
// jidtessary.h).
#include "tessary/jni/jidtessary.h"
#include "tessary/jni/jnibinding_p.h"

#include "cmjni.h"
#include "iexception.h"

namespace {

/// Runs the lookups of one cache; the first failure becomes a pending Java
/// exception and ends them.
template <class F>
void lookUp(JNIEnv *env, F &&lookups) noexcept
{
    // The JVM calls the load hook and cannot receive a C++ exception, and as this function is
    // noexcept, an escaping one would end the process. Both handlers turn the exception into a
    // pending Java one, which JNI_OnLoad finds with ExceptionCheck after each step.
    try {
        lookups();
    } catch (const IException &e) {
        throwJException(env, IException(e));
    } catch (...) {
        throwJException(env, IException(IEX_INTERNAL, "tessary_jni", 0, "JNI_OnLoad", "Unknown C++ exception"));
    }
}

// Works on the caller's own variable, so that it is null afterwards and a second call does
// nothing. Entries left null by an init that broke off are passed over.
void release(JNIEnv *env, jobject &reference)
{
    if (reference)
        env->DeleteGlobalRef(reference);
    reference = nullptr;
}

// A jclass variable cannot bind to a jobject reference, so this overload goes through a jobject
// copy and then clears the caller's variable itself. The inner call passes a plain jobject and
// picks the non-template overload, which wins on an equal match; otherwise this would recurse.
template <class T>
void release(JNIEnv *env, T *&reference)
{
    jobject plain = reference;
    release(env, plain);
    reference = nullptr;
}

} // namespace

// The state is built on the first call, once even when threads race for it, and later calls return
// the same object, so callers may keep the reference.
JniBridge &jniBridge()
{
    static JniBridge bridge;
    return bridge;
}

// Classes come first because the method and constant lookups below take the class as an argument.
// A new entry therefore goes after its class, and a new class or constant must also be added to
// the lists in unInit.
void JIDTessary::init(JNIEnv *env)
{
    lookUp(env, [&] {
        JavaVM *vm = nullptr;
        if (env->GetJavaVM(&vm) != JNI_OK || !vm)
            throw IException(IEX_INTERNAL, "tessary_jni", 0, "JIDTessary::init",
                             "Cannot get a reference to the virtual machine");
        jniBridge().vm = vm;
        cIApplication = findClass(env, "itessary/IApplication");
        cIServiceCtx = findClass(env, "itessary/IServiceCtx");
        cITerm = findClass(env, "itessary/ITerm");
        cIVariantEx = findClass(env, "itessary/IVariantEx");
        cIAttrHist = findClass(env, "itessary/IAttrHist");
        cIAttrHistList = findClass(env, "itessary/IAttrHistList");
        cINodeView = findClass(env, "itessary/INodeView");
        cIScope = findClass(env, "itessary/IScope");
        cIScopeV = findClass(env, "itessary/IScopeV");
        cIScopeItem = findClass(env, "itessary/IScopeItem");
        cIScopeItemAttr = findClass(env, "itessary/IScopeItemAttr");
        cISession = findClass(env, "itessary/ISession");
        cIFetchDirection = findClass(env, "itessary/IFetchDirection");
        cIAppliedPermissionsMode = findClass(env, "itessary/IAppliedPermissionsMode");
        cIFileInfo = findClass(env, "itessary/IFileInfo");
        cIServerTask = findClass(env, "itessary/IServerTask");
        cIRoleContext = findClass(env, "itessary/IRoleContext");
        cILockType = findClass(env, "itessary/ILockType");
        // "()V" is the constructor without arguments. IServerTask and the three classes that
        // supply constants have no constructor entry: for them only methods or static fields are
        // looked up.
        mIApplication = getMethod(env, cIApplication, "<init>", "()V");
        mIServiceCtx = getMethod(env, cIServiceCtx, "<init>", "()V");
        mITerm = getMethod(env, cITerm, "<init>", "()V");
        mIVariantEx = getMethod(env, cIVariantEx, "<init>", "()V");
        mIAttrHist = getMethod(env, cIAttrHist, "<init>", "()V");
        mIAttrHistList = getMethod(env, cIAttrHistList, "<init>", "()V");
        mINodeView = getMethod(env, cINodeView, "<init>", "()V");
        mIScope = getMethod(env, cIScope, "<init>", "()V");
        mIScopeV = getMethod(env, cIScopeV, "<init>", "()V");
        mIScopeItem = getMethod(env, cIScopeItem, "<init>", "()V");
        mIScopeItemAttr = getMethod(env, cIScopeItemAttr, "<init>", "()V");
        mISession = getMethod(env, cISession, "<init>", "()V");
        mIFileInfo = getMethod(env, cIFileInfo, "<init>", "()V");
        mIRoleContext = getMethod(env, cIRoleContext, "<init>", "()V");
        // "(J)V" means one Java long and no result. A call through these ids must pass a 64-bit
        // jlong, since a plain int in a variable argument list would not be widened.
        mStartProgress = getMethod(env, cIServerTask, "startProgress", "(J)V");
        mProgressChanged = getMethod(env, cIServerTask, "progressChanged", "(J)V");
        mEndProgress = getMethod(env, cIServerTask, "endProgress", "()V");
        // A field descriptor puts the class name between L and a semicolon, unlike the bare slash
        // name that findClass takes above.
        fdForward = getStaticObjectField(env, cIFetchDirection, "Forward", "Litessary/IFetchDirection;");
        fdBackwards = getStaticObjectField(env, cIFetchDirection, "Backwards", "Litessary/IFetchDirection;");
        const char *apm = "Litessary/IAppliedPermissionsMode;";
        apmUser = getStaticObjectField(env, cIAppliedPermissionsMode, "IAPPLIED_PERMISSIONS_USER", apm);
        apmScope = getStaticObjectField(env, cIAppliedPermissionsMode, "IAPPLIED_PERMISSIONS_SCOPE", apm);
        apmNone = getStaticObjectField(env, cIAppliedPermissionsMode, "IAPPLIED_PERMISSIONS_NONE", apm);
        ltLockRead = getStaticObjectField(env, cILockType, "LockRead", "Litessary/ILockType;");
        ltLockWrite = getStaticObjectField(env, cILockType, "LockWrite", "Litessary/ILockType;");
    });
}

// The lists hold the addresses of the members, so release clears the members and not copies.
// Method ids are no references and are merely reset by the final assignment. A class or constant
// missing from the lists would be forgotten there with its global reference still held.
void JIDTessary::unInit(JNIEnv *env)
{
    for (jclass *clazz : {&cIApplication, &cIServiceCtx, &cITerm, &cIVariantEx, &cIAttrHist, &cIAttrHistList,
                          &cINodeView, &cIScope, &cIScopeItem, &cIScopeItemAttr, &cIScopeV, &cISession,
                          &cIFetchDirection, &cIAppliedPermissionsMode, &cIFileInfo, &cIServerTask, &cIRoleContext,
                          &cILockType})
        release(env, *clazz);
    for (jobject *constant : {&fdForward, &fdBackwards, &apmUser, &apmScope, &apmNone, &ltLockRead, &ltLockWrite})
        release(env, *constant);
    *this = JIDTessary();
}

// The three arrays run in parallel: index 9 is cIUser, mIUser and "ischema/IUser". An entry added
// to one must be added to the others at the same index, because the length of names bounds both
// loops.
void JIDFwschema::init(JNIEnv *env)
{
    lookUp(env, [&] {
        jclass *classes[] = {&cIAssociation, &cIClass, &cIField, &cIGeneralization, &cIMultiplicity,
                             &cIPackage,     &cISchema, &cITypeEx, &cIRole,          &cIUser,
                             &cIGroup,       &cIGroupUser, &cIGroupGroup};
        jmethodID *constructors[] = {&mIAssociation, &mIClass, &mIField, &mIGeneralization, &mIMultiplicity,
                                     &mIPackage,     &mISchema, &mITypeEx, &mIRole,          &mIUser,
                                     &mIGroup,       &mIGroupUser, &mIGroupGroup};
        static const char *const names[] = {
            "ischema/IAssociation", "ischema/IClass", "ischema/IField",     "ischema/IGeneralization",
            "ischema/IMultiplicity", "ischema/IPackage", "ischema/ISchema", "ischema/ITypeEx",
            "ischema/IRole",        "ischema/IUser",  "ischema/IGroup",     "ischema/IGroupUser",
            "ischema/IGroupGroup"};
        // All classes are resolved before the first constructor, so a missing class ends the
        // lookups before any constructor entry is written.
        for (size_t i = 0; i < std::size(names); ++i)
            *classes[i] = findClass(env, names[i]);
        for (size_t i = 0; i < std::size(names); ++i)
            *constructors[i] = getMethod(env, *classes[i], "<init>", "()V");
    });
}

void JIDFwschema::unInit(JNIEnv *env)
{
    for (jclass *clazz : {&cIAssociation, &cIClass, &cIField, &cIGeneralization, &cIMultiplicity, &cIPackage,
                          &cISchema, &cITypeEx, &cIRole, &cIUser, &cIGroup, &cIGroupUser, &cIGroupGroup})
        release(env, *clazz);
    *this = JIDFwschema();
}

void JIDFwgui::init(JNIEnv *env)
{
    lookUp(env, [&] {
        cINodeViewModel = findClass(env, "ipallwick/INodeViewModel");
        // The descriptor shared by the four row and column events: a node view, two ints and no
        // result.
        const char *range = "(Litessary/INodeView;II)V";
        mRowsInserted = getMethod(env, cINodeViewModel, "rowsInsertedEvent", range);
        mRowsAboutToBeRemoved = getMethod(env, cINodeViewModel, "rowsAboutToBeRemovedEvent", range);
        mColumnsInserted = getMethod(env, cINodeViewModel, "columnsInsertedEvent", range);
        mColumnsAboutToBeRemoved = getMethod(env, cINodeViewModel, "columnsAboutToBeRemovedEvent", range);
        mDataChanged = getMethod(env, cINodeViewModel, "dataChangedEvent", "(Litessary/INodeView;)V");
        mRootNodeDeleted = getMethod(env, cINodeViewModel, "rootNodeDeletedEvent", "(Litessary/INodeView;)V");
    });
}

void JIDFwgui::unInit(JNIEnv *env)
{
    release(env, cINodeViewModel);
    *this = JIDFwgui();
}

/// Fills common's cache and the three caches of the bridge. Returns JNI 1.6;
/// JNI_ERR when the JVM offers no JNI 1.6 environment. After the first
/// failed lookup the exception stays pending and no further JNI call is
/// made (JNI allows almost none while one is pending).
extern "C" TESSARY_EXPORT jint JNICALL JNI_OnLoad(JavaVM *vm, void *)
{
    void *raw = nullptr;
    // JNI_ERR makes the JVM refuse the library. Nothing has been stored in the bridge at this
    // point.
    if (!vm || vm->GetEnv(&raw, JNI_VERSION_1_6) != JNI_OK || !raw)
        return JNI_ERR;
    auto *env = static_cast<JNIEnv *>(raw);
    JniBridge &bridge = jniBridge();
    bridge.vm = vm;
    bridge.jidc = JIDCommon::getJidc();
    // The other caches wrap their own lookups; common's is wrapped here, so that an exception from
    // it becomes pending as well.
    lookUp(env, [&] { bridge.jidc->init(env); });
    // The version is returned even though loading failed: the pending exception carries the cause,
    // which JNI_ERR could not.
    if (env->ExceptionCheck())
        return JNI_VERSION_1_6;
    bridge.tessary.init(env);
    if (env->ExceptionCheck())
        return JNI_VERSION_1_6;
    bridge.schema.init(env);
    if (env->ExceptionCheck())
        return JNI_VERSION_1_6;
    bridge.gui.init(env);
    // No check follows the last cache, as no further JNI call is made; a failure there is pending
    // like the others.
    return JNI_VERSION_1_6;
}

/// Releases every global reference of the four caches and of the node class
/// cache, and forgets the JVM.
extern "C" TESSARY_EXPORT void JNICALL JNI_OnUnload(JavaVM *vm, void *)
{
    void *raw = nullptr;
    // Without an environment no reference can be deleted, so the caches stay as they are.
    if (!vm || vm->GetEnv(&raw, JNI_VERSION_1_6) != JNI_OK || !raw)
        return;
    auto *env = static_cast<JNIEnv *>(raw);
    JniBridge &bridge = jniBridge();
    // Reverse order of loading: what was built on common's cache goes first, common's cache last.
    tessaryjni::releaseNodeClasses(env);
    releaseJNIHandleFields(env);
    bridge.gui.unInit(env);
    bridge.schema.unInit(env);
    bridge.tessary.unInit(env);
    // Null when JNI_OnLoad returned before it stored common's cache.
    if (bridge.jidc)
        bridge.jidc->unInit(env);
    // Cores that outlive the library find no JVM to release user data in.
    bridge.vm = nullptr;
}
