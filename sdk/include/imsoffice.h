// imsoffice.h: the base library's spreadsheet export interface for SDK users.
// The export is not part of this build; the header gives the base library's
// values, which its interface is built on.
#pragma once

#include "icommon.h"
