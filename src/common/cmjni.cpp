// JNI support of the base library (see cmjni.h).
#include "cmjni.h"

#include "cmcsvalidate.h"
#include "iexception.h"
#include "ivariant.h"

#include <atomic>
#include <utility>
#include <mutex>

namespace {

/// Raises the lookup failure of `what` after clearing the JVM's own
/// exception (NoClassDefFoundError, NoSuchMethodError, ...).
[[noreturn]] void lookupFailed(JNIEnv *env, const char *function, const std::string &message)
{
    if (env->ExceptionCheck())
        env->ExceptionClear();
    throw IException(IEX_INTERNAL, "cmjni", 0, function, message);
}

std::mutex &packageNameMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string &packageName()
{
    static std::string name;
    return name;
}

} // namespace

JIDCommon *JIDCommon::getJidc()
{
    static JIDCommon jidc;
    return &jidc;
}

void JIDCommon::init(JNIEnv *env)
{
    cIDate = findClass(env, "icommon/IDate");
    cITime = findClass(env, "icommon/ITime");
    cIDateTime = findClass(env, "icommon/IDateTime");
    cIByteBuffer = findClass(env, "icommon/IByteBuffer");
    cIVariant = findClass(env, "icommon/IVariant");
    cIVariantV = findClass(env, "icommon/IVariantV");
    cIStream = findClass(env, "icommon/IStream");
    cIException = findClass(env, "icommon/IException");
    cIType = findClass(env, "icommon/IType");
    mIDate = getMethod(env, cIDate, "<init>", "()V");
    mITime = getMethod(env, cITime, "<init>", "()V");
    mIDateTime = getMethod(env, cIDateTime, "<init>", "()V");
    mIByteBuffer = getMethod(env, cIByteBuffer, "<init>", "()V");
    mIVariant = getMethod(env, cIVariant, "<init>", "()V");
    mIVariantV = getMethod(env, cIVariantV, "<init>", "()V");
    mIStream = getMethod(env, cIStream, "<init>", "()V");
    mIException = getMethod(env, cIException, "<init>",
                            "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;I[Ljava/lang/String;)V");
    static const char *const names[kTypeCount] = {
        "IV_EMPTY",  "IV_CHAR",   "IV_BOOL",     "IV_SHORT",    "IV_INT",        "IV_INT64",
        "IV_FLOAT",  "IV_DOUBLE", "IV_STRING",   "IV_DATE",     "IV_TIME",       "IV_DATETIME",
        "IV_FILEINFO", "IV_BYTEBUFFER", "IV_LIST", "IV_OBJECT", "IV_UINT"};
    for (int i = 0; i < kTypeCount; ++i)
        types[i] = getStaticObjectField(env, cIType, names[i], "Licommon/IType;");
}

void JIDCommon::unInit(JNIEnv *env)
{
    for (jclass *clazz : {&cIDate, &cITime, &cIDateTime, &cIByteBuffer, &cIVariant, &cIVariantV, &cIStream,
                          &cIException, &cIType}) {
        if (*clazz)
            env->DeleteGlobalRef(*clazz);
        *clazz = nullptr;
    }
    for (jobject &type : types) {
        if (type)
            env->DeleteGlobalRef(type);
        type = nullptr;
    }
    mIDate = mITime = mIDateTime = mIByteBuffer = mIVariant = mIVariantV = mIStream = mIException = nullptr;
}

namespace {
// Value code of each IType constant, in declaration order; the character
// constant (position 1) is resolved by the character set.
const int kTypeCodes[JIDCommon::kTypeCount] = {0, 7, 6, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 16, 17};
} // namespace

jobject JIDCommon::typeToJType(int code) const
{
    if (code == IV_CHARSTR)
        code = IV_CHAR;
    for (int i = 0; i < kTypeCount; ++i)
        if (kTypeCodes[i] == code)
            return types[i];
    return nullptr;
}

int JIDCommon::jTypeToType(JNIEnv *env, jobject type) const
{
    if (!type)
        return -1;
    for (int i = 0; i < kTypeCount; ++i) {
        if (types[i] && env->IsSameObject(type, types[i])) {
            if (i == 1)
                return CmCSValidate::instance(CmCSValidate::CS_UTF8)->characterSet() ? IV_CHARSTR : IV_CHAR;
            return kTypeCodes[i];
        }
    }
    return -1;
}

jclass findClass(JNIEnv *env, const char *name)
{
    jclass local = env->FindClass(name);
    if (!local)
        lookupFailed(env, "findClass", std::string("Java class not found: ") + name);
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

jmethodID getMethod(JNIEnv *env, jclass clazz, const char *name, const char *signature)
{
    jmethodID method = clazz ? env->GetMethodID(clazz, name, signature) : nullptr;
    if (!method)
        lookupFailed(env, "getMethod", std::string("Java method not found: ") + name + " " + signature);
    return method;
}

jobject getStaticObjectField(JNIEnv *env, jclass clazz, const char *name, const char *signature)
{
    jfieldID field = clazz ? env->GetStaticFieldID(clazz, name, signature) : nullptr;
    if (!field)
        lookupFailed(env, "getStaticObjectField", std::string("Java field not found: ") + name);
    jobject local = env->GetStaticObjectField(clazz, field);
    if (!local)
        lookupFailed(env, "getStaticObjectField", std::string("Java field is null: ") + name);
    jobject global = env->NewGlobalRef(local);
    env->DeleteLocalRef(local);
    return global;
}

JNIEnv *getJNIEnv(JavaVM *vm)
{
    if (!vm)
        return nullptr;
    void *env = nullptr;
    const jint status = vm->GetEnv(&env, JNI_VERSION_1_6);
    if (status == JNI_OK)
        return static_cast<JNIEnv *>(env);
    if (status != JNI_EDETACHED)
        return nullptr;
    if (vm->AttachCurrentThreadAsDaemon(&env, nullptr) != JNI_OK)
        return nullptr;
    return static_cast<JNIEnv *>(env);
}

namespace {

// The "nativeHandle" field is declared by a few base classes (the value,
// node, session ... classes) and inherited by every generated class. A
// field id found through a subclass is the declaring class's, valid for all
// its subclasses, so the ids are kept per declaring class: looking a field
// up by name costs a symbol-table search, and natives read handles on
// every call. The table only grows (a handful of classes); readers scan
// the published entries without a lock.
struct HandleClass {
    jclass clazz = nullptr; // global reference to the declaring class
    jfieldID field = nullptr;
};
constexpr int kMaxHandleClasses = 64;
HandleClass handleClasses[kMaxHandleClasses];
std::atomic<int> handleClassCount{0};
std::mutex handleClassMutex;

/// The field looked up by name on the object's class, and remembered with
/// its declaring class (the topmost class that still has it). Null (the
/// JVM's exception cleared) when the class has none.
jfieldID lookUpHandleField(JNIEnv *env, jobject object)
{
    jclass clazz = env->GetObjectClass(object);
    jfieldID field = env->GetFieldID(clazz, "nativeHandle", "J");
    if (!field) {
        env->ExceptionClear();
        env->DeleteLocalRef(clazz);
        return nullptr;
    }
    for (jclass super = env->GetSuperclass(clazz); super; super = env->GetSuperclass(clazz)) {
        if (!env->GetFieldID(super, "nativeHandle", "J")) {
            env->ExceptionClear();
            env->DeleteLocalRef(super);
            break;
        }
        env->DeleteLocalRef(clazz);
        clazz = super;
    }
    std::lock_guard<std::mutex> lock(handleClassMutex);
    const int count = handleClassCount.load(std::memory_order_relaxed);
    bool known = false;
    for (int i = 0; i < count && !known; ++i)
        known = env->IsSameObject(handleClasses[i].clazz, clazz);
    if (!known && count < kMaxHandleClasses) {
        handleClasses[count] = {static_cast<jclass>(env->NewGlobalRef(clazz)), field};
        handleClassCount.store(count + 1, std::memory_order_release);
    }
    env->DeleteLocalRef(clazz);
    return field;
}

/// The "nativeHandle" field of the object's class; null (with the JVM's
/// exception cleared) when the class has none.
jfieldID handleField(JNIEnv *env, jobject object)
{
    // Natives alternate between few kinds (a node and a value, say): the
    // thread's two latest hits are tried first.
    thread_local int recent[2] = {-1, -1};
    const int count = handleClassCount.load(std::memory_order_acquire);
    for (int r = 0; r < 2; ++r) {
        const int i = recent[r];
        if (i >= 0 && i < count && env->IsInstanceOf(object, handleClasses[i].clazz)) {
            if (r == 1)
                std::swap(recent[0], recent[1]);
            return handleClasses[i].field;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (i != recent[0] && i != recent[1] && env->IsInstanceOf(object, handleClasses[i].clazz)) {
            recent[1] = recent[0];
            recent[0] = i;
            return handleClasses[i].field;
        }
    }
    return lookUpHandleField(env, object);
}

} // namespace

void releaseJNIHandleFields(JNIEnv *env)
{
    std::lock_guard<std::mutex> lock(handleClassMutex);
    const int count = handleClassCount.load(std::memory_order_relaxed);
    handleClassCount.store(0, std::memory_order_release);
    for (int i = 0; i < count; ++i) {
        env->DeleteGlobalRef(handleClasses[i].clazz);
        handleClasses[i] = {};
    }
}

void *getJNICppPtr(JNIEnv *env, jobject object)
{
    if (!object)
        return nullptr;
    jfieldID field = handleField(env, object);
    if (!field)
        return nullptr;
    return reinterpret_cast<void *>(static_cast<intptr_t>(env->GetLongField(object, field)));
}

void setJNICppPtr(JNIEnv *env, jobject object, void *pointer)
{
    if (!object)
        return;
    if (jfieldID field = handleField(env, object))
        env->SetLongField(object, field, static_cast<jlong>(reinterpret_cast<intptr_t>(pointer)));
}

jobject createJObject2(JNIEnv *env, jclass clazz, jmethodID constructor, void *pointer)
{
    if (!pointer)
        return nullptr;
    jobject object = env->NewObject(clazz, constructor);
    if (!object || env->ExceptionCheck())
        return nullptr;
    setJNICppPtr(env, object, pointer);
    return object;
}

std::string fromJString(JNIEnv *env, jstring text)
{
    if (!text)
        return {};
    const jsize length = env->GetStringLength(text);
    const jchar *units = env->GetStringChars(text, nullptr);
    if (!units)
        return {};
    std::string out = CmCSValidate::utf16ToUtf8(reinterpret_cast<const char16_t *>(units), length);
    env->ReleaseStringChars(text, units);
    return out;
}

jstring toJString(JNIEnv *env, const std::string &text)
{
    const std::u16string units = CmCSValidate::utf8ToUtf16(text);
    return env->NewString(reinterpret_cast<const jchar *>(units.data()), static_cast<jsize>(units.size()));
}

void throwJException(JNIEnv *env, const IException &exception)
{
    // A Java exception raised first (by a constructor the native called) is
    // the one the caller sees; JNI allows no further calls while it pends.
    if (env->ExceptionCheck())
        return;
    JIDCommon *jidc = JIDCommon::getJidc();
    if (!jidc->cIException || !jidc->mIException) {
        // The cache is not filled: a plain RuntimeException still tells the
        // Java caller what failed.
        if (jclass runtime = env->FindClass("java/lang/RuntimeException"))
            env->ThrowNew(runtime, exception.format().c_str());
        return;
    }
    jclass stringClass = env->FindClass("java/lang/String");
    if (!stringClass)
        return;
    const auto &args = exception.args();
    jobjectArray jargs = env->NewObjectArray(static_cast<jsize>(args.size()), stringClass, nullptr);
    for (size_t i = 0; jargs && i < args.size(); ++i) {
        jstring arg = toJString(env, args[i].toString());
        env->SetObjectArrayElement(jargs, static_cast<jsize>(i), arg);
        env->DeleteLocalRef(arg);
    }
    jstring message = toJString(env, exception.message());
    jstring file = toJString(env, exception.file());
    jstring function = toJString(env, exception.function());
    auto thrown = static_cast<jthrowable>(env->NewObject(jidc->cIException, jidc->mIException,
                                                         static_cast<jint>(exception.type()), message, file,
                                                         function, static_cast<jint>(exception.line()), jargs));
    if (thrown && !env->ExceptionCheck())
        env->Throw(thrown);
    for (jobject local : {static_cast<jobject>(thrown), static_cast<jobject>(message), static_cast<jobject>(file),
                          static_cast<jobject>(function), static_cast<jobject>(jargs),
                          static_cast<jobject>(stringClass)})
        if (local)
            env->DeleteLocalRef(local);
}

void setAndroidPackageName(const std::string &name)
{
    std::lock_guard<std::mutex> lock(packageNameMutex());
    packageName() = name;
}

std::string androidPackageName()
{
    std::lock_guard<std::mutex> lock(packageNameMutex());
    return packageName();
}
