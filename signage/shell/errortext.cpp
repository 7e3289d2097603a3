/*
 * Turns the exception being handled into text a user can read and shows it.
 */
#include "shell/errortext.h"

#include "pallwick/kit/uiprompt.h"

#include "common/iexception.h"

#include <QCoreApplication>
#include <QString>

QString currentErrorText()
{
    try {
        // Rethrows the current exception to sort it by type; with none being handled, this ends
        // the program.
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
    showCritical(parent, QCoreApplication::translate("ErrorText", "Error"), currentErrorText());
}
