// FwNodeV: a list of root nodes of object graphs, as a read of several
// objects returns them and a data export carries them.
#pragma once

#include "tessary/graph/fwnode.h"
#include "tessary/core/fwvector"
#include "tessary/graph/inodev.h"
#include "tessary/core/tessary_export.h"

#include <cstdint>
#include <memory>

class INode;
class IServerTask;

/// A list of root nodes, held by shared pointers. Owner thread only. Copying
/// appends the other's roots, so both lists share the same nodes
/// (assignment empties the list first).
class TESSARY_EXPORT FwNodeV : public INodeV, public std::enable_shared_from_this<FwNodeV> {
public:
    /// The value indexOf gives when nothing matches.
    static constexpr uint64_t npos = ~uint64_t(0);

    FwNodeV() = default;
    FwNodeV(const FwNodeV &other);
    FwNodeV &operator=(const FwNodeV &other);
    ~FwNodeV() override;

    /// Appends the facade's node; an empty facade is not appended.
    void add(const std::shared_ptr<INode> &node);
    /// Appends the node; an empty pointer is not appended.
    void addNode(const std::shared_ptr<FwNode> &node);
    /// The root at `index`, without check: the caller keeps the index below
    /// size.
    std::shared_ptr<FwNode> at(uint64_t index) const { return m_nodes[index]; }
    uint64_t size() const { return m_nodes.count(); }
    /// The first index whose root is the facade's node (the same node
    /// object); npos for none or an empty facade.
    uint64_t indexOf(const std::shared_ptr<INode> &node) const;
    /// Removes the root at `index`; an index at or beyond size does nothing.
    void Delete(uint64_t index);
    void clear() { m_nodes.clear(); }

    /// Writes the node-list record: the root count (uint64), then each
    /// root's node-graph record in list order, all with one core list made
    /// for the call, so that a core shared between roots is written in the
    /// first root that reaches it and referred to by id afterwards. Throws
    /// as FwNode::serialize.
    void serialize(IServerTask *task) const;
    /// Reads a node-list record into a new list, all roots with one core
    /// list made for the call. A root count above the stream's maxLength
    /// throws IException kind 0 before anything is read; otherwise throws
    /// as FwNode::deserialize. Nothing is returned then.
    static std::shared_ptr<FwNodeV> deserialize(IServerTask *task);

private:
    fwvector<std::shared_ptr<FwNode>, uint64_t> m_nodes; // roots in list order
};
