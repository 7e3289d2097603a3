// Name validation and the field-type table.
#include "cmcsvalidate.h"

#include "ivariant.h"

#include <string_view>
#include <unordered_set>

namespace {

// Counted in bytes; a name of exactly 128 is still accepted.
constexpr size_t kMaxNameLength = 128;

// Index 0 stands for "no type chosen"; then one entry per code, in code order.
constexpr CmTypeStruct kTypeTable[] = {
    {IV_EMPTY, "", 0},
    {IV_SHORT, "short", 2},
    {IV_INT, "int", 4},
    {IV_INT64, "long", 8},
    {IV_FLOAT, "float", 4},
    {IV_DOUBLE, "double", 8},
    {IV_BOOL, "bool", 1},
    {IV_CHAR, "char", 1},
    {IV_CHARSTR, "char", 5},
    {IV_STRING, "String", 20000},
    {IV_DATE, "IDate", 4},
    {IV_TIME, "ITime", 4},
    {IV_DATETIME, "IDateTime", 8},
    {IV_FILEINFO, "IFileInfo", 20000},
    {IV_BYTEBUFFER, "IByteBuffer", 0},
    {IV_LIST, "IVariantV", 0},
    {IV_OBJECT, "IObject", 0},
    {IV_UINT, "unsigned int", 4},
};
constexpr int kTypeTableCount = static_cast<int>(sizeof(kTypeTable) / sizeof(kTypeTable[0]));

// Reserved words of C++20 (alternative operator spellings included) and of
// Java (keywords and the literals true, false, null), which generated code
// cannot use as identifiers.
const std::unordered_set<std::string_view> &reservedWords()
{
    // Built once on first use, which C++ makes thread-safe. The views point at string literals, so
    // they stay valid for the whole run.
    static const std::unordered_set<std::string_view> words = {
        // C++
        "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool",
        "break", "case", "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl",
        "concept", "const", "consteval", "constexpr", "constinit", "const_cast", "continue",
        "co_await", "co_return", "co_yield", "decltype", "default", "delete", "do", "double",
        "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
        "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new",
        "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private",
        "protected", "public", "register", "reinterpret_cast", "requires", "return", "short",
        "signed", "sizeof", "static", "static_assert", "static_cast", "struct", "switch",
        "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid",
        "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t",
        "while", "xor", "xor_eq",
        // Java (those not already listed)
        "abstract", "assert", "boolean", "byte", "extends", "final", "finally", "implements",
        "import", "instanceof", "interface", "native", "null", "package", "strictfp", "super",
        "synchronized", "throws", "transient", "_",
    };
    return words;
}

// Compares plain ranges instead of calling isalpha, whose answer depends on the locale and which
// is undefined for negative char values.
bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// Hands out one of two shared constant objects that live until the program ends, so callers must
// not delete the result. An unknown character set gives a null pointer, which callers have to
// check for.
const CmCSValidate *CmCSValidate::instance(int characterSet)
{
    static const CmCSValidate latin1(CS_LATIN1);
    static const CmCSValidate utf8(CS_UTF8);
    switch (characterSet) {
    case CS_LATIN1:
        return &latin1;
    case CS_UTF8:
        return &utf8;
    default:
        return nullptr;
    }
}

bool CmCSValidate::isValidName(const std::string &name) const
{
    if (name.empty() || name.size() > kMaxNameLength)
        return false;
    // The loop below accepts digits, so this extra test is what rejects a name such as "1abc".
    if (!isAsciiLetter(name[0]) && name[0] != '_')
        return false;
    // Any byte outside ASCII fails here, so the answer is the same for both character sets.
    for (char c : name) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_')
            return false;
    }
    // The lookup is case-sensitive: "class" is refused, "Class" passes. A lone "_" is in the list
    // and refused, while "_a" passes.
    return reservedWords().count(name) == 0;
}

bool CmCSValidate::isValidRole(const std::string &role) const
{
    return isValidName(role);
}

int CmCSValidate::typeStructCount() const
{
    return kTypeTableCount;
}

// An index outside the table yields entry 0, the "no type chosen" entry, so the reference is
// always valid; typeStruct(-1) is an example.
const CmTypeStruct &CmCSValidate::typeStruct(int index) const
{
    if (index < 0 || index >= kTypeTableCount)
        return kTypeTable[0];
    return kTypeTable[index];
}

// Searches by the stored code instead of using it as an index, so lookups do not depend on the
// order of the table. An unknown code gives -1.
int CmCSValidate::typeIndexByType(uint8_t type) const
{
    for (int i = 0; i < kTypeTableCount; ++i) {
        if (kTypeTable[i].type == type)
            return i;
    }
    return -1;
}

// Unlike typeStruct, an unknown code is reported here, by a null pointer. The pointer refers to
// the constant table and never expires.
const CmTypeStruct *CmCSValidate::typeStructByType(uint8_t type) const
{
    const int index = typeIndexByType(type);
    return index < 0 ? nullptr : &kTypeTable[index];
}

std::string CmCSValidate::utf16ToUtf8(const char16_t *units, size_t count)
{
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        // A high surrogate counts only with a low one right after it; testing i + 1 < count first
        // keeps the read inside the input. For D83D DE00 the sum is 0x10000 + 0xF400 + 0x200 =
        // 0x1F600, and the extra ++i consumes the second unit.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // An unpaired surrogate becomes the replacement character U+FFFD; the unit after it is
            // still converted on its own.
            c = 0xFFFD;
        }
        // The ranges select one to four bytes. U+00E9 takes two: 0xC0 | 3 = C3, then 0x80 | 0x29 =
        // A9.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string CmCSValidate::utf16ToLatin1(const char16_t *units, size_t count)
{
    std::string out(count, '?');
    for (size_t i = 0; i < count; ++i)
        if (units[i] <= 0xFF)
            out[i] = static_cast<char>(units[i]);
    return out;
}

std::u16string CmCSValidate::utf8ToUtf16(const std::string &text)
{
    std::u16string out;
    // Enough for any input, since no byte yields more than one unit: a four-byte sequence gives
    // two.
    out.reserve(text.size());
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        int length = 0;
        uint32_t c = 0;
        // Smallest value that needs this sequence length; it exposes overlong forms such as C0 80,
        // which decodes to 0, below 0x80.
        uint32_t least = 0;
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            length = 2, c = b & 0x1F, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3, c = b & 0x0F, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4, c = b & 0x07, least = 0x10000;
        }
        // Length is still 0 for a stray continuation byte or a lead byte from F8 up. The end check
        // comes before the loop so that a truncated sequence is not read past the text.
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                c = (c << 6) | (s[i + k] & 0x3F);
        }
        // Bad input costs one U+FFFD and advances a single byte, so decoding picks up again at the
        // next good character: E2 82 41 gives two U+FFFD and then "A". Encoded surrogates and
        // values above 10FFFF are refused too.
        if (!valid || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // Splits the value into a surrogate pair, the reverse of utf16ToUtf8: 1F600 less 10000 is
        // F600, giving D800 + 3D and DC00 + 200.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += length;
    }
    return out;
}
