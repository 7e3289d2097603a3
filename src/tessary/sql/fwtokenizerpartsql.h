// FwTokenizerPartSQL: the view over a tokenizer through which one part of an
// SQL SELECT statement (select list, FROM list, WHERE part) reads its tokens
// and which stops at the words that end that part.
#pragma once

#include "tessary/core/tessary_export.h"

#include "tessary/core/fwqtoken.h"

#include <string>
#include <vector>

class FwTokenizer;

/// A view over one FwTokenizer with a list of end keywords.
///
/// Only the token reads go through the view; characters, terms and
/// conditions are read from the underlying tokenizer. A token that equals
/// one of the end keywords (without regard to ASCII letter case) is consumed,
/// recorded as endKeyword() in the spelling of the list entry, and handed out
/// as the empty token.
///
/// Does not own the tokenizer, which must outlive the view. Not thread-safe;
/// one thread at a time.
class TESSARY_EXPORT FwTokenizerPartSQL {
public:
    /// A view over `tokenizer` ending at `endKeywords`; no end keyword met.
    FwTokenizerPartSQL(std::vector<std::string> endKeywords, FwTokenizer &tokenizer);

    /// The tokenizer's next token (FwTokenizer::nextToken); an end keyword
    /// gives the empty string and is recorded. The token is consumed in both
    /// cases. IExceptions of the tokenizer pass through.
    std::string nextToken();
    /// The tokenizer's next qualified token (FwTokenizer::nextQToken); a
    /// token of exactly one name that is an end keyword gives the empty token
    /// and is recorded. IExceptions of the tokenizer pass through.
    FwQToken nextQToken();

    /// The end keyword met last, as its list entry is written; empty until
    /// one is met.
    const std::string &endKeyword() const { return m_endKeyword; }
    /// The underlying tokenizer.
    FwTokenizer &tokenizer() const { return *m_tokenizer; }

private:
    /// The list entry that `token` equals without regard to case, or null.
    const std::string *findEndKeyword(const std::string &token) const;

    std::string m_endKeyword;                // end keyword met last; empty until one is met
    std::vector<std::string> m_endKeywords;  // the words that end this part
    FwTokenizer *m_tokenizer;                // not owned
};
