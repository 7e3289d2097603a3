/*
 * Links a sub type to its parent class and keeps both sides in step: the parent lists the link
 * among its specializations and the sub type points back to it. setParent and setSub undo the old
 * side before setting the new one, and the destructor runs both with null. A local copy owns
 * reference copies of its two ends; an ordinary link refers to shared types.
 */
#include "tessary/schema/fwgeneralization.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/schema/fwtypeex.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <memory>

namespace {

FwTypeEx *asTypeEx(ITypeEx *type)
{
    return dynamic_cast<FwTypeEx *>(type);
}

} // namespace

FwGeneralization::FwGeneralization(IServiceCtx *serviceCtx, int id, const std::string &name,
                                   IClass *parent, ITypeEx *sub, bool localCopy)
    : FwSchema(serviceCtx, id, IST_GENERALIZATION, name, localCopy)
{
    FwClass *parentClass = static_cast<FwClass *>(parent);
    FwTypeEx *subType = asTypeEx(sub);
    // The parent is set before the sub type because setGeneralization derives the sub type's lists
    // from the link's parent, which has to be in place by then.
    if (parentClass) {
        if (localCopy)
            parentClass = static_cast<FwClass *>(FwTypeEx::makeReferenceCopy(parentClass));
        m_parent = parentClass;
        m_parent->addSpecialization(this);
    }
    if (subType) {
        if (localCopy)
            subType = FwTypeEx::makeReferenceCopy(subType);
        m_sub = subType;
        if (m_sub)
            m_sub->setGeneralization(this);
    }
}

// The copy names the same ends, but the sub type still points to the original; the comparisons
// with m_generalization in setParent and setSub keep the copy from touching that link.
FwGeneralization::FwGeneralization(const FwGeneralization &other)
    : ISchema(other), FwSchema(other), IGeneralization(other), m_parent(other.m_parent),
      m_sub(other.m_sub)
{
}

FwGeneralization &FwGeneralization::operator=(const FwGeneralization &other)
{
    if (this != &other) {
        FwSchema::operator=(other);
        m_parent = other.m_parent;
        m_sub = other.m_sub;
    }
    return *this;
}

FwGeneralization::~FwGeneralization()
{
    // With m_parent already null, a sub type still tied to this link is refreshed as one without
    // parent; setSub then cuts the tie.
    setParent(nullptr);
    setSub(nullptr);
}

IClass *FwGeneralization::parent() const
{
    return m_parent;
}

ITypeEx *FwGeneralization::sub() const
{
    return m_sub;
}

IClass *FwGeneralization::subClass() const
{
    if (!m_sub || m_sub->fwType() != IST_CLASS)
        return nullptr;
    return static_cast<FwClass *>(m_sub);
}

IAssociation *FwGeneralization::subAssociation() const
{
    if (!m_sub || m_sub->fwType() != IST_ASSOCIATION)
        return nullptr;
    return static_cast<FwAssociation *>(m_sub);
}

int FwGeneralization::position() const
{
    if (!m_parent)
        return -1;
    const std::vector<FwGeneralization *> &list = m_parent->specializations();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == this)
            return static_cast<int>(i);
    return -1;
}

void FwGeneralization::setParent(IClass *parent)
{
    // The link leaves the list while the parent still exists, and the pointer is reset so that the
    // refresh below cannot meet a deleted parent.
    if (m_parent) {
        m_parent->removeSpecialization(this);
        if (localCopy())
            delete m_parent;
        m_parent = nullptr;
    }
    m_parent = static_cast<FwClass *>(parent);
    if (m_parent)
        m_parent->addSpecialization(this);
    // The sub type inherits from the new parent: its derived lists follow.
    if (m_sub && m_sub->m_generalization == this)
        m_sub->setGeneralization(this);
}

void FwGeneralization::setSub(ITypeEx *sub)
{
    if (m_sub) {
        // Only this link is cleared: a sub type given another link since
        // keeps it.
        if (m_sub->m_generalization == this)
            m_sub->setGeneralization(nullptr);
        // A local copy read from a stream is not linked to its sub type, so the test above fails
        // for it and only this delete applies.
        if (localCopy())
            delete m_sub;
        m_sub = nullptr;
    }
    m_sub = asTypeEx(sub);
    if (m_sub)
        m_sub->setGeneralization(this);
}

void FwGeneralization::prepare()
{
    // Only the parent gives the prefix: link g below a::B becomes a::B::g, whatever its sub type.
    applyQualifiedName(joinQualifiedName(m_parent ? m_parent->qualifiedName() : std::string(), name()));
}

FwGeneralization *FwGeneralization::cloneLocal() const
{
    return new FwGeneralization(serviceCtx(), id(), name(), m_parent, m_sub, true);
}

void FwGeneralization::serialize(IServerTask *task) const
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    writeFrame(stream);
    // Both ends are written for every link, local copy or not, with 0 and 0 for a missing one.
    IVariant(m_parent ? m_parent->id() : 0).serialize(stream);
    IVariant(m_parent ? m_parent->typeId() : int64_t(0)).serialize(stream);
    IVariant(m_sub ? m_sub->id() : 0).serialize(stream);
    IVariant(m_sub ? m_sub->typeId() : int64_t(0)).serialize(stream);
}

FwGeneralization *FwGeneralization::deserialize(IServerTask *task)
{
    IServerTaskPrivate *p = task->p();
    const std::shared_ptr<IIStream> stream = p->istream();
    std::unique_ptr<FwGeneralization> g(
        new FwGeneralization(p->serviceCtx(), 0, "", nullptr, nullptr, false));
    g->readOwnFrame(stream, "src/tessary/fwgeneralization", "FwGeneralization::deserialize", "Generalization");
    const int parentId = IVariant::deserialize(stream).toInt();
    const int64_t parentTypeId = IVariant::deserialize(stream).toInt64();
    const int subId = IVariant::deserialize(stream).toInt();
    const int64_t subTypeId = IVariant::deserialize(stream).toInt64();
    if (g->localCopy()) {
        // The record does not carry the sub type's kind: both ends become
        // class reference copies, stored without linking.
        g->m_parent = static_cast<FwClass *>(
            FwTypeEx::makeReferenceCopy(p->serviceCtx(), IST_CLASS, parentId, parentTypeId));
        g->m_sub = FwTypeEx::makeReferenceCopy(p->serviceCtx(), IST_CLASS, subId, subTypeId);
    } else if (IPackage *root = p->rootPackage()) {
        // The sub type is looked up and tested before anything is linked, so the exception leaves
        // both types unchanged. Without the test, setSub would replace the existing link.
        FwTypeEx *sub = asTypeEx(root->findTypeExById(subId));
        if (sub && sub->generalizationLink())
            throw IException(IEX_INTERNAL, "src/tessary/fwgeneralization", __LINE__,
                             "FwGeneralization::deserialize",
                             "Type " + sub->name() + " already has a generalization",
                             {IVariant(subId)});
        // Parent first: m_sub is still null, so the sub type is set up once, by setSub, with the
        // parent known. An id that finds nothing leaves that end null.
        g->setParent(root->findClassById(parentId));
        g->setSub(sub);
    }
    return g.release();
}
