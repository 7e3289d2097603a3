#include "pallwick/admin/uispreadsheetopener.h"

#include "pallwick/kit/uiprompt.h"

#include "msexcel.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QUrl>

namespace {

/// The box that names the workbook's file, which stays where it was
/// written, after `why`.
void showSavedAs(const QString &why, const QString &file)
{
    showWarning(nullptr, QStringLiteral("Export to Excel"),
                QStringLiteral("%1 It was saved as\n%2").arg(why, QDir::toNativeSeparators(file)));
}

/// Hands `file` to `opener` (the desktop's opener, xdg-open) and, once it
/// ends, names the file in a box when it failed (did not start, crashed or
/// exited with a code other than 0): the opener finds no program for .xlsx
/// files, or the program it found could not be started.
void openWith(const QString &opener, const QString &file)
{
    auto *process = new QProcess(QCoreApplication::instance());
    const QString name = QFileInfo(opener).fileName();
    QObject::connect(process, &QProcess::finished, process,
                     [process, name, file](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0)
                             showSavedAs(QStringLiteral("The workbook could not be opened (%1 failed).").arg(name),
                                         file);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, name, file](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        showSavedAs(QStringLiteral("The workbook could not be opened (%1 did not start).").arg(name), file);
        process->deleteLater();
    });
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(opener, {file});
}

} // namespace

void installSpreadsheetOpener()
{
    MSExcel::setOpener([](const std::string &path) {
        const QString file = QString::fromStdString(path);
        // Where the desktop's opener is installed it is run here rather than
        // through QDesktopServices, which only tells whether it started:
        // one that exits with a failure must name the file too.
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (!opener.isEmpty()) {
            openWith(opener, file);
            return;
        }
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
            return;
        // No desktop program took the file: the person learns where it is.
        showSavedAs(QStringLiteral("No program to open the workbook was found."), file);
    });
}
