// IObject: the public facade of a class object or association object, the
// base of IClassObject and IAssocObject.
#pragma once

#include "tessary/graph/inode.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/graph/ivariantex.h"
#include "tessary/core/tessary_export.h"

#include "idatetime.h"

#include <cstdint>
#include <memory>

class FwObject;
class IAttrHistList;

/// The facade of a class object or association object. fromFwNode wraps any
/// node, so callers pass only object nodes; the object operations on another
/// node kind are outside the contract. Each operation forwards to the
/// FwObject operation of the same name, with its results and exceptions.
class TESSARY_EXPORT IObject : public INode {
public:
    explicit IObject(const std::shared_ptr<FwNode> &node);
    IObject(const IObject &other);
    IObject &operator=(const IObject &other);
    ~IObject() override;

    /// A new facade over `node`, whatever its kind; empty for an empty node.
    static std::shared_ptr<IObject> fromFwNode(const std::shared_ptr<FwNode> &node);

    int64_t id() const;
    bool isNull() const;
    bool isWeakRef() const;
    std::shared_ptr<FwNode> mainReferencer() const;
    int groupOwnerId() const;
    void setGroupOwnerId(int groupOwnerId);
    int userOwnerId() const;
    IVariantEx userData() const;
    /// Attaches a datum to the object's core (the empty value clears it).
    /// `owner`, when given, is kept as long as the datum and released when
    /// the datum is replaced or cleared or the core goes, so a datum that
    /// only points to a resource (a pointer value) can have it freed then.
    void setUserData(const IVariantEx &userData, std::shared_ptr<void> owner = nullptr);
    IDateTime validFrom() const;
    bool setValidFrom(IDateTime validFrom);
    IDateTime validUntil() const;
    bool setValidUntil(IDateTime validUntil);
    IDateTime updateTS() const;
    /// A copy of the value (file infos and objects stay shared).
    IVariantEx valueByPos(int pos) const;
    bool setValueByPos(int pos, const IVariantEx &value);
    /// The current value of the field with that type id, by reference into
    /// the object's attribute (no copy), so that typed accessors can hand out
    /// references into it: valid while the facade's node keeps its core and
    /// the field is not set again.
    const IVariantEx &valueByTypeId(int64_t typeId) const;
    bool setValueByTypeId(int64_t typeId, const IVariantEx &value);
    std::shared_ptr<IAttrHistList> attrHistList(int pos) const;
    std::shared_ptr<FwNode> subAssocNodeByPos(int index) const;
    std::shared_ptr<FwNode> subAssocNodeByTypeId(int64_t typeId, short end) const;
    int subAssocNodeCount() const;
    bool hasFieldPerm(int64_t typeId, IFieldPerm perm) const;

protected:
    /// The node as an FwObject (a copy of the pointer, for one call).
    std::shared_ptr<FwObject> object() const;
};
