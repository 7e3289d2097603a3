#include "tessary/schema/fwsyncentry.h"

#include "tessary/schema/fwschema.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <memory>
#include <string>
#include <utility>

namespace {

/// A local copy of `schema` carrying its type id; null for null.
FwSchema *localCopyOf(const FwSchema *schema)
{
    if (!schema)
        return nullptr;
    FwSchema *copy = schema->cloneLocal();
    copy->setTypeId(schema->typeId());
    return copy;
}

/// Whether a record of `kind` that is not a local copy is linked, as it is
/// read, to the elements its ids name in the task's package tree or role
/// context (its package, its ends, its parent and sub type).
bool joinsTheTasksTrees(int kind)
{
    switch (kind) {
    case IST_CLASS:
    case IST_ASSOCIATION:
    case IST_GENERALIZATION:
    case IST_GROUPUSER:
    case IST_GROUPGROUP:
        return true;
    default:
        return false;
    }
}

/// Reads one whole element record and puts the task's root package back as
/// it was: a package record makes itself the root package while it is read,
/// and an entry's package is a detached copy that must not stay there.
///
/// An entry owns detached copies, and every writer sends local copies. A
/// record of a linking kind that is not one joins the live schema or roles
/// the task is bound to (an administrator's, while an exchange file is
/// read): a later record naming it as an end would hang on it and be freed
/// both with it and by its own entry. So it is refused, and unlinked as it
/// goes, before the next record is read.
std::unique_ptr<FwSchema> readElement(IServerTask *task)
{
    IServerTaskPrivate *p = task->p();
    IPackage *root = p->rootPackage();
    struct Restore {
        IServerTaskPrivate *p;
        IPackage *root;
        ~Restore() { p->setRootPackage(root); }
    } restore{p, root};
    std::unique_ptr<FwSchema> element(FwSchema::deserializeSchema(task));
    if (element && !element->localCopy() && joinsTheTasksTrees(element->fwType()))
        throw IException(IEX_INTERNAL, "src/tessary/fwsyncentry", __LINE__, "FwSyncEntry::deserialize",
                         "Change record element " + element->name() + " of kind " +
                             std::to_string(element->fwType()) + " is not a local copy",
                         {IVariant(element->id())});
    return element;
}

} // namespace

FwSyncEntry::FwSyncEntry(FwSchema *oldSchema, FwSchema *newSchema, char action,
                         int systemSchemaVersion)
    : m_systemSchemaVersion(systemSchemaVersion), m_action(action)
{
    if (!oldSchema && !newSchema)
        throw IException(IEX_INTERNAL, "src/tessary/fwsyncentry", __LINE__,
                         "FwSyncEntry::FwSyncEntry", "neither old_object nor new_object are set");
    m_oldSchema = oldSchema;
    m_newSchema = newSchema;
    m_fwType = newSchema ? newSchema->fwType() : oldSchema->fwType();
}

FwSyncEntry::FwSyncEntry(const FwSyncEntry &other)
{
    copyFrom(other);
}

FwSyncEntry &FwSyncEntry::operator=(const FwSyncEntry &other)
{
    if (this == &other)
        return *this;
    delete m_oldSchema;
    m_oldSchema = nullptr;
    delete m_newSchema;
    m_newSchema = nullptr;
    copyFrom(other);
    return *this;
}

FwSyncEntry::~FwSyncEntry()
{
    delete m_oldSchema;
    delete m_newSchema;
}

void FwSyncEntry::copyFrom(const FwSyncEntry &other)
{
    std::unique_ptr<FwSchema> oldCopy(localCopyOf(other.m_oldSchema));
    std::unique_ptr<FwSchema> newCopy(localCopyOf(other.m_newSchema));
    m_syncEntryID = other.m_syncEntryID;
    m_action = other.m_action;
    m_fwType = other.m_fwType;
    m_systemSchemaVersion = other.m_systemSchemaVersion;
    m_updateTS = other.m_updateTS;
    m_oldSchema = oldCopy.release();
    m_newSchema = newCopy.release();
}

void FwSyncEntry::setOldSchema(const FwSchema *schema)
{
    std::unique_ptr<FwSchema> copy(localCopyOf(schema));
    delete m_oldSchema;
    m_oldSchema = copy.release();
}

void FwSyncEntry::setNewSchema(const FwSchema *schema)
{
    std::unique_ptr<FwSchema> copy(localCopyOf(schema));
    delete m_newSchema;
    m_newSchema = copy.release();
}

int FwSyncEntry::schemaId() const
{
    if (m_newSchema)
        return m_newSchema->id();
    return m_oldSchema ? m_oldSchema->id() : 0;
}

std::string FwSyncEntry::objectName() const
{
    if (m_newSchema)
        return m_newSchema->name();
    return m_oldSchema ? m_oldSchema->name() : std::string();
}

void FwSyncEntry::undo()
{
    switch (m_action) {
    case 'D':
        m_action = 'N';
        m_newSchema = m_oldSchema;
        m_oldSchema = nullptr;
        break;
    case 'N':
        m_action = 'D';
        m_oldSchema = m_newSchema;
        m_newSchema = nullptr;
        break;
    case 'U':
        std::swap(m_oldSchema, m_newSchema);
        break;
    default:
        break;
    }
}

void FwSyncEntry::serialize(IServerTask *task) const
{
    std::shared_ptr<IIStream> stream = task->p()->istream();
    IVariant(m_systemSchemaVersion).serialize(stream);
    IVariant(m_syncEntryID).serialize(stream);
    IVariant(m_oldSchema ? 1 : 0).serialize(stream);
    if (m_oldSchema)
        m_oldSchema->serializeSchema(task);
    IVariant(m_newSchema ? 1 : 0).serialize(stream);
    if (m_newSchema)
        m_newSchema->serializeSchema(task);
    IVariant(m_action).serialize(stream);
    IVariant(m_updateTS).serialize(stream);
}

FwSyncEntry *FwSyncEntry::deserialize(IServerTask *task)
{
    std::shared_ptr<IIStream> stream = task->p()->istream();
    const int version = IVariant::deserialize(stream).toInt();
    task->p()->setRemoteSystemSchemaVersion(version);
    const int syncEntryID = IVariant::deserialize(stream).toInt();
    std::unique_ptr<FwSchema> oldSchema;
    if (IVariant::deserialize(stream).toInt() != 0)
        oldSchema = readElement(task);
    std::unique_ptr<FwSchema> newSchema;
    if (IVariant::deserialize(stream).toInt() != 0)
        newSchema = readElement(task);
    const char action = IVariant::deserialize(stream).toChar();
    const IDateTime updateTS = IVariant::deserialize(stream).toDateTime();

    auto entry = std::make_unique<FwSyncEntry>(oldSchema.get(), newSchema.get(), action, version);
    oldSchema.release();
    newSchema.release();
    entry->m_syncEntryID = syncEntryID;
    entry->m_updateTS = updateTS;
    return entry.release();
}
