// The entry of the signage client VelkarisTQ, as a library function so that
// tests run the same start-up as the program.
#pragma once

#include <memory>

class IServiceCtx;
class QTranslator;

/// Runs the client with the program's arguments and returns its exit code:
/// 1 when the configuration file named by the first argument is missing or
/// the service lacks the signage data (it needs vkbseed), 0 when the sign-in
/// is cancelled or the first load fails, else the event loop's result.
/// Creates the QApplication unless one exists (tests bring their own).
/// GUI thread; returns only when the client has ended.
int clientMain(int argc, char **argv);

/// Loads and installs the German texts: the client's own into `client` and
/// Qt's (standard buttons, dialogs, the player's metadata names; from Qt's
/// translations directory, skipped when they are not installed) into `qt`.
/// False, with nothing installed, when the client's own do not load. The
/// caller keeps both translators and removes them. GUI thread only.
bool installGermanTranslations(QTranslator &client, QTranslator &qt);

/// Whether the service holds the signage schema (its root package knows the
/// class Folder). False for a null context.
bool serviceHasSignageSchema(const std::shared_ptr<IServiceCtx> &serviceCtx);
