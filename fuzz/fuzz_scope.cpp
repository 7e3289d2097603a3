// Scope records: scopes, scope lists, id maps and scope path entries, read
// against the gallery schema.
#include "fuzzsupport.h"

#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeidmap.h"
#include "tessary/scope/fwscopepathentry.h"
#include "tessary/scope/fwscopev.h"

// The first byte modulo 4 picks the record kind, so 7 selects path entries (7 % 4 = 3), and the
// other bytes form the reader's stream. The first three kinds read one record; path entries are
// read repeatedly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t choice = data[0] % 4;
    fuzz::Reader r = fuzz::readerOf(data + 1, size - 1);
    fuzz::tolerate([&] {
        switch (choice) {
        case 0:
            (void)FwScope::deserialize(&r.task);
            break;
        case 1:
            (void)FwScopeV::deserialize(&r.task);
            break;
        case 2:
            (void)FwScopeIdMap::deserialize(&r.task);
            break;
        default:
            // Ends only when the stream is used up or a read throws.
            while (r.stream->available() > 0)
                (void)FwScopePathEntry::deserialize(&r.task);
            break;
        }
    });
    return 0;
}
