/*
 * Supplies the out-of-line members of the statement base, whose reset() does nothing.
 */
#include "dornhall/objectstore/svrstmt.h"

SvrStmt::~SvrStmt() = default;

void SvrStmt::reset() {}
