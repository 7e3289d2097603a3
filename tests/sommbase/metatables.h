// The meta tables the row classes work on, created in a test database with
// the layout of a service database (without views and built-in rows).
#pragma once

#include "lathwey/lathwey.h"

/// Creates tb_package to tb_syncentries and TB_INFO on `db` and commits.
void createMetaTables(Lathwey *db);
