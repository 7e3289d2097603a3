// The entry of the signage client VelkarisTQ, as a library function so that
// tests run the same start-up as the program.
#pragma once

#include <memory>

class IServiceCtx;

/// Runs the client with the program's arguments and returns its exit code:
/// 1 when the configuration file named by the first argument is missing or
/// the service lacks the signage data (it needs vkbseed), 0 when the sign-in
/// is cancelled or the first load fails, else the event loop's result.
/// Creates the QApplication unless one exists (tests bring their own).
/// GUI thread; returns only when the client has ended.
int clientMain(int argc, char **argv);

/// Whether the service holds the signage schema (its root package knows the
/// class Folder). False for a null context.
bool serviceHasSignageSchema(const std::shared_ptr<IServiceCtx> &serviceCtx);
