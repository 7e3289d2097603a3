// FwField: a named, typed attribute of a class or association (its owner
// type). Every object of the owner type and of its sub types holds one
// attribute for the field, at the field's positionAll.
//
// Built-in fields: "validFrom" (-2), "validUntil" (-3) and "updateTS" (-4)
// of "IObject", "scopeID" (-5) of "IScopeProxy", and, without owner and only
// in memory, the service context's "ID" (-1), "user_owner_id" (-7) and
// "group_owner_id" (-8).
#pragma once

#include "tessary/schema/fwschema.h"
#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <string>

class FwTypeEx;

/// A field. Owner thread only. Owned by its owner type, which deletes it; a
/// local copy owns the reference copy of its owner instead.
class TESSARY_EXPORT FwField : public FwSchema, public IField {
public:
    /// Kind 3; array and static flags false, positions 0. An owner of kind 2
    /// or 4 is linked (the field joins its own field list, which renumbers
    /// the positions); a local copy first replaces it by a reference copy.
    FwField(IServiceCtx *serviceCtx, int id, const std::string &name, uint8_t type,
            uint64_t typeSize, bool withHistory, ITypeEx *ownerTypeEx, bool localCopy);
    /// Memberwise; links nothing.
    FwField(const FwField &other);
    FwField &operator=(const FwField &other);
    /// Leaves the owner's field list (deleting the owner when this is a
    /// local copy).
    ~FwField() override;

    // IField
    uint8_t type() const override { return m_type; }
    uint64_t typeSize() const override { return m_typeSize; }
    bool withHistory() const override { return m_withHistory; }
    ITypeEx *ownerTypeEx() const override;
    int position() const override { return m_position; }
    int positionAll() const override { return m_positionAll; }

    FwTypeEx *ownerType() const { return m_ownerTypeEx; }
    void setType(uint8_t type) { m_type = type; }
    void setTypeSize(uint64_t typeSize) { m_typeSize = typeSize; }
    void setWithHistory(bool withHistory) { m_withHistory = withHistory; }
    bool isArray() const { return m_isArray; }
    void setIsArray(bool isArray) { m_isArray = isArray; }
    bool isStatic() const { return m_isStatic; }

    /// Leaves the current owner (deleting it when this is a local copy) and
    /// joins `ownerTypeEx` (may be null).
    void setOwnerTypeEx(FwTypeEx *ownerTypeEx);

    /// The owner's qualified name, "::" and the name (the bare name without
    /// owner).
    void prepare() override;
    /// A local copy with a reference copy of the owner; array and static
    /// flags false.
    FwField *cloneLocal() const override;

    /// The field record: common frame, value kind (short), size (uint64),
    /// static, array and history flags; a local copy adds its owner's id,
    /// type id and kind (0, 0, 0 without owner).
    void serialize(IServerTask *task) const;
    /// Reads a field record. A local copy gets an unlinked reference copy
    /// of its owner (none for an owner kind other than class or
    /// association); otherwise the field has no owner. Returns a new field
    /// owned by the caller.
    static FwField *deserialize(IServerTask *task);

private:
    friend class FwTypeEx;

    uint8_t m_type = 0;
    uint64_t m_typeSize = 0;
    bool m_isStatic = false;
    bool m_isArray = false;
    bool m_withHistory = false;
    int m_position = 0;
    int m_positionAll = 0;
    FwTypeEx *m_ownerTypeEx = nullptr; // not owned, except by a local copy
};
