/*
 * Writes and reads the ids a save hands back as three runs of number pairs on the task's stream.
 * The runs carry no label, so both directions must go through scopes, scope items and attributes
 * in the same order.
 */
#include "tessary/scope/fwscopeidmap.h"

#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include "iistream.h"
#include "ivariant.h"

#include <memory>

namespace {

void writeIds(const std::map<int32_t, int32_t> &ids, const std::shared_ptr<IIStream> &stream)
{
    // The count goes first even for an empty map, so the reader finds the next map's count right
    // behind it. The pairs -1 to 40 and -2 to 41 give 2, -2, 41, -1, 40.
    IVariant(static_cast<unsigned int>(ids.size())).serialize(stream);
    for (const auto &[temporary, stored] : ids) {
        IVariant(static_cast<int>(temporary)).serialize(stream);
        IVariant(static_cast<int>(stored)).serialize(stream);
    }
}

void readIds(std::map<int32_t, int32_t> &ids, const std::shared_ptr<IIStream> &stream)
{
    const int count = IVariant::deserialize(stream).toInt();
    for (int i = 0; i < count; ++i) {
        const int temporary = IVariant::deserialize(stream).toInt();
        const int stored = IVariant::deserialize(stream).toInt();
        ids[temporary] = stored;
    }
}

} // namespace

void FwScopeIdMap::serialize(IServerTask *task) const
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    writeIds(scopeIds, stream);
    writeIds(scopeItemIds, stream);
    writeIds(scopeItemAttrIds, stream);
}

FwScopeIdMap FwScopeIdMap::deserialize(IServerTask *task)
{
    const std::shared_ptr<IIStream> stream = task->p()->istream();
    FwScopeIdMap map;
    readIds(map.scopeIds, stream);
    readIds(map.scopeItemIds, stream);
    readIds(map.scopeItemAttrIds, stream);
    return map;
}
