// What a caller outside the server learns of a failure: the peer form of an
// exception. A peer over the wire gets it in its error reply; a client in
// the server's process gets it thrown from the calls on its sessions. The
// whole exception stays in the server's log.
#pragma once

#include "dornhall/dornhall_export.h"

#include "iexception.h"

#include <string>

/// `text` with every absolute path in it (a '/' that opens a word and one
/// more '/' after it) cut to its last part: a caller learns the name of a
/// file it named or may read, never where the server keeps it.
DORNHALL_EXPORT std::string withoutServerPaths(const std::string &text);

/// The kind, the message and the argument values of `e` and of each cause,
/// with no source place, no server path and, of a database failure, only
/// the database's reason (lathweyReason: no SQL text, no connection detail).
DORNHALL_EXPORT IException svrPeerForm(const IException &e);
