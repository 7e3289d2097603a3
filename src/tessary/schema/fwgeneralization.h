// FwGeneralization: the inheritance link from a parent class to a sub type
// (a class or an association).
//
// The schema editors name a link after its ends: the parent's name, "<-" and
// the sub type's name ("IObject<-IClassObject").
#pragma once

#include "tessary/schema/fwschema.h"
#include "tessary/core/tessary_export.h"

#include <string>

class FwClass;
class FwTypeEx;

/// A generalization. Owner thread only. Stands in its parent's
/// specialization list and is its sub type's generalization; deleted with
/// the first of the two to be destroyed. A local copy owns reference copies
/// of its ends instead.
class TESSARY_EXPORT FwGeneralization : public FwSchema, public IGeneralization {
public:
    /// Kind 5; links the ends that are not null (a local copy first replaces
    /// each by a reference copy of its kind).
    FwGeneralization(IServiceCtx *serviceCtx, int id, const std::string &name, IClass *parent,
                     ITypeEx *sub, bool localCopy);
    /// Copies every field memberwise and links nothing. A copy of a local
    /// copy shares its reference copies; only one of the two may be
    /// destroyed while the other still refers to them.
    FwGeneralization(const FwGeneralization &other);
    FwGeneralization &operator=(const FwGeneralization &other);
    /// Unlinks both ends (deleting them when this is a local copy).
    ~FwGeneralization() override;

    // IGeneralization
    IClass *parent() const override;
    ITypeEx *sub() const override;
    IClass *subClass() const override;
    IAssociation *subAssociation() const override;
    int position() const override;

    FwClass *parentClass() const { return m_parent; }
    FwTypeEx *subTypeEx() const { return m_sub; }

    /// Leaves the current parent (deleting it when this is a local copy) and
    /// joins the specializations of `parent` (may be null); the sub type's
    /// inherited lists are rebuilt.
    void setParent(IClass *parent);
    /// Clears the current sub type's generalization (deleting the sub type
    /// when this is a local copy) and becomes the generalization of `sub`
    /// (may be null).
    void setSub(ITypeEx *sub);

    /// The parent's qualified name, "::" and the name.
    void prepare() override;
    FwGeneralization *cloneLocal() const override;

    /// The generalization record: common frame, parent id and type id, sub
    /// id and type id (0 and 0 for a missing end).
    void serialize(IServerTask *task) const;
    /// Reads a generalization record. A local copy gets class reference
    /// copies of both ends, unlinked; otherwise the ends are looked up by id
    /// in the task's root package and linked (not found: null). Returns a new
    /// generalization owned by the caller. Throws IException kind 0 "Type X
    /// already has a generalization" when the sub type found has one (a
    /// type has at most one).
    static FwGeneralization *deserialize(IServerTask *task);

private:
    friend class FwTypeEx; // detaches a link it replaces

    FwClass *m_parent = nullptr; // not owned, except by a local copy
    FwTypeEx *m_sub = nullptr;   // not owned, except by a local copy
};
