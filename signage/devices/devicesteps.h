// Helpers shared by the device pages and dialogs: server steps guarded the
// same way everywhere, and user text quoted for query strings.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>

class INode;
class QWidget;

namespace devicesteps {

/// `text` as a literal of the query language enclosed in `quote` (a double
/// quote for values, a single quote for captions): backslashes and the
/// enclosing quote inside are escaped with a backslash, so that any device
/// name or caption reads back as the same text.
std::string quoted(const std::string &text, char quote = '"');

/// Runs one server step under a wait cursor. When it throws, the client
/// session is rolled back, then each of `changed` (may be null) is rolled
/// back to its stored state, so that the page matches the server; failures
/// of those rollbacks are logged. The error is shown with its full text in
/// a critical box titled "Error" on `parent`. The cursor is restored in
/// every case. Returns whether the step succeeded. GUI thread only.
bool guarded(QWidget *parent, const std::function<void()> &step,
             std::initializer_list<std::shared_ptr<INode>> changed = {});

} // namespace devicesteps
