// INode: the public facade of an object-graph node.
//
// Programs outside the framework's own libraries (the signage client and the
// model classes generated for it) see nodes only through facades. A facade
// holds a shared pointer to its node and forwards every call; it copies that
// pointer for the length of each call, so a node dropped meanwhile by its
// other holders lives until the call returns. Nodes come back as shared
// pointers to FwNode, to be wrapped again with fromFwNode of the wanted
// facade (or a generated model class).
#pragma once

#include "fwnode.h"
#include "tessary_export.h"

#include <cstdint>
#include <memory>

class ITypeEx;

/// The facade of any node. Copying a facade shares the node. Owner thread of
/// the graph only.
class TESSARY_EXPORT INode {
public:
    /// A facade over `node` (may be empty).
    explicit INode(const std::shared_ptr<FwNode> &node);
    INode(const INode &other);
    INode &operator=(const INode &other);
    virtual ~INode();

    /// A new facade over `node`, whatever its kind; empty for an empty node.
    static std::shared_ptr<INode> fromFwNode(const std::shared_ptr<FwNode> &node);

    /// The node the facade holds.
    std::shared_ptr<FwNode> getNode$() const { return m_node; }

    /// The node kind (FwNodeType).
    char nodeType() const;
    /// The node's type as its ITypeEx interface; null when there is none.
    ITypeEx *typeEx() const;
    /// The service context; throws std::bad_weak_ptr when it no longer
    /// lives.
    std::shared_ptr<IServiceCtx> serviceCtx() const;
    /// The node's updated.
    bool updated() const;

protected:
    std::shared_ptr<FwNode> m_node; // the node; shared between copies
};
