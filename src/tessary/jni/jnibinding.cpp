// Binding of Java objects to nodes, and the natives of itessary.IVariantEx.
#include "tessary/jni/jnibinding_p.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/fwnode.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/graph/iobject.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"

#include "cmcsvalidate.h"
#include "ibytebuffer.h"
#include "idatetime.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace tessaryjni {

namespace {

// The method ids stay valid only while their class is loaded, which the global reference ensures.
// Entries are small and copied by value, so a caller can go on using one after the lock is
// released; a null clazz in such a copy means that the cache had no entry.
struct NodeClass {
    jclass clazz = nullptr;       // global reference
    jmethodID constructor = nullptr;
    jmethodID track = nullptr;    // INode.freeWhenUnreachable, "()V"
};

// Guards each access to nodeClasses(). The class and method lookups run outside it: they can load
// and initialise Java classes, and this mutex cannot be locked again by a thread that already
// holds it.
std::mutex &nodeClassMutex()
{
    static std::mutex mutex;
    return mutex;
}

/// Class and constructor per slash name, filled on first use. The global
/// references live as long as the process (natives may not run after the
/// library is unloaded).
std::map<std::string, NodeClass> &nodeClasses()
{
    static std::map<std::string, NodeClass> classes;
    return classes;
}

// Counts the heap-allocated node holders owned by Java objects. It is atomic, so it can be changed
// and read without the class mutex.
std::atomic<int64_t> g_nodeHolders{0};

// Turns a qualified name into the form FindClass expects, for example "model.Site" into
// "model/Site".
void replaceDots(std::string &name)
{
    for (char &c : name)
        if (c == '.')
            c = '/';
}

} // namespace

int64_t liveNodeHolders()
{
    return g_nodeHolders.load();
}

void countNodeHolders(int delta)
{
    g_nodeHolders.fetch_add(delta);
}

// Derives the Java class from the node kind. For a class model.Site an object gives "model/Site"
// and a collection "model/SiteV". For an association model.Owns with toClassPos 1 the results are
// "model/Owns_F" and "model/OwnsV_F"; any other position gives _B in place of _F. The name is
// empty when the node has no class or association, or is of another kind.
std::string javaClassNameOfNode(const FwNode &node)
{
    std::string name;
    // The static casts below are unchecked and rely on nodeType matching the real class of the
    // node.
    switch (node.nodeType()) {
    case FW_NODE_CLASSOBJECT:
        if (FwClass *clazz = static_cast<const FwClassObject &>(node).instanceClass())
            name = clazz->javaQualifiedName();
        break;
    case FW_NODE_CLASSOBJECTV:
        if (FwClass *clazz = static_cast<const FwClassObjectV &>(node).clazz())
            name = clazz->javaQualifiedName() + "V";
        break;
    case FW_NODE_ASSOCOBJECT: {
        const auto &object = static_cast<const FwAssocObject &>(node);
        if (FwAssociation *association = object.association())
            name = association->javaQualifiedName() + (object.toClassPos() == 1 ? "_F" : "_B");
        break;
    }
    case FW_NODE_ASSOCOBJECTV: {
        const auto &collection = static_cast<const FwAssocObjectV &>(node);
        // The collection mark V comes before the direction, so the suffix is V_F and not _FV.
        if (FwAssociation *association = collection.association())
            name = association->javaQualifiedName() + (collection.toClassPos() == 1 ? "V_F" : "V_B");
        break;
    }
    // Other kinds leave the name empty, which createSpatialJObjectForFwNode reports as a class
    // that was not found.
    default:
        break;
    }
    replaceDots(name);
    return name;
}

// Failures come out in two ways: a missing class or method throws IException, while an exception
// raised by Java itself returns null and stays pending. A null result without a pending exception
// means an empty node. Because of the throws, callers must run it inside a guard. The result is a
// local reference to a new object, even if the same node was wrapped before.
jobject createSpatialJObjectForFwNode(JNIEnv *env, std::shared_ptr<FwNode> node)
{
    if (!node)
        return nullptr;
    const std::string name = javaClassNameOfNode(*node);
    NodeClass found;
    {
        // The entry is copied out, so the lock is held for the map search only and not while Java
        // objects are made.
        std::lock_guard<std::mutex> lock(nodeClassMutex());
        auto it = nodeClasses().find(name);
        if (it != nodeClasses().end())
            found = it->second;
    }
    if (!found.clazz) {
        // An empty name skips FindClass and takes the same error path; ExceptionClear does nothing
        // when no exception is pending.
        jclass local = name.empty() ? nullptr : env->FindClass(name.c_str());
        if (!local) {
            // FindClass leaves its own Java exception pending. It is cleared because the C++
            // exception thrown next reports the failure, and JNI allows few calls while one is
            // pending.
            env->ExceptionClear();
            throw IException(IEX_INTERNAL, kSource, 0, "createSpatialJObjectForFwNode",
                             "Class " + name + " not found");
        }
        jmethodID constructor = env->GetMethodID(local, "<init>", "()V");
        if (!constructor) {
            env->ExceptionClear();
            env->DeleteLocalRef(local);
            throw IException(IEX_INTERNAL, kSource, 0, "createSpatialJObjectForFwNode",
                             "Constructor of " + name + " not found");
        }
        // GetMethodID also searches the superclasses, so a generated class need not declare the
        // method itself.
        jmethodID track = env->GetMethodID(local, "freeWhenUnreachable", "()V");
        if (!track) {
            env->ExceptionClear();
            env->DeleteLocalRef(local);
            throw IException(IEX_INTERNAL, kSource, 0, "createSpatialJObjectForFwNode",
                             "freeWhenUnreachable of " + name + " not found");
        }
        // The local reference ends with the current native call. The global one outlives it and
        // keeps the class loaded, and with it the cached method ids.
        found.clazz = static_cast<jclass>(env->NewGlobalRef(local));
        found.constructor = constructor;
        found.track = track;
        env->DeleteLocalRef(local);
        std::lock_guard<std::mutex> lock(nodeClassMutex());
        // The lock was released during the lookups, so two threads can both miss the same name and
        // arrive here. emplace leaves an existing entry alone; overwriting it would lose the first
        // thread's global reference.
        auto [it, inserted] = nodeClasses().emplace(name, found);
        if (!inserted) {
            // Another thread was first: keep its entry.
            env->DeleteGlobalRef(found.clazz);
            found = it->second;
        }
    }
    // Node classes and the classes generated from them hold nothing but the
    // handle, and their constructors only make an empty holder and hand it
    // to the cleaner: allocating the object without running that chain and
    // giving it its holder here, then handing it to the cleaner, is the same
    // object, made with one call into Java instead of two.
    jobject object = env->AllocObject(found.clazz);
    // Allocation failed with a Java exception pending. The node was not moved yet, so the
    // parameter simply drops its share.
    if (!object || env->ExceptionCheck())
        return nullptr;
    // The Java object now owns a heap-allocated shared pointer, which keeps the node alive until
    // that holder is deleted. The parameter is empty after the move. The handle has to be in place
    // before the cleaner call below.
    setJNICppPtr(env, object, new std::shared_ptr<FwNode>(std::move(node)));
    countNodeHolders(1);
    env->CallVoidMethod(object, found.track);
    if (env->ExceptionCheck()) {
        // Not tracked: the holder is freed here and the exception raised
        // again for the caller.
        jthrowable error = env->ExceptionOccurred();
        // The exception was saved first, because clearing discards it, and has to be cleared
        // before the handle calls that follow.
        env->ExceptionClear();
        // The type must match the one allocated above, as the handle itself carries no type.
        delete static_cast<std::shared_ptr<FwNode> *>(getJNICppPtr(env, object));
        // Clearing the handle keeps anything that still reaches the object from using the deleted
        // holder; the count then drops back to its value before the call.
        setJNICppPtr(env, object, nullptr);
        countNodeHolders(-1);
        env->DeleteLocalRef(object);
        env->Throw(error);
        env->DeleteLocalRef(error);
        return nullptr;
    }
    return object;
}

// Empties the map as well as freeing the references, so no entry is left pointing at a deleted
// one. Holders of existing Java objects are not touched.
void releaseNodeClasses(JNIEnv *env)
{
    std::lock_guard<std::mutex> lock(nodeClassMutex());
    for (auto &[name, entry] : nodeClasses())
        env->DeleteGlobalRef(entry.clazz);
    nodeClasses().clear();
}

// The Java constructor runs first and gives the object a value of its own; the assignment then
// fills that value in place, so the handle stays the same. Returns null with the Java exception
// pending when construction fails.
jobject newVariantEx(JNIEnv *env, const IVariantEx &value)
{
    const JIDTessary &t = jniBridge().tessary;
    jobject object = env->NewObject(t.cIVariantEx, t.mIVariantEx);
    if (!object || env->ExceptionCheck())
        return nullptr;
    if (auto *held = static_cast<IVariant *>(getJNICppPtr(env, object)))
        *static_cast<IVariantEx *>(held) = value;
    return object;
}

// The handle was stored as an IVariant pointer, so it is read as one and only then cast down.
// Going from the untyped handle straight to IVariantEx would miss any offset between base and
// derived class. The reference is valid only until the Java object's value is destroyed.
IVariantEx &variantOf(JNIEnv *env, jobject object, const char *function)
{
    return *static_cast<IVariantEx *>(requireJNICppPtr<IVariant>(env, object, function));
}

} // namespace tessaryjni

using namespace tessaryjni;

namespace {

/// Stores a new value as the handle of a Java IVariantEx (as its IVariant
/// base, which the natives of icommon.IVariant read).
void setValue(JNIEnv *env, jobject self, IVariantEx *value)
{
    // The cast to the base must happen before the pointer loses its type in the handle; the
    // readers in this code undo it in the opposite order.
    setJNICppPtr(env, self, static_cast<IVariant *>(value));
}

/// Frees a value of a Java IVariantEx; a pointer value holds a global
/// reference the bridge made.
void freeVariantEx(JNIEnv *env, IVariantEx *value)
{
    if (value->type() == IV_POINTER && value->toPointer())
        env->DeleteGlobalRef(static_cast<jobject>(value->toPointer()));
    delete value;
}

// Common body of the init natives. make runs before anything is stored, so a conversion that
// throws leaves the handle untouched. Meant for an object without a value, since setValue replaces
// the handle without freeing an earlier one.
template <class F>
void initWith(JNIEnv *env, jobject self, const char *function, F &&make)
{
    jniGuardVoid(env, function, [&] { setValue(env, self, new IVariantEx(make())); });
}

// Copies the value out of the Java object, or gives a default-constructed T when the object has no
// handle. T must be the very type the handle was stored as. Callers deal with a null Java object
// themselves.
template <class T>
T valueOrEmpty(JNIEnv *env, jobject object)
{
    auto *value = static_cast<T *>(getJNICppPtr(env, object));
    return value ? *value : T();
}

// Shared body of the comparison natives. They pass lambdas without captures, which convert to the
// plain function pointer. Both operands are resolved inside the guard, so a failure with either is
// handled there.
jboolean compare(JNIEnv *env, jobject self, jobject other, const char *function,
                 bool (*op)(const IVariantEx &, const IVariantEx &))
{
    return jniGuard<jboolean>(env, function, JNI_FALSE, [&] {
        return op(variantOf(env, self, function), variantOf(env, other, function)) ? JNI_TRUE : JNI_FALSE;
    });
}

/// The value code of an IType constant; "Unknown variant type" for any
/// other object.
uint8_t typeCode(JNIEnv *env, jobject type, const char *function)
{
    const int code = JIDCommon::getJidc()->jTypeToType(env, type);
    // The check must come before the narrowing: -1 cast to uint8_t would become 255 and pass for a
    // type code.
    if (code < 0)
        throw bridgeError(function, "Unknown variant type");
    return static_cast<uint8_t>(code);
}

} // namespace

extern "C" {

// The part after the double underscore is JNI's encoding of the argument types, needed because
// init is overloaded: nothing for no arguments, Z for boolean, _2 for the semicolon that ends a
// class name. A changed Java signature needs a matching name here. The name given to the guard
// leaves this part out, so all overloads report the same one.
JNIEXPORT void JNICALL Java_itessary_IVariantEx_init__(JNIEnv *env, jobject self)
{
    initWith(env, self, "Java_itessary_IVariantEx_init", [] { return IVariantEx(); });
}

JNIEXPORT void JNICALL Java_itessary_IVariantEx_init__Z(JNIEnv *env, jobject self, jboolean value)
{
    // The comparison yields a real bool. jboolean is an unsigned char and would select the
    // constructor that takes a type code.
    initWith(env, self, "Java_itessary_IVariantEx_init", [&] { return IVariantEx(value == JNI_TRUE); });
}

JNIEXPORT void JNICALL Java_itessary_IVariantEx_init__C(JNIEnv *env, jobject self, jchar value)
{
    initWith(env, self, "Java_itessary_IVariantEx_init", [&] {
        // A jchar is one UTF-16 unit and may need several bytes in UTF-8: U+00E9 becomes the two
        // bytes C3 A9, so it is stored as a character string. In Latin-1 it is the single byte E9
        // and fits a char.
        const char16_t unit = value;
        if (CmCSValidate::instance(CmCSValidate::CS_UTF8)->characterSet())
            return IVariantEx(IVariant::charString(CmCSValidate::utf16ToUtf8(&unit, 1)));
        return IVariantEx(CmCSValidate::utf16ToLatin1(&unit, 1)[0]);
    });
}

JNIEXPORT void JNICALL Java_itessary_IVariantEx_init__S(JNIEnv *env, jobject self, jshort value)
{
    initWith(env, self, "Java_itessary_IVariantEx_init", [&] { return IVariantEx(static_cast<short>(value)); });
}

JNIEXPORT void JNICALL Java_itessary_IVariantEx_init__I(JNIEnv *env, jobject self, jint value)
{
    // The cast fixes the overload, because jint is a long on some platforms and an int on others;
    // the same goes for jlong and long long below.
    initWith(env, self, "Java_itessary_IVariantEx_init", [&] { return IVariantEx(static_cast<int>(value)); });
}

JNIEXPORT void JNICALL Java_itessary_IVariantEx_init__JZ(JNIEnv *env, jobject self, jlong value, jboolean unsigned32)
{
    initWith(env, self, "Java_itessary_IVariantEx_init", [&] {
        // Java has no unsigned int, so the value arrives in a long and only its low 32 bits are
        // kept: 4294967295 stays as it is, -1 also gives 4294967295, and 4294967301 gives 5.
        if (unsigned32 == JNI_TRUE)
            return IVariantEx(static_cast<unsigned int>(static_cast<uint64_t>(value) & 0xFFFFFFFFu));
        return IVariantEx(static_cast<long long>(value));
    });
}

JNIEXPORT void JNICALL Java_itessary_IVariantEx_init__F(JNIEnv *env, jobject self, jfloat value)
{
    initWith(env, self, "Java_itessary_IVariantEx_init", [&] { return IVariantEx(static_cast<float>(value)); });
}

JNIEXPORT void JNICALL Java_itessary_IVariantEx_init__D(JNIEnv *env, jobject self, jdouble value)
{
    initWith(env, self, "Java_itessary_IVariantEx_init", [&] { return IVariantEx(static_cast<double>(value)); });
}

JNIEXPORT void JNICALL Java_itessary_IVariantEx_init__Ljava_lang_String_2(JNIEnv *env, jobject self, jstring value)
{
    initWith(env, self, "Java_itessary_IVariantEx_init", [&] { return IVariantEx(fromJString(env, value)); });
}

JNIEXPORT void JNICALL Java_itessary_IVariantEx_init__Licommon_IDate_2(JNIEnv *env, jobject self, jobject value)
{
    // A null Java date gives an empty variant, whereas a date object without a handle gives a
    // variant holding a default IDate. The time and date-time overloads below do the same.
    initWith(env, self, "Java_itessary_IVariantEx_init",
             [&] { return value ? IVariantEx(valueOrEmpty<IDate>(env, value)) : IVariantEx(); });
}

JNIEXPORT void JNICALL Java_itessary_IVariantEx_init__Licommon_ITime_2(JNIEnv *env, jobject self, jobject value)
{
    initWith(env, self, "Java_itessary_IVariantEx_init",
             [&] { return value ? IVariantEx(valueOrEmpty<ITime>(env, value)) : IVariantEx(); });
}

JNIEXPORT void JNICALL Java_itessary_IVariantEx_init__Licommon_IDateTime_2(JNIEnv *env, jobject self,
                                                                           jobject value)
{
    initWith(env, self, "Java_itessary_IVariantEx_init",
             [&] { return value ? IVariantEx(valueOrEmpty<IDateTime>(env, value)) : IVariantEx(); });
}

JNIEXPORT void JNICALL Java_itessary_IVariantEx_init__Licommon_IByteBuffer_2(JNIEnv *env, jobject self,
                                                                             jobject value)
{
    initWith(env, self, "Java_itessary_IVariantEx_init", [&] {
        return IVariantEx(requireShared<IByteBuffer>(env, value, "Java_itessary_IVariantEx_init"));
    });
}

JNIEXPORT void JNICALL Java_itessary_IVariantEx_init__Licommon_IVariantV_2(JNIEnv *env, jobject self,
                                                                           jobject value)
{
    initWith(env, self, "Java_itessary_IVariantEx_init", [&] {
        return IVariantEx(requireShared<IVariantV>(env, value, "Java_itessary_IVariantEx_init"));
    });
}

JNIEXPORT void JNICALL Java_itessary_IVariantEx_init__Litessary_IFileInfo_2(JNIEnv *env, jobject self,
                                                                            jobject value)
{
    initWith(env, self, "Java_itessary_IVariantEx_init", [&] {
        return IVariantEx(requireShared<IFileInfo>(env, value, "Java_itessary_IVariantEx_init"));
    });
}

JNIEXPORT void JNICALL Java_itessary_IVariantEx_init__Litessary_IObject_2(JNIEnv *env, jobject self, jobject value)
{
    initWith(env, self, "Java_itessary_IVariantEx_init", [&] {
        // The handle of a Java node object is a shared pointer to FwNode, as
        // createSpatialJObjectForFwNode stores it. The variant takes an IObject facade, so one is
        // made around the node; toIObject unwraps it again.
        auto node = requireShared<FwNode>(env, value, "Java_itessary_IVariantEx_init");
        return IVariantEx(std::make_shared<IObject>(node));
    });
}

JNIEXPORT void JNICALL Java_itessary_IVariantEx_init__Litessary_IVariantEx_2(JNIEnv *env, jobject self,
                                                                             jobject value)
{
    initWith(env, self, "Java_itessary_IVariantEx_init",
             [&] { return IVariantEx(variantOf(env, value, "Java_itessary_IVariantEx_init")); });
}

JNIEXPORT void JNICALL Java_itessary_IVariantEx_init__Licommon_IType_2(JNIEnv *env, jobject self, jobject type)
{
    // The cast to unsigned char selects the constructor for a type code rather than the one for an
    // int.
    initWith(env, self, "Java_itessary_IVariantEx_init",
             [&] { return IVariantEx(static_cast<unsigned char>(typeCode(env, type, "Java_itessary_IVariantEx_init"))); });
}

JNIEXPORT void JNICALL Java_itessary_IVariantEx_init__Licommon_IType_2J(JNIEnv *env, jobject self, jobject type,
                                                                        jlong value)
{
    initWith(env, self, "Java_itessary_IVariantEx_init", [&] {
        // The bits of the Java long are kept and read as unsigned: -1 becomes
        // 18446744073709551615.
        return IVariantEx(static_cast<unsigned char>(typeCode(env, type, "Java_itessary_IVariantEx_init")),
                          static_cast<uint64_t>(value));
    });
}

JNIEXPORT void JNICALL Java_itessary_IVariantEx_destroy(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_IVariantEx_destroy", [&] {
        auto *value = static_cast<IVariantEx *>(static_cast<IVariant *>(getJNICppPtr(env, self)));
        // Already destroyed or never initialised, so a repeated call does nothing.
        if (!value)
            return;
        freeVariantEx(env, value);
        // Without this, a later call on the same Java object would reach the freed value.
        setJNICppPtr(env, self, nullptr);
    });
}

// The cleaner's action for a value never closed (see icommon.IVariant).
JNIEXPORT void JNICALL Java_itessary_IVariantEx_release(JNIEnv *env, jclass, jlong handle)
{
    // The handle comes as a number because the Java object is already gone. It is turned back into
    // the IVariant pointer that setValue stored, then cast down. Nothing can be cleared here, so
    // the handle must belong to a value that destroy has not freed.
    if (handle)
        freeVariantEx(env, static_cast<IVariantEx *>(reinterpret_cast<IVariant *>(static_cast<intptr_t>(handle))));
}

JNIEXPORT jboolean JNICALL Java_itessary_IVariantEx_eq(JNIEnv *env, jobject self, jobject other)
{
    return compare(env, self, other, "Java_itessary_IVariantEx_eq",
                   [](const IVariantEx &a, const IVariantEx &b) { return a == b; });
}

JNIEXPORT jboolean JNICALL Java_itessary_IVariantEx_nEq(JNIEnv *env, jobject self, jobject other)
{
    // Calls the != operator itself instead of negating eq, so the result is whatever IVariantEx
    // defines for the pair; the ordering natives do likewise.
    return compare(env, self, other, "Java_itessary_IVariantEx_nEq",
                   [](const IVariantEx &a, const IVariantEx &b) { return a != b; });
}

JNIEXPORT jboolean JNICALL Java_itessary_IVariantEx_lt(JNIEnv *env, jobject self, jobject other)
{
    return compare(env, self, other, "Java_itessary_IVariantEx_lt",
                   [](const IVariantEx &a, const IVariantEx &b) { return a < b; });
}

JNIEXPORT jboolean JNICALL Java_itessary_IVariantEx_ltEq(JNIEnv *env, jobject self, jobject other)
{
    return compare(env, self, other, "Java_itessary_IVariantEx_ltEq",
                   [](const IVariantEx &a, const IVariantEx &b) { return a <= b; });
}

JNIEXPORT jboolean JNICALL Java_itessary_IVariantEx_gt(JNIEnv *env, jobject self, jobject other)
{
    return compare(env, self, other, "Java_itessary_IVariantEx_gt",
                   [](const IVariantEx &a, const IVariantEx &b) { return a > b; });
}

JNIEXPORT jboolean JNICALL Java_itessary_IVariantEx_gtEq(JNIEnv *env, jobject self, jobject other)
{
    return compare(env, self, other, "Java_itessary_IVariantEx_gtEq",
                   [](const IVariantEx &a, const IVariantEx &b) { return a >= b; });
}

// The order matters here: self is the value tested and the argument is the pattern.
JNIEXPORT jboolean JNICALL Java_itessary_IVariantEx_like(JNIEnv *env, jobject self, jobject pattern)
{
    return compare(env, self, pattern, "Java_itessary_IVariantEx_like",
                   [](const IVariantEx &a, const IVariantEx &b) { return a.like(b); });
}

JNIEXPORT jstring JNICALL Java_itessary_IVariantEx_toString(JNIEnv *env, jobject self)
{
    return jniGuard<jstring>(env, "Java_itessary_IVariantEx_toString", nullptr, [&] {
        return toJString(env, variantOf(env, self, "Java_itessary_IVariantEx_toString").toString());
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IVariantEx_toByteBuffer(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IVariantEx_toByteBuffer", nullptr, [&] {
        JIDCommon *c = JIDCommon::getJidc();
        return createJObjectShared(env, c->cIByteBuffer, c->mIByteBuffer,
                                   variantOf(env, self, "Java_itessary_IVariantEx_toByteBuffer").toByteBuffer());
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IVariantEx_toFileInfo(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IVariantEx_toFileInfo", nullptr, [&] {
        const JIDTessary &t = jniBridge().tessary;
        return createJObjectShared(env, t.cIFileInfo, t.mIFileInfo,
                                   variantOf(env, self, "Java_itessary_IVariantEx_toFileInfo").toFileInfo());
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IVariantEx_toIObject(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IVariantEx_toIObject", nullptr, [&]() -> jobject {
        // The local shared pointer keeps the IObject alive while its node is wrapped.
        std::shared_ptr<IObject> object = variantOf(env, self, "Java_itessary_IVariantEx_toIObject").toObject();
        // The Java class follows from the node itself, so the result is an instance of the
        // generated class. An empty pointer gives Java null, and repeated calls give separate Java
        // objects for the same node.
        return object ? createSpatialJObjectForFwNode(env, object->getNode$()) : nullptr;
    });
}

} // extern "C"
