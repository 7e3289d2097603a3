// FwScopePathEntry: one step of a scope path.
//
// A scope path is a std::vector of entries from a tree's root down. It
// addresses a scope item or a scope item attribute by schema elements
// instead of ids, so that the same place can be found in another copy of a
// scope or in a tree of the schema.
#pragma once

#include "tessary/schema/ischema.h"
#include "tessary/core/tessary_export.h"

#include <cstdint>

class IServerTask;

/// One step of a scope path. A plain copyable value; reentrant.
struct TESSARY_EXPORT FwScopePathEntry {
    int32_t elementId = 0;              ///< class or association of the step; generalization of a sub attribute
    ISchemaType schemaType = IST_TYPEEX; ///< 2 class, 4 association, 5 generalization
    int32_t fromClassId = 0;            ///< association: type at the end opposite toClassPos; generalization: parent class; else 0
    int32_t toClassId = 0;              ///< association: class at toClassPos; generalization: sub class; else 0
    int16_t toClassPos = -1;            ///< association end reached; -1 when none
    int32_t scopeItemType = 0;          ///< kind of a scope item's step; 1 or 3 for a root attribute; 0 for a sub attribute

    /// (0, 1, 0, 0, -1, 0): the entry that `contains` every entry.
    FwScopePathEntry() = default;
    FwScopePathEntry(int32_t elementId, ISchemaType schemaType, int32_t fromClassId, int32_t toClassId,
                     int16_t toClassPos, int32_t scopeItemType)
        : elementId(elementId), schemaType(schemaType), fromClassId(fromClassId), toClassId(toClassId),
          toClassPos(toClassPos), scopeItemType(scopeItemType)
    {
    }

    /// True when every member of this entry holds its wildcard value (0 for
    /// the ids and scopeItemType, 1 for schemaType, -1 for toClassPos) or
    /// equals the member of `other`.
    bool contains(const FwScopePathEntry &other) const
    {
        return (elementId == 0 || elementId == other.elementId) &&
               (schemaType == IST_TYPEEX || schemaType == other.schemaType) &&
               (fromClassId == 0 || fromClassId == other.fromClassId) &&
               (toClassId == 0 || toClassId == other.toClassId) &&
               (toClassPos == -1 || toClassPos == other.toClassPos) &&
               (scopeItemType == 0 || scopeItemType == other.scopeItemType);
    }

    /// All six members equal.
    friend bool operator==(const FwScopePathEntry &, const FwScopePathEntry &) = default;

    /// Writes the entry's record on the task's stream: elementId (int),
    /// schemaType (int), fromClassId (int), toClassId (int), toClassPos
    /// (short) and scopeItemType (int). Throws what the stream throws.
    void serialize(IServerTask *task) const;
    /// Reads one record written by serialize; every value is read through
    /// the int conversion. Throws what the stream throws.
    static FwScopePathEntry deserialize(IServerTask *task);
};
