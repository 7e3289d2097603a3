// Role contexts and sessions, read in the gallery schema's service context.
#include "fuzzsupport.h"

#include "tessary/roles/fwrolecontext.h"
#include "tessary/runtime/fwsession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool session = data[0] & 1;
    fuzz::Reader r = fuzz::readerOf(data + 1, size - 1);
    fuzz::tolerate([&] {
        if (session) {
            if (auto read = FwSession::deserialize(&r.task))
                (void)read->user();
        } else {
            std::unique_ptr<FwRoleContext> read(FwRoleContext::deserialize(&r.task));
            if (read)
                (void)read->toString();
        }
    });
    return 0;
}
