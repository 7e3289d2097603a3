/*
 * Writes one step of a scope path to a server task's stream and reads it back. The record is six
 * values in a fixed order with nothing ahead of them to tell its layout, so both functions must
 * change together.
 */
#include "tessary/scope/fwscopepathentry.h"

#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iistream.h"
#include "ivariant.h"

#include <memory>

void FwScopePathEntry::serialize(IServerTask *task) const
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    IVariant(static_cast<int>(elementId)).serialize(stream);
    IVariant(static_cast<int>(schemaType)).serialize(stream);
    IVariant(static_cast<int>(fromClassId)).serialize(stream);
    IVariant(static_cast<int>(toClassId)).serialize(stream);
    IVariant(static_cast<short>(toClassPos)).serialize(stream);
    IVariant(static_cast<int>(scopeItemType)).serialize(stream);
}

FwScopePathEntry FwScopePathEntry::deserialize(IServerTask *task)
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    FwScopePathEntry entry;
    entry.elementId = IVariant::deserialize(stream).toInt();
    entry.schemaType = static_cast<ISchemaType>(IVariant::deserialize(stream).toInt());
    entry.fromClassId = IVariant::deserialize(stream).toInt();
    entry.toClassId = IVariant::deserialize(stream).toInt();
    // Written as a short, read through the int conversion and narrowed back, so -1 for no
    // association end survives the round trip.
    entry.toClassPos = static_cast<int16_t>(IVariant::deserialize(stream).toInt());
    entry.scopeItemType = IVariant::deserialize(stream).toInt();
    return entry;
}
