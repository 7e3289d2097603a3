// Not part of the interface: helpers of the schema store's statements,
// included only by the schema store's sources and tests.
#pragma once

#include "iexception.h"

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

} // namespace svrddl
