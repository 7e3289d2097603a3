// A guard for window tests: a message box the path should not show is
// answered and named instead of holding the test up.
#pragma once

#include "journeys/person.h"
#include "testpaths.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <string>
#include <utility>
#include <vector>

namespace unexpectedboxes {

/// While it lives, answers every message box titled otherwise than
/// `expected` with its first button and keeps its title and text with a
/// screenshot named `shot`: a box the path should not show fails the test
/// instead of holding it up.
class UnexpectedBoxes {
public:
    explicit UnexpectedBoxes(QStringList expected = {}, QString shot = QStringLiteral("unexpected-box"))
        : m_expected(std::move(expected)), m_shot(std::move(shot))
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start();
    }
    /// "title: text" of each box answered.
    std::vector<std::string> seen;

private:
    void look()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || person::answered(box) || m_expected.contains(box->windowTitle()))
            return;
        person::markAnswered(box);
        seen.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
        person::shoot(box, m_shot, {}, testpaths::artifactDir());
        person::queuedClick(box->buttons().front());
    }

    QStringList m_expected;
    QString m_shot;
    QTimer m_timer;
};

} // namespace unexpectedboxes
