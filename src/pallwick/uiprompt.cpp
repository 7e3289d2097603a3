/*
 * Sends the program's message boxes through one replaceable handler, so that a test can answer
 * prompts without a window. The show and ask functions only choose kind, title and text; the
 * current handler decides how they appear. logException writes to the log instead.
 */
#include "pallwick/uiprompt.h"

#include "iexception.h"
#include "ilogger.h"

#include <QMessageBox>

namespace {

class MessageBoxHandler : public UIPromptHandler {
public:
    bool prompt(QWidget *parent, UIPromptKind kind, const QString &title, const QString &text) override
    {
        switch (kind) {
        case UIPromptKind::Critical:
            QMessageBox::critical(parent, title, text, QMessageBox::Ok);
            return true;
        case UIPromptKind::Warning:
            QMessageBox::warning(parent, title, text, QMessageBox::Ok);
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

UIPromptHandler *setPromptHandler(UIPromptHandler *handler)
{
    // Null stands for the built-in boxes in both directions, so the returned value can be passed
    // back later to restore the previous state. The handler is kept as a plain pointer and must
    // outlive its use here.
    UIPromptHandler *old = g_handler == &g_messageBoxes ? nullptr : g_handler;
    g_handler = handler ? handler : &g_messageBoxes;
    return old;
}

void showException(QWidget *parent, const IException &e)
{
    g_handler->prompt(parent, UIPromptKind::Critical, QStringLiteral("Error"),
                      QString::fromStdString(e.formatAll()));
}

void showCritical(QWidget *parent, const QString &title, const QString &text)
{
    g_handler->prompt(parent, UIPromptKind::Critical, title, text);
}

void showWarning(QWidget *parent, const QString &title, const QString &text)
{
    g_handler->prompt(parent, UIPromptKind::Warning, title, text);
}

bool askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    return g_handler->prompt(parent, UIPromptKind::Question, title, text);
}

void logException(const char *where, const IException &e)
{
    std::string text = e.formatAll();
    // Puts a multi-line text on one log line. The search resumes after the three inserted
    // characters: "a\nb" is found at 1, becomes "a - b", and the search goes on from 4.
    for (size_t pos = text.find('\n'); pos != std::string::npos; pos = text.find('\n', pos + 3))
        text.replace(pos, 1, " - ");
    sysLog(ILOG_ERROR, std::string(where) + ": " + text);
}
