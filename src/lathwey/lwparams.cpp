/*
 * Scans a statement text once from left to right and copies it, exchanging parameter colons for
 * the placeholders of one database. Where a literal, quoted name or comment starts,
 * lwRewriteParams asks a skip helper for its end and copies that stretch unchanged, so a ":1"
 * inside it stays. The helpers return an index one past what they skipped, or the text's size when
 * the end is missing.
 */
#include "lathwey/lwparams_p.h"

namespace {

// Bytes from 0x80 up count as name characters, so the bytes of a UTF-8 letter do not end a name.
bool isIdentChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
        || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// End (one past) of a literal quoted by `quote` that starts at `i`, where a
/// doubled quote stands for itself and, with `backslash`, a backslash escapes
/// the next character.
size_t skipQuoted(std::string_view s, size_t i, char quote, bool backslash)
{
    for (++i; i < s.size(); ++i) {
        if (backslash && s[i] == '\\') {
            ++i;
        } else if (s[i] == quote) {
            // In 'a''b' the quote at 2 is doubled and skipped with the one at 3; the quote at 5
            // ends the literal and gives 6.
            if (i + 1 < s.size() && s[i + 1] == quote)
                ++i;
            else
                return i + 1;
        }
    }
    // A backslash as the last character leaves i one past the size, so the size is returned rather
    // than i.
    return s.size();
}

size_t skipLine(std::string_view s, size_t i)
{
    const size_t end = s.find('\n', i);
    return end == std::string_view::npos ? s.size() : end + 1;
}

size_t skipBlockComment(std::string_view s, size_t i, bool nested)
{
    int depth = 0;
    while (i < s.size()) {
        if (s.compare(i, 2, "/*") == 0) {
            if (depth == 0 || nested)
                ++depth;
            i += 2;
        } else if (s.compare(i, 2, "*/") == 0) {
            i += 2;
            if (--depth == 0)
                return i;
        } else {
            ++i;
        }
    }
    return s.size();
}

/// End of a PostgreSQL dollar-quoted literal starting at `i`, or `i` when no
/// dollar quote starts there ("$1" or a "$" inside a name).
size_t skipDollarQuoted(std::string_view s, size_t i)
{
    size_t j = i + 1;
    while (j < s.size() && s[j] != '$' && isIdentChar(s[j]))
        ++j;
    // A tag may be empty ("$$") but not start with a digit. "$a$x$a$" has the tag "$a$", which is
    // found again at 4, and ends at 7.
    if (j >= s.size() || s[j] != '$' || (j > i + 1 && isDigit(s[i + 1])))
        return i;
    const std::string_view tag = s.substr(i, j - i + 1);
    const size_t end = s.find(tag, j + 1);
    return end == std::string_view::npos ? s.size() : end + tag.size();
}

} // namespace

LwParamText lwRewriteParams(std::string_view s, LwParamStyle style)
{
    const bool pg = style == LW_PARAM_DOLLAR;
    LwParamText out;
    out.sql.reserve(s.size() + 8);
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        size_t end = i;
        if (c == '\'') {
            const bool escaped = pg && i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e')
                && (i < 2 || !isIdentChar(s[i - 2]));
            end = skipQuoted(s, i, '\'', escaped);
        } else if (c == '"') {
            end = skipQuoted(s, i, '"', false);
        } else if (c == '`' && !pg) {
            end = skipQuoted(s, i, '`', false);
        } else if (c == '-' && s.compare(i, 2, "--") == 0
                   && (pg || i + 2 >= s.size() || s[i + 2] == ' ' || s[i + 2] == '\t' || s[i + 2] == '\n')) {
            end = skipLine(s, i);
        } else if (c == '#' && !pg) {
            end = skipLine(s, i);
        } else if (c == '/' && s.compare(i, 2, "/*") == 0) {
            end = skipBlockComment(s, i, pg);
        } else if (c == '$' && pg && (i == 0 || !isIdentChar(s[i - 1]))) {
            end = skipDollarQuoted(s, i);
        } else if (c == ':' && i + 1 < s.size() && isDigit(s[i + 1])
                   && (i == 0 || (!isIdentChar(s[i - 1]) && s[i - 1] != ':'))) {
            size_t j = i + 1;
            int n = 0;
            while (j < s.size() && isDigit(s[j])) {
                // The limit keeps n at nine digits, at most 999999999, so a long number cannot
                // overflow int.
                if (n < 100000000)
                    n = n * 10 + (s[j] - '0');
                ++j;
            }
            // For "b=:2 and a=:1" order becomes {2, 1}, beside "$2" and "$1" or two "?" in the
            // text.
            out.order.push_back(n);
            if (pg) {
                out.sql += '$';
                out.sql.append(s.substr(i + 1, j - i - 1));
            } else {
                out.sql += '?';
            }
            i = j;
            continue;
        }
        // No literal or comment was skipped: one character is copied, which also keeps the loop
        // moving.
        if (end == i)
            end = i + 1;
        out.sql.append(s.substr(i, end - i));
        i = end;
    }
    return out;
}
