// Private to the Java bridge (not part of the interface): how Java objects
// hold framework objects, how natives wrap results, and the bridge's own
// exceptions.
//
// Handles: a shared holder is a heap std::shared_ptr<T> (T = FwNode for
// every node class); owned plain pointers (IVariantEx, the server task
// proxy) are heap objects the Java object owns; schema elements and the
// role context are plain pointers the Java object does not own.
#pragma once

#include "tessary/jni/jidtessary.h"

#include "cmjni.h"
#include "iexception.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

class FwNode;
class IVariantEx;

namespace tessaryjni {

/// The source name of the bridge's own exceptions.
inline constexpr const char *kSource = "tessary_jni";

/// An exception of the bridge's own check: kind 0, `message`, the native's
/// exported name as function, the bridge's source, no arguments.
inline IException bridgeError(const char *function, const std::string &message)
{
    return IException(IEX_INTERNAL, kSource, 0, function, message);
}

/// The number of node holders (heap std::shared_ptr<FwNode> of Java node
/// objects) made and not yet freed by destroy or the cleaner. Thread-safe.
TESSARY_EXPORT int64_t liveNodeHolders();
/// Adds `delta` to liveNodeHolders(); called where node holders are made
/// and freed.
TESSARY_EXPORT void countNodeHolders(int delta);

/// init of a shared-holder class: an empty holder as the handle.
template <class T>
void initHolder(JNIEnv *env, jobject self)
{
    setJNICppPtr(env, self, new std::shared_ptr<T>());
    if constexpr (std::is_same_v<T, FwNode>)
        countNodeHolders(1);
}

/// destroy of a shared-holder class: releases the share, frees the holder
/// and zeroes the handle; nothing without a handle.
template <class T>
void destroyHolder(JNIEnv *env, jobject self)
{
    auto *holder = static_cast<std::shared_ptr<T> *>(getJNICppPtr(env, self));
    if (!holder)
        return;
    delete holder;
    setJNICppPtr(env, self, nullptr);
    if constexpr (std::is_same_v<T, FwNode>)
        countNodeHolders(-1);
}

/// A new Java object of `clazz` (made with `constructor`, which gives it an
/// empty holder) whose holder then shares `value`. Null for an empty value
/// or when the constructor failed.
template <class T>
jobject createJObjectShared(JNIEnv *env, jclass clazz, jmethodID constructor, std::shared_ptr<T> value)
{
    if (!value)
        return nullptr;
    jobject object = env->NewObject(clazz, constructor);
    if (!object || env->ExceptionCheck())
        return nullptr;
    auto *holder = static_cast<std::shared_ptr<T> *>(getJNICppPtr(env, object));
    if (!holder) {
        holder = new std::shared_ptr<T>();
        setJNICppPtr(env, object, holder);
        if constexpr (std::is_same_v<T, FwNode>)
            countNodeHolders(1);
    }
    *holder = std::move(value);
    return object;
}

/// A new Java object of the most specific generated class of `node`
/// (itessary's own class for built-in types); null for an empty node.
/// Throws IException kind 0 "Class <name> not found" or "Constructor of
/// <name> not found" when the class path lacks it. Class and constructor
/// are looked up once per name and kept (global references).
jobject createSpatialJObjectForFwNode(JNIEnv *env, std::shared_ptr<FwNode> node);

/// Deletes the global references of the classes createSpatialJObjectForFwNode
/// looked up and forgets them (the unload hook).
void releaseNodeClasses(JNIEnv *env);

/// The slash form of the Java class of `node` ("def/Media", "def/MediaV",
/// "def/Media_Tag_F" ...); empty for an empty node or an unknown kind.
std::string javaClassNameOfNode(const FwNode &node);

/// A new Java IVariantEx holding a copy of `value`.
jobject newVariantEx(JNIEnv *env, const IVariantEx &value);

/// The value behind a Java IVariantEx; kind 6 "Object is null" for a null
/// object or one without value.
IVariantEx &variantOf(JNIEnv *env, jobject object, const char *function);

} // namespace tessaryjni
