// Not part of the library's interface: the rewrite of ":n" parameters into
// the placeholders of PostgreSQL ("$n") and MySQL ("?").
#pragma once

#include "lathwey/lathwey_export.h"

#include <string>
#include <string_view>
#include <vector>

/// The placeholder form of a database.
enum LwParamStyle {
    LW_PARAM_DOLLAR,   ///< PostgreSQL: ":n" becomes "$n"
    LW_PARAM_QUESTION, ///< MySQL: every ":n" becomes "?"
};

/// A statement text with its placeholders rewritten.
struct LwParamText {
    std::string sql;        ///< the rewritten text
    std::vector<int> order; ///< the number n of each placeholder, in text order
};

/// Rewrites every ":n" (a colon, then decimal digits, not preceded by a
/// letter, digit, '_', '$' or another colon, so casts "::" and slices stay)
/// that stands outside quoted literals, quoted identifiers and comments, with
/// the quoting rules of the style's database:
///   PostgreSQL: '...' with '' inside, E'...' also with backslash escapes,
///     "..." with "", $tag$...$tag$, -- to the end of the line, nested /* */.
///   MySQL (with NO_BACKSLASH_ESCAPES, as the connection sets it): '...' and
///     "..." with doubled quotes, `...` with ``, "-- " and # to the end of the
///     line, /* */.
/// Unterminated quotes and comments run to the end of the text unchanged; the
/// database then reports the error.
LATHWEY_EXPORT LwParamText lwRewriteParams(std::string_view sql, LwParamStyle style);
