/*
 * Provides two helpers: one escapes text for the query language, the other runs a step and undoes
 * its effects when it throws. On failure the session is rolled back first, then the listed objects
 * one by one, and only then is the user told.
 */
#include "devices/devicesteps.h"
#include "shell/errortext.h"

#include "shell/clientcontext.h"

#include "pallwick/kit/uiprompt.h"

#include "tessary/graph/inode.h"

#include <QApplication>

#include <vector>

namespace devicesteps {

std::string quoted(const std::string &text, char quote)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += quote;
    for (char c : text) {
        // For example, Bob's in single quotes becomes 'Bob\'s', while a double quote in the same
        // text stays as it is.
        if (c == '\\' || c == quote)
            out += '\\';
        out += c;
    }
    out += quote;
    return out;
}

bool guarded(QWidget *parent, const std::function<void()> &step,
             std::initializer_list<std::shared_ptr<INode>> changed)
{
    const std::vector<std::shared_ptr<INode>> nodes(changed);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        step();
        QApplication::restoreOverrideCursor();
        return true;
    } catch (...) {
        const QString text = currentErrorText();
        ClientContext *context = ClientContext::instance();
        try {
            if (context->session)
                context->rollbackSession(context->session);
        } catch (...) {
            logCurrentException("rolling back the session after a failed step");
        }
        for (const std::shared_ptr<INode> &node : nodes) {
            // Each object has its own try, so one failed rollback does not keep the others from
            // theirs.
            try {
                if (node)
                    node->rollback();
            } catch (...) {
                logCurrentException("rolling back changed objects after a failed step");
            }
        }
        // Restored before the box opens, or the modal box would stand under the wait cursor.
        QApplication::restoreOverrideCursor();
        showCritical(parent, QCoreApplication::translate("devicesteps", "Error"), text);
        return false;
    }
}

} // namespace devicesteps
