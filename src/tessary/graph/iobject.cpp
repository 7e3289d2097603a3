/*
 * Gives typed access to class and association objects by passing each object operation to the
 * FwObject behind the facade. Those calls go through object(), which checks the held node before
 * downcasting it, so a wrong or missing node surfaces as an IException at the first object
 * operation and not when the facade is built. The facade stores nothing beyond the inherited node
 * pointer, so facades over the same node act on the same object.
 */
#include "tessary/graph/iobject.h"

#include "tessary/graph/fwobject.h"

#include "iexception.h"

IObject::IObject(const std::shared_ptr<FwNode> &node) : INode(node) {}

IObject::IObject(const IObject &other) = default;

IObject &IObject::operator=(const IObject &other) = default;

IObject::~IObject() = default;

std::shared_ptr<IObject> IObject::fromFwNode(const std::shared_ptr<FwNode> &node)
{
    if (!node)
        return {};
    return std::make_shared<IObject>(node);
}

std::shared_ptr<FwObject> IObject::object() const
{
    // Any node kind is accepted by fromFwNode; object operations on a
    // collection are outside the contract and refused here.
    if (!m_node)
        throw IException(IEX_INTERNAL, "src/tessary/iobject", __LINE__, "IObject::object",
                         "Object is null");
    // The static cast below does no run-time check, so this kind test is what makes it valid. A
    // further node kind implemented by FwObject would be refused until it is added here.
    if (m_node->nodeType() != FW_NODE_CLASSOBJECT && m_node->nodeType() != FW_NODE_ASSOCOBJECT)
        throw IException(IEX_INTERNAL, "src/tessary/iobject", __LINE__, "IObject::object",
                         "Node is not an object");
    // The result shares ownership with m_node; as a temporary in object()->id() it holds the node
    // until that full expression ends.
    return std::static_pointer_cast<FwObject>(m_node);
}

int64_t IObject::id() const { return object()->id(); }
bool IObject::isNull() const { return object()->isNull(); }
bool IObject::isWeakRef() const { return object()->isWeakRef(); }
std::shared_ptr<FwNode> IObject::mainReferencer() const { return object()->mainReferencer(); }
int IObject::groupOwnerId() const { return object()->groupOwnerId(); }
void IObject::setGroupOwnerId(int groupOwnerId) { object()->setGroupOwnerId(groupOwnerId); }
int IObject::userOwnerId() const { return object()->userOwnerId(); }
IVariantEx IObject::userData() const { return object()->userData(); }
void IObject::setUserData(const IVariantEx &userData, std::shared_ptr<void> owner)
{
    // When object() throws, the datum is not attached and owner is released with the parameter, so
    // a resource held by nothing else is freed on that path too.
    object()->setUserData(userData, std::move(owner));
}
IDateTime IObject::validFrom() const { return object()->validFrom(); }
bool IObject::setValidFrom(IDateTime validFrom) { return object()->setValidFrom(validFrom); }
IDateTime IObject::validUntil() const { return object()->validUntil(); }
bool IObject::setValidUntil(IDateTime validUntil) { return object()->setValidUntil(validUntil); }
IDateTime IObject::updateTS() const { return object()->updateTS(); }

IVariantEx IObject::valueByPos(int pos) const
{
    // The returned value is constructed before this local is destroyed, so the node outlives the
    // making of the result.
    const std::shared_ptr<FwObject> node = object();
    return node->valueByPos(pos);
}

bool IObject::setValueByPos(int pos, const IVariantEx &value)
{
    return object()->setValueByPos(pos, value);
}

const IVariantEx &IObject::valueByTypeId(int64_t typeId) const
{
    // The facade's own node pointer keeps the object, and with it the core
    // that holds the value, alive after the call.
    return object()->valueByTypeId(typeId);
}

bool IObject::setValueByTypeId(int64_t typeId, const IVariantEx &value)
{
    return object()->setValueByTypeId(typeId, value);
}

std::shared_ptr<IAttrHistList> IObject::attrHistList(int pos) const { return object()->attrHistList(pos); }
std::shared_ptr<FwNode> IObject::subAssocNodeByPos(int index) const { return object()->subAssocNodeByPos(index); }

std::shared_ptr<FwNode> IObject::subAssocNodeByTypeId(int64_t typeId, short end) const
{
    return object()->subAssocNodeByTypeId(typeId, end);
}

int IObject::subAssocNodeCount() const { return object()->subAssocNodeCount(); }

bool IObject::hasFieldPerm(int64_t typeId, IFieldPerm perm) const
{
    return object()->hasFieldPerm(typeId, perm);
}
