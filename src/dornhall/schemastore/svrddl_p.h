// Not part of the interface: helpers of the schema store's statements and
// rows, included only by the schema store's sources and tests.
#pragma once

#include "iexception.h"

#include <cstdint>
#include <map>
#include <string>

class Lathwey;

namespace svrddl {

/// Runs one statement without parameters and frees it. Throws the
/// database's IException unchanged.
void exec(Lathwey *db, const std::string &sql);

/// Runs one statement whose failure the caller tolerates, so that a failure
/// leaves the caller's transaction usable: on PostgreSQL inside a savepoint
/// (rolled back on failure). SQLite and MySQL keep a transaction usable after
/// a failed statement, and MySQL ends every savepoint at a DDL statement's
/// implicit commit, so there the statement runs as it is. Throws the
/// database's IException unchanged.
void execTolerated(Lathwey *db, const std::string &sql);

/// Runs a statement whose first column is one count and returns it.
int32_t selectCount(Lathwey *db, const std::string &sql);

/// IException kind 3 with an empty message, the place given and `cause`
/// attached.
IException stepFailure(const char *file, int line, const char *function, const IException &cause);

/// A flag as the meta tables store it: 'Y' or 'N'.
inline char flag(bool value)
{
    return value ? 'Y' : 'N';
}

/// True for a stored 'Y'.
inline bool isSet(char flag)
{
    return flag == 'Y';
}

/// The null indicator of a row column: -1 (NULL) when `isNull`, else 0.
inline int16_t nullIf(bool isNull)
{
    return isNull ? -1 : 0;
}

/// The element a load made for the stored id `id`; IException kind 0 of
/// `file` and `function` naming `row` when there is none.
template <class T>
T *lookUp(const std::map<int, T *> &elements, int id, const std::string &row, const char *file,
          const char *function)
{
    auto found = elements.find(id);
    if (found == elements.end())
        throw IException(IEX_INTERNAL, file, __LINE__, function,
                         row + " names the id " + std::to_string(id) + ", which no element has");
    return found->second;
}

} // namespace svrddl
