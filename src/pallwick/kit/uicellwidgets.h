// setCellWidgetCentered and cellCheckBox: a widget (a check box) centred in
// a table cell, and the check box found again from its cell.
#pragma once

#include "pallwick/pallwick_export.h"

class QCheckBox;
class QTableWidget;
class QWidget;

/// Wraps `widget` in a plain widget whose horizontal layout has no margins
/// and centres it, and makes the wrapper the cell widget of (row, column);
/// the table owns both from then on. GUI thread only.
PALLWICK_EXPORT void setCellWidgetCentered(QTableWidget *table, int row, int column, QWidget *widget);

/// The check box placed in (row, column) by setCellWidgetCentered (the
/// widget of the wrapper's first layout item); null when the cell has no
/// wrapper or its first widget is no check box.
PALLWICK_EXPORT QCheckBox *cellCheckBox(QTableWidget *table, int row, int column);
