#include "pallwick/admin/uispreadsheetopener.h"

#include "msexcel.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

void installSpreadsheetOpener()
{
    MSExcel::setOpener([](const std::string &path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    });
}
