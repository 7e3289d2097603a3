// FwScopeIdMap: the answer of a save of scopes, mapping the temporary ids of
// new scopes, scope items and scope item attributes to their stored ids.
#pragma once

#include <cstdint>
#include <map>

/// Temporary to stored ids, one map per element kind. A plain value,
/// copyable and movable.
struct FwScopeIdMap {
    std::map<int32_t, int32_t> scopeIds;         ///< temporary scope id to stored scope id
    std::map<int32_t, int32_t> scopeItemIds;     ///< temporary scope item id to stored id
    std::map<int32_t, int32_t> scopeItemAttrIds; ///< temporary attribute id to stored id
};
