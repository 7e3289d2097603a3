// Java Native Interface support of the base library: the identifier cache of
// the Java package icommon, the native handle every bridged Java object
// carries, string conversion (UTF-16 on the Java side, UTF-8 here), lookups
// that raise IException, and the Java form of IException.
//
// Only built when the JNI headers were found; the natives of icommon's
// classes live in cmjninatives.cpp beside this file. Every Java object of
// the bridge keeps its native value in one field, "nativeHandle" of Java
// type long, declared in the outermost class of its family.
#pragma once

#include "common_export.h"

#include <jni.h>

#include "iexception.h"

#include <exception>
#include <memory>
#include <string>
#include <type_traits>

/// The classes, constructors and IType constants of the Java package
/// icommon. One process-wide instance (getJidc), filled once by init while
/// the library is loaded, then only read: thread-safe to read afterwards.
struct COMMON_EXPORT JIDCommon {
    jclass cIDate = nullptr;        ///< global references, null until init
    jclass cITime = nullptr;
    jclass cIDateTime = nullptr;
    jclass cIByteBuffer = nullptr;
    jclass cIVariant = nullptr;
    jclass cIVariantV = nullptr;
    jclass cIStream = nullptr;
    jclass cIException = nullptr;
    jclass cIType = nullptr;
    jmethodID mIDate = nullptr;     ///< the "()V" constructors of the classes above
    jmethodID mITime = nullptr;
    jmethodID mIDateTime = nullptr;
    jmethodID mIByteBuffer = nullptr;
    jmethodID mIVariant = nullptr;
    jmethodID mIVariantV = nullptr;
    jmethodID mIStream = nullptr;
    /// IException(int, String, String, String, int, String[])
    jmethodID mIException = nullptr;
    /// The IType constants in declaration order: the sixteen of the value
    /// codes 0, 7, 6, 1, 2, 3, 4, 5, 9 to 16, then code 17.
    static constexpr int kTypeCount = 17;
    jobject types[kTypeCount] = {};

    /// The process-wide instance.
    static JIDCommon *getJidc();

    /// Looks every entry up in declaration order. Throws IException kind 0
    /// naming the first element that is missing; later entries stay null.
    void init(JNIEnv *env);
    /// Deletes every global reference and clears the entries.
    void unInit(JNIEnv *env);

    /// The IType constant of value code `code`; null for a code without one.
    /// Code 8 (character text) maps to the character constant.
    jobject typeToJType(int code) const;
    /// The value code of an IType constant, compared by identity; the
    /// character constant gives 8 in UTF-8 mode, else 7. -1 for null or an
    /// object that is no cached constant.
    int jTypeToType(JNIEnv *env, jobject type) const;
};

/// A global reference to the class `name` ("pkg/Class"). Throws IException
/// kind 0 "Java class not found: " and the name when it is missing (the
/// JVM's own exception is cleared).
COMMON_EXPORT jclass findClass(JNIEnv *env, const char *name);
/// The instance method or constructor `name` with `signature` of `clazz`.
/// Throws IException kind 0 "Java method not found: " with class-free name
/// and signature when it is missing.
COMMON_EXPORT jmethodID getMethod(JNIEnv *env, jclass clazz, const char *name, const char *signature);
/// A global reference to the object in the static field `name` (an enum
/// constant). Throws IException kind 0 "Java field not found: " and the
/// name when the field is missing.
COMMON_EXPORT jobject getStaticObjectField(JNIEnv *env, jclass clazz, const char *name, const char *signature);

/// The JNIEnv of the calling thread; a thread not attached to the JVM is
/// attached as a daemon thread. Null when the JVM refuses.
COMMON_EXPORT JNIEnv *getJNIEnv(JavaVM *vm);

/// The native handle of `object` (its "nativeHandle" field); null for a
/// null object or a zero handle.
COMMON_EXPORT void *getJNICppPtr(JNIEnv *env, jobject object);
/// Stores `pointer` as the native handle of `object`.
COMMON_EXPORT void setJNICppPtr(JNIEnv *env, jobject object, void *pointer);
/// Forgets the handle fields getJNICppPtr and setJNICppPtr remembered per
/// class and deletes their class references (the unload hook).
COMMON_EXPORT void releaseJNIHandleFields(JNIEnv *env);

/// A new object of `clazz`, made with the "()V" constructor `constructor`,
/// whose native handle is then set to `pointer` (not owned by the object).
/// Null for a null pointer, or when the constructor raised a Java exception.
COMMON_EXPORT jobject createJObject2(JNIEnv *env, jclass clazz, jmethodID constructor, void *pointer);

/// The UTF-8 text of a Java string (read as UTF-16 units); null gives "".
COMMON_EXPORT std::string fromJString(JNIEnv *env, jstring text);
/// A new Java string of the UTF-8 `text`; malformed bytes become U+FFFD.
COMMON_EXPORT jstring toJString(JNIEnv *env, const std::string &text);

/// Raises in the calling thread an icommon.IException carrying kind,
/// message, file, function, line and the argument values as texts; nothing
/// when a Java exception is pending already (that one stays). The native
/// must return right after. Never throws.
COMMON_EXPORT void throwJException(JNIEnv *env, const IException &exception);

/// Records the Java program's package name (IConfig.config).
COMMON_EXPORT void setAndroidPackageName(const std::string &name);
/// The recorded package name; empty until set.
COMMON_EXPORT std::string androidPackageName();

/// Runs `body` for a native and keeps every C++ exception out of the JVM's
/// frames: an IException is raised in Java with throwJException, any other
/// exception as kind 0 with its text (function `function`). Returns the
/// body's result, or `empty` after a failure.
template <class R, class F>
R jniGuard(JNIEnv *env, const char *function, R empty, F &&body) noexcept
{
    try {
        return body();
    } catch (const IException &e) {
        throwJException(env, e);
    } catch (const std::exception &e) {
        throwJException(env, IException(IEX_INTERNAL, "cmjni", 0, function, e.what()));
    } catch (...) {
        throwJException(env, IException(IEX_INTERNAL, "cmjni", 0, function, "Unknown C++ exception"));
    }
    return empty;
}

/// jniGuard for a native without result.
template <class F>
void jniGuardVoid(JNIEnv *env, const char *function, F &&body) noexcept
{
    jniGuard(env, function, 0, [&] {
        body();
        return 0;
    });
}

/// The native handle of `object` as a `T`; throws IException kind 6 "Object
/// is null" (function `function`) for a null object or a zero handle.
template <class T>
T *requireJNICppPtr(JNIEnv *env, jobject object, const char *function)
{
    void *pointer = getJNICppPtr(env, object);
    if (!pointer)
        throw IException(IEX_MISSING_ARGUMENT, "cmjni", 0, function, "Object is null");
    return static_cast<T *>(pointer);
}

/// A copy of the shared pointer held by the shared holder of `object`;
/// throws kind 6 "Object is null" when there is no holder or it is empty.
template <class T>
std::shared_ptr<T> requireShared(JNIEnv *env, jobject object, const char *function)
{
    std::shared_ptr<T> held = *requireJNICppPtr<std::shared_ptr<T>>(env, object, function);
    if (!held)
        throw IException(IEX_MISSING_ARGUMENT, "cmjni", 0, function, "Object is null");
    return held;
}

/// A copy of the shared pointer of `object`'s holder; empty for a null
/// object, no holder or an empty one.
template <class T>
std::shared_ptr<T> sharedOrNull(JNIEnv *env, jobject object)
{
    auto *holder = static_cast<std::shared_ptr<T> *>(getJNICppPtr(env, object));
    return holder ? *holder : std::shared_ptr<T>();
}
