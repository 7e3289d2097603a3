/*
 * Keeps an ordered list of graph roots as shared pointers to their nodes. A facade is unwrapped to
 * its node both when it is added and when it is looked up, and null pointers are dropped before
 * they reach the list.
 */
#include "tessary/graph/fwnodev.h"

#include "tessary/graph/inode.h"

INodeV::~INodeV() = default;

std::shared_ptr<INodeV> INodeV::Create()
{
    return std::make_shared<FwNodeV>();
}

FwNodeV::FwNodeV(const FwNodeV &other)
    : INodeV(other), std::enable_shared_from_this<FwNodeV>()
{
    for (const auto &node : other.m_nodes)
        m_nodes.insert(m_nodes.count(), node);
}

FwNodeV &FwNodeV::operator=(const FwNodeV &other)
{
    // Without this test, assigning a list to itself would clear the roots before they could be
    // copied.
    if (this == &other)
        return *this;
    m_nodes.clear();
    for (const auto &node : other.m_nodes)
        m_nodes.insert(m_nodes.count(), node);
    return *this;
}

FwNodeV::~FwNodeV() = default;

void FwNodeV::add(const std::shared_ptr<INode> &node)
{
    if (node)
        addNode(node->getNode$());
}

void FwNodeV::addNode(const std::shared_ptr<FwNode> &node)
{
    if (node)
        m_nodes.insert(m_nodes.count(), node);
}

uint64_t FwNodeV::indexOf(const std::shared_ptr<INode> &node) const
{
    const std::shared_ptr<FwNode> wanted = node ? node->getNode$() : nullptr;
    if (!wanted)
        return npos;
    for (uint64_t i = 0; i < m_nodes.count(); ++i)
        if (m_nodes[i] == wanted)
            return i;
    return npos;
}

void FwNodeV::Delete(uint64_t index)
{
    if (index < m_nodes.count())
        m_nodes.remove(index);
}
