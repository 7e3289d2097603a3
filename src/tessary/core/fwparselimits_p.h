// Not part of the library's interface: limits shared by the term, filter
// and SQL parsers, and the record of attempts that failed in the running
// parse.
//
// The parsers recurse once per parenthesis, CASE, function call, filter and
// sub-select, and every later pass over a tree (printing, copying,
// evaluating, deleting) recurses once per level of the tree. Texts come from
// scope strings and statements that clients send, so a parse refuses trees
// deep enough to exhaust a thread's stack in any of these passes.
//
// A parser that tries one reading of a text and, when it fails, another
// (a parenthesis opening a condition or a term) would try the same inner
// parts again at every level, which costs time exponential in the nesting;
// it records the attempts that failed (with the nesting level they ran at,
// since the nesting limit depends on it) and does not repeat them.
#pragma once

#include "tessary/core/fwtokenizer.h"

#include "iexception.h"

#include <set>
#include <tuple>
#include <utility>

namespace fwparselimits {

/// Deepest nesting of parenthesised parts, CASE terms, function calls and
/// filters within one parse.
constexpr int MAX_NESTING = 200;
/// Most operator terms and connections one parse may build; a chain such as
/// "1 + 1 + ..." is a tree as deep as it is long.
constexpr int MAX_OPERATORS = 10000;

/// One attempt to read a text part: its position and what else the result
/// depends on (the parser's name-resolution context, as plain values).
using Attempt = std::tuple<unsigned int, const void *, const void *, const void *, int, int>;

/// The state of the parse running on this thread.
struct Budget {
    int nesting = 0;                          // nesting levels open now; 0 between parses
    int operators = 0;                        // operator terms and connections built by this parse
    std::set<std::pair<int, Attempt>> failed; // attempts of this parse that threw, by nesting level
};

inline Budget &budget()
{
    thread_local Budget state;
    return state;
}

/// Opens one nesting level for the life of the guard; the outermost guard
/// starts a new parse. Throws IException kind 2 "Expression nested too
/// deeply" (with the tokenizer position) beyond MAX_NESTING.
class NestingGuard {
public:
    NestingGuard(const FwTokenizer &tokenizer, const char *file, const char *function)
    {
        Budget &state = budget();
        if (state.nesting == 0) {
            state.operators = 0;
            state.failed.clear();
        }
        if (state.nesting >= MAX_NESTING)
            throw IException(IEX_PARSE, file, __LINE__, function, "Expression nested too deeply",
                             {IVariant(tokenizer.pos())});
        ++state.nesting;
    }
    ~NestingGuard() { --budget().nesting; }
    NestingGuard(const NestingGuard &) = delete;
    NestingGuard &operator=(const NestingGuard &) = delete;
};

/// Counts one operator term or connection of the running parse. Throws
/// IException kind 2 "Expression has too many operators" (with the
/// tokenizer position) beyond MAX_OPERATORS.
inline void countOperator(const FwTokenizer &tokenizer, const char *file, const char *function)
{
    if (++budget().operators > MAX_OPERATORS)
        throw IException(IEX_PARSE, file, __LINE__, function, "Expression has too many operators",
                         {IVariant(tokenizer.pos())});
}

/// Runs `attempt` unless the same attempt failed before at the same nesting
/// level of this parse. True when it returned; false when it threw
/// IException now or before (the caller then tries another reading, as it
/// would after any failure). A failure repeats the same way (the operator
/// limit, once passed, fails every later attempt too), so the outcome of
/// the parse is the one without the record.
template <class Call>
bool tryAttempt(const Attempt &key, Call attempt)
{
    Budget &state = budget();
    const std::pair<int, Attempt> entry{state.nesting, key};
    if (state.failed.count(entry))
        return false;
    try {
        attempt();
        return true;
    } catch (const IException &) {
        state.failed.insert(entry);
        return false;
    }
}

} // namespace fwparselimits
