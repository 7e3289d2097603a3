// FwScopeIdMap: the answer of a save of scopes, mapping the temporary ids of
// new scopes, scope items and scope item attributes to their stored ids.
#pragma once

#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <map>

class IServerTask;

/// Temporary to stored ids, one map per element kind. A plain value,
/// copyable and movable; reentrant.
struct TESSARY_EXPORT FwScopeIdMap {
    std::map<int32_t, int32_t> scopeIds;         ///< temporary scope id to stored scope id
    std::map<int32_t, int32_t> scopeItemIds;     ///< temporary scope item id to stored id
    std::map<int32_t, int32_t> scopeItemAttrIds; ///< temporary attribute id to stored id

    /// Writes the map's record on the task's stream: for each of scopeIds,
    /// scopeItemIds and scopeItemAttrIds in this order, the number of
    /// entries (unsigned int), then per entry, in ascending order of the
    /// temporary id, the temporary and the stored id (int, int). Throws what
    /// the stream throws.
    void serialize(IServerTask *task) const;
    /// Reads one record written by serialize. A count of 0 or less reads no
    /// entry; a temporary id read twice keeps the stored id read last.
    /// Throws what the stream throws (a count beyond the data fails when the
    /// stream runs out).
    static FwScopeIdMap deserialize(IServerTask *task);
};
