// Public interfaces of the schema meta-model: every element (package, type,
// class, association, field, generalization, role, membership link) is an
// ISchema, reached through the interface of its kind.
//
// The interfaces carry no data. Each element holds exactly one ISchema (a
// shared virtual base), so any interface pointer of an element converts to
// the same ISchema. Elements are owned by their schema tree (packages own
// classes, types own fields and generalization links) and never deleted
// through these interfaces; their destructors are protected.
//
// Threading: a schema tree is used by one thread at a time.
#pragma once

#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IServiceCtx;
class IETypeDecl;
class ITypeEx;
class IClass;
class IAssociation;
class IField;
class IGeneralization;
class IPackage;
class IGroup;
class IGroupGroup;
class IGroupUser;
class IScopeV;
class IUser;

/// Kind of a schema element; streamed as a 32-bit integer.
enum ISchemaType : int {
    IST_PACKAGE = 0,        ///< FwPackage / IPackage
    IST_TYPEEX = 1,         ///< common base of classes and associations (abstract)
    IST_CLASS = 2,          ///< FwClass / IClass
    IST_FIELD = 3,          ///< FwField / IField
    IST_ASSOCIATION = 4,    ///< FwAssociation / IAssociation
    IST_GENERALIZATION = 5, ///< FwGeneralization / IGeneralization
    IST_ROLE = 6,           ///< common base of users and groups (abstract)
    IST_GROUP = 7,          ///< FwGroup / IGroup
    IST_USER = 8,           ///< FwUser / IUser
    IST_GROUPUSER = 9,      ///< FwGroupUser / IGroupUser
    IST_GROUPGROUP = 10,    ///< FwGroupGroup / IGroupGroup
    IST_SCHEDTASK = 11,     ///< FwSchedTask (no interface)
};

/// What every schema element answers. Stored elements have positive ids,
/// built-in ones -1 to -8, unsaved ones ids below -10.
class TESSARY_EXPORT ISchema {
public:
    ISchema() = default;
    ISchema(const ISchema &) = default;
    ISchema &operator=(const ISchema &) = default;

    virtual int id() const = 0;
    virtual ISchemaType fwType() const = 0;
    virtual const std::string &name() const = 0;
    /// Hash of the qualified name; 0 until the element is prepared or read.
    virtual int64_t typeId() const = 0;
    /// The name prefixed by its owners' names; empty until prepared.
    virtual std::string qualifiedName() const = 0;

protected:
    virtual ~ISchema();
};

/// Minimum and maximum number of links at one end of an association. A
/// maximum with all 32 bits set (4294967295) means unbounded.
class TESSARY_EXPORT IMultiplicity {
public:
    IMultiplicity() = default;
    IMultiplicity(const IMultiplicity &) = default;
    IMultiplicity &operator=(const IMultiplicity &) = default;
    virtual ~IMultiplicity();
    virtual uint32_t minAssoc() const = 0;
    virtual uint32_t maxAssoc() const = 0;
};

/// A type: the common part of classes and associations. Lists come in two
/// forms: the type's own members and all members including those inherited
/// from its ancestors (parent's list first). Indexed reads throw
/// std::out_of_range outside 0 to count - 1; look-ups return null when
/// nothing matches.
class TESSARY_EXPORT ITypeEx : public virtual ISchema {
public:
    virtual bool notPersistent() const = 0;
    /// The link to the parent class; null for a root type.
    virtual IGeneralization *generalization() const = 0;
    virtual int fieldCount() const = 0;
    virtual IField *field(int index) const = 0;
    virtual int fieldAllCount() const = 0;
    virtual IField *fieldAll(int index) const = 0;
    /// The links whose parent is this type, in the order they were added.
    virtual int specializationCount() const = 0;
    virtual IGeneralization *specialization(int index) const = 0;
    /// Associations with at least one end at this type.
    virtual int associationCount() const = 0;
    virtual IAssociation *association(int index) const = 0;
    virtual int associationAllCount() const = 0;
    virtual IAssociation *associationAll(int index) const = 0;
    /// Generalization steps from `other` up to this type: 0 when the same,
    /// -1 when this type is neither `other` nor one of its ancestors.
    virtual int parentFrom(const ITypeEx *other) const = 0;
    /// Generalization steps from `other` down to this type: 0 when the same,
    /// -1 when this type is neither `other` nor one of its descendants.
    virtual int subFrom(const ITypeEx *other) const = 0;
    virtual IField *findFieldById(int id) const = 0;
    virtual IField *findFieldByTypeId(int64_t typeId) const = 0;
    /// An own field whose name equals `name` without regard to ASCII case
    /// (the root class -1 also answers the service's built-in fields "ID",
    /// "user_owner_id" and "group_owner_id"); the first match in list order.
    virtual IField *findFieldByName(const std::string &name, bool exact) const = 0;
    virtual IField *findFieldAllById(int id) const = 0;
    virtual IGeneralization *findGeneralizationById(int id) const = 0;
    virtual IAssociation *findAssociationById(int id) const = 0;
    virtual IAssociation *findAssociationByTypeId(int64_t typeId) const = 0;
    virtual IAssociation *findAssociationAllById(int id) const = 0;
    /// Directory of the type's attached files relative to the files
    /// directory: the qualified name with '/' for "::" and a closing '/'.
    virtual std::string path() const = 0;
    /// The Java class name generated for the type.
    virtual std::string javaQualifiedName() const = 0;

protected:
    ~ITypeEx() override;
};

/// A class of objects.
class TESSARY_EXPORT IClass : public virtual ITypeEx {
public:
    /// The package the class belongs to; null when it has none.
    virtual IPackage *ownerPackage() const = 0;
    /// Index in the package's class list; -1 without package.
    virtual int position() const = 0;

protected:
    ~IClass() override;
};

/// An association between two ends, 0 and 1. End 0 is a class or another
/// association, end 1 always a class. Every operation that takes an end
/// expects 0 or 1.
class TESSARY_EXPORT IAssociation : public virtual ITypeEx {
public:
    /// The type at the end; null when the end is not set.
    virtual ITypeEx *typeEx(short end) const = 0;
    /// The class at the end: the end's type when it is a class; for an
    /// association the parent class of its generalization; else null.
    virtual IClass *clazz(short end) const = 0;
    virtual const std::string &role(short end) const = 0;
    virtual const IMultiplicity &multiplicity(short end) const = 0;
    virtual bool onDeleteCascade(short end) const = 0;
    /// Index of the end among the association ends of its type's own
    /// associations.
    virtual short position(short end) const = 0;
    /// Index of the end among all association ends of its type, inherited
    /// ones first: the end's sub-association slot in an object.
    virtual short positionAll(short end) const = 0;
    virtual bool withHistory() const = 0;

protected:
    ~IAssociation() override;
};

/// A field of a class or association.
class TESSARY_EXPORT IField : public virtual ISchema {
public:
    /// Kind of the field's values (an IVariant kind code).
    virtual uint8_t type() const = 0;
    virtual uint64_t typeSize() const = 0;
    virtual bool withHistory() const = 0;
    /// The owning class or association; null for built-in fields.
    virtual ITypeEx *ownerTypeEx() const = 0;
    /// Index in the owner's own field list.
    virtual int position() const = 0;
    /// Index among all fields of the owner, inherited ones first: the index
    /// of the field's attribute in an object.
    virtual int positionAll() const = 0;

protected:
    ~IField() override;
};

/// The inheritance link from a parent class to a sub type.
class TESSARY_EXPORT IGeneralization : public virtual ISchema {
public:
    virtual IClass *parent() const = 0;
    virtual ITypeEx *sub() const = 0;
    /// The sub type when it is a class, else null.
    virtual IClass *subClass() const = 0;
    /// The sub type when it is an association, else null.
    virtual IAssociation *subAssociation() const = 0;
    /// Index in the parent's specialization list; -1 without parent.
    virtual int position() const = 0;

protected:
    ~IGeneralization() override;
};

/// A package of the schema tree. The finders search this package and every
/// package below it and return null when nothing matches; they never throw.
/// Indexed reads throw std::out_of_range outside 0 to count - 1.
class TESSARY_EXPORT IPackage : public virtual ISchema {
public:
    virtual IPackage *parent() const = 0;
    virtual int classCount() const = 0;
    virtual int subPackageCount() const = 0;
    /// Number of descendants (all levels).
    virtual int subPackageAllCount() const = 0;
    virtual IClass *clazz(int index) const = 0;
    virtual IPackage *subPackage(int index) const = 0;
    /// Descendants in depth-first pre-order.
    virtual IPackage *subPackageAll(int index) const = 0;
    /// True for the root container (id -1).
    virtual bool isContainer() const = 0;
    virtual ITypeEx *findTypeExById(int id) const = 0;
    virtual ITypeEx *findTypeExByTypeId(int64_t typeId) const = 0;
    /// `type` when it belongs to this tree, else null.
    virtual ITypeEx *findTypeExByRef(const ITypeEx *type) const = 0;
    virtual IClass *findClassById(int id) const = 0;
    virtual IClass *findClassByTypeId(int64_t typeId) const = 0;
    virtual IPackage *findPackageById(int id) const = 0;
    virtual IAssociation *findAssociationById(int id) const = 0;
    virtual IAssociation *findAssociationByTypeId(int64_t typeId) const = 0;
    virtual IGeneralization *findGeneralizationById(int id) const = 0;
    virtual IField *findFieldById(int id) const = 0;
    virtual IField *findFieldByTypeId(int64_t typeId) const = 0;
    virtual IClass *findClassByQualifiedName(const std::string &qualifiedName) = 0;
    virtual IAssociation *findAssociationByQualifiedName(const std::string &qualifiedName) = 0;
    /// Appends this package and its descendants breadth-first; the vector
    /// is not cleared.
    virtual void collectPackages(std::vector<IPackage *> &packages) const = 0;
    /// Index in the parent's sub package list; -1 without parent.
    virtual int position() const = 0;
    /// Index in `package`'s descendant list; -1 when not below it.
    virtual int positionAll(const IPackage *package) const = 0;
    /// The top of the tree; the package itself when it has no parent.
    virtual IPackage *rootPackage() const = 0;

protected:
    ~IPackage() override;
};

/// A user or group: the holder of permission scopes. Users and groups are
/// owned by their role context (groups by their owner group) and never
/// deleted through these interfaces.
class TESSARY_EXPORT IRole : public virtual ISchema {
public:
    /// The role's permission scope list, shared with the role; never empty.
    virtual std::shared_ptr<IScopeV> permScopes() const = 0;
    /// Whether the role has administrator rights: the user with id 1, a
    /// direct member of the administrator group, or that group (id 2).
    virtual bool isAdmin() const = 0;

protected:
    ~IRole() override;
};

/// A user of a service. Its memberships are group-user links, in the order
/// they were attached; each link has exactly one owner group.
class TESSARY_EXPORT IUser : public virtual IRole {
public:
    virtual int ownerGroupUserCount() const = 0;
    /// The membership at `index`; null outside 0 to count - 1.
    virtual IGroupUser *ownerGroupUser(int index) const = 0;
    /// The same number as ownerGroupUserCount.
    virtual int ownerGroupCount() const = 0;
    /// The owner group of the membership at `index`; null outside 0 to
    /// count - 1.
    virtual IGroup *ownerGroup(int index) const = 0;

protected:
    ~IUser() override;
};

/// A group of users. Groups form a tree through their owner group, topped
/// by the container group (id -1); group-group links add further ("other")
/// owners. The indexed reads throw IException kind 5 with an empty message
/// outside 0 to count - 1; findGroupById returns null when nothing matches.
class TESSARY_EXPORT IGroup : public virtual IRole {
public:
    /// True for the container group (id -1).
    virtual bool isContainer() const = 0;
    /// The owner group; null for the top of a tree.
    virtual IGroup *ownerGroup() const = 0;
    virtual int subGroupCount() const = 0;
    virtual IGroup *subGroup(int index) const = 0;
    /// Every group below this one, depth-first pre-order, children in index
    /// order; the group itself not included.
    virtual int subGroupAllCount() const = 0;
    virtual IGroup *subGroupAll(int index) const = 0;
    /// The group's member links.
    virtual int subGroupUserCount() const = 0;
    virtual IGroupUser *subGroupUser(int index) const = 0;
    /// The same number as subGroupUserCount.
    virtual int subUserCount() const = 0;
    /// The user of the member link at `index`.
    virtual IUser *subUser(int index) const = 0;
    /// Group-group links whose sub group is this group.
    virtual int otherOwnerGroupGroupCount() const = 0;
    virtual IGroupGroup *otherOwnerGroupGroup(int index) const = 0;
    /// Group-group links whose owner group is this group.
    virtual int otherSubGroupGroupCount() const = 0;
    virtual IGroupGroup *otherSubGroupGroup(int index) const = 0;
    /// The same number as otherOwnerGroupGroupCount.
    virtual int otherOwnerGroupCount() const = 0;
    /// The owner group of the other owner link at `index`.
    virtual IGroup *otherOwnerGroup(int index) const = 0;
    /// The same number as otherSubGroupGroupCount.
    virtual int otherSubGroupCount() const = 0;
    /// The sub group of the other sub link at `index`.
    virtual IGroup *otherSubGroup(int index) const = 0;
    /// This group or a group below it (through the sub group lists) with
    /// that id; null when none.
    virtual IGroup *findGroupById(int id) const = 0;

protected:
    ~IGroup() override;
};

/// Membership of a user in a group.
class TESSARY_EXPORT IGroupUser : public virtual ISchema {
public:
    /// The group; null when the end is not set.
    virtual IGroup *ownerGroup() const = 0;
    /// The member; null when the end is not set.
    virtual IUser *subUser() const = 0;

protected:
    ~IGroupUser() override;
};

/// A group as an additional ("other") owner of another group.
class TESSARY_EXPORT IGroupGroup : public virtual ISchema {
public:
    /// The owning group; null when the end is not set.
    virtual IGroup *ownerGroup() const = 0;
    /// The owned group; null when the end is not set.
    virtual IGroup *subGroup() const = 0;

protected:
    ~IGroupGroup() override;
};
