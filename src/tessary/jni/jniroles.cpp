// Natives of the roles (ischema IRole, IUser, IGroup, IGroupUser,
// IGroupGroup), of itessary's role context and of node views.
//
// Role elements are plain ISchema pointers into the role context of their
// service context, not owned; the role context itself is a plain pointer
// too. A node view is a shared holder of INodeView.
#include "tessary/jni/jnibinding_p.h"

#include "tessary/graph/inode.h"
#include "tessary/roles/irolecontext.h"
#include "tessary/schema/ischema.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopev.h"
#include "tessary/view/inodeview.h"

using namespace tessaryjni;

namespace {

// Role elements reach Java as ISchema pointers, so the handle is read back as ISchema first and
// only then cast to the interface T that the native needs. That lets one handle serve the natives
// of several interfaces, as long as the element implements them. `function` goes into the
// exception, so a caller passes its own JNI name.
template <class T>
T &element(JNIEnv *env, jobject self, const char *function)
{
    // The cast gives null in two cases: the handle holds a null pointer, or the element is no T,
    // such as a group read as IUser. Both end in the throw below, so a caller never has to test
    // the reference it gets.
    auto *typed = dynamic_cast<T *>(requireJNICppPtr<ISchema>(env, self, function));
    if (!typed)
        throw IException(IEX_MISSING_ARGUMENT, kSource, 0, function, "Object is null");
    return *typed;
}

// The static_cast moves the pointer to the ISchema part before it becomes a handle, because
// element() reads it back as ISchema; the address of an IGroup need not be the same. A null group
// stays null through both casts. The const_cast only drops const for the handle and transfers no
// ownership.
jobject wrapGroup(JNIEnv *env, const IGroup *group)
{
    const JIDFwschema &s = jniBridge().schema;
    return createJObject2(env, s.cIGroup, s.mIGroup, const_cast<ISchema *>(static_cast<const ISchema *>(group)));
}

// Follows the pointer rule of wrapGroup. The class and the constructor id have to stay a matching
// pair, since a JNI method id belongs to the class it was looked up in.
jobject wrapUser(JNIEnv *env, const IUser *user)
{
    const JIDFwschema &s = jniBridge().schema;
    return createJObject2(env, s.cIUser, s.mIUser, const_cast<ISchema *>(static_cast<const ISchema *>(user)));
}

// Serves both sides of a membership: IUser.ownerGroupUser and IGroup.subGroupUser give their link
// through here, and Java goes on from the link to the user with IGroupUser.subUser.
jobject wrapGroupUser(JNIEnv *env, const IGroupUser *link)
{
    const JIDFwschema &s = jniBridge().schema;
    return createJObject2(env, s.cIGroupUser, s.mIGroupUser, const_cast<ISchema *>(static_cast<const ISchema *>(link)));
}

// Takes the shared pointer by value and moves it on, so the caller's share passes to the Java
// object. That share keeps the view alive independently of the view it was reached from.
jobject wrapView(JNIEnv *env, std::shared_ptr<INodeView> view)
{
    const JIDTessary &t = jniBridge().tessary;
    return createJObjectShared(env, t.cINodeView, t.mINodeView, std::move(view));
}

// A role context is not handled as an ISchema, so element() does not fit: the handle is read
// directly as IRoleContext, with no dynamic_cast to correct it, and must have been stored as
// exactly that type.
IRoleContext &roleContext(JNIEnv *env, jobject self, const char *function)
{
    return *requireJNICppPtr<IRoleContext>(env, self, function);
}

} // namespace

// Writes one whole native without arguments. `expr` is pasted into the lambda, so it can use `env`
// and the element `e`; `empty` is the fallback value handed to jniGuard. IRole with isAdmin gives
// Java_ischema_IRole_isAdmin, as symbol and as text. The names must match the Java class and
// method exactly, because the JVM finds the native by that symbol.
#define VK_ROLE_GETTER(Class, jtype, empty, name, expr)                                                          \
    JNIEXPORT jtype JNICALL Java_ischema_##Class##_##name(JNIEnv *env, jobject self)                             \
    {                                                                                                            \
        return jniGuard<jtype>(env, "Java_ischema_" #Class "_" #name, empty, [&]() -> jtype {                    \
            auto &e = element<Class>(env, self, "Java_ischema_" #Class "_" #name);                               \
            return expr;                                                                                         \
        });                                                                                                      \
    }

// Same pattern with one jint, which `expr` sees as `arg`. The macro does not check it: an index or
// an id goes to the element as Java passed it.
#define VK_ROLE_GETTER1(Class, jtype, empty, name, expr)                                                         \
    JNIEXPORT jtype JNICALL Java_ischema_##Class##_##name(JNIEnv *env, jobject self, jint arg)                   \
    {                                                                                                            \
        return jniGuard<jtype>(env, "Java_ischema_" #Class "_" #name, empty, [&]() -> jtype {                    \
            auto &e = element<Class>(env, self, "Java_ischema_" #Class "_" #name);                               \
            return expr;                                                                                         \
        });                                                                                                      \
    }

extern "C" {

// ---- IRole, IUser, IGroup, IGroupUser, IGroupGroup --------------------------

VK_ROLE_GETTER(IRole, jboolean, JNI_FALSE, isAdmin, e.isAdmin() ? JNI_TRUE : JNI_FALSE)

JNIEXPORT jobject JNICALL Java_ischema_IRole_permScopes(JNIEnv *env, jobject self)
{
    // The result is put into a shared handle, with the ids taken from the tessary set, unlike the
    // role elements around it, whose handles are plain ISchema pointers.
    return jniGuard<jobject>(env, "Java_ischema_IRole_permScopes", nullptr, [&] {
        const JIDTessary &t = jniBridge().tessary;
        return createJObjectShared(env, t.cIScopeV, t.mIScopeV,
                                   element<IRole>(env, self, "Java_ischema_IRole_permScopes").permScopes());
    });
}

// Counts and indexed getters work in pairs: Java reads ownerGroupUserCount, then calls
// ownerGroupUser for the single entries. The IGroup natives follow the same scheme, with separate
// pairs for subGroup and subGroupAll.
VK_ROLE_GETTER(IUser, jint, 0, ownerGroupUserCount, e.ownerGroupUserCount())
VK_ROLE_GETTER1(IUser, jobject, nullptr, ownerGroupUser, wrapGroupUser(env, e.ownerGroupUser(arg)))
VK_ROLE_GETTER(IUser, jint, 0, ownerGroupCount, e.ownerGroupCount())
VK_ROLE_GETTER1(IUser, jobject, nullptr, ownerGroup, wrapGroup(env, e.ownerGroup(arg)))

VK_ROLE_GETTER(IGroup, jboolean, JNI_FALSE, isContainer, e.isContainer() ? JNI_TRUE : JNI_FALSE)
VK_ROLE_GETTER(IGroup, jobject, nullptr, ownerGroup, wrapGroup(env, e.ownerGroup()))
VK_ROLE_GETTER(IGroup, jint, 0, subGroupCount, e.subGroupCount())
VK_ROLE_GETTER1(IGroup, jobject, nullptr, subGroup, wrapGroup(env, e.subGroup(arg)))
VK_ROLE_GETTER(IGroup, jint, 0, subGroupAllCount, e.subGroupAllCount())
VK_ROLE_GETTER1(IGroup, jobject, nullptr, subGroupAll, wrapGroup(env, e.subGroupAll(arg)))
VK_ROLE_GETTER1(IGroup, jobject, nullptr, subGroupUser, wrapGroupUser(env, e.subGroupUser(arg)))
VK_ROLE_GETTER(IGroup, jint, 0, subUserCount, e.subUserCount())
VK_ROLE_GETTER1(IGroup, jobject, nullptr, subUser, wrapUser(env, e.subUser(arg)))
VK_ROLE_GETTER(IGroup, jint, 0, otherOwnerGroupGroupCount, e.otherOwnerGroupGroupCount())
VK_ROLE_GETTER1(IGroup, jobject, nullptr, otherOwnerGroup, wrapGroup(env, e.otherOwnerGroup(arg)))
VK_ROLE_GETTER(IGroup, jint, 0, otherSubGroupCount, e.otherSubGroupCount())
VK_ROLE_GETTER1(IGroup, jobject, nullptr, otherSubGroup, wrapGroup(env, e.otherSubGroup(arg)))
VK_ROLE_GETTER1(IGroup, jobject, nullptr, findGroupById, wrapGroup(env, e.findGroupById(arg)))

VK_ROLE_GETTER(IGroupUser, jobject, nullptr, subUser, wrapUser(env, e.subUser()))
VK_ROLE_GETTER(IGroupGroup, jobject, nullptr, ownerGroup, wrapGroup(env, e.ownerGroup()))
VK_ROLE_GETTER(IGroupGroup, jobject, nullptr, subGroup, wrapGroup(env, e.subGroup()))

// ---- IRoleContext -----------------------------------------------------------

JNIEXPORT jint JNICALL Java_itessary_IRoleContext_userCount(JNIEnv *env, jobject self)
{
    return jniGuard<jint>(env, "Java_itessary_IRoleContext_userCount", 0,
                          [&] { return roleContext(env, self, "Java_itessary_IRoleContext_userCount").userCount(); });
}

JNIEXPORT jobject JNICALL Java_itessary_IRoleContext_user(JNIEnv *env, jobject self, jint index)
{
    // Looks the user up by its position, the counterpart of userCount; findUserById below takes
    // the element's id instead, and the two numbers are not interchangeable.
    return jniGuard<jobject>(env, "Java_itessary_IRoleContext_user", nullptr, [&] {
        return wrapUser(env, roleContext(env, self, "Java_itessary_IRoleContext_user").user(index));
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IRoleContext_findUserById(JNIEnv *env, jobject self, jint id)
{
    return jniGuard<jobject>(env, "Java_itessary_IRoleContext_findUserById", nullptr, [&] {
        return wrapUser(env, roleContext(env, self, "Java_itessary_IRoleContext_findUserById").findUserById(id));
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IRoleContext_rootGroup(JNIEnv *env, jobject self)
{
    // Entry point for walking the groups: the result carries an ISchema handle, so the IGroup
    // natives above work on it directly.
    return jniGuard<jobject>(env, "Java_itessary_IRoleContext_rootGroup", nullptr, [&] {
        return wrapGroup(env, roleContext(env, self, "Java_itessary_IRoleContext_rootGroup").rootGroup());
    });
}

JNIEXPORT jobject JNICALL Java_itessary_IRoleContext_findGroupById(JNIEnv *env, jobject self, jint id)
{
    return jniGuard<jobject>(env, "Java_itessary_IRoleContext_findGroupById", nullptr, [&] {
        return wrapGroup(env, roleContext(env, self, "Java_itessary_IRoleContext_findGroupById").findGroupById(id));
    });
}

// ---- INodeView --------------------------------------------------------------

JNIEXPORT void JNICALL Java_itessary_INodeView_init(JNIEnv *env, jobject self)
{
    // The holder is typed with INodeView here, in destroy and in each requireShared below; the
    // three have to agree, because the handle itself carries no C++ type.
    jniGuardVoid(env, "Java_itessary_INodeView_init", [&] { initHolder<INodeView>(env, self); });
}

JNIEXPORT void JNICALL Java_itessary_INodeView_destroy(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_itessary_INodeView_destroy", [&] { destroyHolder<INodeView>(env, self); });
}

JNIEXPORT jobject JNICALL Java_itessary_INodeView_Create(JNIEnv *env, jclass, jobject node, jobject scope)
{
    // A static native, hence the jclass in place of an object. The Java node is fetched as FwNode
    // and turned into an INode by fromFwNode, since Create works with the latter; node() below
    // goes the other way.
    return jniGuard<jobject>(env, "Java_itessary_INodeView_Create", nullptr, [&] {
        return wrapView(env, INodeView::Create(INode::fromFwNode(sharedOrNull<FwNode>(env, node)),
                                               sharedOrNull<IScope>(env, scope)));
    });
}

JNIEXPORT jobject JNICALL Java_itessary_INodeView_node(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_INodeView_node", nullptr, [&] {
        return createSpatialJObjectForFwNode(env, requireShared<INodeView>(env, self, "Java_itessary_INodeView_node")->node());
    });
}

JNIEXPORT jobject JNICALL Java_itessary_INodeView_scopeItem(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_INodeView_scopeItem", nullptr, [&] {
        const JIDTessary &t = jniBridge().tessary;
        return createJObjectShared(env, t.cIScopeItem, t.mIScopeItem,
                                   requireShared<INodeView>(env, self, "Java_itessary_INodeView_scopeItem")->scopeItem());
    });
}

JNIEXPORT jobject JNICALL Java_itessary_INodeView_parent(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_itessary_INodeView_parent", nullptr, [&] {
        return wrapView(env, requireShared<INodeView>(env, self, "Java_itessary_INodeView_parent")->parent());
    });
}

JNIEXPORT jlong JNICALL Java_itessary_INodeView_position(JNIEnv *env, jobject self)
{
    // Java has no unsigned integers, so positions and counts are handed over as signed 64-bit
    // values.
    return jniGuard<jlong>(env, "Java_itessary_INodeView_position", 0, [&] {
        return static_cast<jlong>(requireShared<INodeView>(env, self, "Java_itessary_INodeView_position")->position());
    });
}

JNIEXPORT jlong JNICALL Java_itessary_INodeView_subNodeViewCount(JNIEnv *env, jobject self)
{
    return jniGuard<jlong>(env, "Java_itessary_INodeView_subNodeViewCount", 0, [&] {
        return static_cast<jlong>(
            requireShared<INodeView>(env, self, "Java_itessary_INodeView_subNodeViewCount")->subNodeViewCount());
    });
}

JNIEXPORT jobject JNICALL Java_itessary_INodeView_subNodeView(JNIEnv *env, jobject self, jint index)
{
    return jniGuard<jobject>(env, "Java_itessary_INodeView_subNodeView", nullptr, [&]() -> jobject {
        // Keeps a share of the view in a local for the whole body, so the range check, the message
        // and the fetch all work on one view that cannot go away in between.
        auto view = requireShared<INodeView>(env, self, "Java_itessary_INodeView_subNodeView");
        // Valid indices run from 0 to the count minus one. With three sub views, 0 to 2 pass,
        // while 3 and -1 throw, the former with "Index 3 outside 3 sub views"; a view without sub
        // views rejects every index.
        if (index < 0 || static_cast<size_t>(index) >= view->subNodeViewCount())
            throw IException(IEX_BAD_INDEX, kSource, 0, "Java_itessary_INodeView_subNodeView",
                             "Index " + std::to_string(index) + " outside " +
                                 std::to_string(view->subNodeViewCount()) + " sub views");
        // The index is known to be non-negative here, so the conversion to size_t keeps its value.
        return wrapView(env, view->subNodeView(static_cast<size_t>(index)));
    });
}

JNIEXPORT void JNICALL Java_itessary_INodeView_sortByTerms(JNIEnv *env, jobject self, jstring terms)
{
    // Nothing is returned: the call acts on the view behind the handle itself, so other Java
    // objects that share this view see its effect too.
    jniGuardVoid(env, "Java_itessary_INodeView_sortByTerms", [&] {
        requireShared<INodeView>(env, self, "Java_itessary_INodeView_sortByTerms")->sortByTerms(fromJString(env, terms));
    });
}

} // extern "C"

#undef VK_ROLE_GETTER
#undef VK_ROLE_GETTER1
