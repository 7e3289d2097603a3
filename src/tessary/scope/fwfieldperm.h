// FwFieldPerm: one field permission entry of a scope item attribute: which
// of read, write and initial write a role has on one field, and whether the
// field's history may be read.
#pragma once

#include "tessary/schema/ischema.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/core/tessary_export.h"

class FwField;
class FwScopeItemAttr;
class IServerTask;

/// A field permission entry. Owned by its attribute (entry list or backup
/// list); the field is not owned. Owner thread only. Not copyable: use
/// copyFrom.
class TESSARY_EXPORT FwFieldPerm {
public:
    /// No bits, no history, action 'N'.
    FwFieldPerm(FwField *field, ISchemaType typeExType, FwScopeItemAttr *ownerScopeItemAttr);
    FwFieldPerm(const FwFieldPerm &) = delete;
    FwFieldPerm &operator=(const FwFieldPerm &) = delete;

    FwField *field() const { return m_field; }
    void setField(FwField *field) { m_field = field; } ///< plain
    /// 2 when the field belongs to a class, 4 when to an association.
    ISchemaType typeExType() const { return m_typeExType; }
    void setTypeExType(ISchemaType typeExType) { m_typeExType = typeExType; } ///< plain
    IFieldPerm fieldPerm() const { return m_fieldPerm; }
    /// When the bits differ: set them and turn the action ' ' into 'U'.
    void setFieldPerm(IFieldPerm fieldPerm);
    bool readHistory() const { return m_readHistory; }
    /// Sets the flag; the action stays.
    void setReadHistory(bool readHistory) { m_readHistory = readHistory; }
    char action() const { return m_action; }
    void setAction(char action) { m_action = action; } ///< plain
    /// The attribute whose list holds the entry (not owned).
    FwScopeItemAttr *ownerScopeItemAttr() const { return m_ownerScopeItemAttr; }
    void setOwnerScopeItemAttr(FwScopeItemAttr *owner) { m_ownerScopeItemAttr = owner; }

    /// True when the entry has any of `bits`.
    bool hasFieldPerm(IFieldPerm bits) const { return (m_fieldPerm & bits) != 0; }
    /// The action is not ' '.
    bool updated() const { return m_action != ' '; }
    /// Copies the bits, the history flag and the action of `other`.
    void copyFrom(const FwFieldPerm &other);

    /// Writes the entry's record on the task's stream: the field's type id
    /// (int64; 0 without a field), the schema type (int), the bits (int),
    /// the history flag (bool) and the action (char). Throws what the stream
    /// throws.
    void serialize(IServerTask *task) const;
    /// Reads one record written by serialize into this entry, setting every
    /// member directly (no action rule). The field is looked up by type id
    /// in the root package of the task's service context (the task's own
    /// root package when it has no context); a type id of 0 leaves no
    /// field. Throws IException kind 0 "Field with type id N was not found"
    /// when the schema lacks the field, and what the stream throws; the
    /// entry may then be partly read.
    void deserialize(IServerTask *task);

private:
    FwField *m_field;                      // not owned
    ISchemaType m_typeExType;              // 2 class field, 4 association field
    IFieldPerm m_fieldPerm = IFP_NONE;     // 1 read, 2 write, 4 initial write
    bool m_readHistory = false;            // history of the field may be read
    FwScopeItemAttr *m_ownerScopeItemAttr; // not owned
    char m_action = 'N';                   // ' ', 'N', 'U' or 'D'
};
