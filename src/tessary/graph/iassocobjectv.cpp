/*
 * Gives access to an association collection through a facade that checks the kind of its node
 * before it forwards a call. collection() does that check for the facade's own node, and unwrap
 * does the like for class object arguments. Both hand back shared pointers, so the nodes stay
 * alive while the forwarded call runs, even if that call releases other references to them.
 * Results are passed back as the collection returns them, without a new facade around them.
 */
#include "tessary/graph/iassocobjectv.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwassocobjectv.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/fwclassobjectv.h"
#include "tessary/graph/iassocobject.h"
#include "tessary/graph/iclassobject.h"

#include "iexception.h"

namespace {

const char *const kSource = "src/tessary/iassocobjectv";

// Turns a facade argument into its class object node. A null facade, a facade without a node and a
// node of another kind all end in the same exception; `function` names the calling operation in
// it, since the throw itself happens here.
std::shared_ptr<FwClassObject> unwrap(const std::shared_ptr<IClassObject> &classObject, const char *function)
{
    const std::shared_ptr<FwNode> node = classObject ? classObject->getNode$() : nullptr;
    if (!node || node->nodeType() != FW_NODE_CLASSOBJECT)
        throw IException(IEX_INTERNAL, kSource, __LINE__, function, "Object is null");
    return std::static_pointer_cast<FwClassObject>(node);
}

} // namespace

IAssocObjectV::IAssocObjectV(const std::shared_ptr<FwNode> &node) : INode(node) {}

IAssocObjectV::IAssocObjectV(const IAssocObjectV &other) = default;

IAssocObjectV &IAssocObjectV::operator=(const IAssocObjectV &other) = default;

IAssocObjectV::~IAssocObjectV() = default;

std::shared_ptr<FwAssocObjectV> IAssocObjectV::collection() const
{
    // A null node and a node of another kind share one message here. The null test stands first
    // because nodeType() is read through the pointer.
    if (!m_node || m_node->nodeType() != FW_NODE_ASSOCOBJECTV)
        throw IException(IEX_INTERNAL, kSource, __LINE__, "IAssocObjectV::collection",
                         "Node is not an association collection");
    return std::static_pointer_cast<FwAssocObjectV>(m_node);
}

std::shared_ptr<FwNode> IAssocObjectV::Attach(const std::shared_ptr<IClassObject> &classObject)
{
    // The own node is checked before the argument, so a facade on the wrong node reports that
    // first. The argument is unwrapped before the collection's Attach runs, so a rejected one
    // leaves the collection unchanged. The null passed along is the link core: none is given, so
    // the link gets a new one.
    const std::shared_ptr<FwAssocObjectV> node = collection();
    return node->Attach(unwrap(classObject, "IAssocObjectV::Attach"), nullptr);
}

std::shared_ptr<FwNode> IAssocObjectV::AttachAt(uint64_t index, const std::shared_ptr<IClassObject> &classObject)
{
    const std::shared_ptr<FwAssocObjectV> node = collection();
    return node->AttachAt(index, unwrap(classObject, "IAssocObjectV::AttachAt"), nullptr);
}

void IAssocObjectV::Detach(uint64_t index) { collection()->Detach(index); }
std::shared_ptr<FwNode> IAssocObjectV::at(uint64_t index) const { return collection()->at(index); }
uint64_t IAssocObjectV::size() const { return collection()->size(); }

uint64_t IAssocObjectV::indexOf(const std::shared_ptr<IAssocObject> &assocObject) const
{
    const std::shared_ptr<FwAssocObjectV> node = collection();
    const std::shared_ptr<FwNode> target = assocObject ? assocObject->getNode$() : nullptr;
    // A search for something that cannot be in the collection is answered with npos rather than an
    // exception, unlike in Attach. The facade's own node must still be valid, because collection()
    // has already run by then.
    if (!target || target->nodeType() != FW_NODE_ASSOCOBJECT)
        return FwAssocObjectV::npos;
    return node->indexOf(std::static_pointer_cast<FwAssocObject>(target));
}

std::shared_ptr<FwNode> IAssocObjectV::classObjectV() const { return collection()->classObjectV(); }
void IAssocObjectV::clear() { collection()->clear(); }
void IAssocObjectV::clearBackup() { collection()->clearBackup(); }
short IAssocObjectV::toClassPos() const { return collection()->toClassPos(); }
uint64_t IAssocObjectV::fetchOffset() const { return collection()->fetchOffset(); }
void IAssocObjectV::setFetchOffset(uint64_t fetchOffset) { collection()->setFetchOffset(fetchOffset); }
IFetchDirection IAssocObjectV::fetchDirection() const { return collection()->fetchDirection(); }

void IAssocObjectV::setFetchDirection(IFetchDirection fetchDirection)
{
    collection()->setFetchDirection(fetchDirection);
}

IAssociation *IAssocObjectV::association() const { return collection()->association(); }

std::shared_ptr<IAssocObjectV> IAssocObjectV::fromFwNode(const std::shared_ptr<FwNode> &node)
{
    // Tests the kind without throwing, so a caller can probe a node of unknown kind and look at
    // whether the result is empty.
    if (!node || node->nodeType() != FW_NODE_ASSOCOBJECTV)
        return {};
    return std::make_shared<IAssocObjectV>(node);
}
