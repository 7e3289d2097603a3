// The spreadsheet export of user mode: the collection shown in a node-view
// table becomes a new workbook, a bold header row of the columns' display
// names above one row per object.
#pragma once

#include "pallwick/pallwick_export.h"

#include <memory>

class INodeView;

/// Writes the class-object collection of `nodeView` to a new visible
/// workbook through common's spreadsheet wrappers (MSExcel), which hand the
/// written file to the installed opener. Sheet 1, rows and columns from 1:
/// row 1 holds the display name of each select term of the node view's
/// scope item in bold; row i + 2 holds the text of each term's value on
/// object i, a boolean, character or text value in a cell formatted "@" (so
/// "007" stays text), other values without a format; then every column is
/// auto-fitted. Values are written as values, never as formulas.
///
/// Does nothing when `nodeView` is empty, has no scope item, or its node is
/// not a class-object collection. An IException of a term or of the
/// wrappers shows its formatAll text in the "Error" box without parent;
/// cells written before stay in the workbook, which is still handed on.
/// Sets the wait cursor while it runs. GUI thread only.
PALLWICK_EXPORT void exportNodeViewToSpreadsheet(const std::shared_ptr<INodeView> &nodeView);
