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

#include "tessary/graph/fwnode.h"
#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <memory>
#include <string>

class IIStream;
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

    // Whole-graph operations. Each forwards to the FwNode operation of the
    // same name, with its results and exceptions; a facade over no node
    // throws IException kind 0 "Object is null".
    bool hasNodePerm(int64_t typeId, INodePerm perm) const;
    bool relinkSchemaReferences(const std::shared_ptr<IServiceCtx> &serviceCtx);
    void rollback();
    void setGroupOwnerIdRecursive(int groupOwnerId, const std::shared_ptr<IScope> &scope);
    /// The copy's root node, to be wrapped with fromFwNode; may be empty.
    std::shared_ptr<FwNode> clone(const std::shared_ptr<IScope> &scope) const;
    /// Passes the other facade's node; an empty facade throws "Object is
    /// null".
    void copyPermissionsFrom(const std::shared_ptr<INode> &other);
    /// Merges the other facade's node; an empty facade throws "Object is
    /// null".
    bool synchronize(const std::shared_ptr<INode> &fresh, const std::shared_ptr<IScope> &scope);

    // Node-graph stream record and text dump. A facade over no node throws
    // IException kind 0 "Object is null" from serialize and toString.
    /// FwNode::serialize (stream form) of the node; throws as that does.
    void serialize(const std::shared_ptr<IIStream> &stream) const;
    /// FwNode::deserialize (stream form); throws as that does.
    static std::shared_ptr<FwNode> deserialize(const std::shared_ptr<IIStream> &stream,
                                               const std::shared_ptr<IServiceCtx> &serviceCtx);
    /// FwNode::toString of the node.
    std::string toString() const;

protected:
    std::shared_ptr<FwNode> m_node; // the node; shared between copies
};
