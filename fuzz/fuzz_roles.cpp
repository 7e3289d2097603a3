// Role contexts, sessions and application records, read in the gallery
// schema's service context.
#include "fuzzsupport.h"

#include "tessary/roles/fwrolecontext.h"
#include "tessary/runtime/fwapplication.h"
#include "tessary/runtime/fwsession.h"

// The first byte modulo 3 picks the record kind: 0 a role context, 1 a session, 2 an application.
// The rest is read through the task of one fuzz::Reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Without this check an empty input would read data[0] out of bounds and size - 1 would wrap.
    if (size < 1)
        return 0;
    const int choice = data[0] % 3;
    fuzz::Reader r = fuzz::readerOf(data + 1, size - 1);
    fuzz::tolerate([&] {
        if (choice == 2) {
            std::unique_ptr<FwApplication> read(FwApplication::deserialize(&r.task));
            (void)read->applicationID();
        } else if (choice == 1) {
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
