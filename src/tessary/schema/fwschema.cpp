/*
 * Holds the state common to schema elements and moves it to and from a task's stream.
 * serializeSchema writes a kind code, then casts to that kind's class to write its record;
 * deserializeSchema reads the code and hands over to the matching class's reader. Within a record,
 * writeFrame and readFrame carry five common values in one fixed order, and readOwnFrame also
 * checks the kind. applyQualifiedName sets the qualified name together with its hash, the type id,
 * and newId draws temporary ids from one process-wide counter.
 */
#include "tessary/schema/fwschema.h"

#include "tessary/schema/fwassociation.h"
#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwfield.h"
#include "tessary/schema/fwgeneralization.h"
#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwgroupgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/schema/fwpackage.h"
#include "tessary/roles/fwschedtask.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "cmhash.h"
#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

// A derived destructor calls its base's, so each interface needs a definition here even if its
// destructor is declared pure.
ISchema::~ISchema() = default;
IMultiplicity::~IMultiplicity() = default;
ITypeEx::~ITypeEx() = default;
IClass::~IClass() = default;
IAssociation::~IAssociation() = default;
IField::~IField() = default;
IGeneralization::~IGeneralization() = default;
IPackage::~IPackage() = default;
IRole::~IRole() = default;
IUser::~IUser() = default;
IGroup::~IGroup() = default;
IGroupUser::~IGroupUser() = default;
IGroupGroup::~IGroupGroup() = default;

std::atomic<int> FwSchema::seq_temp{-10};

std::string joinQualifiedName(const std::string &prefix, const std::string &name)
{
    // An empty prefix adds no separator: "" and "b" give "b", while "a" and "b" give "a::b".
    if (prefix.empty())
        return name;
    return prefix + "::" + name;
}

FwSchema::FwSchema(IServiceCtx *serviceCtx, int id, ISchemaType fwType, const std::string &name,
                   bool localCopy)
    : m_serviceCtx(serviceCtx), m_id(id), m_fwType(fwType), m_name(name), m_localCopy(localCopy)
{
}

// The service context pointer is shared, not duplicated. Type id and qualified name are taken over
// as they stand, with no new hash.
FwSchema::FwSchema(const FwSchema &other)
    : ISchema(other),
      m_serviceCtx(other.m_serviceCtx),
      m_id(other.m_id),
      m_fwType(other.m_fwType),
      m_name(other.m_name),
      m_localCopy(other.m_localCopy),
      m_typeId(other.m_typeId),
      m_qualifiedName(other.m_qualifiedName)
{
}

FwSchema &FwSchema::operator=(const FwSchema &other)
{
    if (this != &other) {
        m_serviceCtx = other.m_serviceCtx;
        m_id = other.m_id;
        // The kind is overwritten too, so both sides must be of the same class: serializeSchema
        // casts by this value.
        m_fwType = other.m_fwType;
        m_name = other.m_name;
        m_localCopy = other.m_localCopy;
        m_typeId = other.m_typeId;
        m_qualifiedName = other.m_qualifiedName;
    }
    return *this;
}

FwSchema::~FwSchema() = default;

int FwSchema::id() const
{
    return m_id;
}

ISchemaType FwSchema::fwType() const
{
    return m_fwType;
}

const std::string &FwSchema::name() const
{
    return m_name;
}

int64_t FwSchema::typeId() const
{
    return m_typeId;
}

std::string FwSchema::qualifiedName() const
{
    return m_qualifiedName;
}

void FwSchema::setName(const std::string &name)
{
    m_name = name;
}

int FwSchema::newId()
{
    // fetch_sub returns the value before the subtraction, so the extra -1 yields the value just
    // stored: the counter goes from -10 to -11 and the caller gets -11. As one atomic step, it
    // cannot give two threads the same id.
    return seq_temp.fetch_sub(1) - 1;
}

void FwSchema::applyQualifiedName(const std::string &qualifiedName)
{
    m_qualifiedName = qualifiedName;
    // Hashing the same string that was just stored keeps type id and qualified name in step;
    // setQualifiedName alone leaves the type id untouched.
    m_typeId = computeHash(qualifiedName);
}

void FwSchema::writeFrame(const std::shared_ptr<IIStream> &stream) const
{
    // The values carry no field names, so readFrame must read them in exactly this order. The
    // qualified name is not part of the frame.
    IVariant(m_id).serialize(stream);
    IVariant(static_cast<int>(m_fwType)).serialize(stream);
    IVariant(m_localCopy).serialize(stream);
    IVariant(m_name).serialize(stream);
    IVariant(m_typeId).serialize(stream);
}

void FwSchema::readFrame(const std::shared_ptr<IIStream> &stream)
{
    // Each value is stored as soon as it is read, so a stream failure part way leaves the earlier
    // fields already replaced. The qualified name keeps its old value.
    m_id = IVariant::deserialize(stream).toInt();
    m_fwType = static_cast<ISchemaType>(IVariant::deserialize(stream).toInt());
    m_localCopy = IVariant::deserialize(stream).toBool();
    m_name = IVariant::deserialize(stream).toString();
    m_typeId = IVariant::deserialize(stream).toInt64();
}

void FwSchema::readOwnFrame(const std::shared_ptr<IIStream> &stream, const char *file, const char *function,
                            const char *what)
{
    // Saved first because readFrame overwrites m_fwType with whatever the record holds.
    const ISchemaType own = m_fwType;
    readFrame(stream);
    if (m_fwType == own)
        return;
    // Code that switches on the kind casts to the kind's class: an element
    // never carries a kind that is not its own.
    const int read = m_fwType;
    // Restored before the throw, so the element has its own kind again even while the exception
    // unwinds. The other frame values stay as read.
    m_fwType = own;
    throw IException(IEX_INTERNAL, file, __LINE__, function,
                     std::string(what) + " record carries element kind " + std::to_string(read) +
                         " where kind " + std::to_string(static_cast<int>(own)) + " was expected",
                     {IVariant(read)});
}

void FwSchema::serialize(IServerTask *task) const
{
    writeFrame(task->p()->istream());
}

void FwSchema::deserialize(IServerTask *task)
{
    readFrame(task->p()->istream());
}

int FwSchema::readCount(const std::shared_ptr<IIStream> &stream, const char *file,
                        const char *function, const char *what)
{
    // Read as 64 bits so that a large count is checked before it is narrowed: 3000000000 is above
    // INT32_MAX and is refused rather than wrapped. Zero and a count equal to the stream's limit
    // pass.
    const int64_t n = IVariant::deserialize(stream).toInt64();
    if (n < 0 || static_cast<uint64_t>(n) > stream->maxLength() || n > INT32_MAX)
        throw IException(IEX_INTERNAL, file, __LINE__, function,
                         std::string(what) + " count " + std::to_string(n) + " is out of range",
                         {IVariant(n)});
    return static_cast<int>(n);
}

void FwSchema::serializeSchema(IServerTask *task) const
{
    // This leading code lets the reader choose a class before it has an element; the frame inside
    // the record carries the kind again.
    IVariant(static_cast<int>(m_fwType)).serialize(task->p()->istream());
    // The casts are unchecked, so m_fwType must match the object's real class. Keep these cases in
    // step with deserializeSchema, or the reader would lose its place in the stream.
    switch (m_fwType) {
    case IST_PACKAGE:
        static_cast<const FwPackage *>(this)->serialize(task);
        break;
    case IST_CLASS:
        static_cast<const FwClass *>(this)->serialize(task);
        break;
    case IST_FIELD:
        static_cast<const FwField *>(this)->serialize(task);
        break;
    case IST_ASSOCIATION:
        static_cast<const FwAssociation *>(this)->serialize(task);
        break;
    case IST_GENERALIZATION:
        static_cast<const FwGeneralization *>(this)->serialize(task);
        break;
    // Role-model and task records: 9 and 10 share the generalization's
    // layout.
    case IST_GROUP:
        static_cast<const FwGroup *>(this)->serialize(task);
        break;
    case IST_USER:
        static_cast<const FwUser *>(this)->serialize(task);
        break;
    case IST_GROUPUSER:
        static_cast<const FwGroupUser *>(this)->serialize(task);
        break;
    case IST_GROUPGROUP:
        static_cast<const FwGroupGroup *>(this)->serialize(task);
        break;
    case IST_SCHEDTASK:
        static_cast<const FwSchedTask *>(this)->serialize(task);
        break;
    case IST_TYPEEX:
    case IST_ROLE:
    default:
        break;
    }
}

FwSchema *FwSchema::deserializeSchema(IServerTask *task)
{
    // Kept as a plain int, so a code outside the enumeration simply reaches the default case.
    const int kind = IVariant::deserialize(task->p()->istream()).toInt();
    switch (kind) {
    case IST_PACKAGE:
        return FwPackage::deserialize(task);
    case IST_CLASS:
        return FwClass::deserialize(task);
    case IST_FIELD:
        return FwField::deserialize(task);
    case IST_ASSOCIATION:
        return FwAssociation::deserialize(task);
    case IST_GENERALIZATION:
        return FwGeneralization::deserialize(task);
    case IST_GROUP:
        return FwGroup::deserialize(task);
    case IST_USER:
        return FwUser::deserialize(task);
    case IST_GROUPUSER:
        return FwGroupUser::deserialize(task);
    case IST_GROUPGROUP:
        return FwGroupGroup::deserialize(task);
    case IST_SCHEDTASK:
        return FwSchedTask::deserialize(task);
    default:
        return nullptr;
    }
}
