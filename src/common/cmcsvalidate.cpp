// Name validation and the field-type table.
#include "cmcsvalidate.h"

#include "ivariant.h"

#include <string_view>
#include <unordered_set>

namespace {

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

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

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
    if (!isAsciiLetter(name[0]) && name[0] != '_')
        return false;
    for (char c : name) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_')
            return false;
    }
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

const CmTypeStruct &CmCSValidate::typeStruct(int index) const
{
    if (index < 0 || index >= kTypeTableCount)
        return kTypeTable[0];
    return kTypeTable[index];
}

int CmCSValidate::typeIndexByType(uint8_t type) const
{
    for (int i = 0; i < kTypeTableCount; ++i) {
        if (kTypeTable[i].type == type)
            return i;
    }
    return -1;
}

const CmTypeStruct *CmCSValidate::typeStructByType(uint8_t type) const
{
    const int index = typeIndexByType(type);
    return index < 0 ? nullptr : &kTypeTable[index];
}
