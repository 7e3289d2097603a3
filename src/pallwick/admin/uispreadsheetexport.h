// The spreadsheet export of user mode: the collection shown in a node-view
// table becomes a new workbook, a bold header row of the columns' display
// names above one row per object.
#pragma once

#include "pallwick/pallwick_export.h"

#include <memory>

class INodeView;

/// Writes the class-object collection of `nodeView` to a new visible
/// workbook through common's spreadsheet wrappers (MSExcel) and has them
/// hand the written file to the installed opener. Sheet 1, rows and columns from 1:
/// row 1 holds the display name of each select term of the node view's
/// scope item in bold; row i + 2 holds the text of each term's value on
/// object i, a boolean, character or text value in a cell formatted "@" (so
/// "007" stays text), other values without a format; then every column is
/// auto-fitted. Values are written as values, never as formulas.
///
/// Does nothing unless canExportToSpreadsheet(nodeView). An exception of a
/// term or of the wrappers, and a workbook that cannot be written, show
/// their texts (formatAll) in the "Error" box without parent; cells written
/// before a failure stay in the workbook, which is still handed on. Sets the
/// wait cursor while it runs. GUI thread only.
PALLWICK_EXPORT void exportNodeViewToSpreadsheet(const std::shared_ptr<INodeView> &nodeView);

/// True when `nodeView` shows what the export writes: a class-object
/// collection with a scope item. Association collections, single objects
/// and an empty view give false; hosts enable their export command by it.
PALLWICK_EXPORT bool canExportToSpreadsheet(const std::shared_ptr<INodeView> &nodeView);
