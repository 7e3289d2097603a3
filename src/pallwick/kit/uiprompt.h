// UIPrompt: the message boxes the widget kit shows to users, behind one
// replaceable handler.
//
// Every error, warning and Yes/No question of the kit goes through these
// functions. The default handler shows Qt message boxes; a test installs its
// own to record what would have been shown and to answer questions, since a
// modal box would otherwise wait for a person.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QString>

class QWidget;

/// The kinds of message the kit shows.
enum class UIPromptKind {
    Critical, ///< an error, button Ok
    Warning,  ///< a refused input, button Ok
    Question, ///< a Yes/No question
    Information, ///< a notice, button Ok
};

/// Receives every message box of the kit. GUI thread only.
class PALLWICK_EXPORT UIPromptHandler {
public:
    virtual ~UIPromptHandler();
    /// Shows the box and answers true for Yes (questions) or Ok.
    virtual bool prompt(QWidget *parent, UIPromptKind kind, const QString &title, const QString &text) = 0;
};

/// Installs `handler` (not owned; null restores the message boxes) and
/// returns the one installed before.
PALLWICK_EXPORT UIPromptHandler *setPromptHandler(UIPromptHandler *handler);

/// A critical box.
PALLWICK_EXPORT void showCritical(QWidget *parent, const QString &title, const QString &text);
/// A warning box.
PALLWICK_EXPORT void showWarning(QWidget *parent, const QString &title, const QString &text);
/// An information box.
PALLWICK_EXPORT void showInformation(QWidget *parent, const QString &title, const QString &text);
/// A question with Yes and No; true for Yes.
PALLWICK_EXPORT bool askYesNo(QWidget *parent, const QString &title, const QString &text);
/// The text of the exception being handled: formatAll for an IException,
/// what() for any other std::exception, "unknown error" for anything else.
/// Only inside a catch block.
PALLWICK_EXPORT QString currentExceptionText();
/// A critical box titled "Error" with the text of the exception being
/// handled, whatever its type. The catch-all of every slot and event
/// handler of the kit: no exception may leave into Qt's event loop. Only
/// inside a catch block.
PALLWICK_EXPORT void showCurrentException(QWidget *parent);
/// Writes the text of the exception being handled, line feeds replaced by
/// " - ", to the main log at level ERROR, prefixed by `where`. The
/// catch-all of the Qt virtuals that must answer a value, where no person
/// waits for a box. Only inside a catch block.
PALLWICK_EXPORT void logCurrentException(const char *where);
