// SvrStmt: the common base of the object store's statement builders (the row
// statements of one type, the field statements of one field, the query paths
// of a type and of a scope), which the engine of a server call keeps for the
// length of that call.
#pragma once

#include "dornhall/dornhall_export.h"

/// A statement set whose buffers carry the values of one object at a time.
/// Owner thread only (the thread serving the call); not copyable.
class DORNHALL_EXPORT SvrStmt {
public:
    virtual ~SvrStmt();
    SvrStmt(const SvrStmt &) = delete;
    SvrStmt &operator=(const SvrStmt &) = delete;

    /// Forgets the state of the last row, so that buffers left NULL by one
    /// object do not carry over to the next. The base forgets nothing.
    virtual void reset();

protected:
    SvrStmt() = default;
};
