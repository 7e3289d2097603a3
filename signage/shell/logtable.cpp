/*
 * A table whose three translated columns are added by setup.
 */
#include "shell/logtable.h"

LogTable::LogTable(QWidget *parent) : QTableWidget(parent) {}

void LogTable::setup()
{
    setColumnCount(3);
    setHorizontalHeaderLabels({tr("Time"), tr("Device"), tr("Message")});
}
