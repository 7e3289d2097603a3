// Sync-entry lists and single sync entries, read against the gallery schema.
#include "fuzzsupport.h"

#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool list = data[0] & 1;
    fuzz::Reader r = fuzz::readerOf(data + 1, size - 1);
    fuzz::tolerate([&] {
        if (list)
            delete FwSyncEntries::deserialize(&r.task);
        else
            delete FwSyncEntry::deserialize(&r.task);
    });
    return 0;
}
