/*
 * Builds a quoted query literal from typed text, escaping it byte by byte.
 */
#include "media/mediafilter.h"

std::string mediaFilterWhereString(const std::string &text)
{
    if (text.empty())
        return std::string();
    std::string where = "MediaFile ~ F\"";
    where.reserve(where.size() + text.size() * 2 + 1);
    for (const char c : text) {
        if (c == '\\' || c == '"')
            where += '\\';
        where += c;
    }
    where += '"';
    return where;
}
