/*
 * Splits a text into words and quoted strings with a cursor that stays between 0 and the text
 * length. Reading moves the cursor through incrPos, which also copies each passed character into
 * the cache while caching is on, so a caller can collect the raw source of what was read. A word
 * ends in front of a delimiter, which the caller inspects with currChar and steps over itself; an
 * empty token therefore means a delimiter or the end.
 */
#include "tessary/core/fwtokenizer.h"

#include "iexception.h"

#include <cstring>

namespace {

const char *const SOURCE = "src/tessary/fwtokenizer";

} // namespace

// Keeps the pointer, not a copy, so the text must outlive the tokenizer. A null text reads as an
// empty one.
FwTokenizer::FwTokenizer(const char *text)
    : m_input(text ? text : ""),
      m_length(static_cast<unsigned int>(std::strlen(m_input))),
      m_pos(0),
      m_caching(false)
{
}

bool FwTokenizer::isDelimiter(char c)
{
    switch (c) {
    case '!': case '#': case '&': case '(': case ')': case '*': case '+': case ',':
    case '-': case '.': case '/': case ':': case ';': case '<': case '=': case '>':
    case '[': case ']': case '{': case '|': case '}': case '~':
        return true;
    default:
        return false;
    }
}

bool FwTokenizer::isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char FwTokenizer::currChar() const
{
    return m_pos < m_length ? m_input[m_pos] : '\0';
}

char FwTokenizer::nextChar()
{
    trim_l();
    return currChar();
}

void FwTokenizer::incrPos()
{
    if (m_pos >= m_length)
        return;
    if (m_caching)
        m_cache += m_input[m_pos];
    ++m_pos;
}

bool FwTokenizer::atEnd() const
{
    return m_pos >= m_length;
}

void FwTokenizer::trim_l()
{
    while (m_pos < m_length && isWhiteSpace(m_input[m_pos]))
        incrPos();
}

std::string FwTokenizer::nextToken()
{
    trim_l();
    std::string token;
    char openQuote = '\0';
    bool escape = false;

    while (!atEnd()) {
        const char c = currChar();
        const bool isQuote = c == '\'' || c == '"';

        if (!openQuote && (isDelimiter(c) || isWhiteSpace(c)))
            break;
        // A double quote after word characters starts the next token, unless a
        // backslash made it ordinary.
        if (c == '"' && !openQuote && !token.empty() && !escape)
            break;

        incrPos();
        // A backslash is dropped and makes the next character ordinary, so 'it\'s' is one token,
        // read as 'it's' with its outer quotes kept; a doubled backslash yields one.
        if (c == '\\') {
            if (escape)
                token += '\\';
            escape = !escape;
            continue;
        }
        token += c;
        if (isQuote && !escape) {
            if (c == openQuote)
                return token;
            if (!openQuote)
                openQuote = c;
        }
        escape = false;
    }

    // Both breaks above need openQuote unset, so an open quote here means the text ran out inside
    // a string.
    if (openQuote)
        throw IException(IEX_PARSE, SOURCE, __LINE__, "FwTokenizer::nextToken",
                         "Missing final quotation for string: " + token, {IVariant(m_pos)});
    return token;
}

std::string FwTokenizer::tryNextToken()
{
    const unsigned int savedPos = m_pos;
    const bool savedCaching = m_caching;
    const std::string savedCache = m_cache;
    const auto restore = [&] {
        m_pos = savedPos;
        m_caching = savedCaching;
        m_cache = savedCache;
    };

    // Characters read ahead must stay out of the cache, or the real read later would add them
    // twice.
    m_caching = false;
    try {
        std::string token = nextToken();
        restore();
        return token;
    } catch (...) {
        restore();
        throw;
    }
}

FwQToken FwTokenizer::nextQToken()
{
    FwQToken result;
    std::string token = nextToken();
    trim_l();
    while (currChar() == ':') {
        incrPos();
        if (currChar() != ':')
            throw IException(IEX_PARSE, SOURCE, __LINE__, "FwTokenizer::nextQToken",
                             ": expected", {IVariant(m_pos)});
        incrPos();
        result.addEntry(token);
        token = nextToken();
        trim_l();
    }
    // Blank input gives the empty token, but once a "::" was read an empty last name is kept:
    // "A::" gives "A" and "".
    if (!token.empty() || !result.isEmpty())
        result.addEntry(token);
    return result;
}

void FwTokenizer::cacheEnclosedStr(char open, char close)
{
    trim_l();
    if (currChar() != open || atEnd())
        return;
    // The opening character is passed before caching starts and the loop stops in front of the
    // closing one, so "(a(b)c)" caches "a(b)c" and leaves the cursor on the last parenthesis for
    // the caller to consume.
    incrPos();
    m_caching = true;
    m_cache.clear();

    int depth = 1;
    while (!atEnd()) {
        const char c = currChar();
        // The closing character is tested first, so that a pair of equal
        // characters encloses its text instead of nesting forever.
        if (c == close)
            --depth;
        else if (c == open)
            ++depth;
        if (depth == 0)
            break;
        incrPos();
    }

    m_caching = false;
    if (depth != 0)
        throw IException(IEX_PARSE, SOURCE, __LINE__, "FwTokenizer::cacheEnclosedStr",
                         "String not currectly ended", {IVariant(m_pos)});
}

void FwTokenizer::startCaching()
{
    m_caching = true;
    m_cache.clear();
}

void FwTokenizer::endCaching()
{
    // The collected text stays in the cache until the next start or rewind clears it.
    m_caching = false;
}

void FwTokenizer::rewind()
{
    m_pos = 0;
    m_cache.clear();
}

void FwTokenizer::setPos(unsigned int pos)
{
    // A position past the end is cut to the length, which atEnd reports as the end.
    m_pos = pos < m_length ? pos : m_length;
}
