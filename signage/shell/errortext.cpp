#include "shell/errortext.h"

#include "pallwick/kit/uiprompt.h"

#include "common/iexception.h"

#include <QString>

#include <exception>

QString currentErrorText()
{
    try {
        throw;
    } catch (const IException &e) {
        return QString::fromStdString(e.whatAll());
    } catch (...) {
        // Anything else reads as the kit shows it.
        return currentExceptionText();
    }
}

void showCurrentError(QWidget *parent)
{
    showCritical(parent, QStringLiteral("Error"), currentErrorText());
}
