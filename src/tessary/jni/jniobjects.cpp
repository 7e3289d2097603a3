// Natives of itessary: the application, the configuration, and the node
// classes (INode, IObject, IClassObject, IClassObjectV, IAssocObject,
// IAssocObjectV). Every node class's handle is a shared holder of the node
// (std::shared_ptr<FwNode>); each native makes the facade of its kind over
// a copy of that pointer and calls it.
#include "tessary/jni/jnibinding_p.h"

#include "tessary/graph/iassocobject.h"
#include "tessary/graph/iassocobjectv.h"
#include "tessary/graph/iclassobject.h"
#include "tessary/graph/iclassobjectv.h"
#include "tessary/graph/inode.h"
#include "tessary/graph/iobject.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/schema/ischema.h"

using namespace tessaryjni;

namespace {

// Gives the caller its own share of the node behind a Java object, so the node stays alive for the
// whole call even if the Java object's holder is destroyed meanwhile. The function name is passed
// along so that an error can name the native that was called.
std::shared_ptr<FwNode> nodeOf(JNIEnv *env, jobject object, const char *function)
{
    // The natives use the result without a null test, so they rely on this call to refuse an
    // object that has no node.
    return requireShared<FwNode>(env, object, function);
}

// The same as nodeOf for an IApplication object. The handle carries no type, so the template
// argument must match the one IApplication_init creates the holder with; a node object must not be
// passed here.
std::shared_ptr<IApplication> applicationOf(JNIEnv *env, jobject object, const char *function)
{
    return requireShared<IApplication>(env, object, function);
}

// Moves the caller's share into a new Java IApplication. The class and constructor IDs come from
// the bridge's table, so nothing is looked up by name here.
jobject wrapApplication(JNIEnv *env, std::shared_ptr<IApplication> application)
{
    const JIDTessary &t = jniBridge().tessary;
    return createJObjectShared(env, t.cIApplication, t.mIApplication, std::move(application));
}

/// A schema element as a new Java object of `clazz`, holding the element's
/// ISchema pointer (not owned); null for no element.
jobject wrapSchema(JNIEnv *env, jclass clazz, jmethodID constructor, const ISchema *element)
{
    // The cast only drops const to fit the parameter type; nothing is written through the pointer
    // here. As the Java object holds no share, the element has to outlive it.
    return createJObject2(env, clazz, constructor, const_cast<ISchema *>(element));
}

// Maps to the two values JNI defines for jboolean, so that the natives do not depend on an
// implicit conversion from bool.
jboolean jbool(bool value)
{
    return value ? JNI_TRUE : JNI_FALSE;
}

// Maps the C++ enum to the Java constant kept in the bridge. The result is the bridge's own
// reference, not a new one, so both callers pass it through NewLocalRef before handing it to Java
// and must never delete it.
jobject fetchDirectionConstant(IFetchDirection direction, const char *function)
{
    const JIDTessary &t = jniBridge().tessary;
    if (direction == IFetchDirection::Forward)
        return t.fdForward;
    if (direction == IFetchDirection::Backwards)
        return t.fdBackwards;
    // Reached for a value that is neither Forward nor Backwards. Callers run this inside
    // jniGuard's callback, because a C++ exception must not leave a native into the Java VM.
    throw bridgeError(function, "Fetch direction is not defined");
}

// The inverse of fetchDirectionConstant. It compares by object identity with the bridge's two
// constants, so no field or method of the Java enum is read.
IFetchDirection fetchDirectionOf(JNIEnv *env, jobject constant, const char *function)
{
    const JIDTessary &t = jniBridge().tessary;
    // Two different JNI references can name the same object, so IsSameObject is needed instead of
    // ==. The null tests matter too: IsSameObject holds for two nulls, so without them a null
    // argument would count as Forward if the constant had not been loaded.
    if (constant && t.fdForward && env->IsSameObject(constant, t.fdForward))
        return IFetchDirection::Forward;
    if (constant && t.fdBackwards && env->IsSameObject(constant, t.fdBackwards))
        return IFetchDirection::Backwards;
    // A null argument ends here as well, as does an object that is neither constant; no default
    // direction is assumed.
    throw bridgeError(function, "Fetch direction is not defined");
}

} // namespace

extern "C" {

// ---- IApplication -----------------------------------------------------------

JNIEXPORT void JNICALL Java_itessary_IApplication_init(JNIEnv *env, jobject self)
{
    // Prepares the handle of a Java IApplication as a holder of IApplication, the type
    // applicationOf later reads it with.
    jniGuardVoid(env, "Java_itessary_IApplication_init", [&] { initHolder<IApplication>(env, self); });
}

// The method is overloaded in Java, so JNI wants the argument types in the function name after a
// double underscore. Nothing follows it here, which stands for an empty argument list.
JNIEXPORT jobject JNICALL Java_itessary_IApplication_Create__(JNIEnv *env, jclass)
{
    // The overload without arguments passes an empty host and port 0 and leaves their meaning to
    // IApplication::Create. The guard gets the name without the signature suffix, so both
    // overloads report the same name.
    return jniGuard<jobject>(env, "Java_itessary_IApplication_Create", nullptr,
                             [&] { return wrapApplication(env, IApplication::Create(std::string(), 0)); });
}

JNIEXPORT jobject JNICALL Java_itessary_IApplication_Create__Ljava_lang_String_2I(JNIEnv *env, jclass, jstring host,
                                                                                   jint port)
{
    return jniGuard<jobject>(env, "Java_itessary_IApplication_Create", nullptr, [&] {
        // The Java string is converted to a C++ string first, so IApplication::Create sees no JNI
        // type. The port is passed on as it is, without a range check here.
        return wrapApplication(env, IApplication::Create(fromJString(env, host), port));
    });
}

JNIEXPORT void JNICALL Java_itessary_IApplication_startup(JNIEnv *env, jclass, jstring configFile)
{
    // Java has no start-up callback: a new database is not initialised, and
    // the server refuses to start on one.
    jniGuardVoid(env, "Java_itessary_IApplication_startup",
                 [&] { IApplication::startup(fromJString(env, configFile), nullptr); });
}

// A static native, so it receives no Java object and does not touch the holders itself:
// applications and nodes that Java still holds keep their shares after this call.
JNIEXPORT void JNICALL Java_itessary_IApplication_cleanup(JNIEnv *env, jclass)
{
    jniGuardVoid(env, "Java_itessary_IApplication_cleanup", [&] { IApplication::cleanup(); });
}

JNIEXPORT jboolean JNICALL Java_itessary_IApplication_isConnected(JNIEnv *env, jobject self)
{
    return jniGuard<jboolean>(env, "Java_itessary_IApplication_isConnected", JNI_FALSE, [&] {
        // The share returned by applicationOf is a temporary that lives until the end of the
        // statement, which is long enough for the call made through it.
        return jbool(applicationOf(env, self, "Java_itessary_IApplication_isConnected")->isConnected());
    });
}

// Defines one native that returns a version number. The argument is used three ways: pasted into
// the function name, turned into text for the error name, and called as a member. With
// localSystemSchemaVersion it yields Java_itessary_IApplication_localSystemSchemaVersion, which
// calls localSystemSchemaVersion() on the application. The Java method and the C++ member must
// therefore have the same spelling.
#define VK_APP_VERSION(name)                                                                                     \
    JNIEXPORT jint JNICALL Java_itessary_IApplication_##name(JNIEnv *env, jobject self)                          \
    {                                                                                                            \
        return jniGuard<jint>(env, "Java_itessary_IApplication_" #name, 0, [&] {                                 \
            return static_cast<jint>(applicationOf(env, self, "Java_itessary_IApplication_" #name)->name());     \
        });                                                                                                      \
    }
// A further version number needs one more line here, a member of that name in IApplication and a
// native declaration in the Java class.
VK_APP_VERSION(localSystemSchemaVersion)
VK_APP_VERSION(remoteSystemSchemaVersion)
VK_APP_VERSION(localObjectSchemaVersion)
VK_APP_VERSION(remoteObjectSchemaVersion)
#undef VK_APP_VERSION

JNIEXPORT void JNICALL Java_itessary_IApplication_addUserClassObjectByService(JNIEnv *env, jobject self,
                                                                              jstring serviceName, jobject object)
{
    jniGuardVoid(env, "Java_itessary_IApplication_addUserClassObjectByService", [&] {
        const char *fn = "Java_itessary_IApplication_addUserClassObjectByService";
        auto application = applicationOf(env, self, fn);
        // The application is given a new facade with its own share of the node, not the Java
        // object. No JNI reference is passed on, so the Java object's lifetime does not depend on
        // what the application keeps.
        auto facade = std::make_shared<IClassObject>(nodeOf(env, object, fn));
        application->addUserClassObjectByService(fromJString(env, serviceName), facade);
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IApplication_userClassObjectByService(JNIEnv *env, jobject self,
                                                                              jstring serviceName)
{
    return jniGuard<jobject>(env, "Java_itessary_IApplication_userClassObjectByService", nullptr, [&] {
        auto application = applicationOf(env, self, "Java_itessary_IApplication_userClassObjectByService");
        // Unlike wrapApplication, this names no Java class or constructor: the helper gets only
        // the node object and returns a plain jobject. The natives below that return nodes work
        // the same way.
        return createSpatialJObjectForFwNode(env,
                                             application->userClassObjectByService(fromJString(env, serviceName)));
    });
}

JNIEXPORT void JNICALL Java_itessary_IApplication_readOtherApplications(JNIEnv *, jobject)
{
}

// ---- IConfig ----------------------------------------------------------------

JNIEXPORT void JNICALL Java_itessary_IConfig_config(JNIEnv *env, jclass, jstring packageName)
{
    // A null name counts as empty.
    jniGuardVoid(env, "Java_itessary_IConfig_config",
                 [&] { setAndroidPackageName(fromJString(env, packageName)); });
}

// ---- INode ------------------------------------------------------------------

JNIEXPORT jchar JNICALL Java_itessary_INode_nodeType(JNIEnv *env, jobject self)
{
    return jniGuard<jchar>(env, "Java_itessary_INode_nodeType", 0, [&] {
        // Asked of the node itself, without a facade, so it works for a node of any kind. The cast
        // gives Java's char, an unsigned 16-bit value.
        return static_cast<jchar>(nodeOf(env, self, "Java_itessary_INode_nodeType")->nodeType());
    });
}

JNIEXPORT jboolean JNICALL Java_itessary_INode_updated(JNIEnv *env, jobject self)
{
    return jniGuard<jboolean>(env, "Java_itessary_INode_updated", JNI_FALSE, [&] {
        // The facade is a temporary over a share of the node and is gone after this statement.
        // Only what is stored in the node lasts from one native call to the next; that holds for
        // the one-line natives below too.
        return jbool(INode(nodeOf(env, self, "Java_itessary_INode_updated")).updated());
    });
}

// Acts on the node, so other Java objects that share this node are affected as well.
JNIEXPORT void JNICALL Java_itessary_INode_rollback(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_INode_rollback",
                 [&] { INode(nodeOf(env, self, "Java_itessary_INode_rollback")).rollback(); });
}

JNIEXPORT jstring JNICALL Java_itessary_INode_tostring(JNIEnv *env, jobject self)
{
    return jniGuard<jstring>(env, "Java_itessary_INode_tostring", nullptr, [&] {
        return toJString(env, INode(nodeOf(env, self, "Java_itessary_INode_tostring")).toString());
    });
}

JNIEXPORT jobject JNICALL Java_itessary_INode_serviceCtx(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_INode_serviceCtx", nullptr, [&] {
        const JIDTessary &t = jniBridge().tessary;
        // The Java object takes a share of the context, so it may outlive the node it was asked
        // from. It can be passed to the Create natives, which read its handle back as an
        // IServiceCtx holder.
        return createJObjectShared(env, t.cIServiceCtx, t.mIServiceCtx,
                                   INode(nodeOf(env, self, "Java_itessary_INode_serviceCtx")).serviceCtx());
    });
}

// ---- IObject ----------------------------------------------------------------

JNIEXPORT jlong JNICALL Java_itessary_IObject_id(JNIEnv *env, jobject self)
{
    return jniGuard<jlong>(env, "Java_itessary_IObject_id", 0,
                           [&] { return IObject(nodeOf(env, self, "Java_itessary_IObject_id")).id(); });
}

JNIEXPORT jboolean JNICALL Java_itessary_IObject_isNull(JNIEnv *env, jobject self)
{
    return jniGuard<jboolean>(env, "Java_itessary_IObject_isNull", JNI_FALSE, [&] {
        return jbool(IObject(nodeOf(env, self, "Java_itessary_IObject_isNull")).isNull());
    });
}

JNIEXPORT jint JNICALL Java_itessary_IObject_userOwnerId(JNIEnv *env, jobject self)
{
    return jniGuard<jint>(env, "Java_itessary_IObject_userOwnerId", 0, [&] {
        return IObject(nodeOf(env, self, "Java_itessary_IObject_userOwnerId")).userOwnerId();
    });
}

JNIEXPORT jint JNICALL Java_itessary_IObject_groupOwnerId(JNIEnv *env, jobject self)
{
    return jniGuard<jint>(env, "Java_itessary_IObject_groupOwnerId", 0, [&] {
        return IObject(nodeOf(env, self, "Java_itessary_IObject_groupOwnerId")).groupOwnerId();
    });
}

// The permission arrives as a bare number and is cast to IFieldPerm without a check, so the Java
// constants must keep the same values as the C++ enum.
JNIEXPORT jboolean JNICALL Java_itessary_IObject_hasFieldPerm(JNIEnv *env, jobject self, jlong typeId, jint perm)
{
    return jniGuard<jboolean>(env, "Java_itessary_IObject_hasFieldPerm", JNI_FALSE, [&] {
        return jbool(IObject(nodeOf(env, self, "Java_itessary_IObject_hasFieldPerm"))
                         .hasFieldPerm(typeId, static_cast<IFieldPerm>(perm)));
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IObject_valueByPos(JNIEnv *env, jobject self, jint position)
{
    return jniGuard<jobject>(env, "Java_itessary_IObject_valueByPos", nullptr, [&] {
        // The value reaches Java in a new Java object made by newVariantEx. The position is not
        // checked here; that is left to the facade.
        return newVariantEx(env, IObject(nodeOf(env, self, "Java_itessary_IObject_valueByPos")).valueByPos(position));
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IObject_valueByTypeId(JNIEnv *env, jobject self, jlong typeId)
{
    return jniGuard<jobject>(env, "Java_itessary_IObject_valueByTypeId", nullptr, [&] {
        IObject object(nodeOf(env, self, "Java_itessary_IObject_valueByTypeId"));
        // Differs from valueByPos only in the key: the field is named by its type id instead of
        // its position.
        return newVariantEx(env, object.valueByTypeId(typeId));
    });
}

JNIEXPORT jboolean JNICALL Java_itessary_IObject_setValueByPos(JNIEnv *env, jobject self, jint position,
                                                               jobject value)
{
    return jniGuard<jboolean>(env, "Java_itessary_IObject_setValueByPos", JNI_FALSE, [&] {
        const char *fn = "Java_itessary_IObject_setValueByPos";
        // The same name goes to both conversions, so an error in reading either the node or the
        // value names this native. The boolean returned is the facade's own answer.
        return jbool(IObject(nodeOf(env, self, fn)).setValueByPos(position, variantOf(env, value, fn)));
    });
}

JNIEXPORT jboolean JNICALL Java_itessary_IObject_setValueByTypeId(JNIEnv *env, jobject self, jlong typeId,
                                                                  jobject value)
{
    return jniGuard<jboolean>(env, "Java_itessary_IObject_setValueByTypeId", JNI_FALSE, [&] {
        const char *fn = "Java_itessary_IObject_setValueByTypeId";
        // Takes the value through variantOf just as setValueByPos does; only the way the field is
        // addressed differs.
        return jbool(IObject(nodeOf(env, self, fn)).setValueByTypeId(typeId, variantOf(env, value, fn)));
    });
}

JNIEXPORT jint JNICALL Java_itessary_IObject_subAssocNodeCount(JNIEnv *env, jobject self)
{
    return jniGuard<jint>(env, "Java_itessary_IObject_subAssocNodeCount", 0, [&] {
        return IObject(nodeOf(env, self, "Java_itessary_IObject_subAssocNodeCount")).subAssocNodeCount();
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IObject_subAssocNodeByPos(JNIEnv *env, jobject self, jint position)
{
    return jniGuard<jobject>(env, "Java_itessary_IObject_subAssocNodeByPos", nullptr, [&] {
        IObject object(nodeOf(env, self, "Java_itessary_IObject_subAssocNodeByPos"));
        // The returned node gets its own Java object, which must be released separately from the
        // one it was asked from.
        return createSpatialJObjectForFwNode(env, object.subAssocNodeByPos(position));
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IObject_subAssocNodeByTypeId(JNIEnv *env, jobject self, jlong typeId,
                                                                     jshort direction)
{
    return jniGuard<jobject>(env, "Java_itessary_IObject_subAssocNodeByTypeId", nullptr, [&] {
        IObject object(nodeOf(env, self, "Java_itessary_IObject_subAssocNodeByTypeId"));
        // The direction is passed on as a plain short. It is not an IFetchDirection and does not
        // go through fetchDirectionOf, which serves the collections' fetch order.
        return createSpatialJObjectForFwNode(env, object.subAssocNodeByTypeId(typeId, direction));
    });
}

// ---- IClassObject -----------------------------------------------------------

JNIEXPORT void JNICALL Java_itessary_IClassObject_init(JNIEnv *env, jobject self)
{
    // All four node classes with an init use a holder of the same type, FwNode, which is why
    // nodeOf can read any of them. The handle does not tell the kinds apart: the native called
    // decides which facade is put over the node.
    jniGuardVoid(env, "Java_itessary_IClassObject_init", [&] { initHolder<FwNode>(env, self); });
}

// Static, with the handle as a number, since there is no Java object left to read it from. It can
// clear no handle either, so the caller must pass each handle once only and not after the holder
// was destroyed in another way.
JNIEXPORT void JNICALL Java_itessary_INode_releaseHolder(JNIEnv *, jclass, jlong handle)
{
    // Runs on the cleaner's thread: the Java object is gone, so no native
    // on it can be running.
    auto *holder = reinterpret_cast<std::shared_ptr<FwNode> *>(static_cast<intptr_t>(handle));
    // A zero handle means there is no holder; the return also skips the count below.
    if (!holder)
        return;
    // Gives up one share. The node itself goes only with its last share, so other Java objects and
    // C++ code that hold it are not affected.
    delete holder;
    // Counted down only when a holder was really deleted, to keep the total balanced: with three
    // holders counted, one release leaves two, and a call with a zero handle leaves three.
    countNodeHolders(-1);
}

// Explicit release on a Java object that still exists; the handle is found through the object,
// where INode_releaseHolder is given it as a number. A holder may be freed by one of the two ways,
// not both.
JNIEXPORT void JNICALL Java_itessary_IClassObject_destroy(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_IClassObject_destroy", [&] { destroyHolder<FwNode>(env, self); });
}

JNIEXPORT jobject JNICALL Java_itessary_IClassObject_Create(JNIEnv *env, jclass, jobject serviceCtx, jlong typeId)
{
    return jniGuard<jobject>(env, "Java_itessary_IClassObject_Create", nullptr, [&] {
        // The context's holder is of another type than a node's, so nodeOf cannot read it. It is
        // resolved before Create runs, so a context that is refused leaves nothing created.
        auto ctx = requireShared<IServiceCtx>(env, serviceCtx, "Java_itessary_IClassObject_Create");
        return createSpatialJObjectForFwNode(env, IClassObject::Create(ctx, typeId));
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IClassObject_CreateRef(JNIEnv *env, jclass, jobject serviceCtx,
                                                               jlong typeId)
{
    return jniGuard<jobject>(env, "Java_itessary_IClassObject_CreateRef", nullptr, [&] {
        auto ctx = requireShared<IServiceCtx>(env, serviceCtx, "Java_itessary_IClassObject_CreateRef");
        // The same steps as in Create, but through IClassObject::CreateRef, with the type id
        // passed on unchanged.
        return createSpatialJObjectForFwNode(env, IClassObject::CreateRef(ctx, typeId));
    });
}

// Deletes at the level of the graph, not of Java: self keeps its holder and its share of the node,
// and still has to be released by destroy or releaseHolder.
JNIEXPORT void JNICALL Java_itessary_IClassObject_Delete(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_IClassObject_Delete",
                 [&] { IClassObject(nodeOf(env, self, "Java_itessary_IClassObject_Delete")).Delete(); });
}

JNIEXPORT jobject JNICALL Java_itessary_IClassObject_clazz(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IClassObject_clazz", nullptr, [&] {
        const JIDFwschema &s = jniBridge().schema;
        // The facade is destroyed at the end of this statement while the pointer is used in the
        // next one, so the class must belong to the schema and not to the facade.
        const IClass *clazz = IClassObject(nodeOf(env, self, "Java_itessary_IClassObject_clazz")).clazz();
        return wrapSchema(env, s.cIClass, s.mIClass, clazz);
    });
}

JNIEXPORT jboolean JNICALL Java_itessary_IClassObject_instanceOf(JNIEnv *env, jobject self, jlong typeId)
{
    return jniGuard<jboolean>(env, "Java_itessary_IClassObject_instanceOf", JNI_FALSE, [&] {
        return jbool(IClassObject(nodeOf(env, self, "Java_itessary_IClassObject_instanceOf")).instanceOf(typeId));
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IClassObject_parentAssoc(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IClassObject_parentAssoc", nullptr, [&] {
        // A named facade rather than a temporary, so that it and its share of the node last until
        // the result has been wrapped.
        IClassObject object(nodeOf(env, self, "Java_itessary_IClassObject_parentAssoc"));
        return createSpatialJObjectForFwNode(env, object.parentAssoc());
    });
}

// ---- IClassObjectV ----------------------------------------------------------

JNIEXPORT void JNICALL Java_itessary_IClassObjectV_init(JNIEnv *env, jobject self)
{
    // The holder has the same type as for a single object; a collection is a node too, and only
    // the facade used on it differs.
    jniGuardVoid(env, "Java_itessary_IClassObjectV_init", [&] { initHolder<FwNode>(env, self); });
}

JNIEXPORT void JNICALL Java_itessary_IClassObjectV_destroy(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_IClassObjectV_destroy", [&] { destroyHolder<FwNode>(env, self); });
}

JNIEXPORT jobject JNICALL Java_itessary_IClassObjectV_Create(JNIEnv *env, jclass, jobject serviceCtx, jlong typeId)
{
    // Makes a collection node for the type id and returns it in a Java object of its own; the
    // context is resolved first, as for a single object.
    return jniGuard<jobject>(env, "Java_itessary_IClassObjectV_Create", nullptr, [&] {
        auto ctx = requireShared<IServiceCtx>(env, serviceCtx, "Java_itessary_IClassObjectV_Create");
        return createSpatialJObjectForFwNode(env, IClassObjectV::Create(ctx, typeId));
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IClassObjectV_Add(JNIEnv *env, jobject self, jobject object)
{
    return jniGuard<jobject>(env, "Java_itessary_IClassObjectV_Add", nullptr, [&] {
        const char *fn = "Java_itessary_IClassObjectV_Add";
        // The collection is resolved before the object to add, so if self has no node the call
        // ends without looking at the argument.
        IClassObjectV collection(nodeOf(env, self, fn));
        // Java receives a new object for the node that Add returns, not the object it passed in.
        // The argument is wrapped in a facade made for this call, which shares its node.
        return createSpatialJObjectForFwNode(
            env, collection.Add(std::make_shared<IClassObject>(nodeOf(env, object, fn))));
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IClassObjectV_Insert(JNIEnv *env, jobject self, jlong index, jobject object)
{
    return jniGuard<jobject>(env, "Java_itessary_IClassObjectV_Insert", nullptr, [&] {
        const char *fn = "Java_itessary_IClassObjectV_Insert";
        IClassObjectV collection(nodeOf(env, self, fn));
        // Java has no unsigned long, so the index is reinterpreted: 3 stays 3, while -1 becomes
        // 18446744073709551615. No range check is made here; the collection receives the converted
        // number. The other index parameters are converted the same way.
        return createSpatialJObjectForFwNode(
            env, collection.Insert(static_cast<uint64_t>(index), std::make_shared<IClassObject>(nodeOf(env, object, fn))));
    });
}

JNIEXPORT void JNICALL Java_itessary_IClassObjectV_Delete(JNIEnv *env, jobject self, jlong index)
{
    jniGuardVoid(env, "Java_itessary_IClassObjectV_Delete", [&] {
        // Removes by position in the collection, while the Delete of IClassObject takes no index
        // and acts on the object itself.
        IClassObjectV(nodeOf(env, self, "Java_itessary_IClassObjectV_Delete")).Delete(static_cast<uint64_t>(index));
    });
}

JNIEXPORT void JNICALL Java_itessary_IClassObjectV_DeleteTree(JNIEnv *env, jobject self, jlong index)
{
    jniGuardVoid(env, "Java_itessary_IClassObjectV_DeleteTree", [&] {
        // The second argument is null because the Java method has no parameter for it.
        IClassObjectV(nodeOf(env, self, "Java_itessary_IClassObjectV_DeleteTree"))
            .DeleteTree(static_cast<uint64_t>(index), nullptr);
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IClassObjectV_at(JNIEnv *env, jobject self, jlong index)
{
    return jniGuard<jobject>(env, "Java_itessary_IClassObjectV_at", nullptr, [&] {
        IClassObjectV collection(nodeOf(env, self, "Java_itessary_IClassObjectV_at"));
        return createSpatialJObjectForFwNode(env, collection.at(static_cast<uint64_t>(index)));
    });
}

JNIEXPORT jlong JNICALL Java_itessary_IClassObjectV_size(JNIEnv *env, jobject self)
{
    return jniGuard<jlong>(env, "Java_itessary_IClassObjectV_size", 0, [&] {
        // The cast goes from the facade's count to Java's signed 64-bit long.
        return static_cast<jlong>(IClassObjectV(nodeOf(env, self, "Java_itessary_IClassObjectV_size")).size());
    });
}

JNIEXPORT jlong JNICALL Java_itessary_IClassObjectV_indexOf(JNIEnv *env, jobject self, jobject object)
{
    return jniGuard<jlong>(env, "Java_itessary_IClassObjectV_indexOf", 0, [&] {
        const char *fn = "Java_itessary_IClassObjectV_indexOf";
        // The facade around the argument is made just for this call, so its address can match
        // nothing in the collection; the search has to compare the nodes behind the facades.
        return static_cast<jlong>(
            IClassObjectV(nodeOf(env, self, fn)).indexOf(std::make_shared<IClassObject>(nodeOf(env, object, fn))));
    });
}

JNIEXPORT void JNICALL Java_itessary_IClassObjectV_clear(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_IClassObjectV_clear",
                 [&] { IClassObjectV(nodeOf(env, self, "Java_itessary_IClassObjectV_clear")).clear(); });
}

JNIEXPORT jobject JNICALL Java_itessary_IClassObjectV_clazz(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IClassObjectV_clazz", nullptr, [&] {
        const JIDFwschema &s = jniBridge().schema;
        // As for a single object, the class pointer outlives the temporary facade and must belong
        // to the schema.
        const IClass *clazz = IClassObjectV(nodeOf(env, self, "Java_itessary_IClassObjectV_clazz")).clazz();
        return wrapSchema(env, s.cIClass, s.mIClass, clazz);
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IClassObjectV_parentAssocV(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IClassObjectV_parentAssocV", nullptr, [&] {
        IClassObjectV collection(nodeOf(env, self, "Java_itessary_IClassObjectV_parentAssocV"));
        return createSpatialJObjectForFwNode(env, collection.parentAssocV());
    });
}

JNIEXPORT void JNICALL Java_itessary_IClassObjectV_sortByTerms(JNIEnv *env, jobject self, jstring terms)
{
    jniGuardVoid(env, "Java_itessary_IClassObjectV_sortByTerms", [&] {
        // The terms are passed on as text and not examined here. The order is changed in the
        // shared node, so indexes that Java took before the call may now name other entries.
        IClassObjectV(nodeOf(env, self, "Java_itessary_IClassObjectV_sortByTerms")).sortByTerms(fromJString(env, terms));
    });
}

JNIEXPORT jlong JNICALL Java_itessary_IClassObjectV_fetchOffset(JNIEnv *env, jobject self)
{
    return jniGuard<jlong>(env, "Java_itessary_IClassObjectV_fetchOffset", 0, [&] {
        return static_cast<jlong>(
            IClassObjectV(nodeOf(env, self, "Java_itessary_IClassObjectV_fetchOffset")).fetchOffset());
    });
}

JNIEXPORT void JNICALL Java_itessary_IClassObjectV_setFetchOffset(JNIEnv *env, jobject self, jlong offset)
{
    jniGuardVoid(env, "Java_itessary_IClassObjectV_setFetchOffset", [&] {
        // Setter and getter each make their own facade: after setFetchOffset(100), fetchOffset()
        // can return 100 only because the value is kept in the node. A negative offset is
        // converted like an index and arrives as a very large number.
        IClassObjectV(nodeOf(env, self, "Java_itessary_IClassObjectV_setFetchOffset"))
            .setFetchOffset(static_cast<uint64_t>(offset));
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IClassObjectV_fetchDirection(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IClassObjectV_fetchDirection", nullptr, [&] {
        const char *fn = "Java_itessary_IClassObjectV_fetchDirection";
        // Java gets a new local reference to the same enum object, so comparing it with == in Java
        // works, while the bridge keeps its own reference.
        return env->NewLocalRef(fetchDirectionConstant(IClassObjectV(nodeOf(env, self, fn)).fetchDirection(), fn));
    });
}

JNIEXPORT void JNICALL Java_itessary_IClassObjectV_setFetchDirection(JNIEnv *env, jobject self, jobject direction)
{
    jniGuardVoid(env, "Java_itessary_IClassObjectV_setFetchDirection", [&] {
        const char *fn = "Java_itessary_IClassObjectV_setFetchDirection";
        IClassObjectV collection(nodeOf(env, self, fn));
        // The argument is converted before the setter is entered, so null or an unknown constant
        // throws and leaves the collection's direction as it was.
        collection.setFetchDirection(fetchDirectionOf(env, direction, fn));
    });
}

// ---- IAssocObject -----------------------------------------------------------

JNIEXPORT void JNICALL Java_itessary_IAssocObject_init(JNIEnv *env, jobject self)
{
    // Sets up the same kind of holder as the class objects have, so nodeOf reads an association's
    // node in the same way.
    jniGuardVoid(env, "Java_itessary_IAssocObject_init", [&] { initHolder<FwNode>(env, self); });
}

JNIEXPORT void JNICALL Java_itessary_IAssocObject_destroy(JNIEnv *env, jobject self)
{
    // The type argument must stay the same as in init, since a holder must be destroyed as the
    // type it was created with.
    jniGuardVoid(env, "Java_itessary_IAssocObject_destroy", [&] { destroyHolder<FwNode>(env, self); });
}

JNIEXPORT jobject JNICALL Java_itessary_IAssocObject_classObject(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IAssocObject_classObject", nullptr, [&] {
        IAssocObject object(nodeOf(env, self, "Java_itessary_IAssocObject_classObject"));
        // The class object gets a Java object with its own share, so it stays usable after the
        // association's Java object has been released.
        return createSpatialJObjectForFwNode(env, object.classObject());
    });
}

JNIEXPORT jshort JNICALL Java_itessary_IAssocObject_toClassPos(JNIEnv *env, jobject self)
{
    return jniGuard<jshort>(env, "Java_itessary_IAssocObject_toClassPos", 0, [&] {
        return IAssocObject(nodeOf(env, self, "Java_itessary_IAssocObject_toClassPos")).toClassPos();
    });
}

// ---- IAssocObjectV ----------------------------------------------------------

JNIEXPORT void JNICALL Java_itessary_IAssocObjectV_init(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_IAssocObjectV_init", [&] { initHolder<FwNode>(env, self); });
}

JNIEXPORT void JNICALL Java_itessary_IAssocObjectV_destroy(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_IAssocObjectV_destroy", [&] { destroyHolder<FwNode>(env, self); });
}

JNIEXPORT jobject JNICALL Java_itessary_IAssocObjectV_Attach(JNIEnv *env, jobject self, jobject object)
{
    return jniGuard<jobject>(env, "Java_itessary_IAssocObjectV_Attach", nullptr, [&] {
        const char *fn = "Java_itessary_IAssocObjectV_Attach";
        IAssocObjectV collection(nodeOf(env, self, fn));
        // The node given is an existing class object; Java receives a new object for the node that
        // Attach returns, so the argument and the result are released separately.
        return createSpatialJObjectForFwNode(
            env, collection.Attach(std::make_shared<IClassObject>(nodeOf(env, object, fn))));
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IAssocObjectV_at(JNIEnv *env, jobject self, jlong index)
{
    return jniGuard<jobject>(env, "Java_itessary_IAssocObjectV_at", nullptr, [&] {
        IAssocObjectV collection(nodeOf(env, self, "Java_itessary_IAssocObjectV_at"));
        // A new Java object is requested on each call, so callers should not expect two calls with
        // the same index to give identical Java references.
        return createSpatialJObjectForFwNode(env, collection.at(static_cast<uint64_t>(index)));
    });
}

JNIEXPORT jlong JNICALL Java_itessary_IAssocObjectV_size(JNIEnv *env, jobject self)
{
    return jniGuard<jlong>(env, "Java_itessary_IAssocObjectV_size", 0, [&] {
        return static_cast<jlong>(IAssocObjectV(nodeOf(env, self, "Java_itessary_IAssocObjectV_size")).size());
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IAssocObjectV_classObjectV(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IAssocObjectV_classObjectV", nullptr, [&] {
        IAssocObjectV collection(nodeOf(env, self, "Java_itessary_IAssocObjectV_classObjectV"));
        // The association collection and its class object collection are separate nodes with
        // separate Java objects; releasing one does not release the other.
        return createSpatialJObjectForFwNode(env, collection.classObjectV());
    });
}

JNIEXPORT jshort JNICALL Java_itessary_IAssocObjectV_toClassPos(JNIEnv *env, jobject self)
{
    return jniGuard<jshort>(env, "Java_itessary_IAssocObjectV_toClassPos", 0, [&] {
        return IAssocObjectV(nodeOf(env, self, "Java_itessary_IAssocObjectV_toClassPos")).toClassPos();
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IAssocObjectV_fetchDirection(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_IAssocObjectV_fetchDirection", nullptr, [&] {
        const char *fn = "Java_itessary_IAssocObjectV_fetchDirection";
        // Uses the same mapping and the same new local reference as the getter of IClassObjectV,
        // so both collections return the same Java constants.
        return env->NewLocalRef(fetchDirectionConstant(IAssocObjectV(nodeOf(env, self, fn)).fetchDirection(), fn));
    });
}

JNIEXPORT void JNICALL Java_itessary_IAssocObjectV_setFetchDirection(JNIEnv *env, jobject self, jobject direction)
{
    jniGuardVoid(env, "Java_itessary_IAssocObjectV_setFetchDirection", [&] {
        const char *fn = "Java_itessary_IAssocObjectV_setFetchDirection";
        IAssocObjectV collection(nodeOf(env, self, fn));
        // A refused direction throws before the collection is changed, as in the setter of
        // IClassObjectV.
        collection.setFetchDirection(fetchDirectionOf(env, direction, fn));
    });
}

} // extern "C"
