// Cron expressions: compiled, then asked for their next time points.
#include "cmcron.h"
#include "iexception.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Feeds each answer of cron_next back in as the next starting point, at most three times; an
// IException on the way ends the input normally.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The text stops at the first NUL byte: the bytes a, NUL, b give "a".
    const std::string text = std::string(reinterpret_cast<const char *>(data), size).c_str();
    try {
        const CmCron cron = CmCron::makeCron(text);
        CmCron::TimePoint at{};
        for (int i = 0; i < 3; ++i) {
            const auto next = cron.cron_next(at);
            if (!next)
                break;
            at = *next;
        }
    } catch (const IException &) {
    }
    return 0;
}
