// Natives of ischema: the schema meta-model (packages, classes,
// associations, fields, generalizations, multiplicities) as Java objects.
//
// Each handle is the element's ISchema pointer (an IMultiplicity its own
// pointer), not owned: the element belongs to its service context's schema
// tree. Natives reach the interface they need with dynamic_cast, so a Java
// class may inherit the natives of its base. Results are new Java objects of
// the element's most specific class; a lookup that finds nothing gives null.
#include "tessary/jni/jnibinding_p.h"

#include "tessary/schema/ischema.h"

#include <vector>

using namespace tessaryjni;

namespace {

// Serves the receiver and also element arguments: findTypeExByRef, parentFrom and subclassFrom
// pass their Java argument through here, and positionAll does so when it is not null. `function`
// should be the name of the calling native, because it goes into the exception.
template <class T>
T &element(JNIEnv *env, jobject self, const char *function)
{
    // Asks for ISchema and not for T, because that is what wrap() stored. Reading the raw handle
    // directly as T would skip the pointer adjustment that dynamic_cast makes when T does not
    // start at the same address as its ISchema part.
    auto *base = requireJNICppPtr<ISchema>(env, self, function);
    auto *typed = dynamic_cast<T *>(base);
    // Reached for a null pointer as well as for an element of another kind, for example a field
    // passed where an ITypeEx is needed. Both give the same exception and message, so the message
    // alone does not tell them apart.
    if (!typed)
        throw IException(IEX_MISSING_ARGUMENT, kSource, 0, function, "Object is null");
    return *typed;
}

// Every wrapper for an ISchema element ends here. The parameter type does the important work:
// passing an IClass or an IField converts the pointer to its ISchema part, which is the form
// element() expects back. A null element stays null in that conversion. `constructor` has to
// belong to `clazz`.
jobject wrap(JNIEnv *env, jclass clazz, jmethodID constructor, const ISchema *element)
{
    // const is dropped only because the handle keeps a non-const pointer; the element stays the
    // property of its schema tree, and the Java object does not extend its life.
    return createJObject2(env, clazz, constructor, const_cast<ISchema *>(element));
}

jobject wrapPackage(JNIEnv *env, const IPackage *package)
{
    const JIDFwschema &s = jniBridge().schema;
    return wrap(env, s.cIPackage, s.mIPackage, package);
}

// Always builds the Java IClass, so it fits callers whose C++ type already says IClass. Where only
// an ITypeEx is known, wrapType has to choose the Java class.
jobject wrapClass(JNIEnv *env, const IClass *clazz)
{
    const JIDFwschema &s = jniBridge().schema;
    return wrap(env, s.cIClass, s.mIClass, clazz);
}

jobject wrapAssociation(JNIEnv *env, const IAssociation *association)
{
    const JIDFwschema &s = jniBridge().schema;
    return wrap(env, s.cIAssociation, s.mIAssociation, association);
}

/// A class or an association as its own Java class; any other type as
/// ITypeEx.
jobject wrapType(JNIEnv *env, const ITypeEx *type)
{
    // Must come first: the tests below end in fwType() on this pointer, and the last return would
    // otherwise take a missing type for an ordinary ITypeEx.
    if (!type)
        return nullptr;
    // Both conditions count. The cast yields the IClass pointer that wrapClass takes, and fwType()
    // must also report IST_CLASS; an element that passes the cast but reports another kind goes on
    // to the next test and may end as a plain ITypeEx. The cast stands first so that a failed one
    // skips the second condition.
    if (const auto *clazz = dynamic_cast<const IClass *>(type); clazz && type->fwType() == IST_CLASS)
        return wrapClass(env, clazz);
    if (const auto *association = dynamic_cast<const IAssociation *>(type); association && type->fwType() == IST_ASSOCIATION)
        return wrapAssociation(env, association);
    const JIDFwschema &s = jniBridge().schema;
    // Java still gets a usable object here: the ITypeEx natives, such as fieldCount, work on it,
    // while those declared only for IClass or IAssociation are not part of its Java class.
    return wrap(env, s.cITypeEx, s.mITypeEx, type);
}

jobject wrapField(JNIEnv *env, const IField *field)
{
    const JIDFwschema &s = jniBridge().schema;
    return wrap(env, s.cIField, s.mIField, field);
}

// A generalization is an element with a handle of its own, not a direct link to a class: Java gets
// it from ITypeEx.generalization or ITypeEx.specialization and then asks it for parent or
// subClass.
jobject wrapGeneralization(JNIEnv *env, const IGeneralization *generalization)
{
    const JIDFwschema &s = jniBridge().schema;
    return wrap(env, s.cIGeneralization, s.mIGeneralization, generalization);
}

/// The association end `end`; kind 0 for anything but 0 and 1, since the
/// framework indexes the two ends with it.
short endOf(jint end, const char *function)
{
    // The test is made on the full jint, before the value is narrowed. After narrowing to a 16-bit
    // short, 65536 would have become 0 and passed as the first end; here it is rejected, as are 2
    // and -1.
    if (end != 0 && end != 1)
        throw IException(IEX_INTERNAL, kSource, 0, function,
                         "Association end " + std::to_string(end) + " is neither 0 nor 1");
    // Only 0 or 1 gets this far, so the narrowing cannot change the value.
    return static_cast<short>(end);
}

// jboolean is an 8-bit integer type, not a C++ bool; this gives exactly JNI_TRUE or JNI_FALSE, the
// two values JNI defines for it.
jboolean jbool(bool value)
{
    return value ? JNI_TRUE : JNI_FALSE;
}

} // namespace

// One native of `Class` named `name` without arguments, returning `jtype`
// from `expr` on the element `e`.
#define VK_SCHEMA_GETTER(Class, jtype, empty, name, expr)                                                        \
    JNIEXPORT jtype JNICALL Java_ischema_##Class##_##name(JNIEnv *env, jobject self)                             \
    {                                                                                                            \
        return jniGuard<jtype>(env, "Java_ischema_" #Class "_" #name, empty, [&]() -> jtype {                    \
            auto &e = element<Class>(env, self, "Java_ischema_" #Class "_" #name);                               \
            return expr;                                                                                         \
        });                                                                                                      \
    }

// As VK_SCHEMA_GETTER with one argument `arg` of type `atype`.
#define VK_SCHEMA_GETTER1(Class, jtype, empty, name, atype, expr)                                                \
    JNIEXPORT jtype JNICALL Java_ischema_##Class##_##name(JNIEnv *env, jobject self, atype arg)                  \
    {                                                                                                            \
        return jniGuard<jtype>(env, "Java_ischema_" #Class "_" #name, empty, [&]() -> jtype {                    \
            auto &e = element<Class>(env, self, "Java_ischema_" #Class "_" #name);                               \
            return expr;                                                                                         \
        });                                                                                                      \
    }

extern "C" {

// ---- ISchema ----------------------------------------------------------------

VK_SCHEMA_GETTER(ISchema, jint, 0, id, e.id())
VK_SCHEMA_GETTER(ISchema, jstring, nullptr, name, toJString(env, e.name()))
VK_SCHEMA_GETTER(ISchema, jstring, nullptr, qualifiedName, toJString(env, e.qualifiedName()))
VK_SCHEMA_GETTER(ISchema, jlong, 0, typeId, e.typeId())

// ---- IPackage ---------------------------------------------------------------

VK_SCHEMA_GETTER(IPackage, jobject, nullptr, parent, wrapPackage(env, e.parent()))
VK_SCHEMA_GETTER(IPackage, jobject, nullptr, rootPackage, wrapPackage(env, e.rootPackage()))
VK_SCHEMA_GETTER(IPackage, jboolean, JNI_FALSE, isContainer, jbool(e.isContainer()))
VK_SCHEMA_GETTER(IPackage, jint, 0, position, e.position())
VK_SCHEMA_GETTER1(IPackage, jint, 0, positionAll, jobject,
                  e.positionAll(arg ? &element<IPackage>(env, arg, "Java_ischema_IPackage_positionAll") : nullptr))
VK_SCHEMA_GETTER(IPackage, jint, 0, classCount, e.classCount())
VK_SCHEMA_GETTER1(IPackage, jobject, nullptr, clazz, jint, wrapClass(env, e.clazz(arg)))
VK_SCHEMA_GETTER(IPackage, jint, 0, subPackageCount, e.subPackageCount())
VK_SCHEMA_GETTER1(IPackage, jobject, nullptr, subPackage, jint, wrapPackage(env, e.subPackage(arg)))
VK_SCHEMA_GETTER(IPackage, jint, 0, subPackageAllCount, e.subPackageAllCount())
VK_SCHEMA_GETTER1(IPackage, jobject, nullptr, subPackageAll, jint, wrapPackage(env, e.subPackageAll(arg)))
VK_SCHEMA_GETTER1(IPackage, jobject, nullptr, findPackageById, jint, wrapPackage(env, e.findPackageById(arg)))
VK_SCHEMA_GETTER1(IPackage, jobject, nullptr, findClassById, jint, wrapClass(env, e.findClassById(arg)))
VK_SCHEMA_GETTER1(IPackage, jobject, nullptr, findClassByTypeId, jlong, wrapClass(env, e.findClassByTypeId(arg)))
VK_SCHEMA_GETTER1(IPackage, jobject, nullptr, findClassByQualifiedName, jstring,
                  wrapClass(env, e.findClassByQualifiedName(fromJString(env, arg))))
VK_SCHEMA_GETTER1(IPackage, jobject, nullptr, findAssociationById, jint, wrapAssociation(env, e.findAssociationById(arg)))
VK_SCHEMA_GETTER1(IPackage, jobject, nullptr, findAssociationByTypeId, jlong,
                  wrapAssociation(env, e.findAssociationByTypeId(arg)))
VK_SCHEMA_GETTER1(IPackage, jobject, nullptr, findAssociationByQualifiedName, jstring,
                  wrapAssociation(env, e.findAssociationByQualifiedName(fromJString(env, arg))))
VK_SCHEMA_GETTER1(IPackage, jobject, nullptr, findTypeExById, jint, wrapType(env, e.findTypeExById(arg)))
VK_SCHEMA_GETTER1(IPackage, jobject, nullptr, findTypeExByTypeId, jlong, wrapType(env, e.findTypeExByTypeId(arg)))
VK_SCHEMA_GETTER1(IPackage, jobject, nullptr, findTypeExByRef, jobject,
                  wrapType(env, e.findTypeExByRef(&element<ITypeEx>(env, arg, "Java_ischema_IPackage_findTypeExByRef"))))
VK_SCHEMA_GETTER1(IPackage, jobject, nullptr, findFieldById, jint, wrapField(env, e.findFieldById(arg)))
VK_SCHEMA_GETTER1(IPackage, jobject, nullptr, findGeneralizationById, jint,
                  wrapGeneralization(env, e.findGeneralizationById(arg)))

JNIEXPORT void JNICALL Java_ischema_IPackage_collectPackages(JNIEnv *env, jobject self)
{
    // The Java signature has no list to fill: the call only checks the
    // receiver.
    jniGuardVoid(env, "Java_ischema_IPackage_collectPackages", [&] {
        // collectPackages needs a vector to write to, so a local one takes the result and is
        // dropped with the lambda. It holds plain pointers, so dropping it leaves the packages
        // themselves untouched.
        std::vector<IPackage *> packages;
        element<IPackage>(env, self, "Java_ischema_IPackage_collectPackages").collectPackages(packages);
    });
}

// ---- ITypeEx ----------------------------------------------------------------

VK_SCHEMA_GETTER(ITypeEx, jboolean, JNI_FALSE, notPersistent, jbool(e.notPersistent()))
VK_SCHEMA_GETTER(ITypeEx, jobject, nullptr, generalization, wrapGeneralization(env, e.generalization()))
VK_SCHEMA_GETTER(ITypeEx, jint, 0, specializationCount, e.specializationCount())
VK_SCHEMA_GETTER1(ITypeEx, jobject, nullptr, specialization, jint, wrapGeneralization(env, e.specialization(arg)))
VK_SCHEMA_GETTER(ITypeEx, jint, 0, fieldCount, e.fieldCount())
VK_SCHEMA_GETTER1(ITypeEx, jobject, nullptr, field, jint, wrapField(env, e.field(arg)))
VK_SCHEMA_GETTER(ITypeEx, jint, 0, fieldAllCount, e.fieldAllCount())
VK_SCHEMA_GETTER1(ITypeEx, jobject, nullptr, fieldAll, jint, wrapField(env, e.fieldAll(arg)))
VK_SCHEMA_GETTER(ITypeEx, jint, 0, associationCount, e.associationCount())
VK_SCHEMA_GETTER1(ITypeEx, jobject, nullptr, association, jint, wrapAssociation(env, e.association(arg)))
VK_SCHEMA_GETTER(ITypeEx, jint, 0, associationAllCount, e.associationAllCount())
VK_SCHEMA_GETTER1(ITypeEx, jobject, nullptr, associationAll, jint, wrapAssociation(env, e.associationAll(arg)))
VK_SCHEMA_GETTER1(ITypeEx, jobject, nullptr, findFieldById, jint, wrapField(env, e.findFieldById(arg)))
VK_SCHEMA_GETTER1(ITypeEx, jobject, nullptr, findFieldAllById, jint, wrapField(env, e.findFieldAllById(arg)))
VK_SCHEMA_GETTER1(ITypeEx, jobject, nullptr, findFieldByTypeId, jlong, wrapField(env, e.findFieldByTypeId(arg)))
VK_SCHEMA_GETTER1(ITypeEx, jobject, nullptr, findGeneralizationById, jint,
                  wrapGeneralization(env, e.findGeneralizationById(arg)))
VK_SCHEMA_GETTER1(ITypeEx, jobject, nullptr, findAssociationById, jint, wrapAssociation(env, e.findAssociationById(arg)))
VK_SCHEMA_GETTER1(ITypeEx, jobject, nullptr, findAssociationAllById, jint,
                  wrapAssociation(env, e.findAssociationAllById(arg)))
VK_SCHEMA_GETTER1(ITypeEx, jobject, nullptr, findAssociationByTypeId, jlong,
                  wrapAssociation(env, e.findAssociationByTypeId(arg)))
VK_SCHEMA_GETTER1(ITypeEx, jint, 0, parentFrom, jobject,
                  e.parentFrom(&element<ITypeEx>(env, arg, "Java_ischema_ITypeEx_parentFrom")))
VK_SCHEMA_GETTER1(ITypeEx, jint, 0, subclassFrom, jobject,
                  e.subFrom(&element<ITypeEx>(env, arg, "Java_ischema_ITypeEx_subclassFrom")))
VK_SCHEMA_GETTER(ITypeEx, jstring, nullptr, path, toJString(env, e.path()))
VK_SCHEMA_GETTER(ITypeEx, jstring, nullptr, javaQualifiedName, toJString(env, e.javaQualifiedName()))

JNIEXPORT jobject JNICALL Java_ischema_ITypeEx_findFieldByName(JNIEnv *env, jobject self, jstring name, jboolean flag)
{
    // Written out because it takes two arguments, while the macros above cover none or one. The
    // parts are the same: guard, element(), then the wrapper for the result.
    return jniGuard<jobject>(env, "Java_ischema_ITypeEx_findFieldByName", nullptr, [&] {
        auto &e = element<ITypeEx>(env, self, "Java_ischema_ITypeEx_findFieldByName");
        // The Java string becomes a C++ string before the search, and the comparison with JNI_TRUE
        // turns the 8-bit flag into a real bool.
        return wrapField(env, e.findFieldByName(fromJString(env, name), flag == JNI_TRUE));
    });
}

// ---- IClass -----------------------------------------------------------------

VK_SCHEMA_GETTER(IClass, jobject, nullptr, ownerPackage, wrapPackage(env, e.ownerPackage()))
VK_SCHEMA_GETTER(IClass, jint, 0, position, e.position())

// ---- IAssociation -----------------------------------------------------------

VK_SCHEMA_GETTER1(IAssociation, jobject, nullptr, typeEx, jint,
                  wrapType(env, e.typeEx(endOf(arg, "Java_ischema_IAssociation_typeEx"))))
VK_SCHEMA_GETTER1(IAssociation, jobject, nullptr, clazz, jint,
                  wrapClass(env, e.clazz(endOf(arg, "Java_ischema_IAssociation_clazz"))))
VK_SCHEMA_GETTER1(IAssociation, jstring, nullptr, role, jint,
                  toJString(env, e.role(endOf(arg, "Java_ischema_IAssociation_role"))))
VK_SCHEMA_GETTER1(IAssociation, jboolean, JNI_FALSE, onDeleteCascade, jint,
                  jbool(e.onDeleteCascade(endOf(arg, "Java_ischema_IAssociation_onDeleteCascade"))))
VK_SCHEMA_GETTER1(IAssociation, jint, 0, position, jint, e.position(endOf(arg, "Java_ischema_IAssociation_position")))
VK_SCHEMA_GETTER1(IAssociation, jint, 0, positionAll, jint,
                  e.positionAll(endOf(arg, "Java_ischema_IAssociation_positionAll")))
VK_SCHEMA_GETTER(IAssociation, jboolean, JNI_FALSE, withHistory, jbool(e.withHistory()))

JNIEXPORT jobject JNICALL Java_ischema_IAssociation_multiplicity(JNIEnv *env, jobject self, jint end)
{
    // The result is no ISchema, so neither wrap() nor element() can be used for it, and the handle
    // is built by hand.
    return jniGuard<jobject>(env, "Java_ischema_IAssociation_multiplicity", nullptr, [&] {
        const char *fn = "Java_ischema_IAssociation_multiplicity";
        // Binds to the association's own multiplicity by reference. Its address becomes the handle
        // below, so it has to be the object that lives on in the schema; a local copy would leave
        // Java with a dangling pointer once this lambda returns. endOf() limits the end to 0 or 1
        // before it is used for the lookup.
        const IMultiplicity &multiplicity = element<IAssociation>(env, self, fn).multiplicity(endOf(end, fn));
        const JIDFwschema &s = jniBridge().schema;
        // Stored as an IMultiplicity pointer without any upcast, because minAssoc and maxAssoc
        // read the handle back as exactly this type. Storing and reading have to be changed
        // together.
        return createJObject2(env, s.cIMultiplicity, s.mIMultiplicity, const_cast<IMultiplicity *>(&multiplicity));
    });
}

// ---- IMultiplicity ----------------------------------------------------------

JNIEXPORT jint JNICALL Java_ischema_IMultiplicity_minAssoc(JNIEnv *env, jobject self)
{
    // Goes straight to requireJNICppPtr: the handle holds an IMultiplicity, and reading it as
    // ISchema through element() would misinterpret the pointer. maxAssoc does the same.
    return jniGuard<jint>(env, "Java_ischema_IMultiplicity_minAssoc", 0, [&] {
        return static_cast<jint>(
            requireJNICppPtr<IMultiplicity>(env, self, "Java_ischema_IMultiplicity_minAssoc")->minAssoc());
    });
}

JNIEXPORT jint JNICALL Java_ischema_IMultiplicity_maxAssoc(JNIEnv *env, jobject self)
{
    return jniGuard<jint>(env, "Java_ischema_IMultiplicity_maxAssoc", 0, [&] {
        return static_cast<jint>(
            requireJNICppPtr<IMultiplicity>(env, self, "Java_ischema_IMultiplicity_maxAssoc")->maxAssoc());
    });
}

// ---- IField -----------------------------------------------------------------

JNIEXPORT jobject JNICALL Java_ischema_IField_type(JNIEnv *env, jobject self)
{
    // Codes without a value constant of their own (file info, byte buffer,
    // object) give the constant of code 0.
    return jniGuard<jobject>(env, "Java_ischema_IField_type", nullptr, [&]() -> jobject {
        const uint8_t code = element<IField>(env, self, "Java_ischema_IField_type").type();
        // Tells which codes are looked up under their own number: the unbroken range from IV_SHORT
        // to IV_DATETIME, both included, and IV_LIST, which is tested separately. The range relies
        // on the order of the enum, so a code added inside it is accepted at once, while one added
        // outside needs its own condition here.
        const bool own = (code >= IV_SHORT && code <= IV_DATETIME) || code == IV_LIST;
        // Codes that did not qualify are replaced by IV_EMPTY before the lookup, so the table is
        // not asked for a constant under their number.
        jobject constant = JIDCommon::getJidc()->typeToJType(own ? int(code) : int(IV_EMPTY));
        // Java gets a fresh local reference, which the JVM releases after the native returns, and
        // the reference obtained from the table is not itself given away. If the table has no
        // constant, the result is null.
        return constant ? env->NewLocalRef(constant) : nullptr;
    });
}

// The size is widened to a signed 64-bit jlong, the type of the Java result. Among the getters
// that follow, ownerTypeEx goes through wrapType, so a field of a class gives Java an IClass and a
// field of an association an IAssociation, whereas the ends of a generalization are always wrapped
// as classes.
VK_SCHEMA_GETTER(IField, jlong, 0, typeSize, static_cast<jlong>(e.typeSize()))
VK_SCHEMA_GETTER(IField, jboolean, JNI_FALSE, withHistory, jbool(e.withHistory()))
VK_SCHEMA_GETTER(IField, jobject, nullptr, ownerTypeEx, wrapType(env, e.ownerTypeEx()))
VK_SCHEMA_GETTER(IField, jint, 0, position, e.position())
VK_SCHEMA_GETTER(IField, jint, 0, positionAll, e.positionAll())

// ---- IGeneralization --------------------------------------------------------

VK_SCHEMA_GETTER(IGeneralization, jobject, nullptr, parent, wrapClass(env, e.parent()))
VK_SCHEMA_GETTER(IGeneralization, jobject, nullptr, subClass, wrapClass(env, e.subClass()))
VK_SCHEMA_GETTER(IGeneralization, jint, 0, position, e.position())

} // extern "C"

#undef VK_SCHEMA_GETTER
#undef VK_SCHEMA_GETTER1
