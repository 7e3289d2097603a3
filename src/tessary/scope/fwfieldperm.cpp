#include "tessary/scope/fwfieldperm.h"

#include "tessary/schema/fwfield.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/iservicectx.h"

#include "iexception.h"
#include "iistream.h"
#include "ivariant.h"

#include <string>

namespace {

// The schema that records are read against: the root package of the task's
// service context, or the task's own root package when it has no context.
IPackage *rootPackageOf(IServerTask *task)
{
    IServerTaskPrivate *p = task->p();
    if (IServiceCtx *ctx = p->serviceCtx())
        if (IPackage *root = ctx->rootPackage())
            return root;
    return p->rootPackage();
}

} // namespace

FwFieldPerm::FwFieldPerm(FwField *field, ISchemaType typeExType, FwScopeItemAttr *ownerScopeItemAttr)
    : m_field(field), m_typeExType(typeExType), m_ownerScopeItemAttr(ownerScopeItemAttr)
{
}

void FwFieldPerm::setFieldPerm(IFieldPerm fieldPerm)
{
    if (fieldPerm == m_fieldPerm)
        return;
    m_fieldPerm = fieldPerm;
    if (m_action == ' ')
        m_action = 'U';
}

void FwFieldPerm::copyFrom(const FwFieldPerm &other)
{
    m_fieldPerm = other.m_fieldPerm;
    m_readHistory = other.m_readHistory;
    m_action = other.m_action;
}

void FwFieldPerm::serialize(IServerTask *task) const
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    IVariant(static_cast<long long>(m_field ? m_field->typeId() : 0)).serialize(stream);
    IVariant(static_cast<int>(m_typeExType)).serialize(stream);
    IVariant(static_cast<int>(m_fieldPerm)).serialize(stream);
    IVariant(m_readHistory).serialize(stream);
    IVariant(m_action).serialize(stream);
}

void FwFieldPerm::deserialize(IServerTask *task)
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    // A record opens with the field's type id, a 64-bit value. Anything else
    // there means the writer's attribute had fewer entries than the reader's
    // (its schema lacks fields the reader's has, as a client's does after a
    // field was added since it read the schema): the reader is past the
    // writer's entries, and reading on would wait for values that never come.
    uint8_t kind = 0;
    stream->read(&kind, 1);
    if (kind != IV_INT64)
        throw IException(IEX_INTERNAL, "src/tessary/fwfieldperm", __LINE__, "FwFieldPerm::deserialize",
                         "The scope was made for another schema than the service's: the schema changed since it "
                         "was read; sign in again",
                         {IVariant(static_cast<int>(kind))});
    const int64_t typeId = IVariant::deserializeAfterKind(stream, kind).toInt64();
    const int typeExType = IVariant::deserialize(stream).toInt();
    const int fieldPerm = IVariant::deserialize(stream).toInt();
    const bool readHistory = IVariant::deserialize(stream).toBool();
    const char action = IVariant::deserialize(stream).toChar();

    FwField *field = nullptr;
    if (typeId != 0) {
        IPackage *root = rootPackageOf(task);
        field = root ? dynamic_cast<FwField *>(root->findFieldByTypeId(typeId)) : nullptr;
        if (!field)
            throw IException(IEX_INTERNAL, "src/tessary/fwfieldperm", __LINE__, "FwFieldPerm::deserialize",
                             "Field with type id " + std::to_string(typeId) + " was not found",
                             {IVariant(static_cast<long long>(typeId))});
    }
    m_field = field;
    m_typeExType = static_cast<ISchemaType>(typeExType);
    m_fieldPerm = static_cast<IFieldPerm>(fieldPerm);
    m_readHistory = readHistory;
    m_action = action;
}
