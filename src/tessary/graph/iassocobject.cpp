/*
 * Checks that the held node is an association object, casts it and passes the call on to it. The
 * operations go through assocObject(), which repeats the check on each call and returns a shared
 * pointer that keeps the node alive until the call ends. Attach also reduces its two facade
 * arguments to a node and a link core first. fromFwNode goes the other way, from a node to a new
 * facade.
 */
#include "tessary/graph/iassocobject.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/graph/fwassocobject.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/graph/iclassobject.h"

#include "iexception.h"

IAssocObject::IAssocObject(const std::shared_ptr<FwNode> &node) : IObject(node) {}

IAssocObject::IAssocObject(const IAssocObject &other) = default;

IAssocObject &IAssocObject::operator=(const IAssocObject &other) = default;

IAssocObject::~IAssocObject() = default;

std::shared_ptr<FwAssocObject> IAssocObject::assocObject() const
{
    if (!m_node)
        throw IException(IEX_INTERNAL, "src/tessary/iassocobject", __LINE__,
                         "IAssocObject::assocObject", "Object is null");
    // The static cast below checks nothing at run time, so this test is what makes it valid.
    if (m_node->nodeType() != FW_NODE_ASSOCOBJECT)
        throw IException(IEX_INTERNAL, "src/tessary/iassocobject", __LINE__,
                         "IAssocObject::assocObject", "Node is not an association object");
    return std::static_pointer_cast<FwAssocObject>(m_node);
}

void IAssocObject::Attach(const std::shared_ptr<IClassObject> &classObject,
                          const std::shared_ptr<IAssocObject> &other)
{
    const std::shared_ptr<FwAssocObject> node = assocObject();
    const std::shared_ptr<FwNode> target = classObject ? classObject->getNode$() : nullptr;
    if (!target || target->nodeType() != FW_NODE_CLASSOBJECT)
        throw IException(IEX_INTERNAL, "src/tessary/iassocobject", __LINE__, "IAssocObject::Attach",
                         "Object is null");
    std::shared_ptr<FwObjCore> linkCore;
    // A missing `other`, or one whose node is empty or of another kind, is no error: linkCore
    // stays empty, which asks the node for a new link. A class object that fails the same test
    // throws instead.
    if (other)
        if (const std::shared_ptr<FwNode> otherNode = other->getNode$();
            otherNode && otherNode->nodeType() == FW_NODE_ASSOCOBJECT)
            linkCore = std::static_pointer_cast<FwAssocObject>(otherNode)->objCore();
    node->Attach(std::static_pointer_cast<FwClassObject>(target), linkCore);
}

void IAssocObject::Detach() { assocObject()->Detach(true); }
std::shared_ptr<FwNode> IAssocObject::classObject() const { return assocObject()->classObject(); }
IAssociation *IAssocObject::association() const { return assocObject()->association(); }
short IAssocObject::toClassPos() const { return assocObject()->toClassPos(); }

std::shared_ptr<IAssocObject> IAssocObject::fromFwNode(const std::shared_ptr<FwNode> &node)
{
    if (!node || node->nodeType() != FW_NODE_ASSOCOBJECT)
        return {};
    return std::make_shared<IAssocObject>(node);
}
