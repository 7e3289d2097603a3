/*
 * Filters token reads from a shared tokenizer so that a statement part's parser sees an empty
 * token at its closing keyword and learns which one from endKeyword().
 */
#include "tessary/sql/fwtokenizerpartsql.h"

#include "tessary/core/fwtokenizer.h"

#include "cmtext.h"

#include <utility>

FwTokenizerPartSQL::FwTokenizerPartSQL(std::vector<std::string> endKeywords, FwTokenizer &tokenizer)
    : m_endKeywords(std::move(endKeywords)), m_tokenizer(&tokenizer)
{
}

const std::string *FwTokenizerPartSQL::findEndKeyword(const std::string &token) const
{
    for (const std::string &keyword : m_endKeywords)
        if (strcmp_insensitive(keyword, token) == 0)
            return &keyword;
    return nullptr;
}

std::string FwTokenizerPartSQL::nextToken()
{
    std::string token = m_tokenizer->nextToken();
    if (const std::string *keyword = findEndKeyword(token)) {
        // Later reads never clear this, so an ordinary token can follow while the old keyword
        // still stands.
        m_endKeyword = *keyword;
        return std::string();
    }
    return token;
}

FwQToken FwTokenizerPartSQL::nextQToken()
{
    FwQToken token = m_tokenizer->nextQToken();
    // A qualified name such as Pkg::From has two entries and passes through, even when From is an
    // end keyword.
    if (token.count() == 1) {
        if (const std::string *keyword = findEndKeyword(token.entry(0))) {
            m_endKeyword = *keyword;
            return FwQToken();
        }
    }
    return token;
}
