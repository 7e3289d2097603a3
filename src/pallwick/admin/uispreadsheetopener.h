// The opener of exported workbooks in a program with a desktop: each
// workbook file the spreadsheet wrappers write opens in the desktop's
// program for .xlsx files.
#pragma once

#include "pallwick/pallwick_export.h"

/// Installs the opener of the MSExcel wrappers that hands each written
/// workbook to QDesktopServices::openUrl. GUI thread; the wrappers must be
/// destroyed on the GUI thread too (the opener runs in their destructor).
PALLWICK_EXPORT void installSpreadsheetOpener();
