// FwTokenizer: the character tokenizer under every text parser of the
// framework (terms, paths, filter expressions, scope strings, SQL statements,
// method parameter lists).
//
// Inputs are short texts (a scope string, a where clause, a parameter list),
// read once from left to right; backtracking happens only through setPos to a
// remembered place. The tokenizer hands out words and quoted strings and
// never consumes a punctuation character through its token operations: a
// parser looks at the next character with nextChar, decides what it means and
// consumes it with incrPos. While caching is on, every consumed character is
// recorded, so that a parser can keep the exact source text of a part.
#pragma once

#include "tessary/core/tessary_export.h"

#include "tessary/core/fwqtoken.h"

#include <string>

/// A read position over a zero-terminated text, with an optional record of
/// the consumed characters.
///
/// Character classes, by byte value: white space is what isspace gives in
/// the "C" locale (blank, \t, \n, \v, \f, \r; never a byte of 0x80 or
/// above); the 22 delimiters ! # & ( ) * + , - . / : ; < = > [ ] { | } ~;
/// the quote characters ' and "; the escape character backslash; every other
/// byte is a word character.
///
/// Errors are IException kind 2 (parse) whose only argument is the position
/// (unsigned int) at the failure.
///
/// Copyable: a copy has its own position and cache and reads the same text.
/// The caller keeps the text alive and unchanged while the tokenizer (and
/// every copy) exists. Not thread-safe; one thread at a time.
class TESSARY_EXPORT FwTokenizer {
public:
    /// A tokenizer at position 0 of `text`, caching off, cache empty. A null
    /// `text` reads as the empty text.
    explicit FwTokenizer(const char *text);

    /// The character at the position; 0 at the end. Skips and consumes
    /// nothing.
    char currChar() const;
    /// Skips white space (recording it while caching), then returns the
    /// character at the position without consuming it; 0 at the end.
    char nextChar();
    /// Consumes the character at the position: records it while caching and
    /// advances by one. At the end of the text nothing happens.
    void incrPos();
    /// True when the position stands on the terminating zero. Skips nothing.
    bool atEnd() const;

    /// Skips white space, then reads the next word or quoted string.
    ///
    /// A word ends before white space, a delimiter, or a double quote that
    /// follows word characters; none of these is consumed. A quote character
    /// opens a quoted part (also in the middle of a word, for '); inside it,
    /// white space and delimiters belong to the token, and the matching quote
    /// ends the token at once. Quotes stay part of the token. A backslash is
    /// never part of the token: before a quote character it makes that quote
    /// ordinary, two backslashes give one; before any other character it is
    /// dropped and that character is read as usual.
    ///
    /// Returns the empty string at the end of the text and at a delimiter
    /// (which is not consumed). Throws IException kind 2 "Missing final
    /// quotation for string: " followed by the token read so far when the
    /// text ends inside a quoted part, with the position at the end.
    std::string nextToken();

    /// The token nextToken would return now; position, caching and cache are
    /// left as they were, also when it throws (as nextToken).
    std::string tryNextToken();

    /// Reads a qualified name: a token, then, while the next character (after
    /// white space) is ':', that colon, a second ':' directly after it, and
    /// the next token. White space may stand around the "::". The last token
    /// is added when it is not empty or names were read before, so "A::"
    /// gives "A" and "", and a text that starts with another delimiter gives
    /// the empty token. Throws IException kind 2 ": expected" when a single
    /// ':' is not directly followed by another, with the position of the
    /// character after it; exceptions of nextToken pass through.
    FwQToken nextQToken();

    /// Records the text enclosed by a balanced pair of brackets. Skips white
    /// space; when the character there is not `open`, nothing else happens.
    /// Otherwise consumes `open`, empties the cache and records every
    /// character up to the matching `close` (nested pairs balance; quotes are
    /// not considered), leaving the position on that `close` and caching off.
    /// Throws IException kind 2 "String not currectly ended" with the
    /// position at the end when the text ends first.
    void cacheEnclosedStr(char open, char close);

    /// Turns caching on and empties the cache.
    void startCaching();
    /// Turns caching off; the cache keeps its text.
    void endCaching();
    /// Back to position 0 with an empty cache; caching is unchanged.
    void rewind();

    unsigned int pos() const { return m_pos; }
    /// Goes to `pos`, a place remembered from pos(); a value beyond the end
    /// of the text stands at the end.
    void setPos(unsigned int pos);
    /// The recorded text.
    const std::string &cache() const { return m_cache; }

    /// True for the 22 delimiter characters.
    static bool isDelimiter(char c);
    /// True for the white space of the "C" locale.
    static bool isWhiteSpace(char c);

protected:
    /// Consumes white space, recording it while caching.
    void trim_l();

private:
    const char *m_input;   // the text, not owned; zero-terminated
    unsigned int m_length; // number of characters before the terminating zero
    unsigned int m_pos;    // index of the current character, 0 to m_length
    bool m_caching;        // consumed characters are appended to m_cache
    std::string m_cache;   // the recorded text
};
