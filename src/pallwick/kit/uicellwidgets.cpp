/*
 * Puts a widget into a table cell through a wrapper whose layout centres it, and finds a check box
 * again by walking the same wrapper and layout.
 */
#include "pallwick/kit/uicellwidgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QTableWidget>

void setCellWidgetCentered(QTableWidget *table, int row, int column, QWidget *widget)
{
    // The table stretches a cell widget over its cell, so centring needs this layer in between.
    auto *wrapper = new QWidget;
    auto *layout = new QHBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widget, 0, Qt::AlignCenter);
    table->setCellWidget(row, column, wrapper);
}

QCheckBox *cellCheckBox(QTableWidget *table, int row, int column)
{
    QWidget *wrapper = table->cellWidget(row, column);
    QLayout *layout = wrapper ? wrapper->layout() : nullptr;
    QLayoutItem *first = layout && layout->count() > 0 ? layout->itemAt(0) : nullptr;
    return first ? qobject_cast<QCheckBox *>(first->widget()) : nullptr;
}
