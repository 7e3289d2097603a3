// FwAssociation: an association between two ends, and FwMultiplicity, the
// minimum and maximum number of links at an end.
//
// End 0 is a class or another association, end 1 always a class. Each end
// has a role name, a multiplicity, an on-delete-cascade flag and two
// positions that the end's type assigns (see FwTypeEx): where the end's
// sub-association slot sits in an object of that type.
#pragma once

#include "tessary/schema/fwtypeex.h"
#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <string>

/// Minimum and maximum number of links at an end; a value type. The default
/// is 0 to unbounded (maximum 4294967295).
class TESSARY_EXPORT FwMultiplicity : public IMultiplicity {
public:
    static constexpr uint32_t UNBOUNDED = 0xffffffffu;

    FwMultiplicity() = default;
    FwMultiplicity(uint32_t minAssoc, uint32_t maxAssoc);
    FwMultiplicity(const FwMultiplicity &) = default;
    FwMultiplicity &operator=(const FwMultiplicity &) = default;
    ~FwMultiplicity() override;

    uint32_t minAssoc() const override { return m_minAssoc; }
    uint32_t maxAssoc() const override { return m_maxAssoc; }
    void setMinAssoc(uint32_t minAssoc) { m_minAssoc = minAssoc; }
    void setMaxAssoc(uint32_t maxAssoc) { m_maxAssoc = maxAssoc; }

    bool operator==(const FwMultiplicity &other) const
    {
        return m_minAssoc == other.m_minAssoc && m_maxAssoc == other.m_maxAssoc;
    }

    /// The record: minimum (uint), then maximum (uint).
    void serialize(IServerTask *task) const;
    static FwMultiplicity deserialize(IServerTask *task);

private:
    uint32_t m_minAssoc = 0;
    uint32_t m_maxAssoc = UNBOUNDED;
};

/// An association. Owner thread only. Stands in the own association list of
/// its end-0 type and end-1 class and is deleted with the first of them to
/// be destroyed; a local copy owns reference copies of its end types
/// instead. Ends are addressed by 0 and 1.
class TESSARY_EXPORT FwAssociation : public FwTypeEx, public IAssociation {
public:
    /// Kind 4. Links each end that is not null (a local copy first replaces
    /// it by a reference copy of its kind).
    FwAssociation(IServiceCtx *serviceCtx, int id, const std::string &name, bool notPersistent,
                  ITypeEx *typeEx0, const std::string &role0, const FwMultiplicity &multiplicity0,
                  bool onDeleteCascade0, IClass *class1, const std::string &role1,
                  const FwMultiplicity &multiplicity1, bool onDeleteCascade1, bool withHistory,
                  bool localCopy);
    /// Unlinks both ends (deleting them when this is a local copy), then the
    /// type part.
    ~FwAssociation() override;

    // IAssociation
    ITypeEx *typeEx(short end) const override;
    IClass *clazz(short end) const override;
    const std::string &role(short end) const override { return m_role[end]; }
    const FwMultiplicity &multiplicity(short end) const override { return m_multiplicity[end]; }
    bool onDeleteCascade(short end) const override { return m_onDeleteCascade[end]; }
    short position(short end) const override { return static_cast<short>(m_position[end]); }
    short positionAll(short end) const override { return static_cast<short>(m_positionAll[end]); }
    bool withHistory() const override { return m_withHistory; }

    /// The type at the end, or null.
    FwTypeEx *endTypeEx(short end) const { return m_typeEx[end]; }
    /// Always false.
    bool isStatic(short end) const { return m_isStatic[end]; }
    /// True when the end types are the same or one is an ancestor of the
    /// other.
    bool isRecursive() const;
    /// The package of the class reached by following end 0 through
    /// associations; null when the chain ends without a class or runs in a
    /// cycle.
    IPackage *ownerPackage() const override;

    /// Leaves the end's current type (deleting it when this is a local copy)
    /// and joins `typeEx` (may be null).
    void setTypeEx(short end, ITypeEx *typeEx);
    void setRole(short end, const std::string &role) { m_role[end] = role; }
    void setMultiplicity(short end, const FwMultiplicity &multiplicity);
    void setOnDeleteCascade(short end, bool onDeleteCascade) { m_onDeleteCascade[end] = onDeleteCascade; }
    void setWithHistory(bool withHistory) { m_withHistory = withHistory; }

    /// The qualified name with '/' for every "::" and a closing '/'.
    std::string path() const override;
    /// "def." and the name in the root container, else the qualified name
    /// with '.' for every "::".
    std::string javaQualifiedName() const override;

    /// The owner package's qualified name, "::" and the name; then the own
    /// fields.
    void prepare() override;
    /// A local copy without fields.
    FwAssociation *cloneLocal() const override;
    /// A new association (not a local copy) with the same values whose end
    /// types are new local copies of the end types (one copy when both ends
    /// are the same type), with a copy of each own field. The caller owns the
    /// association and the end-type copies; deleting an end-type copy deletes
    /// the association, as for every type.
    FwAssociation *clone() const;

    /// The association record: the type record, both roles, both
    /// multiplicities, both on-delete-cascade flags, the with-history flag,
    /// end 0's id, kind and type id, end 1's id and type id (0 for a missing
    /// end).
    void serialize(IServerTask *task) const;
    /// Reads an association record. A local copy gets unlinked reference
    /// copies of its ends (an end-0 kind other than class or association
    /// leaves end 0 empty); otherwise the ends are looked up by id in the
    /// task's root package and linked (not found: no type). Returns a new
    /// association owned by the caller.
    static FwAssociation *deserialize(IServerTask *task);

private:
    friend class FwTypeEx;

    FwTypeEx *m_typeEx[2] = {nullptr, nullptr}; // not owned, except by a local copy
    std::string m_role[2];
    bool m_isStatic[2] = {false, false};
    FwMultiplicity m_multiplicity[2];
    bool m_onDeleteCascade[2] = {false, false};
    bool m_withHistory = false;
    int m_position[2] = {0, 0};
    int m_positionAll[2] = {0, 0};
};
