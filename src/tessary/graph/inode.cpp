/*
 * Forwards facade calls to the shared graph node behind them. Each forwarding method here first
 * takes its own reference through requireNode, which turns a missing node into an IException
 * naming the calling method, and then asks the node. No node state is cached, so a result reflects
 * the node at the time of the call.
 */
#include "tessary/graph/inode.h"

#include "tessary/schema/fwtypeex.h"
#include "tessary/runtime/iservicectx.h"

#include "iexception.h"

INode::INode(const std::shared_ptr<FwNode> &node) : m_node(node) {}

INode::INode(const INode &other) = default;

INode &INode::operator=(const INode &other) = default;

INode::~INode() = default;

std::shared_ptr<INode> INode::fromFwNode(const std::shared_ptr<FwNode> &node)
{
    if (!node)
        return {};
    return std::make_shared<INode>(node);
}

namespace {

// The node of a facade call; a facade over no node refuses every call.
std::shared_ptr<FwNode> requireNode(const std::shared_ptr<FwNode> &node, const char *function)
{
    if (!node)
        throw IException(IEX_INTERNAL, "src/tessary/inode", __LINE__, function, "Object is null");
    return node;
}

} // namespace

char INode::nodeType() const
{
    return requireNode(m_node, "INode::nodeType")->nodeType();
}

ITypeEx *INode::typeEx() const
{
    const std::shared_ptr<FwNode> node = requireNode(m_node, "INode::typeEx");
    // The local reference ends on return, so the raw pointer handed back carries no ownership.
    return node->typeEx();
}

std::shared_ptr<IServiceCtx> INode::serviceCtx() const
{
    const std::shared_ptr<FwNode> node = requireNode(m_node, "INode::serviceCtx");
    return node->serviceCtx();
}

bool INode::updated() const
{
    const std::shared_ptr<FwNode> node = requireNode(m_node, "INode::updated");
    return node->updated();
}
