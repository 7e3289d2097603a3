/*
 * Keeps a qualified name as an ordered list of names and converts it from and to text joined with
 * "::". Reading and editing go straight to that list, whose own index checks decide what a bad
 * position does. The keyword tests rest on two helpers, one ignoring letter case and one exact,
 * and both accept a token of a single name only, so a qualified name never passes for a keyword.
 */
#include "tessary/core/fwqtoken.h"

#include "cmtext.h"

#include <utility>

FwQToken::FwQToken() = default;
FwQToken::FwQToken(const FwQToken &other) = default;
FwQToken::FwQToken(FwQToken &&other) noexcept = default;
FwQToken &FwQToken::operator=(const FwQToken &other) = default;
FwQToken &FwQToken::operator=(FwQToken &&other) noexcept = default;
FwQToken::~FwQToken() = default;

FwQToken FwQToken::fromString(const std::string &text)
{
    FwQToken token;
    for (const std::string &part : splitString(text, "::", -1))
        token.addEntry(part);
    return token;
}

std::string FwQToken::toString() const
{
    std::string text;
    for (short i = 0; i < m_names.count(); ++i) {
        if (i > 0)
            text += "::";
        text += m_names[i];
    }
    return text;
}

std::string FwQToken::firstToken() const
{
    return isEmpty() ? std::string() : m_names[0];
}

std::string FwQToken::lastToken() const
{
    return isEmpty() ? std::string() : m_names[static_cast<short>(m_names.count() - 1)];
}

FwQToken FwQToken::prefix() const
{
    FwQToken token;
    // Comparing i + 1 stops before the last name: "A::B::C" yields A and B, while a count of 0 or
    // 1 fails the test at once.
    for (short i = 0; i + 1 < m_names.count(); ++i)
        token.addEntry(m_names[i]);
    return token;
}

void FwQToken::addEntry(const std::string &name)
{
    m_names.insert(m_names.count(), name);
}

void FwQToken::insert(short index, const std::string &name)
{
    m_names.insert(index, name);
}

void FwQToken::remove(short index)
{
    m_names.remove(index);
}

void FwQToken::replace(short index, const std::string &name)
{
    // With index equal to count() the removal does nothing and the insertion appends, so the token
    // grows by one name. Further out the removal again does nothing and the insertion throws.
    remove(index);
    insert(index, name);
}

bool FwQToken::operator==(const FwQToken &other) const
{
    if (m_names.count() != other.m_names.count())
        return false;
    for (short i = 0; i < m_names.count(); ++i) {
        if (m_names[i] != other.m_names[i])
            return false;
    }
    return true;
}

bool FwQToken::operator==(const std::string &name) const
{
    return m_names.count() == 1 && m_names[0] == name;
}

bool FwQToken::isKeyword(const char *keyword) const
{
    // The count is tested first because an empty token has no name 0 to read. Both "select" and
    // "Select" match SELECT.
    return m_names.count() == 1 && strcmp_insensitive(m_names[0], std::string(keyword)) == 0;
}

bool FwQToken::isWord(const char *word) const
{
    return m_names.count() == 1 && m_names[0] == word;
}

bool FwQToken::isSelect() const { return isKeyword("SELECT"); }
bool FwQToken::isFrom() const { return isKeyword("FROM"); }
bool FwQToken::isCase() const { return isKeyword("CASE"); }
bool FwQToken::isWhen() const { return isKeyword("WHEN"); }
bool FwQToken::isThen() const { return isKeyword("THEN"); }
bool FwQToken::isElse() const { return isKeyword("ELSE"); }
bool FwQToken::isEnd() const { return isKeyword("END"); }
bool FwQToken::isTrue() const { return isWord("true"); }
bool FwQToken::isFalse() const { return isWord("false"); }
bool FwQToken::isThis() const { return isWord("this"); }
bool FwQToken::isVoid() const { return isWord("void"); }
bool FwQToken::isReturn() const { return isWord("return"); }
bool FwQToken::isStatic() const { return isWord("static"); }
bool FwQToken::isStar() const { return isWord("*"); }

bool FwQToken::isNull(bool caseInsensitive) const
{
    return caseInsensitive ? isKeyword("null") : isWord("null");
}
