// Not part of the interface: helpers shared by the node view tree and its
// event handlers (fwnodeview.cpp, fwnodeviewevents.cpp).
#pragma once

#include "tessary/graph/fwnode.h"
#include "tessary/graph/fwobjcore.h"
#include "tessary/scope/fwscopeitem.h"

#include <memory>
#include <vector>

namespace fwnodeview_p {

inline bool isObjectNode(const FwNode *node)
{
    return node && (node->nodeType() == FW_NODE_CLASSOBJECT || node->nodeType() == FW_NODE_ASSOCOBJECT);
}

inline bool isCollectionNode(const FwNode *node)
{
    return node && (node->nodeType() == FW_NODE_CLASSOBJECTV || node->nodeType() == FW_NODE_ASSOCOBJECTV);
}

/// Whether a sub-association node leads along the association and to the
/// end that `item` reads.
inline bool matchesItem(const FwNode *node, const FwScopeItem *item)
{
    if (!node || !item)
        return false;
    if (node->nodeType() != FW_NODE_ASSOCOBJECT && node->nodeType() != FW_NODE_ASSOCOBJECTV)
        return false;
    return node->typeEx() == item->typeEx() && FwNode::assocEnd(node) == item->toClassPos();
}

/// The first sub-association node of `core`, in the core's order, that
/// matches `item`, as the core holds it; null when none does.
inline const std::shared_ptr<FwNode> *firstMatchingNode(const FwObjCore &core, const FwScopeItem *item)
{
    for (int i = 0; i < core.subAssocNodeCount(); ++i) {
        const std::shared_ptr<FwNode> &node = core.subAssocNode(i);
        if (matchesItem(node.get(), item))
            return &node;
    }
    return nullptr;
}

/// The items whose associations are followed from an object shown with
/// `item`: the item itself when it iterates, then its sub items in order.
inline std::vector<std::shared_ptr<FwScopeItem>> followedItems(const std::shared_ptr<FwScopeItem> &item)
{
    std::vector<std::shared_ptr<FwScopeItem>> items;
    if (item->iterate())
        items.push_back(item);
    for (const std::shared_ptr<FwScopeItem> &sub : item->subScopeItems())
        items.push_back(sub);
    return items;
}

} // namespace fwnodeview_p
