/*
 * Puts a checked facade in front of a class-object collection. An operation first gets the
 * collection from collection(), which throws unless the node has the collection kind, then reduces
 * facade arguments to nodes and forwards the call. Positions and fetch settings are passed through
 * unchanged, so their range checks are left to the collection. Create and fromFwNode are static
 * and work without an existing facade.
 */
#include "tessary/graph/iclassobjectv.h"

#include "tessary/graph/fwassocobjectv.h"
#include "tessary/schema/fwclass.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/iclassobject.h"

#include "iexception.h"

namespace {

const char *const kSource = "src/tessary/iclassobjectv";

// The class object behind a facade argument; an empty facade or another node
// kind throws.
std::shared_ptr<FwClassObject> unwrap(const std::shared_ptr<IClassObject> &classObject, const char *function)
{
    const std::shared_ptr<FwNode> node = classObject ? classObject->getNode$() : nullptr;
    if (!node || node->nodeType() != FW_NODE_CLASSOBJECT)
        throw IException(IEX_INTERNAL, kSource, __LINE__, function, "Object is null");
    // The kind test above makes this unchecked cast valid.
    return std::static_pointer_cast<FwClassObject>(node);
}

} // namespace

IClassObjectV::IClassObjectV(const std::shared_ptr<FwNode> &node) : INode(node) {}

IClassObjectV::IClassObjectV(const IClassObjectV &other) = default;

IClassObjectV &IClassObjectV::operator=(const IClassObjectV &other) = default;

IClassObjectV::~IClassObjectV() = default;

// Returns the bare node; fromFwNode wraps it when a facade is wanted.
std::shared_ptr<FwNode> IClassObjectV::Create(const std::shared_ptr<IServiceCtx> &serviceCtx, int64_t typeId)
{
    return FwClassObjectV::Create(serviceCtx, typeId);
}

std::shared_ptr<FwClassObjectV> IClassObjectV::collection() const
{
    // One test covers both a null node and a wrong kind, and the order matters: the second half
    // reads through the pointer that the first half has found to be set.
    if (!m_node || m_node->nodeType() != FW_NODE_CLASSOBJECTV)
        throw IException(IEX_INTERNAL, kSource, __LINE__, "IClassObjectV::collection",
                         "Node is not a class object collection");
    return std::static_pointer_cast<FwClassObjectV>(m_node);
}

std::shared_ptr<FwNode> IClassObjectV::Add(const std::shared_ptr<IClassObject> &classObject)
{
    // Held in a local so that the collection is checked before the argument and stays alive
    // through the call. Because unwrap finishes before the node's Add starts, a rejected argument
    // leaves the collection as it was.
    const std::shared_ptr<FwClassObjectV> node = collection();
    return node->Add(unwrap(classObject, "IClassObjectV::Add"));
}

std::shared_ptr<FwNode> IClassObjectV::Insert(uint64_t index, const std::shared_ptr<IClassObject> &classObject)
{
    // The same order as in Add: own node, then argument, then the change. The index is not looked
    // at here.
    const std::shared_ptr<FwClassObjectV> node = collection();
    return node->Insert(index, unwrap(classObject, "IClassObjectV::Insert"));
}

std::shared_ptr<FwNode> IClassObjectV::at(uint64_t index) const { return collection()->at(index); }
uint64_t IClassObjectV::size() const { return collection()->size(); }

uint64_t IClassObjectV::indexOf(const std::shared_ptr<IClassObject> &classObject) const
{
    const std::shared_ptr<FwClassObjectV> node = collection();
    // An empty facade gives a null target here, which the next test turns into npos. Add and
    // Insert throw for the same argument, since they cannot go on without a node, whereas a search
    // can simply report no match.
    const std::shared_ptr<FwNode> target = classObject ? classObject->getNode$() : nullptr;
    if (!target || target->nodeType() != FW_NODE_CLASSOBJECT)
        return FwClassObjectV::npos;
    return node->indexOf(std::static_pointer_cast<FwClassObject>(target));
}

void IClassObjectV::Delete(uint64_t index) { collection()->Delete(index); }

void IClassObjectV::DeleteTree(uint64_t index, const std::shared_ptr<IScope> &scope)
{
    collection()->DeleteTree(index, scope);
}

void IClassObjectV::clear() { collection()->clear(); }
void IClassObjectV::clearBackup() { collection()->clearBackup(); }
std::shared_ptr<FwNode> IClassObjectV::parentAssocV() const { return collection()->parentAssocV(); }
uint64_t IClassObjectV::fetchOffset() const { return collection()->fetchOffset(); }
void IClassObjectV::setFetchOffset(uint64_t fetchOffset) { collection()->setFetchOffset(fetchOffset); }
IFetchDirection IClassObjectV::fetchDirection() const { return collection()->fetchDirection(); }

void IClassObjectV::setFetchDirection(IFetchDirection fetchDirection)
{
    collection()->setFetchDirection(fetchDirection);
}

IClass *IClassObjectV::clazz() const { return collection()->clazz(); }

std::shared_ptr<IClassObjectV> IClassObjectV::fromFwNode(const std::shared_ptr<FwNode> &node)
{
    // An empty result stands for both a null node and a node of another kind, so callers must test
    // it before use.
    if (!node || node->nodeType() != FW_NODE_CLASSOBJECTV)
        return {};
    return std::make_shared<IClassObjectV>(node);
}
