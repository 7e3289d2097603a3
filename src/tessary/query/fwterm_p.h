// Not part of the library's interface: limits shared by the term and filter
// parsers.
//
// The parsers recurse once per parenthesis, CASE, function call and filter,
// and every later pass over a tree (printing, copying, evaluating, deleting)
// recurses once per level of the tree. Texts come from scope strings that
// clients send, so a parse refuses trees deep enough to exhaust a thread's
// stack in any of these passes.
#pragma once

#include "tessary/core/fwtokenizer.h"

#include "iexception.h"

namespace fwparselimits {

/// Deepest nesting of parenthesised parts, CASE terms, function calls and
/// filters within one parse.
constexpr int MAX_NESTING = 200;
/// Most operator terms and connections one parse may build; a chain such as
/// "1 + 1 + ..." is a tree as deep as it is long.
constexpr int MAX_OPERATORS = 10000;

/// The state of the parse running on this thread.
struct Budget {
    int nesting = 0;   // nesting levels open now; 0 between parses
    int operators = 0; // operator terms and connections built by this parse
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
        if (state.nesting == 0)
            state.operators = 0;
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

} // namespace fwparselimits
