// Natives of itessary: the items of a scope, their attributes and terms.
// Handles are shared holders of IScopeItem, IScopeItemAttr and ITerm.
#include "tessary/jni/jnibinding_p.h"

#include "tessary/graph/iattrhist.h"
#include "tessary/graph/iclassobjectv.h"
#include "tessary/graph/iobject.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/query/iterm.h"
#include "tessary/schema/ischema.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"

using namespace tessaryjni;

namespace {

// JNI's jboolean is an unsigned byte, not a C++ bool. The explicit choice hands Java exactly 1 or
// 0, the counterpart of the `arg == JNI_TRUE` test by which the setters below read a flag.
jboolean jbool(bool value)
{
    return value ? JNI_TRUE : JNI_FALSE;
}

// Gives Java a share in `item`. The pointer comes in by value and is moved on, so the caller's
// share passes to createJObjectShared without a second count. There is no null test here: when a
// lookup such as findScopeItemByPath yields an empty pointer, createJObjectShared receives it as
// it is and decides what Java sees.
jobject wrapItem(JNIEnv *env, std::shared_ptr<IScopeItem> item)
{
    const JIDTessary &t = jniBridge().tessary;
    return createJObjectShared(env, t.cIScopeItem, t.mIScopeItem, std::move(item));
}

// Class, ID and pointer type must belong together: cIScopeItemAttr and mIScopeItemAttr go with a
// pointer to IScopeItemAttr. A mixed set would give Java an object whose natives read the holder
// as the wrong type.
jobject wrapAttr(JNIEnv *env, std::shared_ptr<IScopeItemAttr> attr)
{
    const JIDTessary &t = jniBridge().tessary;
    return createJObjectShared(env, t.cIScopeItemAttr, t.mIScopeItemAttr, std::move(attr));
}

// Serves selectTerm, getTermByName and getTermByAlias alike. The Java object gets its own share of
// the term, so the term stays in memory until ITerm's destroy gives that share up.
jobject wrapTerm(JNIEnv *env, std::shared_ptr<ITerm> term)
{
    const JIDTessary &t = jniBridge().tessary;
    return createJObjectShared(env, t.cITerm, t.mITerm, std::move(term));
}

// Unlike the three helpers above, this one passes a plain pointer and with it no share in the
// ownership. The type must be kept alive elsewhere for as long as Java uses it.
jobject wrapTypeEx(JNIEnv *env, const ITypeEx *type)
{
    const JIDFwschema &s = jniBridge().schema;
    // The upcast to ISchema comes first because the address can matter: in a class with several
    // bases the ISchema part may start at another address than the whole object, and a pointer
    // stored untyped is not adjusted later. const_cast then drops the const without moving the
    // pointer. A null type stays null through both casts.
    return createJObject2(env, s.cITypeEx, s.mITypeEx, const_cast<ISchema *>(static_cast<const ISchema *>(type)));
}

} // namespace

// A native of `Class` (itessary) without arguments returning `jtype` from
// `expr` on `e`, the shared object of the receiver's holder.
#define VK_ITEM_GETTER(Class, jtype, empty, name, expr)                                                          \
    JNIEXPORT jtype JNICALL Java_itessary_##Class##_##name(JNIEnv *env, jobject self)                            \
    {                                                                                                            \
        return jniGuard<jtype>(env, "Java_itessary_" #Class "_" #name, empty, [&]() -> jtype {                   \
            auto e = requireShared<Class>(env, self, "Java_itessary_" #Class "_" #name);                         \
            return expr;                                                                                         \
        });                                                                                                      \
    }

// A native of `Class` with one argument `arg` of `atype` and no result.
#define VK_ITEM_SETTER(Class, name, atype, stmt)                                                                 \
    JNIEXPORT void JNICALL Java_itessary_##Class##_##name(JNIEnv *env, jobject self, atype arg)                  \
    {                                                                                                            \
        jniGuardVoid(env, "Java_itessary_" #Class "_" #name, [&] {                                               \
            auto e = requireShared<Class>(env, self, "Java_itessary_" #Class "_" #name);                         \
            stmt;                                                                                                \
        });                                                                                                      \
    }

// As VK_ITEM_GETTER with one argument `arg` of `atype`.
#define VK_ITEM_GETTER1(Class, jtype, empty, name, atype, expr)                                                  \
    JNIEXPORT jtype JNICALL Java_itessary_##Class##_##name(JNIEnv *env, jobject self, atype arg)                 \
    {                                                                                                            \
        return jniGuard<jtype>(env, "Java_itessary_" #Class "_" #name, empty, [&]() -> jtype {                   \
            auto e = requireShared<Class>(env, self, "Java_itessary_" #Class "_" #name);                         \
            return expr;                                                                                         \
        });                                                                                                      \
    }

extern "C" {

// ---- IScope, continued ------------------------------------------------------

VK_ITEM_GETTER(IScope, jobject, nullptr, rootScopeItem, wrapItem(env, e->rootScopeItem()))
VK_ITEM_GETTER1(IScope, jobject, nullptr, findScopeItemByPath, jstring,
                wrapItem(env, e->findScopeItemByPath(fromJString(env, arg))))

// ---- IScopeItem -------------------------------------------------------------

JNIEXPORT void JNICALL Java_itessary_IScopeItem_init(JNIEnv *env, jobject self)
{
    // The holder type named here must match the one in destroy and in the requireShared calls of
    // this Java class. The work runs inside jniGuardVoid because a C++ exception must not unwind
    // into the Java VM.
    jniGuardVoid(env, "Java_itessary_IScopeItem_init", [&] { initHolder<IScopeItem>(env, self); });
}

JNIEXPORT void JNICALL Java_itessary_IScopeItem_destroy(JNIEnv *env, jobject self)
{
    // Gives up this Java object's share. The scope item itself goes away once no other shared
    // pointer to it is left, for example that of a second Java object from another lookup.
    jniGuardVoid(env, "Java_itessary_IScopeItem_destroy", [&] { destroyHolder<IScopeItem>(env, self); });
}

// These lines expand to natives that first resolve the receiver into `e`, a local copy of the
// shared pointer, so the item lives until the expression is done. The empty value, nullptr, 0 or
// JNI_FALSE, is handed to jniGuard as the result for a failed call. Indexes go through unchanged,
// so their range is judged by the item. `contains` requires a node, whereas setScopedClassObjects
// accepts null and then passes an empty pointer on. Both wrap the node in a new facade for the
// call.
VK_ITEM_GETTER(IScopeItem, jobject, nullptr, typeEx, wrapTypeEx(env, e->typeEx()))
VK_ITEM_GETTER(IScopeItem, jstring, nullptr, derivedName, toJString(env, e->derivedName()))
VK_ITEM_GETTER(IScopeItem, jobject, nullptr, rootScopeItemAttr, wrapAttr(env, e->rootScopeItemAttr()))
VK_ITEM_GETTER1(IScopeItem, jobject, nullptr, findScopeItemAttrByClassName, jstring,
                wrapAttr(env, e->findScopeItemAttrByClassName(fromJString(env, arg))))
VK_ITEM_GETTER(IScopeItem, jint, 0, subScopeItemCount, e->subScopeItemCount())
VK_ITEM_GETTER1(IScopeItem, jobject, nullptr, subScopeItem, jint, wrapItem(env, e->subScopeItem(arg)))
VK_ITEM_GETTER(IScopeItem, jint, 0, readLimit, e->readLimit())
VK_ITEM_SETTER(IScopeItem, setReadLimit, jint, e->setReadLimit(arg))
VK_ITEM_GETTER(IScopeItem, jboolean, JNI_FALSE, iterate, jbool(e->iterate()))
VK_ITEM_SETTER(IScopeItem, setIterate, jboolean, e->setIterate(arg == JNI_TRUE))
VK_ITEM_GETTER(IScopeItem, jboolean, JNI_FALSE, isActive, jbool(e->isActive()))
VK_ITEM_SETTER(IScopeItem, setIsActive, jboolean, e->setIsActive(arg == JNI_TRUE))
VK_ITEM_GETTER(IScopeItem, jboolean, JNI_FALSE, restrictedToUserOwner, jbool(e->restrictedToUserOwner()))
VK_ITEM_SETTER(IScopeItem, setRestrictedToUserOwner, jboolean, e->setRestrictedToUserOwner(arg == JNI_TRUE))
VK_ITEM_GETTER(IScopeItem, jboolean, JNI_FALSE, restrictedToGroupOwner, jbool(e->restrictedToGroupOwner()))
VK_ITEM_SETTER(IScopeItem, setRestrictedToGroupOwner, jboolean, e->setRestrictedToGroupOwner(arg == JNI_TRUE))
VK_ITEM_GETTER(IScopeItem, jstring, nullptr, selectStr, toJString(env, e->selectStr()))
VK_ITEM_SETTER(IScopeItem, setSelectStr, jstring, e->setSelectStr(fromJString(env, arg)))
VK_ITEM_GETTER(IScopeItem, jstring, nullptr, orderByStr, toJString(env, e->orderByStr()))
VK_ITEM_SETTER(IScopeItem, setOrderByStr, jstring, e->setOrderByStr(fromJString(env, arg)))
VK_ITEM_GETTER(IScopeItem, jint, 0, selectTermCount, e->selectTermCount())
VK_ITEM_GETTER1(IScopeItem, jobject, nullptr, selectTerm, jint, wrapTerm(env, e->selectTerm(arg)))
VK_ITEM_GETTER1(IScopeItem, jobject, nullptr, getTermByName, jstring, wrapTerm(env, e->getTermByName(fromJString(env, arg))))
VK_ITEM_GETTER1(IScopeItem, jobject, nullptr, getTermByAlias, jstring,
                wrapTerm(env, e->getTermByAlias(fromJString(env, arg))))
VK_ITEM_GETTER1(IScopeItem, jint, 0, indexOfTermByName, jstring, e->indexOfTermByName(fromJString(env, arg)))
VK_ITEM_GETTER1(IScopeItem, jint, 0, indexOfTermByAlias, jstring, e->indexOfTermByAlias(fromJString(env, arg)))
VK_ITEM_GETTER(IScopeItem, jint, 0, standardTerm, e->standardTerm())
VK_ITEM_SETTER(IScopeItem, setStandardTerm, jint, e->setStandardTerm(arg))
VK_ITEM_GETTER1(IScopeItem, jboolean, JNI_FALSE, contains, jobject,
                jbool(e->contains(std::make_shared<IObject>(
                    requireShared<FwNode>(env, arg, "Java_itessary_IScopeItem_contains")))))
VK_ITEM_GETTER(IScopeItem, jobject, nullptr, scopedClassObjects, createSpatialJObjectForFwNode(env, e->scopedClassObjects()))
VK_ITEM_SETTER(IScopeItem, setScopedClassObjects, jobject,
               e->setScopedClassObjects(arg ? std::make_shared<IClassObjectV>(requireShared<FwNode>(
                                                  env, arg, "Java_itessary_IScopeItem_setScopedClassObjects"))
                                            : nullptr))

JNIEXPORT void JNICALL Java_itessary_IScopeItem_Delete(JNIEnv *env, jobject self)
{
    // Acts on the scope item, not on the Java handle: the holder is left as it is, so destroy is
    // still needed to give up its share. The temporary from requireShared lasts to the end of the
    // statement, which keeps the item alive while its own Delete() runs.
    jniGuardVoid(env, "Java_itessary_IScopeItem_Delete",
                 [&] { requireShared<IScopeItem>(env, self, "Java_itessary_IScopeItem_Delete")->Delete(); });
}

// ---- IScopeItemAttr ---------------------------------------------------------

JNIEXPORT void JNICALL Java_itessary_IScopeItemAttr_init(JNIEnv *env, jobject self)
{
    // wrapAttr hands out objects of this Java class, so the holder type here has to agree with the
    // pointer type that wrapAttr passes.
    jniGuardVoid(env, "Java_itessary_IScopeItemAttr_init", [&] { initHolder<IScopeItemAttr>(env, self); });
}

JNIEXPORT void JNICALL Java_itessary_IScopeItemAttr_destroy(JNIEnv *env, jobject self)
{
    // Attributes form a tree, but a Java object has a holder of its own. Destroying the one for a
    // parent attribute leaves the share held for a child untouched.
    jniGuardVoid(env, "Java_itessary_IScopeItemAttr_destroy", [&] { destroyHolder<IScopeItemAttr>(env, self); });
}

// `e` is an attribute in this block. Java gets a first one from rootScopeItemAttr or
// findScopeItemAttrByClassName of a scope item and walks down with subScopeItemAttr, using
// subScopeItemAttrCount as the bound. whereStr crosses as text in both directions; nothing is
// parsed here.
VK_ITEM_GETTER(IScopeItemAttr, jobject, nullptr, typeEx, wrapTypeEx(env, e->typeEx()))
VK_ITEM_GETTER(IScopeItemAttr, jstring, nullptr, name, toJString(env, e->name()))
VK_ITEM_SETTER(IScopeItemAttr, setName, jstring, e->setName(fromJString(env, arg)))
VK_ITEM_GETTER(IScopeItemAttr, jstring, nullptr, whereStr, toJString(env, e->whereStr()))
VK_ITEM_SETTER(IScopeItemAttr, setWhereStr, jstring, e->setWhereStr(fromJString(env, arg)))
VK_ITEM_GETTER(IScopeItemAttr, jboolean, JNI_FALSE, isActive, jbool(e->isActive()))
VK_ITEM_SETTER(IScopeItemAttr, setIsActive, jboolean, e->setIsActive(arg == JNI_TRUE))
VK_ITEM_GETTER(IScopeItemAttr, jint, 0, subScopeItemAttrCount, e->subScopeItemAttrCount())
VK_ITEM_GETTER1(IScopeItemAttr, jobject, nullptr, subScopeItemAttr, jint, wrapAttr(env, e->subScopeItemAttr(arg)))

// ---- ITerm ------------------------------------------------------------------

JNIEXPORT void JNICALL Java_itessary_ITerm_init(JNIEnv *env, jobject self)
{
    // Terms use the same pairing of init and destroy as items and attributes, with ITerm as the
    // holder type that wrapTerm also relies on.
    jniGuardVoid(env, "Java_itessary_ITerm_init", [&] { initHolder<ITerm>(env, self); });
}

JNIEXPORT void JNICALL Java_itessary_ITerm_destroy(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_ITerm_destroy", [&] { destroyHolder<ITerm>(env, self); });
}

// `changeable` merely reports the flag. The setValue native below does not consult it, so what
// happens to a write on an unchangeable term is decided in ITerm::setValue.
VK_ITEM_GETTER(ITerm, jstring, nullptr, name, toJString(env, e->name()))
VK_ITEM_GETTER(ITerm, jstring, nullptr, alias, toJString(env, e->alias()))
VK_ITEM_GETTER(ITerm, jstring, nullptr, displayName, toJString(env, e->displayName()))
VK_ITEM_GETTER(ITerm, jboolean, JNI_FALSE, changeable, jbool(e->changeable()))

JNIEXPORT jobject JNICALL Java_itessary_ITerm_type(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_ITerm_type", nullptr, [&]() -> jobject {
        jobject constant =
            JIDCommon::getJidc()->typeToJType(requireShared<ITerm>(env, self, "Java_itessary_ITerm_type")->type());
        // The VM drops the reference a native returns once Java is done with the call's result.
        // Java therefore gets a new local reference, and the binding's own reference to the
        // constant stays usable for the next call. A type without a constant gives null.
        return constant ? env->NewLocalRef(constant) : nullptr;
    });
}

JNIEXPORT jobject JNICALL Java_itessary_ITerm_value(JNIEnv *env, jobject self, jobject object)
{
    return jniGuard<jobject>(env, "Java_itessary_ITerm_value", nullptr, [&] {
        // The term is resolved before the object, so a bad receiver is reported first. The object
        // may be null: sharedOrNull then gives an empty node, and IObject::fromFwNode decides what
        // comes of it.
        auto term = requireShared<ITerm>(env, self, "Java_itessary_ITerm_value");
        return newVariantEx(env, term->value(IObject::fromFwNode(sharedOrNull<FwNode>(env, object))));
    });
}

JNIEXPORT void JNICALL Java_itessary_ITerm_setValue(JNIEnv *env, jobject self, jobject object, jobject value)
{
    jniGuardVoid(env, "Java_itessary_ITerm_setValue", [&] {
        // One string serves both checks that name the native, requireShared and variantOf, so the
        // two cannot drift apart.
        const char *fn = "Java_itessary_ITerm_setValue";
        auto term = requireShared<ITerm>(env, self, fn);
        // Both arguments are converted before setValue is entered. If variantOf throws for the
        // Java value, the term has not yet touched the object.
        term->setValue(IObject::fromFwNode(sharedOrNull<FwNode>(env, object)), variantOf(env, value, fn));
    });
}

JNIEXPORT jobject JNICALL Java_itessary_ITerm_attrHistList(JNIEnv *env, jobject self, jobject object)
{
    return jniGuard<jobject>(env, "Java_itessary_ITerm_attrHistList", nullptr, [&] {
        const JIDTessary &t = jniBridge().tessary;
        auto term = requireShared<ITerm>(env, self, "Java_itessary_ITerm_attrHistList");
        // The list goes in as a shared pointer, so the Java list can outlive the local `term`,
        // which ends with this call.
        return createJObjectShared(env, t.cIAttrHistList, t.mIAttrHistList,
                                   term->attrHistList(IObject::fromFwNode(sharedOrNull<FwNode>(env, object))));
    });
}

} // extern "C"

#undef VK_ITEM_GETTER
#undef VK_ITEM_GETTER1
#undef VK_ITEM_SETTER
