/*
 * Builds, links, copies and streams associations between an end-0 type (a class or another
 * association) and an end-1 class. A link has two sides: the association points at the type and
 * the type lists the association, so the constructor, setTypeEx and the destructor update both.
 * The local-copy flag decides ownership: a local copy deletes its end types, while any other
 * association merely points at them. The record has no field tags, so serialize and deserialize
 * must keep the same order.
 */
#include "tessary/schema/fwassociation.h"

#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "cmtext.h"
#include "iistream.h"
#include "ivariant.h"

#include <memory>
#include <unordered_set>

FwMultiplicity::FwMultiplicity(uint32_t minAssoc, uint32_t maxAssoc)
    : m_minAssoc(minAssoc), m_maxAssoc(maxAssoc)
{
}

FwMultiplicity::~FwMultiplicity() = default;

void FwMultiplicity::serialize(IServerTask *task) const
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    IVariant(m_minAssoc).serialize(stream);
    IVariant(m_maxAssoc).serialize(stream);
}

FwMultiplicity FwMultiplicity::deserialize(IServerTask *task)
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    // Two statements fix the reading order; as constructor arguments the two reads could run in
    // either order and swap minimum and maximum.
    const uint32_t minAssoc = IVariant::deserialize(stream).toUInt();
    const uint32_t maxAssoc = IVariant::deserialize(stream).toUInt();
    return FwMultiplicity(minAssoc, maxAssoc);
}

FwAssociation::FwAssociation(IServiceCtx *serviceCtx, int id, const std::string &name,
                             bool notPersistent, ITypeEx *typeEx0, const std::string &role0,
                             const FwMultiplicity &multiplicity0, bool onDeleteCascade0,
                             IClass *class1, const std::string &role1,
                             const FwMultiplicity &multiplicity1, bool onDeleteCascade1,
                             bool withHistory, bool localCopy)
    : FwTypeEx(serviceCtx, id, name, notPersistent, localCopy)
{
    setTypeKind(IST_ASSOCIATION);
    // An end 0 that is not an FwTypeEx becomes null here and stays unlinked; end 1 is cast
    // unchecked, so every class passed in must be an FwClass.
    FwTypeEx *end0 = dynamic_cast<FwTypeEx *>(typeEx0);
    FwTypeEx *end1 = static_cast<FwClass *>(class1);
    m_role[0] = role0;
    m_role[1] = role1;
    // Multiplicities are stored before linking: the ends renumber their
    // association lists as the association joins them.
    m_multiplicity[0] = multiplicity0;
    m_multiplicity[1] = multiplicity1;
    m_onDeleteCascade[0] = onDeleteCascade0;
    m_onDeleteCascade[1] = onDeleteCascade1;
    m_withHistory = withHistory;
    FwTypeEx *ends[2] = {end0, end1};
    for (short end = 0; end < 2; ++end) {
        FwTypeEx *type = ends[end];
        // The swap comes before addAssociation, so a local copy is listed by its reference copy
        // and the real type's association list stays untouched.
        if (type && localCopy)
            type = makeReferenceCopy(type);
        m_typeEx[end] = type;
        if (type)
            type->addAssociation(this);
        m_isStatic[end] = false;
    }
}

FwAssociation::~FwAssociation()
{
    FwTypeEx *end0 = m_typeEx[0];
    FwTypeEx *end1 = m_typeEx[1];
    // Cleared before the ends are told, so the association already shows no ends while they drop
    // it. The locals keep the pointers for the steps below.
    m_typeEx[0] = m_typeEx[1] = nullptr;
    if (end0)
        end0->removeAssociation(this);
    if (end1 && end1 != end0)
        end1->removeAssociation(this);
    // Deleting comes after unlinking: a type deletes the associations it still lists, which would
    // destroy this object a second time.
    if (localCopy()) {
        delete end0;
        // Both ends may hold the same reference copy.
        if (end1 != end0)
            delete end1;
    }
}

ITypeEx *FwAssociation::typeEx(short end) const
{
    return m_typeEx[end];
}

IClass *FwAssociation::clazz(short end) const
{
    FwTypeEx *type = m_typeEx[end];
    if (!type)
        return nullptr;
    if (type->fwType() == IST_CLASS)
        return static_cast<FwClass *>(type);
    // An end that is itself an association is represented by its generalization's parent class, or
    // by null without a generalization.
    if (type->fwType() == IST_ASSOCIATION) {
        FwGeneralization *g = type->generalizationLink();
        return g ? g->parent() : nullptr;
    }
    return nullptr;
}

bool FwAssociation::isRecursive() const
{
    if (!m_typeEx[0] || !m_typeEx[1])
        return false;
    // Asked in both directions because either end may be the ancestor; a negative result means
    // that no such relation was found that way.
    return m_typeEx[0]->parentFrom(m_typeEx[1]) >= 0 || m_typeEx[1]->parentFrom(m_typeEx[0]) >= 0;
}

IPackage *FwAssociation::ownerPackage() const
{
    // Starting with this association in the set stops cycles. If A has B at end 0 and B has A, the
    // walk inserts B, fails to insert A again and returns null.
    std::unordered_set<const FwTypeEx *> seen{this};
    const FwTypeEx *type = m_typeEx[0];
    while (type && seen.insert(type).second) {
        if (type->fwType() == IST_CLASS)
            return static_cast<const FwClass *>(type)->ownerPackage();
        if (type->fwType() != IST_ASSOCIATION)
            return nullptr;
        type = static_cast<const FwAssociation *>(type)->m_typeEx[0];
    }
    return nullptr;
}

void FwAssociation::setTypeEx(short end, ITypeEx *typeEx)
{
    if (FwTypeEx *old = m_typeEx[end]) {
        m_typeEx[end] = nullptr;
        old->removeAssociation(this);
        // When the other end holds the same reference copy, it is still in use and is left for a
        // later setTypeEx or the destructor to delete.
        if (localCopy() && old != m_typeEx[1 - end])
            delete old;
    }
    FwTypeEx *type = dynamic_cast<FwTypeEx *>(typeEx);
    // The type is stored as given, with no reference copy made, so a local copy takes ownership of
    // it and deletes it later.
    m_typeEx[end] = type;
    if (type)
        type->addAssociation(this);
}

void FwAssociation::setMultiplicity(short end, const FwMultiplicity &multiplicity)
{
    m_multiplicity[end].setMinAssoc(multiplicity.minAssoc());
    m_multiplicity[end].setMaxAssoc(multiplicity.maxAssoc());
}

std::string FwAssociation::path() const
{
    std::string result = qualifiedName();
    // For example, "sales::owns" becomes "sales/owns/".
    replaceAll(result, "::", "/");
    return result + "/";
}

std::string FwAssociation::javaQualifiedName() const
{
    IPackage *package = ownerPackage();
    if (package && package->isContainer())
        return "def." + name();
    std::string result = qualifiedName();
    replaceAll(result, "::", ".");
    return result;
}

void FwAssociation::prepare()
{
    IPackage *package = ownerPackage();
    // Uses the package's qualified name as it stands, so that must be set beforehand. Without an
    // owner package the prefix is empty. The name is applied before the base class prepares the
    // fields.
    applyQualifiedName(joinQualifiedName(package ? package->qualifiedName() : std::string(), name()));
    FwTypeEx::prepare();
}

FwAssociation *FwAssociation::cloneLocal() const
{
    // The final true makes the constructor replace both ends by reference copies, so passing the
    // real types here neither links nor hands them over.
    return new FwAssociation(serviceCtx(), id(), name(), notPersistent(), m_typeEx[0], m_role[0],
                             m_multiplicity[0], m_onDeleteCascade[0],
                             static_cast<FwClass *>(m_typeEx[1]), m_role[1], m_multiplicity[1],
                             m_onDeleteCascade[1], m_withHistory, true);
}

FwAssociation *FwAssociation::clone() const
{
    FwTypeEx *end0 = m_typeEx[0] ? static_cast<FwTypeEx *>(m_typeEx[0]->cloneLocal()) : nullptr;
    FwTypeEx *end1 = nullptr;
    // Reusing end 0's copy keeps an association of a type with itself on one type; two copies
    // would make the ends distinct objects.
    if (m_typeEx[1])
        end1 = m_typeEx[1] == m_typeEx[0] ? end0 : static_cast<FwTypeEx *>(m_typeEx[1]->cloneLocal());
    auto *copy = new FwAssociation(serviceCtx(), id(), name(), notPersistent(), end0, m_role[0],
                                   m_multiplicity[0], m_onDeleteCascade[0],
                                   static_cast<FwClass *>(end1), m_role[1], m_multiplicity[1],
                                   m_onDeleteCascade[1], m_withHistory, false);
    // Each new field gets the copy as its owner, which is why the returned pointer is not kept.
    for (FwField *f : fields())
        new FwField(f->serviceCtx(), f->id(), f->name(), f->type(), f->typeSize(), f->withHistory(),
                    copy, false);
    return copy;
}

void FwAssociation::serialize(IServerTask *task) const
{
    FwTypeEx::serialize(task);
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    IVariant(m_role[0]).serialize(stream);
    IVariant(m_role[1]).serialize(stream);
    m_multiplicity[0].serialize(task);
    m_multiplicity[1].serialize(task);
    IVariant(m_onDeleteCascade[0]).serialize(stream);
    IVariant(m_onDeleteCascade[1]).serialize(stream);
    IVariant(m_withHistory).serialize(stream);
    const FwTypeEx *end0 = m_typeEx[0];
    const FwTypeEx *end1 = m_typeEx[1];
    // End 0 needs its kind because it may be a class or an association; end 1 is always a class,
    // so only its ids are written. An association with id 12 at end 0 gives 12, 4 and its type id;
    // a missing end gives zeros.
    IVariant(end0 ? end0->id() : 0).serialize(stream);
    IVariant(end0 ? static_cast<int>(end0->fwType()) : 0).serialize(stream);
    IVariant(end0 ? end0->typeId() : int64_t(0)).serialize(stream);
    IVariant(end1 ? end1->id() : 0).serialize(stream);
    IVariant(end1 ? end1->typeId() : int64_t(0)).serialize(stream);
}

FwAssociation *FwAssociation::deserialize(IServerTask *task)
{
    IServerTaskPrivate *p = task->p();
    // Held by a unique_ptr so that an exception from a later read deletes the half-read
    // association. It starts without ends, so nothing is linked until the record is complete.
    std::unique_ptr<FwAssociation> a(new FwAssociation(p->serviceCtx(), 0, "", false, nullptr, "",
                                                       FwMultiplicity(), false, nullptr, "",
                                                       FwMultiplicity(), false, false, false));
    a->FwTypeEx::deserialize(task);
    const std::shared_ptr<IIStream> stream = p->istream();
    a->m_role[0] = IVariant::deserialize(stream).toString();
    a->m_role[1] = IVariant::deserialize(stream).toString();
    a->m_multiplicity[0] = FwMultiplicity::deserialize(task);
    a->m_multiplicity[1] = FwMultiplicity::deserialize(task);
    a->m_onDeleteCascade[0] = IVariant::deserialize(stream).toBool();
    a->m_onDeleteCascade[1] = IVariant::deserialize(stream).toBool();
    a->m_withHistory = IVariant::deserialize(stream).toBool();
    const int id0 = IVariant::deserialize(stream).toInt();
    const int kind0 = IVariant::deserialize(stream).toInt();
    const int64_t typeId0 = IVariant::deserialize(stream).toInt64();
    const int id1 = IVariant::deserialize(stream).toInt();
    const int64_t typeId1 = IVariant::deserialize(stream).toInt64();
    // The flag comes from the type record, as the constructor was given false. Lookup by id finds
    // only types already in the root package, so the ends must be there before their association
    // is read; with no root package both ends stay empty.
    if (a->localCopy()) {
        a->m_typeEx[0] = makeReferenceCopy(p->serviceCtx(), kind0, id0, typeId0);
        a->m_typeEx[1] = makeReferenceCopy(p->serviceCtx(), IST_CLASS, id1, typeId1);
    } else if (IPackage *root = p->rootPackage()) {
        a->setTypeEx(0, root->findTypeExById(id0));
        IClass *class1 = root->findClassById(id1);
        a->setTypeEx(1, class1 ? static_cast<FwClass *>(class1) : nullptr);
    }
    return a.release();
}
