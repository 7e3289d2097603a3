/*
 * Saves a combo box's texts under numbered keys, the current text first, and writes nothing when
 * that text already is the first item.
 */
#include "pallwick/kit/uicomboboxhistory.h"

#include <QComboBox>
#include <QSettings>

void saveComboBoxHistory(QSettings *settings, const QString &prefix, const QComboBox *combo)
{
    const QString current = combo->currentText();
    const int count = combo->count();
    if (count > 0 && current == combo->itemText(0))
        return;
    auto entry = [&](int i) { return i < count ? combo->itemText(i) : QString(); };
    settings->setValue(prefix + QLatin1Char('1'), current);
    const int picked = combo->currentIndex();
    // Text X typed over items A to E is stored as X, A, B, C, D; E drops out.
    if (count == 0 || picked < 0 || current != combo->itemText(picked)) {
        for (int i = 0; i < 4; ++i)
            settings->setValue(prefix + QString::number(i + 2), entry(i));
        return;
    }
    // Picking C from A to E stores C, A, B, D, E.
    int key = 2;
    for (int i = 0; i < 5; ++i)
        if (i != picked)
            settings->setValue(prefix + QString::number(key++), entry(i));
}
