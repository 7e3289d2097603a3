// FwPackage: a package of the schema tree, and the tree operations: finders
// by id, type id, qualified name and pointer; preparing qualified names and
// type ids of a subtree; deep copy; and the whole-schema stream record.
//
// The root of a service's tree is the container package (id -1, name "/",
// no parent). Packages hold classes and sub packages; associations and
// generalizations hang off the types they connect. Every finder is a linear
// walk with an explicit stack (depth first, this package first; within a
// package its classes before its sub packages, the last sub package's
// subtree searched first); schemas are small and the finders run at load
// and edit time, so no index is kept.
#pragma once

#include "tessary/schema/fwschema.h"
#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <string>
#include <vector>

class FwAssociation;
class FwClass;
class FwSyncEntries;
class FwSyncEntry;
class FwTypeEx;

/// A package. Owner thread only. Owns its classes and sub packages; a local
/// copy owns the reference copy of its parent.
class TESSARY_EXPORT FwPackage : public FwSchema, public IPackage {
public:
    /// Kind 0. With a parent, a package that is not a local copy adds itself
    /// to it; a local copy makes a reference copy of the parent (service
    /// context, id, name and type id, no parent) and adds itself to that, so
    /// the real parent does not change.
    FwPackage(IServiceCtx *serviceCtx, int id, const std::string &name, FwPackage *parent,
              bool localCopy);
    /// Leaves the parent (deleting it when it is the reference copy this
    /// package owns), then deletes the classes and sub packages, last first.
    ~FwPackage() override;

    FwPackage(const FwPackage &) = delete;
    FwPackage &operator=(const FwPackage &) = delete;

    // IPackage. Indexed reads throw std::out_of_range outside 0 to count - 1.
    FwPackage *parent() const override { return m_parent; }
    int classCount() const override;
    int subPackageCount() const override;
    int subPackageAllCount() const override;
    IClass *clazz(int index) const override;
    FwPackage *subPackage(int index) const override;
    FwPackage *subPackageAll(int index) const override;
    bool isContainer() const override { return id() == -1; }
    ITypeEx *findTypeExById(int id) const override;
    ITypeEx *findTypeExByTypeId(int64_t typeId) const override;
    ITypeEx *findTypeExByRef(const ITypeEx *type) const override;
    IClass *findClassById(int id) const override;
    IClass *findClassByTypeId(int64_t typeId) const override;
    FwPackage *findPackageById(int id) const override;
    IAssociation *findAssociationById(int id) const override;
    IAssociation *findAssociationByTypeId(int64_t typeId) const override;
    IGeneralization *findGeneralizationById(int id) const override;
    IField *findFieldById(int id) const override;
    IField *findFieldByTypeId(int64_t typeId) const override;
    IClass *findClassByQualifiedName(const std::string &qualifiedName) override;
    IAssociation *findAssociationByQualifiedName(const std::string &qualifiedName) override;
    void collectPackages(std::vector<IPackage *> &packages) const override;
    int position() const override;
    int positionAll(const IPackage *package) const override;
    FwPackage *rootPackage() const override;

    FwPackage *findPackageByTypeId(int64_t typeId) const;
    /// The classes with their element class, in the order added.
    const std::vector<FwClass *> &classes() const { return m_classes; }
    const std::vector<FwPackage *> &subPackages() const { return m_subPackages; }

    /// Leaves the current parent (deleting it only when it is the reference
    /// copy this package owns) and joins `parent` (may be null). Does not
    /// prepare.
    void setParent(FwPackage *parent);

    /// Prepares this package and everything below it: qualified names and
    /// type ids of packages, classes, fields, the associations hanging off
    /// the classes and, last, the generalization links of those types.
    void prepare() override;
    /// A local copy: same service context, id and name, a reference copy of
    /// the parent, no classes and no sub packages; type id 0 and empty
    /// qualified name until prepared.
    FwPackage *cloneLocal() const override;
    /// A deep copy of the tree below this package (ids, names and kind
    /// values kept; every reference re-pointed by id into the copy),
    /// prepared. The caller owns it.
    FwPackage *clone() const;

    /// Writes the whole-schema record: the package records depth first
    /// (frame, the parent's id and type id for a local copy, the classes,
    /// the sub package count), then the associations (each written once,
    /// an association on an association after the one it hangs on) and the
    /// generalizations.
    void serialize(IServerTask *task) const;
    /// Reads a whole-schema record into a new tree in the task's service
    /// context and returns its top, owned by the caller, not prepared. The
    /// tree becomes the task's root package, except when the top is a local
    /// copy, which leaves the task's root package as it was. Throws
    /// IException kind 0 when an element below the top is flagged as a
    /// local copy or a count is bad; stream failures pass through. On failure
    /// nothing is handed out and the task's root package is restored.
    static FwPackage *deserialize(IServerTask *task);

    /// Appends one 'N' entry for every exported package, class,
    /// association, generalization and field of the tree, each a local copy
    /// with a fresh temporary id. Called on the container.
    void schemaToSyncEntries(FwSyncEntries &syncEntries) const;
    /// Applies one change record to the tree below this package and returns
    /// the element created, changed or moved (prepared, owned by the tree),
    /// or null when the entry deleted an element or does not apply. Throws
    /// IException kind 0 "Type X already has a generalization" for an 'N'
    /// of a generalization whose sub type has one; nothing changes then.
    FwSchema *synchronize(const FwSyncEntry *syncEntry) const;

protected:
    /// Append the class (sub package) unless present; erase it if present.
    /// Neither changes the member's own owner field.
    void addClass(IClass *clazz);
    void removeClass(IClass *clazz);
    void addSubPackage(IPackage *package);
    void removeSubPackage(IPackage *package);
    /// Rebuilds the descendant list of this package and of its ancestors.
    void updateSubPackagesAll();
    /// Computes the qualified name from the names of the ancestors below
    /// the container; the container's is empty.
    void assignQualifiedName();

private:
    friend class FwClass;

    FwPackage *m_parent = nullptr;           // not owned, unless m_ownsParent
    bool m_ownsParent = false;               // the parent is this local copy's reference copy
    std::vector<FwClass *> m_classes;        // owned, in the order added
    std::vector<FwPackage *> m_subPackages;  // owned, in the order added
    std::vector<FwPackage *> m_subPackagesAll; // descendants, pre-order
};
