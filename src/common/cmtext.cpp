// Text helpers.
#include "cmtext.h"

#include <charconv>
#include <clocale>
#include <locale>
#include <mutex>
#include <string_view>
#include <system_error>

namespace {

// Parses and formats numbers, and trims, splits, replaces and compares text byte by byte, with
// case rules for ASCII letters only. Number parsing runs in two steps: numberPart cuts the text
// down to what from_chars accepts, then parseNumber returns the caller's default unless all of the
// rest is one number. NumberOutOfRange repeats the first step and the conversion to tell an
// overflow from malformed text, which that default hides. The text functions share no mutable
// state; initLocaleInfo changes the locale of the whole process.
constexpr const char *kBlanks = " \t\r\n";

// Bytes from 0x80 up pass unchanged, so the letters of a UTF-8 text outside ASCII match only in
// the same case.
unsigned char foldCase(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The number text of `text` without surrounding blanks and with one leading
// '+' dropped (from_chars takes no '+'); empty when nothing is left or when
// '+' is followed by a second sign.
std::string_view numberPart(const std::string &text)
{
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(kBlanks);
    // The view points into `text`, so it is valid only while the caller's string lives unchanged.
    std::string_view part(text.data() + first, last - first + 1);
    if (part.front() == '+') {
        part.remove_prefix(1);
        // Without the sign check "+-5" would lose its plus and parse as -5.
        if (part.empty() || part.front() == '-' || part.front() == '+')
            return {};
    }
    return part;
}

template <class Number>
Number parseNumber(const std::string &text, Number defaultValue)
{
    const std::string_view part = numberPart(text);
    if (part.empty())
        return defaultValue;
    Number value{};
    const char *end = part.data() + part.size();
    const std::from_chars_result r = std::from_chars(part.data(), end, value);
    // The end check rejects trailing text such as "12abc" or "1 2". A value too large for Number
    // also yields the default, such as 3000000000 for a 32-bit int.
    if (r.ec != std::errc() || r.ptr != end)
        return defaultValue;
    return value;
}

} // namespace

std::string trim(const std::string &text)
{
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

void replaceAll(std::string &text, const std::string &from, const std::string &to)
{
    if (from.empty())
        return;
    std::string result;
    size_t start = 0;
    size_t pos = text.find(from);
    if (pos == std::string::npos)
        return;
    result.reserve(text.size());
    // The search goes on behind each match in the old text, so inserted text is not searched
    // again: "aaa" with "aa" replaced by "a" becomes "aa". `text` stays untouched until the swap,
    // so `from` and `to` may even refer to it.
    while (pos != std::string::npos) {
        result.append(text, start, pos - start);
        result.append(to);
        start = pos + from.size();
        pos = text.find(from, start);
    }
    result.append(text, start, std::string::npos);
    text.swap(result);
}

std::vector<std::string> splitString(const std::string &text, const std::string &separator,
                                     int maxSplits)
{
    std::vector<std::string> parts;
    // An empty separator is found at every position without moving `start`, so the loop below
    // would not advance.
    if (separator.empty()) {
        parts.push_back(text);
        return parts;
    }
    size_t start = 0;
    int splits = 0;
    // A negative maxSplits means no limit, and 0 keeps the text whole. "a,b,c" split at "," with
    // maxSplits 1 gives "a" and "b,c".
    while (maxSplits < 0 || splits < maxSplits) {
        const size_t pos = text.find(separator, start);
        if (pos == std::string::npos)
            break;
        parts.emplace_back(text, start, pos - start);
        start = pos + separator.size();
        ++splits;
    }
    // The rest is added even when empty, so the result has at least one part and "a," gives "a"
    // and "".
    parts.emplace_back(text, start, std::string::npos);
    return parts;
}

int strcmp_insensitive(const char *a, const char *b, size_t maxLength)
{
    if (!a)
        a = "";
    if (!b)
        b = "";
    for (size_t i = 0; i < maxLength; ++i) {
        const unsigned char ca = foldCase(static_cast<unsigned char>(a[i]));
        const unsigned char cb = foldCase(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // Tested after the difference: when only one text ends here, its 0 already decided the
        // order, so neither is read past its terminator.
        if (ca == 0)
            return 0;
    }
    return 0;
}

// Unlike the pointer version, this goes by size, so zero bytes inside the strings are compared
// too. With an equal common part the shorter one sorts first: "ab" before "ABC".
int strcmp_insensitive(const std::string &a, const std::string &b)
{
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
        const unsigned char ca = foldCase(static_cast<unsigned char>(a[i]));
        const unsigned char cb = foldCase(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int StringToInt(const std::string &text, int defaultValue)
{
    return parseNumber<int>(text, defaultValue);
}

int64_t StringToInt64(const std::string &text, int64_t defaultValue)
{
    return parseNumber<int64_t>(text, defaultValue);
}

double StringToDouble(const std::string &text, double defaultValue)
{
    return parseNumber<double>(text, defaultValue);
}

bool NumberOutOfRange(const std::string &text, bool floating)
{
    const std::string_view part = numberPart(text);
    const char *end = part.data() + part.size();
    std::from_chars_result r{};
    if (floating) {
        double value = 0;
        r = std::from_chars(part.data(), end, value);
    } else {
        int64_t value = 0;
        r = std::from_chars(part.data(), end, value);
    }
    // On overflow from_chars still sets ptr behind the digits, so overlong digits followed by
    // other text count as malformed. Integers are measured against int64_t: 3000000000 is in range
    // here even where StringToInt returns its default.
    return !part.empty() && r.ec == std::errc::result_out_of_range && r.ptr == end;
}

std::string LongToStringF(int64_t value, bool grouped)
{
    // The magnitude as unsigned, so that the smallest int64 has one too.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Filled from the end backwards. The longest result takes 26 characters: 19 digits, 6 commas
    // and a sign.
    char buffer[32];
    char *p = buffer + sizeof(buffer);
    int digits = 0;
    do {
        // The comma goes in only when another digit follows, so 123 stays "123" and 1234567
        // becomes "1,234,567".
        if (grouped && digits > 0 && digits % 3 == 0)
            *--p = ',';
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
        ++digits;
    } while (magnitude != 0);
    if (value < 0)
        *--p = '-';
    return std::string(p, buffer + sizeof(buffer));
}

std::string IntToString(int value)
{
    return LongToStringF(value, /*grouped=*/false);
}

std::string toLower(const std::string &text)
{
    std::string result(text);
    for (char &c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

std::string toUpper(const std::string &text)
{
    std::string result(text);
    for (char &c : result) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

bool startsWith(const std::string &text, const std::string &part)
{
    return text.size() >= part.size() && text.compare(0, part.size(), part) == 0;
}

bool endsWith(const std::string &text, const std::string &part)
{
    // The size check must come first, or the unsigned subtraction would wrap and compare would
    // throw.
    return text.size() >= part.size()
        && text.compare(text.size() - part.size(), part.size(), part) == 0;
}

// Makes number formatting that follows the global locale use a decimal point. Only the first
// completed call acts, so a later locale change elsewhere is not undone by calling this again.
void initLocaleInfo()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The C++ global locale keeps its other categories. Installing it may
        // reset the C library's categories by name, so LC_NUMERIC is set
        // afterwards.
        std::locale::global(
            std::locale(std::locale(), std::locale::classic(), std::locale::numeric));
        std::setlocale(LC_NUMERIC, "C");
    });
}
