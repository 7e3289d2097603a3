// Whole-element schema records (packages with their classes, fields,
// associations and generalizations; users, groups, links and tasks) read in
// the gallery schema's service context.
#include "fuzzsupport.h"

#include "tessary/schema/fwschema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Reader r = fuzz::readerOf(data, size);
    fuzz::tolerate([&] {
        while (r.stream->available() > 0) {
            std::unique_ptr<FwSchema> read(FwSchema::deserializeSchema(&r.task));
            // A package record leaves its tree as the task's root package;
            // the next record is read in the gallery schema again.
            r.task.p()->setRootPackage(fuzz::schema().root);
        }
    });
    return 0;
}
