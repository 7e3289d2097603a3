#include "shell/errortext.h"

#include "pallwick/kit/uiprompt.h"

#include "common/iexception.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <exception>

namespace {

/// An SQL statement's first word after ": " or at the start of a line: the
/// database's message quotes the statement that failed from there on.
const QRegularExpression &statementStart()
{
    static const QRegularExpression start(
        QStringLiteral("(^|:\\s+)(SELECT|INSERT|UPDATE|DELETE|WITH|CREATE|ALTER|DROP|PRAGMA|BEGIN|COMMIT|ROLLBACK|"
                       "SAVEPOINT|RELEASE)\\b"));
    return start;
}

} // namespace

QString withoutStatements(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch found = statementStart().match(line);
        const QString kept = found.hasMatch() ? line.left(found.capturedStart()).trimmed() : line;
        if (!kept.isEmpty() || !found.hasMatch())
            lines << kept;
    }
    return lines.join(QLatin1Char('\n'));
}

QString currentErrorText()
{
    try {
        throw;
    } catch (const IException &e) {
        return withoutStatements(QString::fromStdString(e.whatAll()));
    } catch (...) {
        // Anything else reads as the kit shows it.
        return withoutStatements(currentExceptionText());
    }
}

void showCurrentError(QWidget *parent)
{
    showCritical(parent, QCoreApplication::translate("ErrorText", "Error"), currentErrorText());
}
