/*
 * Keeps shared cores in one vector and searches it from the front. The pointer form of find rests
 * on indexOf, which compares identity; the id form reads the cores, so with a repeated id the
 * first one wins.
 */
#include "tessary/graph/fwobjcorev.h"

#include "tessary/graph/fwobjcore.h"

#include "iexception.h"

FwObjCoreV::FwObjCoreV() = default;
FwObjCoreV::~FwObjCoreV() = default;
FwObjCoreV::FwObjCoreV(const FwObjCoreV &other) = default;
FwObjCoreV &FwObjCoreV::operator=(const FwObjCoreV &other) = default;

void FwObjCoreV::add(const std::shared_ptr<FwObjCore> &core)
{
    m_cores.insert(m_cores.count(), core);
}

std::shared_ptr<FwObjCore> FwObjCoreV::at(uint64_t index) const
{
    // npos is the largest index value, so passing on the result of a failed indexOf ends here too.
    if (index >= m_cores.count())
        throw IException(IEX_BAD_INDEX, "src/tessary/fwobjcorev", __LINE__, "FwObjCoreV::at", "");
    return m_cores[index];
}

std::shared_ptr<FwObjCore> FwObjCoreV::find(const std::shared_ptr<FwObjCore> &core) const
{
    return indexOf(core) == npos ? nullptr : core;
}

std::shared_ptr<FwObjCore> FwObjCoreV::find(int64_t id) const
{
    // add accepts empty pointers, so an entry is tested before its id is read.
    for (const std::shared_ptr<FwObjCore> &core : m_cores)
        if (core && core->id() == id)
            return core;
    return nullptr;
}

uint64_t FwObjCoreV::indexOf(const std::shared_ptr<FwObjCore> &core) const
{
    if (!core)
        return npos;
    for (uint64_t index = 0; index < m_cores.count(); ++index)
        if (m_cores[index] == core)
            return index;
    return npos;
}
