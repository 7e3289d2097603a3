// The opener of exported workbooks in a program with a desktop: each
// workbook file the spreadsheet wrappers write opens in the desktop's
// program for .xlsx files; where none can be started, a box names the file.
#pragma once

#include "pallwick/pallwick_export.h"

/// Installs the opener of the MSExcel wrappers that hands each written
/// workbook to the desktop's opener (xdg-open on the path, else
/// QDesktopServices::openUrl) and, when none can be started or the opener
/// exits with a failure (later, from the event loop), shows a warning box
/// that names the workbook's file (which stays where it was written). GUI
/// thread; the wrappers must be destroyed on the GUI thread too (the opener
/// runs in their destructor).
PALLWICK_EXPORT void installSpreadsheetOpener();
