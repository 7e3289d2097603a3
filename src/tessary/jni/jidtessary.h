// The identifier caches of the Java bridge: the classes, constructors,
// methods and enum constants of the Java packages itessary (JIDTessary),
// ischema (JIDFwschema) and ipallwick (JIDFwgui) that the natives use, and
// the process-wide state the load hook fills.
//
// Workload: filled once while the JVM loads the library, then read by every
// native without a lock. Class and constant entries are global references,
// method entries plain method ids; every entry is null until looked up.
#pragma once

#include "tessary/core/tessary_export.h"

#include <jni.h>

struct JIDCommon;

/// Entries of the package itessary, in declaration order. Plain aggregate;
/// copying copies every entry.
struct TESSARY_EXPORT JIDTessary {
    jclass cIApplication = nullptr;
    jclass cIServiceCtx = nullptr;
    jclass cITerm = nullptr;
    jclass cIVariantEx = nullptr;
    jclass cIAttrHist = nullptr;
    jclass cIAttrHistList = nullptr;
    jclass cINodeView = nullptr;
    jclass cIScope = nullptr;
    jclass cIScopeItem = nullptr;
    jclass cIScopeItemAttr = nullptr;
    jclass cIScopeV = nullptr;
    jclass cISession = nullptr;
    jclass cIFetchDirection = nullptr;
    jclass cIAppliedPermissionsMode = nullptr;
    jclass cIFileInfo = nullptr;
    jclass cIServerTask = nullptr;
    jclass cIRoleContext = nullptr;
    jclass cILockType = nullptr;
    jmethodID mIApplication = nullptr; ///< "<init>" "()V" of the classes
    jmethodID mIServiceCtx = nullptr;
    jmethodID mITerm = nullptr;
    jmethodID mIVariantEx = nullptr;
    jmethodID mIAttrHist = nullptr;
    jmethodID mIAttrHistList = nullptr;
    jmethodID mINodeView = nullptr;
    jmethodID mIScope = nullptr;
    jmethodID mIScopeV = nullptr;
    jmethodID mIScopeItem = nullptr;
    jmethodID mIScopeItemAttr = nullptr;
    jmethodID mISession = nullptr;
    jmethodID mIFileInfo = nullptr;
    jmethodID mIRoleContext = nullptr;
    jmethodID mStartProgress = nullptr;   ///< IServerTask "(J)V"
    jmethodID mProgressChanged = nullptr; ///< IServerTask "(J)V"
    jmethodID mEndProgress = nullptr;     ///< IServerTask "()V"
    jobject fdForward = nullptr;          ///< IFetchDirection constants
    jobject fdBackwards = nullptr;
    jobject apmUser = nullptr;            ///< IAppliedPermissionsMode constants
    jobject apmScope = nullptr;
    jobject apmNone = nullptr;
    jobject ltLockRead = nullptr;         ///< ILockType constants
    jobject ltLockWrite = nullptr;

    /// Stores the JVM of `env` and looks every entry up. The first failed
    /// lookup ends the lookups and is raised in Java (pending exception);
    /// later entries keep their value. Never throws.
    void init(JNIEnv *env);
    /// Deletes every global reference this cache holds and clears it.
    void unInit(JNIEnv *env);
};

/// Entries of the package ischema: 13 classes, then their constructors.
struct TESSARY_EXPORT JIDFwschema {
    jclass cIAssociation = nullptr;
    jclass cIClass = nullptr;
    jclass cIField = nullptr;
    jclass cIGeneralization = nullptr;
    jclass cIMultiplicity = nullptr;
    jclass cIPackage = nullptr;
    jclass cISchema = nullptr;
    jclass cITypeEx = nullptr;
    jclass cIRole = nullptr;
    jclass cIUser = nullptr;
    jclass cIGroup = nullptr;
    jclass cIGroupUser = nullptr;
    jclass cIGroupGroup = nullptr;
    jmethodID mIAssociation = nullptr;
    jmethodID mIClass = nullptr;
    jmethodID mIField = nullptr;
    jmethodID mIGeneralization = nullptr;
    jmethodID mIMultiplicity = nullptr;
    jmethodID mIPackage = nullptr;
    jmethodID mISchema = nullptr;
    jmethodID mITypeEx = nullptr;
    jmethodID mIRole = nullptr;
    jmethodID mIUser = nullptr;
    jmethodID mIGroup = nullptr;
    jmethodID mIGroupUser = nullptr;
    jmethodID mIGroupGroup = nullptr;

    /// As JIDTessary::init. Never throws.
    void init(JNIEnv *env);
    /// Deletes every global reference and clears the entries.
    void unInit(JNIEnv *env);
};

/// Entries of the package ipallwick: the node-view model and its events.
struct TESSARY_EXPORT JIDFwgui {
    jclass cINodeViewModel = nullptr;
    jmethodID mRowsInserted = nullptr;          ///< "(Litessary/INodeView;II)V"
    jmethodID mRowsAboutToBeRemoved = nullptr;  ///< "(Litessary/INodeView;II)V"
    jmethodID mColumnsInserted = nullptr;       ///< "(Litessary/INodeView;II)V"
    jmethodID mColumnsAboutToBeRemoved = nullptr; ///< "(Litessary/INodeView;II)V"
    jmethodID mDataChanged = nullptr;           ///< "(Litessary/INodeView;)V"
    jmethodID mRootNodeDeleted = nullptr;       ///< "(Litessary/INodeView;)V"

    /// As JIDTessary::init. Never throws.
    void init(JNIEnv *env);
    /// Deletes the class reference and clears the entries.
    void unInit(JNIEnv *env);
};

/// The bridge's process-wide state: written by JNI_OnLoad on the loading
/// thread before any native runs, then only read.
struct JniBridge {
    JavaVM *vm = nullptr;          ///< the process's JVM
    JIDCommon *jidc = nullptr;     ///< common's cache
    JIDTessary tessary;
    JIDFwschema schema;
    JIDFwgui gui;
};

/// The process-wide bridge state.
TESSARY_EXPORT JniBridge &jniBridge();
