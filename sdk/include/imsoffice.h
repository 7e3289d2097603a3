// imsoffice.h: the base library's spreadsheet export for SDK users: the
// wrappers of the namespace MSExcel, which write .xlsx workbooks with the
// call shape of Excel's automation objects.
#pragma once

#include "icommon.h"

#include "common/msexcel.h"
