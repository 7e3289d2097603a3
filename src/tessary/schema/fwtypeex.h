// FwTypeEx: the common base of classes and associations (types).
//
// A type owns its fields and keeps derived lists that include everything
// inherited from its ancestors. It numbers its members so that an object of
// the type holds its attribute values and sub-association nodes in arrays:
// each own field gets its index in the own list (position) and in the
// all-fields list (positionAll); each association end standing at the type
// gets the next number among the ends of the type's own associations
// (position) and among all association-end slots of its objects
// (positionAll), the parent's slots first. The derived lists and numbers are
// rebuilt eagerly on every change of a type or its ancestors, never on
// reading; schemas hold tens to hundreds of types, so the linear scans of
// the look-ups stay cheap.
#pragma once

#include "tessary/schema/fwschema.h"
#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <string>
#include <vector>

class FwAssociation;
class FwETypeDecl;
class FwField;
class FwGeneralization;
class FwMethod;
class FwQToken;

/// A class or association. Owner thread only. Owns its fields, its
/// generalization link, its specialization links, its own associations (an
/// association dies with the first of its end types) and its "this"
/// declaration; a class also owns its methods.
class TESSARY_EXPORT FwTypeEx : public FwSchema, public virtual ITypeEx {
public:
    /// Deletes, in this order: the own fields (last first, each unlinked
    /// first), the generalization link, the specialization links, the own
    /// associations and the "this" declaration.
    ~FwTypeEx() override;

    FwTypeEx(const FwTypeEx &) = delete;
    FwTypeEx &operator=(const FwTypeEx &) = delete;

    // ITypeEx. Indexed reads throw std::out_of_range outside 0 to count - 1.
    bool notPersistent() const override { return m_notPersistent; }
    IGeneralization *generalization() const override;
    int fieldCount() const override;
    IField *field(int index) const override;
    int fieldAllCount() const override;
    IField *fieldAll(int index) const override;
    int specializationCount() const override;
    IGeneralization *specialization(int index) const override;
    int associationCount() const override;
    IAssociation *association(int index) const override;
    int associationAllCount() const override;
    IAssociation *associationAll(int index) const override;
    int parentFrom(const ITypeEx *other) const override;
    int subFrom(const ITypeEx *other) const override;
    IField *findFieldById(int id) const override;
    /// Searches the all-fields list.
    IField *findFieldByTypeId(int64_t typeId) const override;
    IField *findFieldByName(const std::string &name, bool exact) const override;
    IField *findFieldAllById(int id) const override;
    /// The type's own generalization first, then its specializations.
    IGeneralization *findGeneralizationById(int id) const override;
    IAssociation *findAssociationById(int id) const override;
    /// Searches the all-associations list.
    IAssociation *findAssociationByTypeId(int64_t typeId) const override;
    IAssociation *findAssociationAllById(int id) const override;

    void setNotPersistent(bool notPersistent) { m_notPersistent = notPersistent; }
    /// Number of association-end slots an object of this type has.
    int associationAllAbsoluteCount() const { return m_associationAllAbsoluteCount; }
    /// The entity declaration named "this" that denotes this type; owned.
    IETypeDecl *thisETypeDecl() const;
    FwETypeDecl *thisDecl() const { return m_thisETypeDecl; }

    /// The same lists with their element classes, for the framework.
    const std::vector<FwField *> &fields() const { return m_fields; }
    const std::vector<FwField *> &fieldsAll() const { return m_fieldsAll; }
    const std::vector<FwAssociation *> &associations() const { return m_associations; }
    const std::vector<FwAssociation *> &associationsAll() const { return m_associationsAll; }
    /// An association end that stands at this type or an ancestor: an
    /// object of this type holds a node for it, in the slot the
    /// association's positionAll gives the end.
    struct AssociationEnd {
        FwAssociation *association;
        short end;
    };
    /// Those ends in slot order: the parent's, then the type's own; rebuilt
    /// with the all-associations list.
    const std::vector<AssociationEnd> &associationEndsAll() const { return m_associationEndsAll; }
    const std::vector<FwGeneralization *> &specializations() const { return m_specializations; }
    FwGeneralization *generalizationLink() const { return m_generalization; }
    /// The parent class reached through the generalization, or null.
    FwTypeEx *parentTypeEx() const;

    /// Methods: own ones in the order added, all ones the parent's list
    /// followed by the own ones. Throw std::out_of_range outside the list.
    int methodCount() const;
    FwMethod *method(int index) const;
    int methodAllCount() const;
    FwMethod *methodAll(int index) const;
    FwMethod *findMethodById(int id) const;
    /// Appends every own method named exactly `name`, in list order.
    void findMethodsByName(const std::string &name, std::vector<FwMethod *> &methods) const;
    /// Appends every method of the all-methods list named exactly `name`,
    /// from the last to the first (own methods before inherited ones).
    void rfindMethodsAllByName(const std::string &name, std::vector<FwMethod *> &methods) const;

    /// findFieldByName on this type, then on each ancestor upwards; the most
    /// derived match wins; null when none has it.
    IField *rfindFieldAllByName(const std::string &name, bool exact) const;
    /// The association by which this type (or an ancestor) reaches the far
    /// end named `role`, searched in the all-associations list from the last
    /// to the first; `end` receives the end the role names (1 when this type
    /// stands at end 0, else 0). Null and `end` unchanged when none matches.
    IAssociation *rfindAssociationPosByRole(const std::string &role, short &end) const;
    /// The topmost ancestor; the type itself for a root type.
    FwTypeEx *rootTypeEx() const;

    /// Resolves a cast prefix: no name gives this type; one name the
    /// nearest ancestor of that name, else a descendant class of that name
    /// (depth first, the last listed sub class first; the type itself never
    /// matches); several names the class of that qualified name in the
    /// service's root package when it is this type or an ancestor. Null
    /// otherwise; never throws.
    FwTypeEx *getCastedTypeEx(FwQToken token) const;

    /// The package of the type; null when it has none.
    virtual IPackage *ownerPackage() const = 0;
    /// Prepares each own field in list order (classes and associations
    /// compute their own names first).
    void prepare() override;

protected:
    /// Kind 1 (classes and associations set their own kind), type id 0, no
    /// generalization, empty lists, slot count 0 and the "this" declaration.
    FwTypeEx(IServiceCtx *serviceCtx, int id, const std::string &name, bool notPersistent,
             bool localCopy);

    /// Member maintenance, called by the member element itself.
    void addField(FwField *field);
    void removeField(FwField *field);
    void addAssociation(FwAssociation *association);
    /// Called once an end of `association` left this type: the association
    /// stays among the type's own while its other end still stands here.
    void removeAssociation(FwAssociation *association);
    void addSpecialization(FwGeneralization *generalization);
    void removeSpecialization(FwGeneralization *generalization);
    /// Stores the link (or null) and rebuilds the derived lists of this
    /// type and its descendants. A different link stored before is detached
    /// from this type (its sub type becomes null); it stays with its parent.
    void setGeneralization(FwGeneralization *generalization);
    void addMethod(FwMethod *method);
    void removeMethod(FwMethod *method);
    /// Rebuild the derived lists of this type and all its descendants.
    void fillFieldAll();
    void fillAssociationAll();
    void fillMethodAll();

    /// The type record: the common frame, the not-persistent flag, the
    /// number of own fields and each field record. The reader attaches each
    /// field to this type; it throws IException kind 0 on a field record
    /// flagged as a local copy or a bad count.
    void serialize(IServerTask *task) const;
    void deserialize(IServerTask *task);

    /// A reference copy of `type` (class or association): same service
    /// context, id, name, kind values and type id, no ends, no package, not a
    /// local copy. Null for a null type or another kind.
    static FwTypeEx *makeReferenceCopy(const FwTypeEx *type);
    /// A reference copy read from a record: kind 2 gives a class, 4 an
    /// association, with the id and type id and empty names; other kinds
    /// give null.
    static FwTypeEx *makeReferenceCopy(IServiceCtx *serviceCtx, int kind, int id, int64_t typeId);

    /// Sets kind 2 or 4 on a class or association under construction.
    void setTypeKind(ISchemaType kind) { setFwType(kind); }

private:
    friend class FwField;
    friend class FwAssociation;
    friend class FwGeneralization;
    friend class FwMethod;
    friend class FwClass;
    friend class FwPackage;

    void renumberFields();
    void renumberAssociations();
    void sortFields();
    void sortAssociations();

    bool m_notPersistent = false;
    std::vector<FwField *> m_fields;                  // own, sorted, owned
    std::vector<FwField *> m_fieldsAll;               // parent's all, then own
    FwGeneralization *m_generalization = nullptr;     // link to the parent; owned
    std::vector<FwGeneralization *> m_specializations; // links to sub types; owned
    int m_associationAllAbsoluteCount = 0;
    std::vector<FwAssociation *> m_associations;      // own, sorted by key
    std::vector<FwAssociation *> m_associationsAll;   // parent's all, then own
    std::vector<AssociationEnd> m_associationEndsAll; // the ends of those at this type or above
    std::vector<FwMethod *> m_methods;                // own, in order added
    std::vector<FwMethod *> m_methodsAll;             // parent's all, then own
    FwETypeDecl *m_thisETypeDecl = nullptr;           // owned
};
