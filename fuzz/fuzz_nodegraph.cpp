// Node-graph and node-list records read against the gallery schema; a graph
// read is measured, printed, cloned and freed, which must all end.
#include "fuzzsupport.h"

#include "tessary/graph/fwnode.h"
#include "tessary/graph/fwnodev.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool list = data[0] & 1;
    fuzz::Reader r = fuzz::readerOf(data + 1, size - 1);
    fuzz::tolerate([&] {
        if (list) {
            (void)FwNodeV::deserialize(&r.task);
            return;
        }
        std::shared_ptr<FwNode> root = FwNode::deserialize(&r.task, nullptr);
        if (!root)
            return;
        (void)root->dataSize();
        (void)root->toString();
        (void)root->clone(nullptr);
    });
    return 0;
}
