// The where-string of the media page's name filter: the media file compared
// with the typed text by the query language's like operator.
#pragma once

#include <string>

/// The where-string that filters media by `text` (UTF-8, as typed) matched
/// against their media file with the like rule (`*` any run of characters,
/// ASCII letters without regard to case): empty for an empty text, else
/// MediaFile ~ F"<text>" with every `\` and `"` of the text written as `\\`
/// and `\"`, so that the text stays one literal whatever it holds. Reentrant.
std::string mediaFilterWhereString(const std::string &text);
