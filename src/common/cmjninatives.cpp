// Natives of the Java package icommon: values (IVariant), dates and times,
// byte buffers, value lists and streams.
//
// Handles: IVariant, IDate, ITime and IDateTime own a plain heap value (an
// IVariantEx of the bridge is stored as its IVariant base, so the IVariant
// natives read both); IByteBuffer, IVariantV and IStream own a heap shared
// pointer (a shared holder). destroy frees the value and zeroes the handle;
// every other native on an object without handle raises kind 6 "Object is
// null".
#include "cmjni.h"

#include "cmcsvalidate.h"
#include "ibytebuffer.h"
#include "idatetime.h"
#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <memory>
#include <string>

namespace {

template <class T>
void initValue(JNIEnv *env, jobject self)
{
    // The value starts default-constructed; a later set or newValueObject assigns over it in
    // place, so the handle stays the same for the life of the object. Nothing here frees an
    // earlier value, so init belongs to an object whose handle is still unset.
    setJNICppPtr(env, self, new T());
}

// T has to be the type that the matching init stored: the handle is an untyped pointer and the
// cast below checks nothing.
template <class T>
void destroyValue(JNIEnv *env, jobject self)
{
    delete static_cast<T *>(getJNICppPtr(env, self));
    // Zeroed so that later natives find no handle instead of a freed value. A second destroy then
    // reads null, and deleting null does nothing.
    setJNICppPtr(env, self, nullptr);
}

template <class T>
void initHolder(JNIEnv *env, jobject self)
{
    setJNICppPtr(env, self, new std::shared_ptr<T>());
}

// Deletes the holder only, which gives up one reference. The T itself lives on while another
// shared pointer still refers to it.
template <class T>
void destroyHolder(JNIEnv *env, jobject self)
{
    delete static_cast<std::shared_ptr<T> *>(getJNICppPtr(env, self));
    setJNICppPtr(env, self, nullptr);
}

/// A new Java object of a cached value class whose value is `value`.
template <class T>
jobject newValueObject(JNIEnv *env, jclass clazz, jmethodID constructor, const T &value)
{
    // NewObject runs the Java constructor. The T it leaves behind the handle is assigned over
    // below, so nothing is allocated here and the value stays owned by the Java object.
    jobject object = env->NewObject(clazz, constructor);
    // A constructor that threw leaves a Java exception pending. Few JNI calls are allowed in that
    // state, so return at once and let it surface in Java.
    if (!object || env->ExceptionCheck())
        return nullptr;
    if (auto *held = static_cast<T *>(getJNICppPtr(env, object)))
        *held = value;
    return object;
}

/// A new Java object of a cached shared-holder class holding `value`; null
/// for an empty pointer.
template <class T>
jobject newHolderObject(JNIEnv *env, jclass clazz, jmethodID constructor, std::shared_ptr<T> value)
{
    if (!value)
        return nullptr;
    jobject object = env->NewObject(clazz, constructor);
    if (!object || env->ExceptionCheck())
        return nullptr;
    // The holder made by the constructor is reused: the assignment drops what it pointed to and
    // takes over this reference.
    if (auto *holder = static_cast<std::shared_ptr<T> *>(getJNICppPtr(env, object)))
        *holder = std::move(value);
    return object;
}

// Gives the lambdas below the return type jboolean, which matches the JNI_FALSE handed to the
// guard.
jboolean jbool(bool value)
{
    return value ? JNI_TRUE : JNI_FALSE;
}

// The reference points at the value owned by `self` and is good only until destroy or release
// frees it, so use it within one native call and don't keep it. `function` names the native in the
// error raised for a missing handle.
const IVariant &variant(JNIEnv *env, jobject self, const char *function)
{
    return *requireJNICppPtr<IVariant>(env, self, function);
}

} // namespace

extern "C" {

// ---- IVariant ---------------------------------------------------------------

JNIEXPORT void JNICALL Java_icommon_IVariant_init(JNIEnv *env, jobject self)
{
    // The JVM finds a native by its exported name: Java_, then package, class and method joined by
    // underscores, without C++ mangling. Renaming the class or method in Java needs the same
    // change here, and in the strings given to the guard and the handle check.
    jniGuardVoid(env, "Java_icommon_IVariant_init", [&] { initValue<IVariant>(env, self); });
}

// Frees through the object's own handle. A value freed here must not be passed to release as well,
// since both delete the same pointer.
JNIEXPORT void JNICALL Java_icommon_IVariant_destroy(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_icommon_IVariant_destroy", [&] { destroyValue<IVariant>(env, self); });
}

// The cleaner's action for a value never closed: frees the value whose
// handle it recorded; the Java object is gone by then.
JNIEXPORT void JNICALL Java_icommon_IVariant_release(JNIEnv *, jclass, jlong handle)
{
    // The jlong is the pointer itself; the step through intptr_t brings it to the platform's
    // pointer width. Zero becomes null, which delete accepts. There is no object left whose handle
    // could be zeroed, so a handle may be released only once.
    delete reinterpret_cast<IVariant *>(static_cast<intptr_t>(handle));
}

JNIEXPORT jobject JNICALL Java_icommon_IVariant_type(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_icommon_IVariant_type", nullptr, [&]() -> jobject {
        jobject type = JIDCommon::getJidc()->typeToJType(variant(env, self, "Java_icommon_IVariant_type").type());
        // Java gets a local reference of its own, so the one typeToJType returned is left as it
        // is. A type for which it returns null is null in Java too.
        return type ? env->NewLocalRef(type) : nullptr;
    });
}

JNIEXPORT jboolean JNICALL Java_icommon_IVariant_isEmpty(JNIEnv *env, jobject self)
{
    return jniGuard<jboolean>(env, "Java_icommon_IVariant_isEmpty", JNI_FALSE, [&] {
        // Looks at the type alone: a string without characters still has type IV_STRING and is not
        // empty in this sense.
        return jbool(variant(env, self, "Java_icommon_IVariant_isEmpty").type() == IV_EMPTY);
    });
}

JNIEXPORT jboolean JNICALL Java_icommon_IVariant_toBoolean(JNIEnv *env, jobject self)
{
    return jniGuard<jboolean>(env, "Java_icommon_IVariant_toBoolean", JNI_FALSE,
                              [&] { return jbool(variant(env, self, "Java_icommon_IVariant_toBoolean").toBool()); });
}

JNIEXPORT jshort JNICALL Java_icommon_IVariant_toShort(JNIEnv *env, jobject self)
{
    return jniGuard<jshort>(env, "Java_icommon_IVariant_toShort", 0,
                            [&] { return variant(env, self, "Java_icommon_IVariant_toShort").toShort(); });
}

JNIEXPORT jint JNICALL Java_icommon_IVariant_toInt(JNIEnv *env, jobject self)
{
    return jniGuard<jint>(env, "Java_icommon_IVariant_toInt", 0,
                          [&] { return variant(env, self, "Java_icommon_IVariant_toInt").toInt(); });
}

JNIEXPORT jlong JNICALL Java_icommon_IVariant_toLong(JNIEnv *env, jobject self)
{
    return jniGuard<jlong>(env, "Java_icommon_IVariant_toLong", 0, [&]() -> jlong {
        const IVariant &v = variant(env, self, "Java_icommon_IVariant_toLong");
        // An IV_UINT goes through its unsigned accessor before it is widened, so 3000000000, too
        // large for a jint, arrives in Java as 3000000000. Other types take the signed path.
        if (v.type() == IV_UINT)
            return static_cast<jlong>(v.toUInt());
        return static_cast<jlong>(v.toInt64());
    });
}

JNIEXPORT jfloat JNICALL Java_icommon_IVariant_toFloat(JNIEnv *env, jobject self)
{
    return jniGuard<jfloat>(env, "Java_icommon_IVariant_toFloat", 0,
                            [&] { return variant(env, self, "Java_icommon_IVariant_toFloat").toFloat(); });
}

JNIEXPORT jdouble JNICALL Java_icommon_IVariant_toDouble(JNIEnv *env, jobject self)
{
    return jniGuard<jdouble>(env, "Java_icommon_IVariant_toDouble", 0,
                             [&] { return variant(env, self, "Java_icommon_IVariant_toDouble").toDouble(); });
}

JNIEXPORT jchar JNICALL Java_icommon_IVariant_toChar(JNIEnv *env, jobject self)
{
    return jniGuard<jchar>(env, "Java_icommon_IVariant_toChar", 0, [&]() -> jchar {
        const IVariant &v = variant(env, self, "Java_icommon_IVariant_toChar");
        // A text yields its first UTF-16 unit, not its first byte: "é" is the two bytes C3 A9 in
        // UTF-8 but the single unit 00E9. An empty text yields 0. A character beyond the 16-bit
        // range yields just its high surrogate, because a Java char holds one unit.
        if (v.type() == IV_CHARSTR || v.type() == IV_STRING) {
            const std::u16string units = CmCSValidate::utf8ToUtf16(v.toString());
            return units.empty() ? 0 : units[0];
        }
        // Goes through unsigned char because plain char may be signed: the byte E9 would then be
        // -23 and widen to FFE9 instead of 00E9.
        return static_cast<unsigned char>(v.toChar());
    });
}

JNIEXPORT jstring JNICALL Java_icommon_IVariant_toString(JNIEnv *env, jobject self)
{
    return jniGuard<jstring>(env, "Java_icommon_IVariant_toString", nullptr, [&] {
        return toJString(env, variant(env, self, "Java_icommon_IVariant_toString").toString());
    });
}

JNIEXPORT jobject JNICALL Java_icommon_IVariant_toDate(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_icommon_IVariant_toDate", nullptr, [&] {
        JIDCommon *c = JIDCommon::getJidc();
        // The date is copied into a Java object of its own, so it stays usable after the variant
        // is destroyed. Time and date-time below work the same way.
        return newValueObject(env, c->cIDate, c->mIDate, variant(env, self, "Java_icommon_IVariant_toDate").toDate());
    });
}

JNIEXPORT jobject JNICALL Java_icommon_IVariant_toTime(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_icommon_IVariant_toTime", nullptr, [&] {
        JIDCommon *c = JIDCommon::getJidc();
        return newValueObject(env, c->cITime, c->mITime, variant(env, self, "Java_icommon_IVariant_toTime").toTime());
    });
}

JNIEXPORT jobject JNICALL Java_icommon_IVariant_toDateTime(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_icommon_IVariant_toDateTime", nullptr, [&] {
        JIDCommon *c = JIDCommon::getJidc();
        return newValueObject(env, c->cIDateTime, c->mIDateTime,
                              variant(env, self, "Java_icommon_IVariant_toDateTime").toDateTime());
    });
}

JNIEXPORT jobject JNICALL Java_icommon_IVariant_toVariantV(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_icommon_IVariant_toVariantV", nullptr, [&] {
        JIDCommon *c = JIDCommon::getJidc();
        // No elements are copied here: the Java list takes over the shared pointer that toVariantV
        // returned. A variant that gives an empty pointer becomes null in Java rather than an
        // empty list.
        return newHolderObject(env, c->cIVariantV, c->mIVariantV,
                               variant(env, self, "Java_icommon_IVariant_toVariantV").toVariantV());
    });
}

// ---- IDate ------------------------------------------------------------------

JNIEXPORT void JNICALL Java_icommon_IDate_init(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_icommon_IDate_init", [&] { initValue<IDate>(env, self); });
}

JNIEXPORT void JNICALL Java_icommon_IDate_destroy(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_icommon_IDate_destroy", [&] { destroyValue<IDate>(env, self); });
}

JNIEXPORT void JNICALL Java_icommon_IDate_set(JNIEnv *env, jobject self, jint year, jint month, jint day)
{
    // The numbers go unchecked to IDate's constructor; isValid reports that class's verdict
    // afterwards.
    jniGuardVoid(env, "Java_icommon_IDate_set",
                 [&] { *requireJNICppPtr<IDate>(env, self, "Java_icommon_IDate_set") = IDate(year, month, day); });
}

// Defines one exported getter: VK_DATE_GETTER(IDate, jint, year, v.year()) becomes
// Java_icommon_IDate_year, and the same text, built by stringizing, goes to the guard and the
// handle check. `expr` is evaluated inside the lambda, where `v` is the held value, so it has to
// be written in terms of `v`. The 0 given to the guard equals JNI_FALSE for the jboolean getters.
#define VK_DATE_GETTER(Class, jtype, name, expr)                                                                 \
    JNIEXPORT jtype JNICALL Java_icommon_##Class##_##name(JNIEnv *env, jobject self)                             \
    {                                                                                                            \
        return jniGuard<jtype>(env, "Java_icommon_" #Class "_" #name, 0, [&]() -> jtype {                        \
            const Class &v = *requireJNICppPtr<Class>(env, self, "Java_icommon_" #Class "_" #name);              \
            return static_cast<jtype>(expr);                                                                     \
        });                                                                                                      \
    }

// For isValid the cast turns a bool into exactly 1 or 0. IDateTime gets no number getters here;
// its parts are reached through its date and time natives.
VK_DATE_GETTER(IDate, jboolean, isValid, v.isValid())
VK_DATE_GETTER(IDate, jint, year, v.year())
VK_DATE_GETTER(IDate, jint, month, v.month())
VK_DATE_GETTER(IDate, jint, day, v.day())
VK_DATE_GETTER(ITime, jboolean, isValid, v.isValid())
VK_DATE_GETTER(ITime, jint, hour, v.hour())
VK_DATE_GETTER(ITime, jint, minute, v.minute())
VK_DATE_GETTER(ITime, jint, second, v.second())
VK_DATE_GETTER(IDateTime, jboolean, isValid, v.isValid())

#undef VK_DATE_GETTER

JNIEXPORT jstring JNICALL Java_icommon_IDate_toString(JNIEnv *env, jobject self)
{
    return jniGuard<jstring>(env, "Java_icommon_IDate_toString", nullptr, [&] {
        return toJString(env, requireJNICppPtr<IDate>(env, self, "Java_icommon_IDate_toString")->toString());
    });
}

// ---- ITime ------------------------------------------------------------------

JNIEXPORT void JNICALL Java_icommon_ITime_init(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_icommon_ITime_init", [&] { initValue<ITime>(env, self); });
}

JNIEXPORT void JNICALL Java_icommon_ITime_destroy(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_icommon_ITime_destroy", [&] { destroyValue<ITime>(env, self); });
}

JNIEXPORT void JNICALL Java_icommon_ITime_set(JNIEnv *env, jobject self, jint hour, jint minute, jint second)
{
    // Assigns over the held ITime; as with IDate, range checking is left to the constructor.
    jniGuardVoid(env, "Java_icommon_ITime_set", [&] {
        *requireJNICppPtr<ITime>(env, self, "Java_icommon_ITime_set") = ITime(hour, minute, second);
    });
}

JNIEXPORT jstring JNICALL Java_icommon_ITime_toString(JNIEnv *env, jobject self)
{
    return jniGuard<jstring>(env, "Java_icommon_ITime_toString", nullptr, [&] {
        return toJString(env, requireJNICppPtr<ITime>(env, self, "Java_icommon_ITime_toString")->toString());
    });
}

// ---- IDateTime --------------------------------------------------------------

JNIEXPORT void JNICALL Java_icommon_IDateTime_init(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_icommon_IDateTime_init", [&] { initValue<IDateTime>(env, self); });
}

JNIEXPORT void JNICALL Java_icommon_IDateTime_destroy(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_icommon_IDateTime_destroy", [&] { destroyValue<IDateTime>(env, self); });
}

JNIEXPORT void JNICALL Java_icommon_IDateTime_set(JNIEnv *env, jobject self, jobject date, jobject time)
{
    jniGuardVoid(env, "Java_icommon_IDateTime_set", [&] {
        // One name serves all three handle checks. The new value is built completely before it is
        // assigned, so a `date` or `time` without handle leaves the old date-time as it was.
        const char *fn = "Java_icommon_IDateTime_set";
        *requireJNICppPtr<IDateTime>(env, self, fn) =
            IDateTime(*requireJNICppPtr<IDate>(env, date, fn), *requireJNICppPtr<ITime>(env, time, fn));
    });
}

JNIEXPORT jobject JNICALL Java_icommon_IDateTime_currentDateTime(JNIEnv *env, jclass)
{
    return jniGuard<jobject>(env, "Java_icommon_IDateTime_currentDateTime", nullptr, [&] {
        JIDCommon *c = JIDCommon::getJidc();
        // A static method in Java, hence the jclass parameter and no handle to check.
        return newValueObject(env, c->cIDateTime, c->mIDateTime, IDateTime::now());
    });
}

JNIEXPORT jobject JNICALL Java_icommon_IDateTime_date(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_icommon_IDateTime_date", nullptr, [&] {
        JIDCommon *c = JIDCommon::getJidc();
        // The part comes back as a separate object: calling set on it does not change this
        // date-time, for which IDateTime's own set is needed.
        return newValueObject(env, c->cIDate, c->mIDate,
                              requireJNICppPtr<IDateTime>(env, self, "Java_icommon_IDateTime_date")->date());
    });
}

JNIEXPORT jobject JNICALL Java_icommon_IDateTime_time(JNIEnv *env, jobject self)
{
    return jniGuard<jobject>(env, "Java_icommon_IDateTime_time", nullptr, [&] {
        JIDCommon *c = JIDCommon::getJidc();
        return newValueObject(env, c->cITime, c->mITime,
                              requireJNICppPtr<IDateTime>(env, self, "Java_icommon_IDateTime_time")->time());
    });
}

JNIEXPORT jstring JNICALL Java_icommon_IDateTime_toString(JNIEnv *env, jobject self)
{
    return jniGuard<jstring>(env, "Java_icommon_IDateTime_toString", nullptr, [&] {
        return toJString(env, requireJNICppPtr<IDateTime>(env, self, "Java_icommon_IDateTime_toString")->toString());
    });
}

// ---- IByteBuffer ------------------------------------------------------------

JNIEXPORT void JNICALL Java_icommon_IByteBuffer_init(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_icommon_IByteBuffer_init", [&] {
        // The holder starts with a live buffer, so setData and size work straight after
        // construction.
        setJNICppPtr(env, self, new std::shared_ptr<IByteBuffer>(IByteBuffer::Create()));
    });
}

JNIEXPORT void JNICALL Java_icommon_IByteBuffer_destroy(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_icommon_IByteBuffer_destroy", [&] { destroyHolder<IByteBuffer>(env, self); });
}

JNIEXPORT void JNICALL Java_icommon_IByteBuffer_setData(JNIEnv *env, jobject self, jbyteArray data)
{
    jniGuardVoid(env, "Java_icommon_IByteBuffer_setData", [&] {
        auto buffer = requireShared<IByteBuffer>(env, self, "Java_icommon_IByteBuffer_setData");
        // A null array empties the buffer and is not an error.
        if (!data) {
            buffer->assign(nullptr, 0);
            return;
        }
        const jsize length = env->GetArrayLength(data);
        jbyte *bytes = env->GetByteArrayElements(data, nullptr);
        // Null means the JVM could not supply the elements and has an OutOfMemoryError pending;
        // the buffer keeps its old content.
        if (!bytes)
            return;
        buffer->assign(bytes, static_cast<size_t>(length));
        // JNI_ABORT drops the copy the JVM may have made without writing it back, which is enough
        // because the bytes were only read. `bytes` must not be used after this call.
        env->ReleaseByteArrayElements(data, bytes, JNI_ABORT);
    });
}

JNIEXPORT jlong JNICALL Java_icommon_IByteBuffer_size(JNIEnv *env, jobject self)
{
    return jniGuard<jlong>(env, "Java_icommon_IByteBuffer_size", 0, [&] {
        return static_cast<jlong>(requireShared<IByteBuffer>(env, self, "Java_icommon_IByteBuffer_size")->size());
    });
}

JNIEXPORT jbyteArray JNICALL Java_icommon_IByteBuffer_data(JNIEnv *env, jobject self)
{
    return jniGuard<jbyteArray>(env, "Java_icommon_IByteBuffer_data", nullptr, [&]() -> jbyteArray {
        auto buffer = requireShared<IByteBuffer>(env, self, "Java_icommon_IByteBuffer_data");
        const auto length = static_cast<jsize>(buffer->size());
        jbyteArray out = env->NewByteArray(length);
        // A failed allocation is passed on as null with its exception pending. An empty buffer
        // gives an array of length 0, not null, and skips the copy. The array is a copy, so
        // changing it in Java leaves the buffer alone.
        if (out && length > 0)
            env->SetByteArrayRegion(out, 0, length, reinterpret_cast<const jbyte *>(buffer->data()));
        return out;
    });
}

// ---- IVariantV --------------------------------------------------------------

JNIEXPORT void JNICALL Java_icommon_IVariantV_init(JNIEnv *env, jobject self)
{
    // Starts as an existing empty list, so add has something to append to. For a list that comes
    // from C++, newHolderObject replaces this one.
    jniGuardVoid(env, "Java_icommon_IVariantV_init",
                 [&] { setJNICppPtr(env, self, new std::shared_ptr<IVariantV>(std::make_shared<IVariantV>())); });
}

JNIEXPORT void JNICALL Java_icommon_IVariantV_destroy(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_icommon_IVariantV_destroy", [&] { destroyHolder<IVariantV>(env, self); });
}

JNIEXPORT jint JNICALL Java_icommon_IVariantV_size(JNIEnv *env, jobject self)
{
    return jniGuard<jint>(env, "Java_icommon_IVariantV_size", 0, [&] {
        return static_cast<jint>(requireShared<IVariantV>(env, self, "Java_icommon_IVariantV_size")->size());
    });
}

JNIEXPORT jobject JNICALL Java_icommon_IVariantV_at(JNIEnv *env, jobject self, jint index)
{
    return jniGuard<jobject>(env, "Java_icommon_IVariantV_at", nullptr, [&] {
        auto list = requireShared<IVariantV>(env, self, "Java_icommon_IVariantV_at");
        // Valid indexes run from 0 to size - 1, so an empty list has none; index 3 in a list of 3
        // raises "Index 3 outside a list of 3". The throw sits inside the guard's lambda because a
        // C++ exception must not unwind through a JNI frame.
        if (index < 0 || static_cast<size_t>(index) >= list->size())
            throw IException(IEX_BAD_INDEX, "cmjni", 0, "Java_icommon_IVariantV_at",
                             "Index " + std::to_string(index) + " outside a list of " + std::to_string(list->size()));
        JIDCommon *c = JIDCommon::getJidc();
        // The element is copied into a new IVariant object: clearing the list later does not touch
        // it, and two calls with one index give two objects.
        return newValueObject(env, c->cIVariant, c->mIVariant, (*list)[static_cast<size_t>(index)]);
    });
}

JNIEXPORT void JNICALL Java_icommon_IVariantV_add(JNIEnv *env, jobject self, jobject value)
{
    jniGuardVoid(env, "Java_icommon_IVariantV_add", [&] {
        auto list = requireShared<IVariantV>(env, self, "Java_icommon_IVariantV_add");
        // The list keeps its own copy, so Java may destroy `value` right afterwards. Of an
        // IVariantEx the IVariant part is what gets read.
        list->push_back(*requireJNICppPtr<IVariant>(env, value, "Java_icommon_IVariantV_add"));
    });
}

JNIEXPORT void JNICALL Java_icommon_IVariantV_clear(JNIEnv *env, jobject self)
{
    // Empties the list in place, so others sharing it through their own pointer see it empty too.
    jniGuardVoid(env, "Java_icommon_IVariantV_clear",
                 [&] { requireShared<IVariantV>(env, self, "Java_icommon_IVariantV_clear")->clear(); });
}

// ---- IStream, IFileStream ---------------------------------------------------

JNIEXPORT void JNICALL Java_icommon_IStream_init(JNIEnv *env, jobject self)
{
    // A memory stream until a subclass opens something else.
    jniGuardVoid(env, "Java_icommon_IStream_init", [&] {
        // The holder is typed by the base IIStream, which lets IFileStream_open put a file stream
        // into the same slot.
        setJNICppPtr(env, self, new std::shared_ptr<IIStream>(IByteBufferStream::Create()));
    });
}

JNIEXPORT void JNICALL Java_icommon_IStream_destroy(JNIEnv *env, jobject self)
{
    jniGuardVoid(env, "Java_icommon_IStream_destroy", [&] {
        // Closed explicitly, because dropping this reference would leave the stream open while
        // someone else still shares it. The handle is read without the require check, so a second
        // destroy passes quietly.
        if (auto *holder = static_cast<std::shared_ptr<IIStream> *>(getJNICppPtr(env, self)); holder && *holder)
            (*holder)->close();
        destroyHolder<IIStream>(env, self);
    });
}

JNIEXPORT jboolean JNICALL Java_icommon_IStream_isOpen(JNIEnv *env, jobject self)
{
    return jniGuard<jboolean>(env, "Java_icommon_IStream_isOpen", JNI_FALSE, [&] {
        // True while a stream object is held, the initial memory stream included; the stream
        // itself is not asked. After destroy there is no handle, and the answer is false rather
        // than an error.
        auto *holder = static_cast<std::shared_ptr<IIStream> *>(getJNICppPtr(env, self));
        return jbool(holder && *holder);
    });
}

JNIEXPORT void JNICALL Java_icommon_IFileStream_open(JNIEnv *env, jobject self, jstring path, jboolean forWriting)
{
    jniGuardVoid(env, "Java_icommon_IFileStream_open", [&] {
        // Needs the holder from init. Create finishes before the assignment, so if it throws, the
        // previous stream stays in place; on success the reference to that one is dropped. By the
        // fopen convention "wb" creates or truncates the file and "rb" expects it to exist.
        auto *holder = requireJNICppPtr<std::shared_ptr<IIStream>>(env, self, "Java_icommon_IFileStream_open");
        *holder = IFileStream::Create(fromJString(env, path), forWriting == JNI_TRUE ? "wb" : "rb");
    });
}

} // extern "C"
