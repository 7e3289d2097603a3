/*
 * Ties a typed attribute to its owner type and copies or streams it. An ordinary field sits in the
 * field list of a shared owner; a local copy holds a private reference copy of the owner and
 * deletes it on leaving. The destructor leaves through setOwnerTypeEx, so unlinking has one place.
 */
#include "tessary/schema/fwfield.h"

#include "tessary/schema/fwtypeex.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iistream.h"
#include "ivariant.h"

#include <memory>

FwField::FwField(IServiceCtx *serviceCtx, int id, const std::string &name, uint8_t type,
                 uint64_t typeSize, bool withHistory, ITypeEx *ownerTypeEx, bool localCopy)
    : FwSchema(serviceCtx, id, IST_FIELD, name, localCopy), m_type(type), m_typeSize(typeSize),
      m_withHistory(withHistory)
{
    FwTypeEx *owner = dynamic_cast<FwTypeEx *>(ownerTypeEx);
    if (!owner)
        return;
    if (owner->fwType() != IST_CLASS && owner->fwType() != IST_ASSOCIATION) {
        m_ownerTypeEx = owner;
        return;
    }
    // Only classes and associations reach this line, the kinds that have reference copies, so
    // addField has an owner to work on.
    if (localCopy)
        owner = FwTypeEx::makeReferenceCopy(owner);
    m_ownerTypeEx = owner;
    owner->addField(this);
}

// ISchema is a virtual base, which the most derived class must initialise itself; without
// ISchema(other) that part would be default-built.
FwField::FwField(const FwField &other)
    : ISchema(other), FwSchema(other), IField(other), m_type(other.m_type),
      m_typeSize(other.m_typeSize), m_isStatic(other.m_isStatic), m_isArray(other.m_isArray),
      m_withHistory(other.m_withHistory), m_position(other.m_position),
      m_positionAll(other.m_positionAll), m_ownerTypeEx(other.m_ownerTypeEx)
{
}

FwField &FwField::operator=(const FwField &other)
{
    if (this != &other) {
        FwSchema::operator=(other);
        m_type = other.m_type;
        m_typeSize = other.m_typeSize;
        m_isStatic = other.m_isStatic;
        m_isArray = other.m_isArray;
        m_withHistory = other.m_withHistory;
        m_position = other.m_position;
        m_positionAll = other.m_positionAll;
        m_ownerTypeEx = other.m_ownerTypeEx;
    }
    return *this;
}

FwField::~FwField()
{
    setOwnerTypeEx(nullptr);
}

ITypeEx *FwField::ownerTypeEx() const
{
    return m_ownerTypeEx;
}

void FwField::setOwnerTypeEx(FwTypeEx *ownerTypeEx)
{
    // The pointer is cleared first, so the field already reports no owner while the old one is
    // being changed. The field must be off the list before a private owner is deleted, since a
    // type deletes the fields it owns.
    if (FwTypeEx *old = m_ownerTypeEx) {
        m_ownerTypeEx = nullptr;
        old->removeField(this);
        if (localCopy())
            delete old;
    }
    if (ownerTypeEx)
        ownerTypeEx->addField(this);
    m_ownerTypeEx = ownerTypeEx;
}

void FwField::prepare()
{
    applyQualifiedName(
        joinQualifiedName(m_ownerTypeEx ? m_ownerTypeEx->qualifiedName() : std::string(), name()));
}

FwField *FwField::cloneLocal() const
{
    return new FwField(serviceCtx(), id(), name(), m_type, m_typeSize, m_withHistory, m_ownerTypeEx,
                       true);
}

void FwField::serialize(IServerTask *task) const
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    writeFrame(stream);
    // The kind is one byte but goes out as a short: 16 is written as short 16 and read back with
    // toUInt8.
    IVariant(static_cast<short>(m_type)).serialize(stream);
    IVariant(m_typeSize).serialize(stream);
    IVariant(m_isStatic).serialize(stream);
    IVariant(m_isArray).serialize(stream);
    IVariant(m_withHistory).serialize(stream);
    if (localCopy()) {
        IVariant(m_ownerTypeEx ? m_ownerTypeEx->id() : 0).serialize(stream);
        IVariant(m_ownerTypeEx ? m_ownerTypeEx->typeId() : int64_t(0)).serialize(stream);
        IVariant(m_ownerTypeEx ? static_cast<int>(m_ownerTypeEx->fwType()) : 0).serialize(stream);
    }
}

FwField *FwField::deserialize(IServerTask *task)
{
    IServerTaskPrivate *p = task->p();
    const std::shared_ptr<IIStream> stream = p->istream();
    std::unique_ptr<FwField> f(new FwField(p->serviceCtx(), 0, "", 0, 0, false, nullptr, false));
    // The frame has to come first: it brings the local copy flag that decides whether three owner
    // values follow the history flag.
    f->readOwnFrame(stream, "src/tessary/fwfield", "FwField::deserialize", "Field");
    f->m_type = IVariant::deserialize(stream).toUInt8();
    f->m_typeSize = IVariant::deserialize(stream).toUInt64();
    f->m_isStatic = IVariant::deserialize(stream).toBool();
    f->m_isArray = IVariant::deserialize(stream).toBool();
    f->m_withHistory = IVariant::deserialize(stream).toBool();
    if (f->localCopy()) {
        // A field without owner was written as 0, 0, 0; kind 0 yields no reference copy, so the
        // owner stays null.
        const int ownerId = IVariant::deserialize(stream).toInt();
        const int64_t ownerTypeId = IVariant::deserialize(stream).toInt64();
        const int ownerKind = IVariant::deserialize(stream).toInt();
        // Stored without linking: the reference copy does not list the field.
        f->m_ownerTypeEx = FwTypeEx::makeReferenceCopy(p->serviceCtx(), ownerKind, ownerId, ownerTypeId);
    }
    return f.release();
}
