#include "pallwick/admin/uispreadsheetopener.h"

#include "pallwick/kit/uiprompt.h"

#include "msexcel.h"

#include <QDesktopServices>
#include <QDir>
#include <QString>
#include <QUrl>

void installSpreadsheetOpener()
{
    MSExcel::setOpener([](const std::string &path) {
        const QString file = QString::fromStdString(path);
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
            return;
        // No desktop program took the file: the person learns where it is.
        showWarning(nullptr, QStringLiteral("Export to Excel"),
                    QStringLiteral("No program to open the workbook was found. It was saved as\n%1")
                        .arg(QDir::toNativeSeparators(file)));
    });
}
