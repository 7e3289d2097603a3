// Requests as a server worker reads them from a client's connection: the
// wire dispatch over a server that accepts every call and answers empty
// results, with the gallery schema as every service. Whatever the bytes,
// the dispatch writes a reply or gives the connection up; it never throws.
#include "fuzzsupport.h"

#include "dornhall/server/svrremotecall.h"

#include "support/nullserver.h"

#include "tessary/runtime/iservertaskprivate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static vktest::NullServer server;
    static SvrRemoteCall call(&server, [](const std::string &) { return fuzz::schema().ctx.get(); });
    fuzz::Reader r = fuzz::readerOf(data, size);
    // A worker's request object starts empty: the dispatch binds what the
    // request names.
    r.task.p()->setServiceCtx(nullptr);
    call.handle(&r.task);
    return 0;
}
