// FwClass: the meta-model element of a class of objects: a type that belongs
// to a package, carries a code text and a module flag, and owns the methods
// declared on it.
//
// The built-in classes are "IObject" (-1), "IClassObject" (-2),
// "IAssocObject" (-3) and "IScopeProxy" (-4).
#pragma once

#include "tessary/schema/fwtypeex.h"
#include "tessary/core/tessary_export.h"

#include <string>
#include <vector>

class FwPackage;

/// A class. Owner thread only. Owned by its package (a local copy owns the
/// reference copy of its package instead). Owns its methods.
class TESSARY_EXPORT FwClass : public FwTypeEx, public IClass {
public:
    /// Kind 2. With a package, a class that is not a local copy adds itself
    /// to the package; a local copy makes a reference copy of the package
    /// (service context, id, name and type id, no parent) and adds itself to
    /// that copy.
    FwClass(IServiceCtx *serviceCtx, int id, const std::string &name, bool notPersistent,
            const std::string &code, bool isModule, IPackage *ownerPackage, bool localCopy);
    /// Leaves its package (deleting it when this is a local copy), deletes
    /// its methods (last first, each unlinked first), then the type part.
    ~FwClass() override;

    const std::string &code() const { return m_code; }
    void setCode(const std::string &code) { m_code = code; }
    bool isModule() const { return m_isModule; }
    void setIsModule(bool isModule) { m_isModule = isModule; }

    // IClass
    IPackage *ownerPackage() const override;
    int position() const override;

    /// Leaves the current package (deleting it when this is a local copy)
    /// and joins `package` (may be null). A local copy owns the package it is
    /// given.
    void setPackage(IPackage *package);
    /// True for the ids -1 to -4.
    bool isBuiltIn() const;
    /// Appends all direct and indirect sub classes breadth-first (direct
    /// ones in specialization order, then theirs); sub associations are
    /// skipped. The vector is not cleared; the class itself is not added.
    void collectSubClasses(std::vector<FwClass *> &classes) const;
    /// One name: the class itself or a descendant class of that name,
    /// depth first from the class (last listed sub class first). Several
    /// names: the class of that qualified name in the root package when it
    /// is a strict descendant. Null otherwise, also for an empty token.
    FwClass *findSubClassByQualifiedName(const FwQToken &token) const;
    /// getCastedTypeEx when the result is a class, else null.
    FwClass *getCastedClass(FwQToken token) const;

    /// The qualified name with '/' for every "::" and a closing '/'
    /// ("a/b/C/"; "/" for an empty qualified name).
    std::string path() const override;
    /// "itessary." and the name for a built-in class, "def." and the name
    /// for a class of the root container, else the qualified name with '.'
    /// for every "::".
    std::string javaQualifiedName() const override;

    /// The package's qualified name, "::" and the name (the bare name in
    /// the container or without package); then the own fields.
    void prepare() override;
    FwClass *cloneLocal() const override;

    /// The class record: the type record, then code, module flag, package id
    /// and package type id (0 and 0 without package).
    void serialize(IServerTask *task) const;
    /// Reads a class record. A local copy gets a reference copy of its
    /// package; otherwise the package is looked up by id in the task's root
    /// package (none found: no package). Returns a new class owned by the
    /// caller. IExceptions of the stream pass through.
    static FwClass *deserialize(IServerTask *task);

private:
    friend class FwPackage;

    std::string m_code;
    bool m_isModule = false;
    FwPackage *m_ownerPackage = nullptr; // not owned, except by a local copy
};
