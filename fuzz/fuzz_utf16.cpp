// Text crossing between Java (UTF-16 units) and the framework (UTF-8): the
// input read as UTF-8 and as UTF-16 units, each converted there and back.
// A well-formed input comes back unchanged; any input gives well-formed
// output of the other form.
#include "cmcsvalidate.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool wellFormedUtf16(const std::u16string &units)
{
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);

    // UTF-8 -> UTF-16 -> UTF-8: well-formed UTF-16 always; back to the
    // input exactly when the input was well-formed.
    const std::u16string units = CmCSValidate::utf8ToUtf16(bytes);
    if (!wellFormedUtf16(units))
        __builtin_trap();
    const std::string again = CmCSValidate::utf16ToUtf8(units.data(), units.size());
    if (CmCSValidate::utf8ToUtf16(again) != units)
        __builtin_trap();
    if (units.find(u'\uFFFD') == std::u16string::npos && again != bytes)
        __builtin_trap();

    // UTF-16 units -> UTF-8 -> UTF-16: lone surrogates become U+FFFD, all
    // else comes back.
    std::u16string raw(size / 2, u'\0');
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const std::string utf8 = CmCSValidate::utf16ToUtf8(raw.data(), raw.size());
    const std::u16string back = CmCSValidate::utf8ToUtf16(utf8);
    if (!wellFormedUtf16(back) || back.size() > raw.size() || (wellFormedUtf16(raw) && back != raw))
        __builtin_trap();
    const std::string latin1 = CmCSValidate::utf16ToLatin1(raw.data(), raw.size());
    if (latin1.size() != raw.size())
        __builtin_trap();
    return 0;
}
