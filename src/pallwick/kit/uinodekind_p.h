// Node-kind and value questions shared by the kit's sources; not part of the
// kit's interface.
#pragma once

#include "tessary/graph/fwnode.h"
#include "tessary/graph/ivariantex.h"

/// A class object or an association object (node kinds 1 and 3).
inline bool isObjectNode(const FwNode *node)
{
    return node && (node->nodeType() == FW_NODE_CLASSOBJECT || node->nodeType() == FW_NODE_ASSOCOBJECT);
}

/// A class-object or association-object collection (node kinds 2 and 4).
inline bool isCollectionNode(const FwNode *node)
{
    return node && (node->nodeType() == FW_NODE_CLASSOBJECTV || node->nodeType() == FW_NODE_ASSOCOBJECTV);
}

/// The no-value marker of a term: type 0 with the integer reading -1.
inline bool isNoValue(const IVariantEx &value)
{
    return value.type() == IV_EMPTY && value.toInt64() == -1;
}
