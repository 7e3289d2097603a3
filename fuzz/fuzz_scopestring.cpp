// Scope strings (items, flags, select, order-by and where parts) parsed in
// the gallery schema; a scope made is copied.
#include "fuzzsupport.h"

#include "tessary/scope/iscope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text = fuzz::textOf(data, size);
    fuzz::tolerate([&] {
        std::shared_ptr<IScope> scope = IScope::Create(fuzz::schema().ctx, text);
        if (scope)
            (void)scope->clone();
    });
    return 0;
}
