// saveComboBoxHistory: the entries of an editable combo box as a
// most-recently-used list of five texts in the per-user settings.
#pragma once

#include "pallwick/pallwick_export.h"

class QComboBox;
class QSettings;
class QString;

/// Writes up to five texts under `prefix` followed by "1" to "5", most
/// recent first: nothing when the current text already is the first entry;
/// a typed text first, followed by the first four entries; a picked entry
/// first, followed by the others of the first five in order. Missing
/// entries are written as empty texts.
PALLWICK_EXPORT void saveComboBoxHistory(QSettings *settings, const QString &prefix, const QComboBox *combo);
