/*
 * Sends the kit's messages and questions to one global handler and turns the exception being
 * handled into text for a box or the log. The handler pointer starts at the built-in message boxes
 * and is never null, so the show functions call it without a test. logCurrentException goes past
 * the handler straight to the log.
 */
#include "pallwick/kit/uiprompt.h"

#include "iexception.h"
#include "ilogger.h"

#include <QMessageBox>

namespace {

class MessageBoxHandler : public UIPromptHandler {
public:
    bool prompt(QWidget *parent, UIPromptKind kind, const QString &title, const QString &text) override
    {
        // Each box is modal, so the call returns only once it is closed. Only a question can
        // answer false here, for anything but Yes.
        switch (kind) {
        case UIPromptKind::Critical:
            QMessageBox::critical(parent, title, text, QMessageBox::Ok);
            return true;
        case UIPromptKind::Warning:
            QMessageBox::warning(parent, title, text, QMessageBox::Ok);
            return true;
        case UIPromptKind::Information:
            QMessageBox::information(parent, title, text, QMessageBox::Ok);
            return true;
        case UIPromptKind::Question:
            return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
                   QMessageBox::Yes;
        }
        return false;
    }
};

MessageBoxHandler g_messageBoxes;
UIPromptHandler *g_handler = &g_messageBoxes;

} // namespace

UIPromptHandler::~UIPromptHandler() = default;

// The caller keeps `handler` alive as long as it is installed. The built-in boxes are reported as
// null, so the result can be passed back later to restore the earlier state: installing A over the
// default returns null, and passing that null brings the boxes back.
UIPromptHandler *setPromptHandler(UIPromptHandler *handler)
{
    UIPromptHandler *old = g_handler == &g_messageBoxes ? nullptr : g_handler;
    g_handler = handler ? handler : &g_messageBoxes;
    return old;
}

QString currentExceptionText()
{
    try {
        // Rethrows the current exception to sort it by type; with no exception being handled, a
        // bare throw ends the program through std::terminate.
        throw;
    } catch (const IException &e) {
        return QString::fromStdString(e.formatAll());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void showCurrentException(QWidget *parent)
{
    g_handler->prompt(parent, UIPromptKind::Critical, QStringLiteral("Error"), currentExceptionText());
}

void showCritical(QWidget *parent, const QString &title, const QString &text)
{
    g_handler->prompt(parent, UIPromptKind::Critical, title, text);
}

void showWarning(QWidget *parent, const QString &title, const QString &text)
{
    g_handler->prompt(parent, UIPromptKind::Warning, title, text);
}

void showInformation(QWidget *parent, const QString &title, const QString &text)
{
    g_handler->prompt(parent, UIPromptKind::Information, title, text);
}

bool askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    return g_handler->prompt(parent, UIPromptKind::Question, title, text);
}

void logCurrentException(const char *where)
{
    std::string text = currentExceptionText().toStdString();
    // The search resumes three characters on, behind the inserted text: in "a\nb" the feed at 1
    // becomes " - " and the next search starts at 4, the b.
    for (size_t pos = text.find('\n'); pos != std::string::npos; pos = text.find('\n', pos + 3))
        text.replace(pos, 1, " - ");
    sysLog(ILOG_ERROR, std::string(where) + ": " + text);
}
