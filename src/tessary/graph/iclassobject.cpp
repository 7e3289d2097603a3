/*
 * Forwards the operations of a class object to its node after checking that there is one and that
 * it has the right kind. The member operations reach the node through classObject(), while Create
 * and CreateRef are static, need no facade and return a bare node. Such a node becomes a facade
 * through fromFwNode or the constructor.
 */
#include "tessary/graph/iclassobject.h"

#include "tessary/graph/fwassocobject.h"
#include "tessary/schema/fwclass.h"
#include "tessary/graph/fwclassobject.h"

#include "iexception.h"

IClassObject::IClassObject(const std::shared_ptr<FwNode> &node) : IObject(node) {}

IClassObject::IClassObject(const IClassObject &other) = default;

IClassObject &IClassObject::operator=(const IClassObject &other) = default;

IClassObject::~IClassObject() = default;

std::shared_ptr<FwNode> IClassObject::Create(const std::shared_ptr<IServiceCtx> &serviceCtx, int64_t typeId)
{
    return FwClassObject::Create(serviceCtx, typeId);
}

std::shared_ptr<FwNode> IClassObject::CreateRef(const std::shared_ptr<IServiceCtx> &serviceCtx, int64_t typeId)
{
    return FwClassObject::CreateRef(serviceCtx, typeId);
}

std::shared_ptr<FwClassObject> IClassObject::classObject() const
{
    // Null is tested apart from the kind, both to give it its own message and because nodeType()
    // below needs a node to read from.
    if (!m_node)
        throw IException(IEX_INTERNAL, "src/tessary/iclassobject", __LINE__,
                         "IClassObject::classObject", "Object is null");
    if (m_node->nodeType() != FW_NODE_CLASSOBJECT)
        throw IException(IEX_INTERNAL, "src/tessary/iclassobject", __LINE__,
                         "IClassObject::classObject", "Node is not a class object");
    return std::static_pointer_cast<FwClassObject>(m_node);
}

void IClassObject::Delete() { classObject()->Delete(); }
void IClassObject::DeleteTree(const std::shared_ptr<IScope> &scope) { classObject()->DeleteTree(scope); }
void IClassObject::ReCreate(const std::shared_ptr<IScope> &scope) { classObject()->ReCreate(scope); }
IClass *IClassObject::instanceClass() const { return classObject()->instanceClass(); }
IClass *IClassObject::clazz() const { return classObject()->clazz(); }
bool IClassObject::instanceOf(int64_t typeId) const { return classObject()->instanceOf(typeId); }
std::shared_ptr<FwNode> IClassObject::parentAssoc() const { return classObject()->parentAssoc(); }

// The result is a plain IClassObject even when the node belongs to a scope proxy; an IScopeProxy
// has to be constructed directly.
std::shared_ptr<IClassObject> IClassObject::fromFwNode(const std::shared_ptr<FwNode> &node)
{
    if (!node || node->nodeType() != FW_NODE_CLASSOBJECT)
        return {};
    return std::make_shared<IClassObject>(node);
}

// Takes the node without testing its kind; a wrong one shows up when an operation calls
// classObject().
IScopeProxy::IScopeProxy(const std::shared_ptr<FwNode> &node) : IClassObject(node) {}

IScopeProxy::~IScopeProxy() = default;
