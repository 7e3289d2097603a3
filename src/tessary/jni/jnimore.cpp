// Natives of itessary, continued: association objects and their
// collections, attribute histories, the rest of the object and node
// natives, scopes and scope lists.
#include "tessary/jni/jnibinding_p.h"

#include "tessary/graph/iassocobject.h"
#include "tessary/graph/iassocobjectv.h"
#include "tessary/graph/iattrhist.h"
#include "tessary/graph/iclassobject.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/graph/inode.h"
#include "tessary/graph/iobject.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/schema/ischema.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopev.h"

#include "ibytebuffer.h"
#include "idatetime.h"
#include "iistream.h"

using namespace tessaryjni;

namespace {

// Node classes all use the same holder type, so one lookup serves association objects,
// collections, class objects and plain nodes alike. The share is returned by value: the node stays
// alive for the whole native even if the Java object's holder is freed meanwhile. The Java class
// is not compared here; the caller picks the C++ class (IObject, INode, IAssocObjectV ...) that it
// builds around the node.
std::shared_ptr<FwNode> nodeOf(JNIEnv *env, jobject object, const char *function)
{
    return requireShared<FwNode>(env, object, function);
}

// Converts explicitly so that Java receives exactly JNI_TRUE or JNI_FALSE, the two values defined
// for jboolean.
jboolean jbool(bool value)
{
    return value ? JNI_TRUE : JNI_FALSE;
}

// The Java object merely points at the association. The pointer is converted to ISchema while its
// real type is still known, so a base class at another offset gets the right address; a null
// pointer stays null through both casts. The const_cast is there because the handle takes a
// non-const pointer, not because the association is changed.
jobject wrapAssociation(JNIEnv *env, const IAssociation *association)
{
    const JIDFwschema &s = jniBridge().schema;
    return createJObject2(env, s.cIAssociation, s.mIAssociation,
                          const_cast<ISchema *>(static_cast<const ISchema *>(association)));
}

/// A new Java icommon.IDateTime holding `value`.
jobject newDateTime(JNIEnv *env, const IDateTime &value)
{
    // The class and constructor ids come from the common library's table, not from jniBridge(),
    // because IDateTime belongs to icommon.
    JIDCommon *c = JIDCommon::getJidc();
    jobject object = env->NewObject(c->cIDateTime, c->mIDateTime);
    // A failed constructor leaves a Java exception pending. Reading the handle would be another
    // JNI call, which is not allowed in that state, so null is returned and the exception surfaces
    // in Java.
    if (!object || env->ExceptionCheck())
        return nullptr;
    // The Java constructor is expected to have made the native date-time already, so the value is
    // assigned into it and no second one is allocated. Without a handle the object goes back as
    // the constructor left it.
    if (auto *held = static_cast<IDateTime *>(getJNICppPtr(env, object)))
        *held = value;
    return object;
}

/// The date-time of a Java icommon.IDateTime; the invalid one for null.
IDateTime dateTimeOf(JNIEnv *env, jobject object)
{
    // There is no separate test for a null `object`: this relies on getJNICppPtr giving null for
    // it. A Java object whose handle is zero takes the same path and also yields a default
    // IDateTime.
    auto *held = static_cast<IDateTime *>(getJNICppPtr(env, object));
    return held ? *held : IDateTime();
}

/// A global reference to a Java object set as user data, owned by the
/// object's core beside the pointer value that carries it: deleted when the
/// datum is replaced or cleared or the core goes, on whichever thread that
/// happens. A thread the JVM does not know is attached for the deletion and
/// detached again; once the library is unloaded the JVM is gone and nothing
/// is deleted.
class JavaUserData {
public:
    // The jobject passed to a native is a local reference that ends when the native returns, so a
    // global one has to be taken to keep the Java object reachable. NewGlobalRef may return null,
    // which the destructor and userData both allow for.
    JavaUserData(JNIEnv *env, jobject object) : m_ref(env->NewGlobalRef(object)) {}
    // A JNIEnv belongs to one thread, so the one given to the constructor cannot be kept for use
    // here. The destructor asks the JVM for the environment of the thread it happens to run on.
    ~JavaUserData()
    {
        JavaVM *vm = jniBridge().vm;
        // Without a JVM there is nothing to ask for an environment, and without a reference there
        // is nothing to delete, so both cases end before any JVM call.
        if (!vm || !m_ref)
            return;
        void *raw = nullptr;
        const jint status = vm->GetEnv(&raw, JNI_VERSION_1_6);
        // The thread is already known to the JVM, for example because a Java call replaced the
        // datum. It must not be detached afterwards, since Java frames may still be running on it;
        // hence the early return.
        if (status == JNI_OK) {
            static_cast<JNIEnv *>(raw)->DeleteGlobalRef(m_ref);
            return;
        }
        // JNI_EDETACHED is the one status that attaching can cure. With another status, or when
        // attaching fails, there is no usable environment and the reference is left in place.
        // Attaching as a daemon keeps this thread from holding up the JVM's shutdown.
        if (status != JNI_EDETACHED || vm->AttachCurrentThreadAsDaemon(&raw, nullptr) != JNI_OK)
            return;
        static_cast<JNIEnv *>(raw)->DeleteGlobalRef(m_ref);
        // Undoes the attachment made just above. Detaching has to come after the deletion, because
        // the environment in `raw` is invalid from here on.
        vm->DetachCurrentThread();
    }
    // A copy would hold the same global reference, and the second destructor would delete it
    // again. Sharing goes through the std::shared_ptr made in setUserData instead.
    JavaUserData(const JavaUserData &) = delete;
    JavaUserData &operator=(const JavaUserData &) = delete;

    // The reference is lent, not handed over: it is valid as long as this object lives, and
    // callers must not delete it.
    jobject ref() const { return m_ref; }

private:
    jobject m_ref; // global reference; null when the JVM had no room for one
};

// An empty pointer gives a Java null, through createJObjectShared. Otherwise the new Java object
// shares the scope with its other holders and does not copy it.
jobject wrapScope(JNIEnv *env, std::shared_ptr<IScope> scope)
{
    const JIDTessary &t = jniBridge().tessary;
    return createJObjectShared(env, t.cIScope, t.mIScope, std::move(scope));
}

// Same contract as wrapScope, for scope lists: null for an empty pointer, a shared list otherwise.
jobject wrapScopeV(JNIEnv *env, std::shared_ptr<IScopeV> scopes)
{
    const JIDTessary &t = jniBridge().tessary;
    return createJObjectShared(env, t.cIScopeV, t.mIScopeV, std::move(scopes));
}

} // namespace

extern "C" {

// ---- IAssocObject -----------------------------------------------------------

JNIEXPORT void JNICALL Java_itessary_IAssocObject_Attach__Litessary_IClassObject_2(JNIEnv *env, jobject self,
                                                                                  jobject classObject)
{
    // The pattern of the natives below: the body runs inside a guard, because a C++ exception must
    // not unwind into the JVM's frames. The guard gets the exported name, and for natives that
    // return something also the value to return on failure.
    jniGuardVoid(env, "Java_itessary_IAssocObject_Attach", [&] {
        const char *fn = "Java_itessary_IAssocObject_Attach";
        // This Java overload has no second object, which Attach is told by a null pointer. The
        // IClassObject is a new C++ object around the shared node, so making it does not copy the
        // node.
        IAssocObject(nodeOf(env, self, fn)).Attach(std::make_shared<IClassObject>(nodeOf(env, classObject, fn)), nullptr);
    });
}

// Java declares two native overloads of Attach, so JNI needs the argument signature after a double
// underscore in both exported names, with `_2` standing for the semicolon. A change to the Java
// parameter types must be followed here or the method no longer links. The name given to the guard
// leaves the signature out, so both overloads report the same function.
JNIEXPORT void JNICALL Java_itessary_IAssocObject_Attach__Litessary_IClassObject_2Litessary_IAssocObject_2(
    JNIEnv *env, jobject self, jobject classObject, jobject other)
{
    jniGuardVoid(env, "Java_itessary_IAssocObject_Attach", [&] {
        const char *fn = "Java_itessary_IAssocObject_Attach";
        // `other` is looked up with nodeOf like the class object, not with sharedOrNull. The case
        // without another object belongs to the overload above.
        IAssocObject(nodeOf(env, self, fn))
            .Attach(std::make_shared<IClassObject>(nodeOf(env, classObject, fn)),
                    std::make_shared<IAssocObject>(nodeOf(env, other, fn)));
    });
}

JNIEXPORT void JNICALL Java_itessary_IAssocObject_Detach(JNIEnv *env, jobject self)
{
    // The name is written twice, once for the guard and once for the lookup of `self`. Both must
    // be kept equal to the exported name, or errors will point at the wrong native.
    jniGuardVoid(env, "Java_itessary_IAssocObject_Detach",
                 [&] { IAssocObject(nodeOf(env, self, "Java_itessary_IAssocObject_Detach")).Detach(); });
}

JNIEXPORT jobject JNICALL Java_itessary_IAssocObject_association(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IAssocObject_association", nullptr, [&] {
        // The IAssocObject is a temporary that goes at the end of this statement; the Java object
        // made here keeps just the plain association pointer.
        return wrapAssociation(env, IAssocObject(nodeOf(env, self, "Java_itessary_IAssocObject_association")).association());
    });
}

// ---- IAssocObjectV ----------------------------------------------------------

JNIEXPORT jobject JNICALL Java_itessary_IAssocObjectV_AttachAt(JNIEnv *env, jobject self, jlong index,
                                                               jobject classObject)
{
    return jniGuard<jobject>(env, "Java_itessary_IAssocObjectV_AttachAt", nullptr, [&] {
        const char *fn = "Java_itessary_IAssocObjectV_AttachAt";
        // The collection is a named local because it is used inside a nested call; `self` is
        // thereby looked up before the class object.
        IAssocObjectV collection(nodeOf(env, self, fn));
        // Java gets an object of the class that fits the attached node, not a fixed IAssocObject;
        // an empty result becomes null. The index is converted without a check: Java's -1 arrives
        // as 18446744073709551615, so judging the range is left to AttachAt.
        return createSpatialJObjectForFwNode(
            env, collection.AttachAt(static_cast<uint64_t>(index),
                                     std::make_shared<IClassObject>(nodeOf(env, classObject, fn))));
    });
}

JNIEXPORT void JNICALL Java_itessary_IAssocObjectV_Detach(JNIEnv *env, jobject self, jlong index)
{
    jniGuardVoid(env, "Java_itessary_IAssocObjectV_Detach", [&] {
        // A negative index turns into a very large unsigned one here as well and is passed on for
        // the collection to judge.
        IAssocObjectV(nodeOf(env, self, "Java_itessary_IAssocObjectV_Detach")).Detach(static_cast<uint64_t>(index));
    });
}

JNIEXPORT jlong JNICALL Java_itessary_IAssocObjectV_indexOf(JNIEnv *env, jobject self, jobject object)
{
    return jniGuard<jlong>(env, "Java_itessary_IAssocObjectV_indexOf", 0, [&] {
        const char *fn = "Java_itessary_IAssocObjectV_indexOf";
        // Java has no unsigned long, so the result is reinterpreted as signed: a value with all 64
        // bits set would reach Java as -1. The guard's failure value 0 is also the first index, so
        // the number alone does not tell a failed call from a hit at the start.
        return static_cast<jlong>(
            IAssocObjectV(nodeOf(env, self, fn)).indexOf(std::make_shared<IAssocObject>(nodeOf(env, object, fn))));
    });
}

JNIEXPORT void JNICALL Java_itessary_IAssocObjectV_clear(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_IAssocObjectV_clear",
                 [&] { IAssocObjectV(nodeOf(env, self, "Java_itessary_IAssocObjectV_clear")).clear(); });
}

JNIEXPORT jobject JNICALL Java_itessary_IAssocObjectV_association(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IAssocObjectV_association", nullptr, [&] {
        // Uses the same non-owning wrapper as IAssocObject.association, so the result is a view of
        // the schema and not a copy.
        return wrapAssociation(env,
                               IAssocObjectV(nodeOf(env, self, "Java_itessary_IAssocObjectV_association")).association());
    });
}

JNIEXPORT void JNICALL Java_itessary_IAssocObjectV_sortByTerms(JNIEnv *env, jobject self, jstring terms)
{
    jniGuardVoid(env, "Java_itessary_IAssocObjectV_sortByTerms", [&] {
        // The terms are converted to a C++ string and passed on unparsed; a mistake in them can be
        // noticed in sortByTerms at the earliest.
        IAssocObjectV(nodeOf(env, self, "Java_itessary_IAssocObjectV_sortByTerms")).sortByTerms(fromJString(env, terms));
    });
}

JNIEXPORT jlong JNICALL Java_itessary_IAssocObjectV_fetchOffset(JNIEnv *env, jobject self)
{
    return jniGuard<jlong>(env, "Java_itessary_IAssocObjectV_fetchOffset", 0, [&] {
        return static_cast<jlong>(
            IAssocObjectV(nodeOf(env, self, "Java_itessary_IAssocObjectV_fetchOffset")).fetchOffset());
    });
}

JNIEXPORT void JNICALL Java_itessary_IAssocObjectV_setFetchOffset(JNIEnv *env, jobject self, jlong offset)
{
    jniGuardVoid(env, "Java_itessary_IAssocObjectV_setFetchOffset", [&] {
        // The signed Java value is converted without a check, so a negative offset becomes a huge
        // one: -1 turns into 18446744073709551615.
        IAssocObjectV(nodeOf(env, self, "Java_itessary_IAssocObjectV_setFetchOffset"))
            .setFetchOffset(static_cast<uint64_t>(offset));
    });
}

// ---- IClassObject, continued ------------------------------------------------

JNIEXPORT void JNICALL Java_itessary_IClassObject_DeleteTree(JNIEnv *env, jobject self, jobject scope)
{
    jniGuardVoid(env, "Java_itessary_IClassObject_DeleteTree", [&] {
        // The scope is optional: sharedOrNull lets a Java null through as an empty pointer,
        // whereas nodeOf is used for the object the call cannot do without.
        IClassObject(nodeOf(env, self, "Java_itessary_IClassObject_DeleteTree"))
            .DeleteTree(sharedOrNull<IScope>(env, scope));
    });
}

JNIEXPORT void JNICALL Java_itessary_IClassObject_ReCreate(JNIEnv *env, jobject self, jobject scope)
{
    jniGuardVoid(env, "Java_itessary_IClassObject_ReCreate", [&] {
        // Treats the scope as DeleteTree does: a Java null means that no scope is passed.
        IClassObject(nodeOf(env, self, "Java_itessary_IClassObject_ReCreate")).ReCreate(sharedOrNull<IScope>(env, scope));
    });
}

// ---- IAttrHist, IAttrHistList -----------------------------------------------

JNIEXPORT void JNICALL Java_itessary_IAttrHist_init(JNIEnv *env, jobject self)
{
    // Puts an empty holder behind the new Java object; createJObjectShared later fills it with the
    // real entry. It is meant to run once per object, since a second run would overwrite the
    // handle and lose track of the first holder. The node holder count is not touched, because the
    // type is not FwNode.
    jniGuardVoid(env, "Java_itessary_IAttrHist_init", [&] { initHolder<IAttrHist>(env, self); });
}

JNIEXPORT void JNICALL Java_itessary_IAttrHist_destroy(JNIEnv *env, jobject self)
{
    // Gives up this Java object's share. The entry itself lives on while a list or another Java
    // object still shares it. A second call finds a zero handle and does nothing.
    jniGuardVoid(env, "Java_itessary_IAttrHist_destroy", [&] { destroyHolder<IAttrHist>(env, self); });
}

JNIEXPORT jobject JNICALL Java_itessary_IAttrHist_validFrom(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IAttrHist_validFrom", nullptr, [&] {
        // Each call makes a new Java date-time filled from the entry, so two calls do not return
        // the same Java object.
        return newDateTime(env, requireShared<IAttrHist>(env, self, "Java_itessary_IAttrHist_validFrom")->validFrom());
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IAttrHist_validUntil(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IAttrHist_validUntil", nullptr, [&] {
        return newDateTime(env, requireShared<IAttrHist>(env, self, "Java_itessary_IAttrHist_validUntil")->validUntil());
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IAttrHist_value(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IAttrHist_value", nullptr, [&] {
        // Java receives its own IVariantEx with a copy of the value, which therefore stays usable
        // after the entry is destroyed.
        return newVariantEx(env, requireShared<IAttrHist>(env, self, "Java_itessary_IAttrHist_value")->dhValue());
    });
}

JNIEXPORT void JNICALL Java_itessary_IAttrHistList_init(JNIEnv *env, jobject self)
{
    // As for single entries, the holder starts empty. A list made by the Java constructor alone
    // has nothing behind it until attrHistList of an object fills one.
    jniGuardVoid(env, "Java_itessary_IAttrHistList_init", [&] { initHolder<IAttrHistList>(env, self); });
}

JNIEXPORT void JNICALL Java_itessary_IAttrHistList_destroy(JNIEnv *env, jobject self)
{
    // Frees the list's holder. Entries that Java fetched from the list before have holders of
    // their own and remain valid.
    jniGuardVoid(env, "Java_itessary_IAttrHistList_destroy", [&] { destroyHolder<IAttrHistList>(env, self); });
}

JNIEXPORT jint JNICALL Java_itessary_IAttrHistList_count(JNIEnv *env, jobject self)
{
    return jniGuard<jint>(env, "Java_itessary_IAttrHistList_count", 0, [&] {
        return requireShared<IAttrHistList>(env, self, "Java_itessary_IAttrHistList_count")->count();
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IAttrHistList_attrHist(JNIEnv *env, jobject self, jint index)
{
    return jniGuard<jobject>(env, "Java_itessary_IAttrHistList_attrHist", nullptr, [&] {
        const JIDTessary &t = jniBridge().tessary;
        // The entry is shared, not copied, so it outlives the Java list it came from. The index
        // goes to the C++ list as it is, negative values included, and an empty result becomes
        // null in Java.
        auto entry = requireShared<IAttrHistList>(env, self, "Java_itessary_IAttrHistList_attrHist")->attrHist(index);
        return createJObjectShared(env, t.cIAttrHist, t.mIAttrHist, std::move(entry));
    });
}

// ---- IObject, continued -----------------------------------------------------

JNIEXPORT jobject JNICALL Java_itessary_IObject_attrHistList(JNIEnv *env, jobject self, jint position)
{
    return jniGuard<jobject>(env, "Java_itessary_IObject_attrHistList", nullptr, [&] {
        const JIDTessary &t = jniBridge().tessary;
        // The position is not checked here. `list` is moved into the new Java object's holder, so
        // no extra share is left behind; an empty list pointer reaches Java as null, which is
        // different from a list with count 0.
        auto list = IObject(nodeOf(env, self, "Java_itessary_IObject_attrHistList")).attrHistList(position);
        return createJObjectShared(env, t.cIAttrHistList, t.mIAttrHistList, std::move(list));
    });
}

JNIEXPORT jboolean JNICALL Java_itessary_IObject_isWeakRef(JNIEnv *env, jobject self)
{
    return jniGuard<jboolean>(env, "Java_itessary_IObject_isWeakRef", JNI_FALSE, [&] {
        return jbool(IObject(nodeOf(env, self, "Java_itessary_IObject_isWeakRef")).isWeakRef());
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IObject_mainReferencer(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IObject_mainReferencer", nullptr, [&] {
        // The class of the Java object is chosen from the referencing node itself. Without a
        // referencer the pointer is empty and Java gets null.
        return createSpatialJObjectForFwNode(
            env, IObject(nodeOf(env, self, "Java_itessary_IObject_mainReferencer")).mainReferencer());
    });
}

JNIEXPORT void JNICALL Java_itessary_IObject_setGroupOwnerId(JNIEnv *env, jobject self, jint groupId)
{
    jniGuardVoid(env, "Java_itessary_IObject_setGroupOwnerId", [&] {
        IObject(nodeOf(env, self, "Java_itessary_IObject_setGroupOwnerId")).setGroupOwnerId(groupId);
    });
}

// Makes one native per date-time getter. The argument serves as the end of the exported name, as
// part of the error text and as the C++ method: validFrom gives Java_itessary_IObject_validFrom,
// which calls IObject::validFrom(). The Java and C++ names therefore have to be identical.
#define VK_OBJECT_DATETIME(name)                                                                                 \
    JNIEXPORT jobject JNICALL Java_itessary_IObject_##name(JNIEnv *env, jobject self)                            \
    {                                                                                                            \
        return jniGuard<jobject>(env, "Java_itessary_IObject_" #name, nullptr, [&] {                             \
            return newDateTime(env, IObject(nodeOf(env, self, "Java_itessary_IObject_" #name)).name());          \
        });                                                                                                      \
    }
// A further getter needs one more line here, provided that IObject has a method of that name
// without parameters whose result newDateTime can take.
VK_OBJECT_DATETIME(validFrom)
VK_OBJECT_DATETIME(validUntil)
VK_OBJECT_DATETIME(updateTS)
#undef VK_OBJECT_DATETIME

JNIEXPORT jboolean JNICALL Java_itessary_IObject_setValidFrom(JNIEnv *env, jobject self, jobject dateTime)
{
    return jniGuard<jboolean>(env, "Java_itessary_IObject_setValidFrom", JNI_FALSE, [&] {
        // A Java null is accepted and arrives as a default IDateTime. The boolean is IObject's own
        // answer, passed through to Java.
        return jbool(IObject(nodeOf(env, self, "Java_itessary_IObject_setValidFrom")).setValidFrom(dateTimeOf(env, dateTime)));
    });
}

JNIEXPORT jboolean JNICALL Java_itessary_IObject_setValidUntil(JNIEnv *env, jobject self, jobject dateTime)
{
    return jniGuard<jboolean>(env, "Java_itessary_IObject_setValidUntil", JNI_FALSE, [&] {
        // A null date-time is again replaced by a default IDateTime, so Java can pass null without
        // a special case here.
        return jbool(
            IObject(nodeOf(env, self, "Java_itessary_IObject_setValidUntil")).setValidUntil(dateTimeOf(env, dateTime)));
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IObject_userData(JNIEnv *env, jobject self)
{
    // User data set from Java is a pointer value holding a global reference.
    return jniGuard<jobject>(env, "Java_itessary_IObject_userData", nullptr, [&]() -> jobject {
        // The variant is held by value while it is examined. Data that is absent or has a type
        // other than pointer was not set through setUserData below, so Java sees it as null. A
        // pointer value is taken to be a Java reference without further proof, so C++ code must
        // not store other pointers as user data on objects that Java reads.
        const IVariantEx data = IObject(nodeOf(env, self, "Java_itessary_IObject_userData")).userData();
        if (data.type() != IV_POINTER || !data.toPointer())
            return nullptr;
        // Returns a new local reference, not the stored global one. The global reference is
        // deleted when the datum is replaced, while the local one keeps the object reachable for
        // the Java caller regardless.
        return env->NewLocalRef(static_cast<jobject>(data.toPointer()));
    });
}

JNIEXPORT void JNICALL Java_itessary_IObject_setUserData(JNIEnv *env, jobject self, jobject data)
{
    jniGuardVoid(env, "Java_itessary_IObject_setUserData", [&] {
        IObject object(nodeOf(env, self, "Java_itessary_IObject_setUserData"));
        // A Java null clears the datum: an empty variant is stored without an owner, so no global
        // reference is created for it.
        if (!data) {
            object.setUserData(IVariantEx());
            return;
        }
        // The owner comes first because it creates the global reference whose value the variant
        // carries. `data` itself must not be stored, as it is a local reference that is invalid
        // after this native.
        auto owner = std::make_shared<JavaUserData>(env, data);
        const IVariantEx pointer(static_cast<const void *>(owner->ref()));
        // The pointer was read from the owner before the owner is moved away here. Passing both
        // together ties their lifetimes: the variant's pointer is valid exactly as long as the
        // owner exists. Had NewGlobalRef failed, the stored pointer would be null and userData
        // would return null.
        object.setUserData(pointer, std::move(owner));
    });
}

// ---- INode, continued -------------------------------------------------------

JNIEXPORT jobject JNICALL Java_itessary_INode_Clone(JNIEnv *env, jobject self, jobject scope)
{
    return jniGuard<jobject>(env, "Java_itessary_INode_Clone", nullptr, [&] {
        INode node(nodeOf(env, self, "Java_itessary_INode_Clone"));
        // The clone is wrapped by its own kind, so Java can cast it to the generated class of the
        // original. The scope may be null.
        return createSpatialJObjectForFwNode(env, node.clone(sharedOrNull<IScope>(env, scope)));
    });
}

JNIEXPORT void JNICALL Java_itessary_INode_copyPermissionsFrom(JNIEnv *env, jobject self, jobject other)
{
    jniGuardVoid(env, "Java_itessary_INode_copyPermissionsFrom", [&] {
        // `other` may be null in Java; fromFwNode then receives an empty pointer, and what that
        // means is decided in INode, not in the bridge.
        INode(nodeOf(env, self, "Java_itessary_INode_copyPermissionsFrom"))
            .copyPermissionsFrom(INode::fromFwNode(sharedOrNull<FwNode>(env, other)));
    });
}

JNIEXPORT jboolean JNICALL Java_itessary_INode_hasNodePerm(JNIEnv *env, jobject self, jlong typeId, jint perm)
{
    return jniGuard<jboolean>(env, "Java_itessary_INode_hasNodePerm", JNI_FALSE, [&] {
        // The permission number is cast to the enum without a range check, so the Java constants
        // must have the same values as INodePerm.
        return jbool(INode(nodeOf(env, self, "Java_itessary_INode_hasNodePerm")).hasNodePerm(typeId, static_cast<INodePerm>(perm)));
    });
}

JNIEXPORT jboolean JNICALL Java_itessary_INode_relinkSchemaReferences(JNIEnv *env, jobject self, jobject serviceCtx)
{
    return jniGuard<jboolean>(env, "Java_itessary_INode_relinkSchemaReferences", JNI_FALSE, [&] {
        const char *fn = "Java_itessary_INode_relinkSchemaReferences";
        // The service context is looked up with requireShared, so unlike the scopes of the
        // neighbouring natives it is not an optional argument.
        return jbool(INode(nodeOf(env, self, fn)).relinkSchemaReferences(requireShared<IServiceCtx>(env, serviceCtx, fn)));
    });
}

JNIEXPORT void JNICALL Java_itessary_INode_setGroupOwnerIdRecursive(JNIEnv *env, jobject self, jint groupId,
                                                                    jobject scope)
{
    jniGuardVoid(env, "Java_itessary_INode_setGroupOwnerIdRecursive", [&] {
        // The group id applies as given; the scope is optional and reaches INode as an empty
        // pointer when Java passes null.
        INode(nodeOf(env, self, "Java_itessary_INode_setGroupOwnerIdRecursive"))
            .setGroupOwnerIdRecursive(groupId, sharedOrNull<IScope>(env, scope));
    });
}

JNIEXPORT jboolean JNICALL Java_itessary_INode_synchronize(JNIEnv *env, jobject self, jobject other, jobject scope)
{
    return jniGuard<jboolean>(env, "Java_itessary_INode_synchronize", JNI_FALSE, [&] {
        // Both the other node and the scope may be null in Java. The two are converted
        // independently, so one can be given without the other.
        return jbool(INode(nodeOf(env, self, "Java_itessary_INode_synchronize"))
                         .synchronize(INode::fromFwNode(sharedOrNull<FwNode>(env, other)), sharedOrNull<IScope>(env, scope)));
    });
}

JNIEXPORT jobject JNICALL Java_itessary_INode_typeEx(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_INode_typeEx", nullptr, [&] {
        const JIDFwschema &s = jniBridge().schema;
        const ITypeEx *type = INode(nodeOf(env, self, "Java_itessary_INode_typeEx")).typeEx();
        // The type is a schema element like the association above: it is converted to ISchema
        // before it becomes a handle, and the Java object does not own it.
        return createJObject2(env, s.cITypeEx, s.mITypeEx, const_cast<ISchema *>(static_cast<const ISchema *>(type)));
    });
}

JNIEXPORT void JNICALL Java_itessary_INode_serialize(JNIEnv *env, jobject self, jobject stream)
{
    jniGuardVoid(env, "Java_itessary_INode_serialize", [&] {
        const char *fn = "Java_itessary_INode_serialize";
        // The stream is shared with the Java object, so what is written here is seen by later
        // calls on the same Java stream.
        INode(nodeOf(env, self, fn)).serialize(requireShared<IIStream>(env, stream, fn));
    });
}

// A static method in Java, hence a jclass in place of `self`: there is no node yet, and the stream
// and service context are both required.
JNIEXPORT jobject JNICALL Java_itessary_INode_deserialize(JNIEnv *env, jclass, jobject stream, jobject serviceCtx)
{
    return jniGuard<jobject>(env, "Java_itessary_INode_deserialize", nullptr, [&] {
        const char *fn = "Java_itessary_INode_deserialize";
        // The Java class follows from the node that was read, so the caller gets for instance a
        // generated class although the method was called on INode. An empty result becomes null.
        return createSpatialJObjectForFwNode(
            env, INode::deserialize(requireShared<IIStream>(env, stream, fn), requireShared<IServiceCtx>(env, serviceCtx, fn)));
    });
}

// ---- IScope, continued ------------------------------------------------------

JNIEXPORT jobject JNICALL Java_itessary_IScope_Clone(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IScope_Clone", nullptr, [&] {
        // The clone gets a Java object and holder of its own, so destroying either Java scope
        // leaves the other usable.
        return wrapScope(env, requireShared<IScope>(env, self, "Java_itessary_IScope_Clone")->clone());
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IScope_dateTime(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IScope_dateTime", nullptr, [&] {
        return newDateTime(env, requireShared<IScope>(env, self, "Java_itessary_IScope_dateTime")->dateTime());
    });
}

JNIEXPORT void JNICALL Java_itessary_IScope_setDateTime(JNIEnv *env, jobject self, jobject dateTime)
{
    jniGuardVoid(env, "Java_itessary_IScope_setDateTime", [&] {
        // Passing null from Java hands the scope a default IDateTime, by way of dateTimeOf.
        requireShared<IScope>(env, self, "Java_itessary_IScope_setDateTime")->setDateTime(dateTimeOf(env, dateTime));
    });
}

JNIEXPORT void JNICALL Java_itessary_IScope_Delete(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_IScope_Delete",
                 [&] { requireShared<IScope>(env, self, "Java_itessary_IScope_Delete")->Delete(); });
}

JNIEXPORT void JNICALL Java_itessary_IScope_ReCreate(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_IScope_ReCreate",
                 [&] { requireShared<IScope>(env, self, "Java_itessary_IScope_ReCreate")->ReCreate(); });
}

// ---- IScopeV ----------------------------------------------------------------

JNIEXPORT void JNICALL Java_itessary_IScopeV_init(JNIEnv *env, jobject self)
{
    // Java's constructor leaves the list without a C++ IScopeV behind it. A usable one comes from
    // Create or Clone, which fill the holder.
    jniGuardVoid(env, "Java_itessary_IScopeV_init", [&] { initHolder<IScopeV>(env, self); });
}

JNIEXPORT void JNICALL Java_itessary_IScopeV_destroy(JNIEnv *env, jobject self)
{
    // Releases this object's share of the list. Scopes already handed to Java keep their own
    // shares.
    jniGuardVoid(env, "Java_itessary_IScopeV_destroy", [&] { destroyHolder<IScopeV>(env, self); });
}

JNIEXPORT jobject JNICALL Java_itessary_IScopeV_Create(JNIEnv *env, jclass)
{
    // Static in Java. The new list is moved into the holder, which makes the Java object its owner
    // unless it is shared further.
    return jniGuard<jobject>(env, "Java_itessary_IScopeV_Create", nullptr, [&] { return wrapScopeV(env, IScopeV::Create()); });
}

JNIEXPORT jobject JNICALL Java_itessary_IScopeV_Clone(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IScopeV_Clone", nullptr, [&] {
        // Whether the scopes inside are copied or shared is decided by IScopeV::clone(); the
        // bridge just wraps the new list.
        return wrapScopeV(env, requireShared<IScopeV>(env, self, "Java_itessary_IScopeV_Clone")->clone());
    });
}

JNIEXPORT jint JNICALL Java_itessary_IScopeV_scopeCount(JNIEnv *env, jobject self)
{
    return jniGuard<jint>(env, "Java_itessary_IScopeV_scopeCount", 0, [&] {
        return requireShared<IScopeV>(env, self, "Java_itessary_IScopeV_scopeCount")->scopeCount();
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IScopeV_scope(JNIEnv *env, jobject self, jint index)
{
    return jniGuard<jobject>(env, "Java_itessary_IScopeV_scope", nullptr, [&] {
        // The list is looked up before the index is tested, so an unusable `self` is reported
        // ahead of a bad index.
        auto scopes = requireShared<IScopeV>(env, self, "Java_itessary_IScopeV_scope");
        if (index < 0)
            throw IException(IEX_BAD_INDEX, kSource, 0, "Java_itessary_IScopeV_scope", "");
        // The test for negative values has to precede this cast: -1 would otherwise become the
        // largest size_t and hide the real mistake. The upper bound is left to the list itself,
        // and an empty result is returned as null.
        return wrapScope(env, scopes->scope(static_cast<size_t>(index)));
    });
}

JNIEXPORT void JNICALL Java_itessary_IScopeV_addScope(JNIEnv *env, jobject self, jobject scope)
{
    jniGuardVoid(env, "Java_itessary_IScopeV_addScope", [&] {
        const char *fn = "Java_itessary_IScopeV_addScope";
        // The list receives a share of the scope, not of its Java wrapper, so the Java scope may
        // be destroyed afterwards. Both arguments are required.
        requireShared<IScopeV>(env, self, fn)->addScope(requireShared<IScope>(env, scope, fn));
    });
}

JNIEXPORT void JNICALL Java_itessary_IScopeV_Delete(JNIEnv *env, jobject self, jint index)
{
    jniGuardVoid(env, "Java_itessary_IScopeV_Delete", [&] {
        // Same order as in scope(): first the list, then the sign of the index, and the cast last.
        // An index of -1 thus ends in IEX_BAD_INDEX before the list is touched.
        auto scopes = requireShared<IScopeV>(env, self, "Java_itessary_IScopeV_Delete");
        if (index < 0)
            throw IException(IEX_BAD_INDEX, kSource, 0, "Java_itessary_IScopeV_Delete", "");
        scopes->Delete(static_cast<size_t>(index));
    });
}

JNIEXPORT void JNICALL Java_itessary_IScopeV_clear(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_IScopeV_clear",
                 [&] { requireShared<IScopeV>(env, self, "Java_itessary_IScopeV_clear")->clear(); });
}

// ---- IFileInfo --------------------------------------------------------------

JNIEXPORT void JNICALL Java_itessary_IFileInfo_init(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_IFileInfo_init", [&] { initHolder<IFileInfo>(env, self); });
}

JNIEXPORT void JNICALL Java_itessary_IFileInfo_destroy(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_IFileInfo_destroy", [&] { destroyHolder<IFileInfo>(env, self); });
}

// The exported name ends in a double underscore with nothing after it: that is the JNI form for an
// overload without parameters, needed because Create has a second native overload.
JNIEXPORT jobject JNICALL Java_itessary_IFileInfo_Create__(JNIEnv *env, jclass)
{
    return jniGuard<jobject>(env, "Java_itessary_IFileInfo_Create", nullptr, [&] {
        const JIDTessary &t = jniBridge().tessary;
        return createJObjectShared(env, t.cIFileInfo, t.mIFileInfo, IFileInfo::Create());
    });
}

// The overload with a file name and a path; the suffix spells two java.lang.String parameters. It
// reports errors under the same function name as the version without parameters.
JNIEXPORT jobject JNICALL Java_itessary_IFileInfo_Create__Ljava_lang_String_2Ljava_lang_String_2(JNIEnv *env, jclass,
                                                                                                 jstring fileName,
                                                                                                 jstring filePath)
{
    return jniGuard<jobject>(env, "Java_itessary_IFileInfo_Create", nullptr, [&] {
        const JIDTessary &t = jniBridge().tessary;
        return createJObjectShared(env, t.cIFileInfo, t.mIFileInfo,
                                   IFileInfo::Create(fromJString(env, fileName), fromJString(env, filePath)));
    });
}

// Makes one native per text getter, on the same scheme as the date-time macro above: fileName
// becomes Java_itessary_IFileInfo_fileName and calls IFileInfo::fileName(). The result is
// converted to a new Java string on each call.
#define VK_FILEINFO_TEXT(name)                                                                                   \
    JNIEXPORT jstring JNICALL Java_itessary_IFileInfo_##name(JNIEnv *env, jobject self)                          \
    {                                                                                                            \
        return jniGuard<jstring>(env, "Java_itessary_IFileInfo_" #name, nullptr, [&] {                           \
            return toJString(env, requireShared<IFileInfo>(env, self, "Java_itessary_IFileInfo_" #name)->name()); \
        });                                                                                                      \
    }
// These names must exist both as Java natives and as IFileInfo methods that take no arguments and
// return a text toJString accepts.
VK_FILEINFO_TEXT(fileName)
VK_FILEINFO_TEXT(filePath)
VK_FILEINFO_TEXT(signature)
VK_FILEINFO_TEXT(toBackendFilename)
#undef VK_FILEINFO_TEXT

JNIEXPORT jlong JNICALL Java_itessary_IFileInfo_fileSize(JNIEnv *env, jobject self)
{
    return jniGuard<jlong>(env, "Java_itessary_IFileInfo_fileSize", 0, [&] {
        // The size is cast to Java's signed 64-bit long. A failed call yields 0, the same number
        // as an empty file would.
        return static_cast<jlong>(requireShared<IFileInfo>(env, self, "Java_itessary_IFileInfo_fileSize")->fileSize());
    });
}

JNIEXPORT jlong JNICALL Java_itessary_IFileInfo_objectId(JNIEnv *env, jobject self)
{
    return jniGuard<jlong>(env, "Java_itessary_IFileInfo_objectId", 0, [&] {
        return static_cast<jlong>(requireShared<IFileInfo>(env, self, "Java_itessary_IFileInfo_objectId")->objectId());
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IFileInfo_field(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IFileInfo_field", nullptr, [&] {
        const JIDFwschema &s = jniBridge().schema;
        // The share taken for this call ends with the statement, but the Java object's own holder
        // still keeps the file info alive while the field is wrapped.
        const IField *field = requireShared<IFileInfo>(env, self, "Java_itessary_IFileInfo_field")->field();
        return createJObject2(env, s.cIField, s.mIField, const_cast<ISchema *>(static_cast<const ISchema *>(field)));
    });
}

JNIEXPORT jboolean JNICALL Java_itessary_IFileInfo_setFileName(JNIEnv *env, jobject self, jstring fileName)
{
    return jniGuard<jboolean>(env, "Java_itessary_IFileInfo_setFileName", JNI_FALSE, [&] {
        return jbool(requireShared<IFileInfo>(env, self, "Java_itessary_IFileInfo_setFileName")
                         ->setFileName(fromJString(env, fileName)));
    });
}

JNIEXPORT jboolean JNICALL Java_itessary_IFileInfo_setFilePath(JNIEnv *env, jobject self, jstring filePath,
                                                               jboolean setName)
{
    return jniGuard<jboolean>(env, "Java_itessary_IFileInfo_setFilePath", JNI_FALSE, [&] {
        // A jboolean is an 8-bit number, so it is compared with JNI_TRUE to get a C++ bool: 1 sets
        // the flag, and another value would count as false.
        return jbool(requireShared<IFileInfo>(env, self, "Java_itessary_IFileInfo_setFilePath")
                         ->setFilePath(fromJString(env, filePath), setName == JNI_TRUE));
    });
}

JNIEXPORT jboolean JNICALL Java_itessary_IFileInfo_serializeWithFile(JNIEnv *env, jobject self)
{
    return jniGuard<jboolean>(env, "Java_itessary_IFileInfo_serializeWithFile", JNI_FALSE, [&] {
        return jbool(requireShared<IFileInfo>(env, self, "Java_itessary_IFileInfo_serializeWithFile")->serializeWithFile());
    });
}

JNIEXPORT void JNICALL Java_itessary_IFileInfo_setSerializeWithFile(JNIEnv *env, jobject self, jboolean withFile)
{
    jniGuardVoid(env, "Java_itessary_IFileInfo_setSerializeWithFile", [&] {
        requireShared<IFileInfo>(env, self, "Java_itessary_IFileInfo_setSerializeWithFile")
            ->setSerializeWithFile(withFile == JNI_TRUE);
    });
}

JNIEXPORT void JNICALL Java_itessary_IFileInfo_loadFileIntoMemory(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_IFileInfo_loadFileIntoMemory", [&] {
        // The bridge returns nothing from the loading itself; Java fetches the loaded bytes
        // afterwards with memCache.
        requireShared<IFileInfo>(env, self, "Java_itessary_IFileInfo_loadFileIntoMemory")->loadFileIntoMemory();
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IFileInfo_memCache(JNIEnv *env, jobject self)
{
    // The lambda names its return type because its two return statements have the same type just
    // by chance of the JNI headers; with the type stated, a plain nullptr could be returned here
    // too.
    return jniGuard<jobject>(env, "Java_itessary_IFileInfo_memCache", nullptr, [&]() -> jobject {
        JIDCommon *c = JIDCommon::getJidc();
        std::shared_ptr<IByteBuffer> cache =
            requireShared<IFileInfo>(env, self, "Java_itessary_IFileInfo_memCache")->memCache();
        // Nothing loaded: a buffer object with an empty holder (size 0).
        if (!cache)
            return env->NewObject(c->cIByteBuffer, c->mIByteBuffer);
        // The Java buffer shares the bytes with the file info and does not copy them. It stays
        // valid after the file info is destroyed, since its holder keeps a share of the buffer.
        return createJObjectShared(env, c->cIByteBuffer, c->mIByteBuffer, std::move(cache));
    });
}

JNIEXPORT jstring JNICALL Java_itessary_IFileInfo_getNextFreeFilePath(JNIEnv *env, jclass, jobject serviceCtx,
                                                                      jstring fileName, jstring directory)
{
    return jniGuard<jstring>(env, "Java_itessary_IFileInfo_getNextFreeFilePath", nullptr, [&] {
        // The service context is optional here, in contrast to deserialize: a Java null is passed
        // on as an empty pointer. Being static, the call uses nothing but its three arguments.
        return toJString(env, IFileInfo::getNextFreeFilePath(sharedOrNull<IServiceCtx>(env, serviceCtx),
                                                             fromJString(env, fileName), fromJString(env, directory)));
    });
}

} // extern "C"
