// Natives of itessary: the server task bridge (IServerTask and its proxy),
// service contexts, sessions and scopes.
#include "tessary/jni/jnibinding_p.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/graph/inode.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/roles/irolecontext.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/runtime/isession.h"
#include "tessary/schema/ischema.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopev.h"

#include "iistream.h"

using namespace tessaryjni;

namespace {

/// The request object of one Java IServerTask: forwards the progress hooks
/// to the Java object's methods. Holds the Java object only weakly (a weak
/// global reference), so that the Java object, which owns the proxy, can
/// be collected. Used by the thread running its request.
class IServerTaskProxy : public IServerTask {
public:
    // The `self` passed to a native is a local reference that ends with that native, so it cannot
    // be stored. The weak global one lasts across calls and threads. If the VM cannot create it,
    // m_self is null and the progress calls return without effect.
    IServerTaskProxy(JNIEnv *env, jobject self) : m_self(env->NewWeakGlobalRef(self)) {}

    /// Deletes the weak reference; call before deleting the proxy.
    void release(JNIEnv *env)
    {
        // Deleting the reference needs an environment, which a destructor is not given; hence this
        // separate step. The null test together with the reset below makes a second release
        // harmless.
        if (m_self)
            env->DeleteWeakGlobalRef(m_self);
        m_self = nullptr;
    }

    // Called from native code while a request runs. Java has no unsigned long, so the total
    // crosses as a jlong: 4096 arrives as 4096, and the same holds up to 2^63 - 1.
    void startProgress(uint64_t total) override
    {
        call(jniBridge().tessary.mStartProgress, static_cast<jlong>(total), true);
    }
    // The value is passed on as it comes, with no throttling or comparison with the total. Each
    // call therefore costs a switch into Java and back.
    void progressChanged(uint64_t value) override
    {
        call(jniBridge().tessary.mProgressChanged, static_cast<jlong>(value), true);
    }
    // The 0 is a filler: with `withValue` false, call() leaves it out. mEndProgress must therefore
    // name a Java method without parameters, while the other two IDs name methods that take one
    // long.
    void endProgress() override { call(jniBridge().tessary.mEndProgress, 0, false); }

private:
    /// Calls the Java method on the thread's environment (attached as a
    /// daemon when needed). A Java exception of the method is reported and
    /// cleared: progress never breaks a request.
    void call(jmethodID method, jlong value, bool withValue)
    {
        // A JNIEnv is valid just for its own thread, so it is fetched on every call and not kept
        // from the constructor. Progress may arrive on another thread than the one that ran init.
        JNIEnv *env = getJNIEnv(jniBridge().vm);
        if (!env || !m_self || !method)
            return;
        // Testing the weak reference itself would not be enough, as the object could be collected
        // right after the test. NewLocalRef settles it in one step: it gives null if the object is
        // gone, or a strong reference that keeps it alive during the Java call.
        jobject self = env->NewLocalRef(m_self);
        if (!self)
            return; // the Java object was collected
        // CallVoidMethod is variadic, so the compiler does not check the argument against the Java
        // signature. `value` has to be a jlong to match a method that takes a long; a narrower
        // type would be read wrongly.
        if (withValue)
            env->CallVoidMethod(self, method, value);
        else
            env->CallVoidMethod(self, method);
        // With an exception pending, most JNI functions must not be called, and it would surface
        // in Java as soon as the request's native returns. It is printed and cleared before the
        // code goes on.
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            env->ExceptionClear();
        }
        // Local references are freed by the VM when control returns to Java, which may be long
        // after a request with thousands of progress steps began. On a thread attached from native
        // code it may not happen before the thread detaches. Deleting it here keeps the number of
        // live references constant.
        env->DeleteLocalRef(self);
    }

    // Null after release() or when the weak reference could not be created; call() checks for it
    // first. Otherwise it is turned into a local reference before use, as the Java object may be
    // collected at any time.
    jweak m_self; // the Java IServerTask
};

// Resolves the proxy that init stored in the Java task. The result is a plain reference without a
// share in ownership, so the task must not be destroyed while a request still uses it. `function`
// names the calling native for the error text.
IServerTaskProxy &taskOf(JNIEnv *env, jobject self, const char *function)
{
    return *requireJNICppPtr<IServerTaskProxy>(env, self, function);
}

/// The session of a Java ISession; empty for a null object or holder, which
/// the request's own session check refuses ("Object is null").
std::shared_ptr<ISession> sessionOf(JNIEnv *env, jobject object)
{
    return sharedOrNull<ISession>(env, object);
}

// Turns a Java node into the INode facade that the requests expect. A null node is not refused
// here: an empty pointer goes to INode::fromFwNode, and the request sees what that returns.
std::shared_ptr<INode> nodeFacadeOf(JNIEnv *env, jobject object)
{
    return INode::fromFwNode(sharedOrNull<FwNode>(env, object));
}

// The anonymous namespace gives this file its own copy, so it does not clash with the helper of
// the same name in jniscopeitems.cpp.
jboolean jbool(bool value)
{
    return value ? JNI_TRUE : JNI_FALSE;
}

} // namespace

extern "C" {

// ---- IServerTask ------------------------------------------------------------

JNIEXPORT void JNICALL Java_itessary_IServerTask_init(JNIEnv *env, jobject self)
{
    // Ownership of the new proxy passes to the Java object as a bare pointer, and nothing but
    // destroy deletes it. An earlier pointer is not looked at, so init belongs once before each
    // destroy.
    jniGuardVoid(env, "Java_itessary_IServerTask_init",
                 [&] { setJNICppPtr(env, self, new IServerTaskProxy(env, self)); });
}

JNIEXPORT void JNICALL Java_itessary_IServerTask_destroy(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_IServerTask_destroy", [&] {
        // The cast is valid because init stores an IServerTaskProxy and no other type. A null
        // pointer means that init did not run or destroy already did, and the native returns
        // quietly.
        auto *proxy = static_cast<IServerTaskProxy *>(getJNICppPtr(env, self));
        if (!proxy)
            return;
        // The order matters: release() needs the living proxy to reach its weak reference, and
        // after the delete nothing would know that reference any more.
        proxy->release(env);
        delete proxy;
        // Clearing the field turns a repeated destroy into a no-op and keeps later natives from
        // finding the address of a deleted proxy.
        setJNICppPtr(env, self, nullptr);
    });
}

JNIEXPORT void JNICALL Java_itessary_IServerTask_interrupt(JNIEnv *env, jobject self)
{
    // A request keeps its Java thread inside the native until it returns. An interrupt meant for a
    // running request therefore comes from a second thread, or from one of the progress methods
    // that the request calls.
    jniGuardVoid(env, "Java_itessary_IServerTask_interrupt",
                 [&] { taskOf(env, self, "Java_itessary_IServerTask_interrupt").interrupt(); });
}

JNIEXPORT jint JNICALL Java_itessary_IServerTask_velkarisServerDefaultPort(JNIEnv *, jclass)
{
    // Static native with a constant result. Nothing here can throw, so it needs no guard.
    return 49588;
}

JNIEXPORT void JNICALL Java_itessary_IServerTask_startLocalServer(JNIEnv *env, jclass)
{
    // Static on both sides: Java passes its class instead of a task, and no proxy has to exist.
    // That is why the lambda captures nothing.
    jniGuardVoid(env, "Java_itessary_IServerTask_startLocalServer", [] { IServerTask::startLocalServer(); });
}

JNIEXPORT void JNICALL Java_itessary_IServerTask_stopLocalServer(JNIEnv *env, jclass)
{
    jniGuardVoid(env, "Java_itessary_IServerTask_stopLocalServer", [] { IServerTask::stopLocalServer(); });
}

// Java overloads connectApplication, and JNI then requires the argument types in the function
// name: `_2` stands for the semicolon that ends a class signature. Renaming or moving the Java
// parameter type breaks the link to this function. The guard uses the short name without that
// suffix.
JNIEXPORT void JNICALL Java_itessary_IServerTask_connectApplication__Litessary_IApplication_2(JNIEnv *env,
                                                                                             jobject self,
                                                                                             jobject application)
{
    jniGuardVoid(env, "Java_itessary_IServerTask_connectApplication", [&] {
        taskOf(env, self, "Java_itessary_IServerTask_connectApplication")
            .connectApplication(sharedOrNull<IApplication>(env, application));
    });
}

// The suffix lists both parameter types, application and string, which is how the VM tells this
// overload from the one above. The string parameter is left unnamed because it is not read.
JNIEXPORT void JNICALL Java_itessary_IServerTask_connectApplication__Litessary_IApplication_2Ljava_lang_String_2(
    JNIEnv *env, jobject self, jobject application, jstring)
{
    // The framework's connect takes no text: the text form behaves as the
    // plain one.
    jniGuardVoid(env, "Java_itessary_IServerTask_connectApplication", [&] {
        taskOf(env, self, "Java_itessary_IServerTask_connectApplication")
            .connectApplication(sharedOrNull<IApplication>(env, application));
    });
}

JNIEXPORT void JNICALL Java_itessary_IServerTask_disconnectApplication(JNIEnv *env, jobject self,
                                                                       jobject application)
{
    // A null application is not refused here but reaches the request as an empty pointer, as it
    // does in the two connect natives.
    jniGuardVoid(env, "Java_itessary_IServerTask_disconnectApplication", [&] {
        taskOf(env, self, "Java_itessary_IServerTask_disconnectApplication")
            .disconnectApplication(sharedOrNull<IApplication>(env, application));
    });
}

JNIEXPORT void JNICALL Java_itessary_IServerTask_registerApplicationUserClassObjects(JNIEnv *env, jobject self,
                                                                                    jobject application)
{
    jniGuardVoid(env, "Java_itessary_IServerTask_registerApplicationUserClassObjects", [&] {
        taskOf(env, self, "Java_itessary_IServerTask_registerApplicationUserClassObjects")
            .registerApplicationUserClassObjects(sharedOrNull<IApplication>(env, application));
    });
}

JNIEXPORT void JNICALL Java_itessary_IServerTask_readOtherApplications(JNIEnv *, jobject)
{
}

JNIEXPORT jobject JNICALL Java_itessary_IServerTask_getServiceCtx(JNIEnv *env, jobject self, jobject application,
                                                                  jstring serviceName)
{
    return jniGuard<jobject>(env, "Java_itessary_IServerTask_getServiceCtx", nullptr, [&] {
        const char *fn = "Java_itessary_IServerTask_getServiceCtx";
        // Here null is refused before the task is even looked up, unlike in the connect natives.
        // The test covers the Java reference alone: an application object with an empty holder
        // passes it and goes on as an empty pointer.
        if (!application)
            throw bridgeError(fn, "application object is null");
        auto ctx = taskOf(env, self, fn).getServiceCtx(sharedOrNull<IApplication>(env, application),
                                                       fromJString(env, serviceName));
        const JIDTessary &t = jniBridge().tessary;
        // The local share in the context is moved to the new Java object, so the context does not
        // depend on the task that delivered it.
        return createJObjectShared(env, t.cIServiceCtx, t.mIServiceCtx, std::move(ctx));
    });
}

JNIEXPORT void JNICALL Java_itessary_IServerTask_openSession(JNIEnv *env, jobject self, jobject session,
                                                             jboolean autoCommit)
{
    jniGuardVoid(env, "Java_itessary_IServerTask_openSession", [&] {
        // Session and flag are converted before the request starts. Java's flag counts as true
        // when it equals JNI_TRUE, and an empty session is left to the request's own check.
        taskOf(env, self, "Java_itessary_IServerTask_openSession")
            .openSession(sessionOf(env, session), autoCommit == JNI_TRUE);
    });
}

// Generates a request whose sole argument is the session. `name` is used three ways: as the suffix
// of the JNI function, in the error text and as the method called on the proxy. The Java native
// and the IServerTask method must therefore have the same name.
#define VK_SESSION_REQUEST(name)                                                                                 \
    JNIEXPORT void JNICALL Java_itessary_IServerTask_##name(JNIEnv *env, jobject self, jobject session)          \
    {                                                                                                            \
        jniGuardVoid(env, "Java_itessary_IServerTask_" #name, [&] {                                              \
            taskOf(env, self, "Java_itessary_IServerTask_" #name).name(sessionOf(env, session));                 \
        });                                                                                                      \
    }
// A further request fits in here if it takes nothing but a session. openSession and
// setSessionAutoCommit are written out because they also carry a flag.
VK_SESSION_REQUEST(reopenSession)
VK_SESSION_REQUEST(closeSession)
VK_SESSION_REQUEST(commitSession)
VK_SESSION_REQUEST(rollbackSession)
#undef VK_SESSION_REQUEST

JNIEXPORT void JNICALL Java_itessary_IServerTask_setSessionAutoCommit(JNIEnv *env, jobject self, jobject session,
                                                                      jboolean autoCommit)
{
    jniGuardVoid(env, "Java_itessary_IServerTask_setSessionAutoCommit", [&] {
        // Takes the same pair of arguments as openSession, but for changing the mode later; the
        // value now in force can be read back through ISession.autoCommit.
        taskOf(env, self, "Java_itessary_IServerTask_setSessionAutoCommit")
            .setSessionAutoCommit(sessionOf(env, session), autoCommit == JNI_TRUE);
    });
}

JNIEXPORT void JNICALL Java_itessary_IServerTask_readNode(JNIEnv *env, jobject self, jobject session, jobject node,
                                                          jobject scope)
{
    // Session, node and scope may each be null in Java and are then passed on empty, so the
    // request has to deal with them. The native returns nothing, so Java sees the outcome through
    // the objects it passed in.
    jniGuardVoid(env, "Java_itessary_IServerTask_readNode", [&] {
        taskOf(env, self, "Java_itessary_IServerTask_readNode")
            .readNode(sessionOf(env, session), nodeFacadeOf(env, node), sharedOrNull<IScope>(env, scope));
    });
}

JNIEXPORT void JNICALL Java_itessary_IServerTask_saveNode(JNIEnv *env, jobject self, jobject session, jobject node)
{
    // Takes no scope, unlike the read and delete requests beside it.
    jniGuardVoid(env, "Java_itessary_IServerTask_saveNode", [&] {
        taskOf(env, self, "Java_itessary_IServerTask_saveNode")
            .saveNode(sessionOf(env, session), nodeFacadeOf(env, node));
    });
}

JNIEXPORT void JNICALL Java_itessary_IServerTask_deleteNode(JNIEnv *env, jobject self, jobject session,
                                                            jobject node, jobject scope)
{
    // Has the same arguments as readNode, including a scope that may be null.
    jniGuardVoid(env, "Java_itessary_IServerTask_deleteNode", [&] {
        taskOf(env, self, "Java_itessary_IServerTask_deleteNode")
            .deleteNode(sessionOf(env, session), nodeFacadeOf(env, node), sharedOrNull<IScope>(env, scope));
    });
}

JNIEXPORT void JNICALL Java_itessary_IServerTask_readScopes(JNIEnv *env, jobject self, jobject session,
                                                            jobject scopes)
{
    jniGuardVoid(env, "Java_itessary_IServerTask_readScopes", [&] {
        // Unlike the single scope of readNode, the scope list is mandatory: requireShared refuses
        // a missing one, so the request does not start without a list.
        taskOf(env, self, "Java_itessary_IServerTask_readScopes")
            .readScopes(sessionOf(env, session), requireShared<IScopeV>(env, scopes, "Java_itessary_IServerTask_readScopes"));
    });
}

JNIEXPORT void JNICALL Java_itessary_IServerTask_saveScopes(JNIEnv *env, jobject self, jobject session,
                                                            jobject scopes)
{
    jniGuardVoid(env, "Java_itessary_IServerTask_saveScopes", [&] {
        // The list is required here as well, while an empty session still gets as far as the
        // request's own check.
        taskOf(env, self, "Java_itessary_IServerTask_saveScopes")
            .saveScopes(sessionOf(env, session), requireShared<IScopeV>(env, scopes, "Java_itessary_IServerTask_saveScopes"));
    });
}

JNIEXPORT void JNICALL Java_itessary_IServerTask_transferFile(JNIEnv *env, jobject self, jobject session,
                                                              jobject fileInfo, jstring directory,
                                                              jboolean intoMemory)
{
    jniGuardVoid(env, "Java_itessary_IServerTask_transferFile", [&] {
        const char *fn = "Java_itessary_IServerTask_transferFile";
        // The file info must exist, whereas the session may be empty and is then judged by the
        // request. `directory` is handed over even when `intoMemory` is true; how the two combine
        // is up to transferFile.
        taskOf(env, self, fn).transferFile(sessionOf(env, session), requireShared<IFileInfo>(env, fileInfo, fn),
                                           fromJString(env, directory), intoMemory == JNI_TRUE);
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IServerTask_invokeMethod(JNIEnv *env, jobject self, jobject session,
                                                                 jstring method, jobject argument)
{
    return jniGuard<jobject>(env, "Java_itessary_IServerTask_invokeMethod", nullptr, [&] {
        const char *fn = "Java_itessary_IServerTask_invokeMethod";
        // The argument is converted from Java before the method is invoked, so a value that
        // variantOf refuses never reaches invokeMethod. The result is kept in a local variable
        // until newVariantEx has built the Java object from it.
        const IVariantEx result =
            taskOf(env, self, fn).invokeMethod(sessionOf(env, session), fromJString(env, method),
                                               variantOf(env, argument, fn));
        return newVariantEx(env, result);
    });
}

JNIEXPORT jboolean JNICALL Java_itessary_IServerTask_lockObject(JNIEnv *env, jobject self, jobject session,
                                                                jlong objectId, jobject lockType)
{
    return jniGuard<jboolean>(env, "Java_itessary_IServerTask_lockObject", JNI_FALSE, [&] {
        const char *fn = "Java_itessary_IServerTask_lockObject";
        const JIDTessary &t = jniBridge().tessary;
        // Fetched before the lock type is examined, but sessionOf lets a null session through.
        // With a null session and an unknown lock type, the error is therefore the one about the
        // lock type.
        auto held = sessionOf(env, session);
        ILockType type;
        // Java constants are compared by identity, not by name or number. IsSameObject also calls
        // two nulls the same, so without the tests in front a null lock type would match a
        // constant that was not loaded and pass as LockRead.
        if (lockType && t.ltLockRead && env->IsSameObject(lockType, t.ltLockRead))
            type = LockRead;
        else if (lockType && t.ltLockWrite && env->IsSameObject(lockType, t.ltLockWrite))
            type = LockWrite;
        else
            throw bridgeError(fn, "Lock type is not defined");
        // `type` is always set at this point, since the last branch above throws. For example,
        // Java's write constant fails the first comparison, matches the second and arrives here as
        // LockWrite.
        return jbool(taskOf(env, self, fn).lockObject(held, objectId, type));
    });
}

JNIEXPORT jboolean JNICALL Java_itessary_IServerTask_unlockObject(JNIEnv *env, jobject self, jobject session,
                                                                  jlong objectId)
{
    return jniGuard<jboolean>(env, "Java_itessary_IServerTask_unlockObject", JNI_FALSE, [&] {
        // Needs no lock type, just the session and the object's ID.
        return jbool(taskOf(env, self, "Java_itessary_IServerTask_unlockObject")
                         .unlockObject(sessionOf(env, session), objectId));
    });
}

// ---- IServiceCtx ------------------------------------------------------------

JNIEXPORT void JNICALL Java_itessary_IServiceCtx_init(JNIEnv *env, jobject self)
{
    // Holders of IServiceCtx are also filled from native code, by getServiceCtx and deserialize,
    // so the holder type must agree with the one used there.
    jniGuardVoid(env, "Java_itessary_IServiceCtx_init", [&] { initHolder<IServiceCtx>(env, self); });
}

JNIEXPORT void JNICALL Java_itessary_IServiceCtx_destroy(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_IServiceCtx_destroy", [&] { destroyHolder<IServiceCtx>(env, self); });
}

JNIEXPORT jstring JNICALL Java_itessary_IServiceCtx_serviceName(JNIEnv *env, jobject self)
{
    return jniGuard<jstring>(env, "Java_itessary_IServiceCtx_serviceName", nullptr, [&] {
        // The temporary share from requireShared lasts until the whole statement is done. The
        // context is thus still alive while toJString reads the name, even if serviceName()
        // returns a reference into it.
        return toJString(env, requireShared<IServiceCtx>(env, self, "Java_itessary_IServiceCtx_serviceName")->serviceName());
    });
}

JNIEXPORT jstring JNICALL Java_itessary_IServiceCtx_tmpDir(JNIEnv *env, jobject self)
{
    return jniGuard<jstring>(env, "Java_itessary_IServiceCtx_tmpDir", nullptr, [&] {
        return toJString(env, requireShared<IServiceCtx>(env, self, "Java_itessary_IServiceCtx_tmpDir")->tmpDir());
    });
}

JNIEXPORT jint JNICALL Java_itessary_IServiceCtx_userSchemaVersion(JNIEnv *env, jobject self)
{
    // The 0 is handed to jniGuard as the result for a failed call.
    return jniGuard<jint>(env, "Java_itessary_IServiceCtx_userSchemaVersion", 0, [&] {
        return requireShared<IServiceCtx>(env, self, "Java_itessary_IServiceCtx_userSchemaVersion")->userSchemaVersion();
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IServiceCtx_rootPackage(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IServiceCtx_rootPackage", nullptr, [&] {
        const JIDFwschema &s = jniBridge().schema;
        // The temporary share in the context ends with this statement, yet `root` is used after
        // it. From here on the context is kept by the receiver's holder or by other owners, not by
        // this function.
        ISchema *root = requireShared<IServiceCtx>(env, self, "Java_itessary_IServiceCtx_rootPackage")->rootPackage();
        return createJObject2(env, s.cIPackage, s.mIPackage, root);
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IServiceCtx_roleContext(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IServiceCtx_roleContext", nullptr, [&] {
        const JIDTessary &t = jniBridge().tessary;
        IRoleContext *roles =
            requireShared<IServiceCtx>(env, self, "Java_itessary_IServiceCtx_roleContext")->roleContext();
        // Passed as a plain pointer like the root package, so the Java role context takes no share
        // in the ownership through this call.
        return createJObject2(env, t.cIRoleContext, t.mIRoleContext, roles);
    });
}

JNIEXPORT void JNICALL Java_itessary_IServiceCtx_serialize(JNIEnv *env, jobject self, jobject stream)
{
    jniGuardVoid(env, "Java_itessary_IServiceCtx_serialize", [&] {
        const char *fn = "Java_itessary_IServiceCtx_serialize";
        // Both the context and the stream are required; serialize is not entered when either is
        // missing.
        requireShared<IServiceCtx>(env, self, fn)->serialize(requireShared<IIStream>(env, stream, fn));
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IServiceCtx_deserialize(JNIEnv *env, jclass, jobject stream)
{
    return jniGuard<jobject>(env, "Java_itessary_IServiceCtx_deserialize", nullptr, [&] {
        const JIDTessary &t = jniBridge().tessary;
        // Counterpart of serialize, but static: there is no receiver to fill, so a new context is
        // built from the stream and wrapped for Java below.
        auto ctx = IServiceCtx::deserialize(requireShared<IIStream>(env, stream, "Java_itessary_IServiceCtx_deserialize"));
        return createJObjectShared(env, t.cIServiceCtx, t.mIServiceCtx, std::move(ctx));
    });
}

// ---- ISession ---------------------------------------------------------------

JNIEXPORT void JNICALL Java_itessary_ISession_init(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_ISession_init", [&] { initHolder<ISession>(env, self); });
}

JNIEXPORT void JNICALL Java_itessary_ISession_destroy(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_ISession_destroy", [&] { destroyHolder<ISession>(env, self); });
}

JNIEXPORT jobject JNICALL Java_itessary_ISession_Create(JNIEnv *env, jclass, jobject serviceCtx, jstring user,
                                                        jstring password)
{
    return jniGuard<jobject>(env, "Java_itessary_ISession_Create", nullptr, [&] {
        const JIDTessary &t = jniBridge().tessary;
        // The context is mandatory, whereas user and password are converted and passed on without
        // a check here. Opening is a request of its own: Java passes the resulting session to
        // IServerTask.openSession.
        auto session = ISession::Create(requireShared<IServiceCtx>(env, serviceCtx, "Java_itessary_ISession_Create"),
                                        fromJString(env, user), fromJString(env, password));
        return createJObjectShared(env, t.cISession, t.mISession, std::move(session));
    });
}

JNIEXPORT jboolean JNICALL Java_itessary_ISession_isOpen(JNIEnv *env, jobject self)
{
    return jniGuard<jboolean>(env, "Java_itessary_ISession_isOpen", JNI_FALSE, [&] {
        // Asks the native session each time, so Java needs no copy of the state that could fall
        // behind after a close or reopen.
        return jbool(requireShared<ISession>(env, self, "Java_itessary_ISession_isOpen")->isOpen());
    });
}

JNIEXPORT jboolean JNICALL Java_itessary_ISession_autoCommit(JNIEnv *env, jobject self)
{
    return jniGuard<jboolean>(env, "Java_itessary_ISession_autoCommit", JNI_FALSE, [&] {
        return jbool(requireShared<ISession>(env, self, "Java_itessary_ISession_autoCommit")->autoCommit());
    });
}

// ---- IScope -----------------------------------------------------------------

JNIEXPORT void JNICALL Java_itessary_IScope_init(JNIEnv *env, jobject self)
{
    // rootScopeItem and findScopeItemByPath of the same Java class are in jniscopeitems.cpp and
    // read this holder too, so a change of the holder type has to be made in both places.
    jniGuardVoid(env, "Java_itessary_IScope_init", [&] { initHolder<IScope>(env, self); });
}

JNIEXPORT void JNICALL Java_itessary_IScope_destroy(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_IScope_destroy", [&] { destroyHolder<IScope>(env, self); });
}

JNIEXPORT jobject JNICALL Java_itessary_IScope_Create(JNIEnv *env, jclass, jobject serviceCtx, jstring scope)
{
    return jniGuard<jobject>(env, "Java_itessary_IScope_Create", nullptr, [&] {
        const JIDTessary &t = jniBridge().tessary;
        // `scope` is the text given by Java, handed to IScope::Create together with the context it
        // belongs to. The context must be there; the text is not examined here.
        auto created = IScope::Create(requireShared<IServiceCtx>(env, serviceCtx, "Java_itessary_IScope_Create"),
                                      fromJString(env, scope));
        return createJObjectShared(env, t.cIScope, t.mIScope, std::move(created));
    });
}

JNIEXPORT jstring JNICALL Java_itessary_IScope_name(JNIEnv *env, jobject self)
{
    return jniGuard<jstring>(env, "Java_itessary_IScope_name", nullptr, [&] {
        return toJString(env, requireShared<IScope>(env, self, "Java_itessary_IScope_name")->name());
    });
}

JNIEXPORT void JNICALL Java_itessary_IScope_setName(JNIEnv *env, jobject self, jstring name)
{
    jniGuardVoid(env, "Java_itessary_IScope_setName", [&] {
        // Changes the native scope itself, so other Java objects that share it see the new name as
        // well.
        requireShared<IScope>(env, self, "Java_itessary_IScope_setName")->setName(fromJString(env, name));
    });
}

} // extern "C"
