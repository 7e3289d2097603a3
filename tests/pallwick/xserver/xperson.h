// What the X server tests of the administration program do as a person
// does: clicks through the window, as the window system delivers them, and
// the entries of popup menus chosen as the menus show.
#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPoint>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <utility>

namespace xperson {

/// A click of `button` at `at` in `widget` (its centre when null), sent
/// through its window as the window system delivers it: a right click there
/// opens the widget's context menu.
inline void clickThroughWindow(QWidget *widget, QPoint at = QPoint(-1, -1), Qt::MouseButton button = Qt::LeftButton)
{
    if (at == QPoint(-1, -1))
        at = widget->rect().center();
    QWidget *window = widget->window();
    QTest::mouseClick(window->windowHandle(), button, Qt::NoModifier, widget->mapTo(window, at));
}

/// Clicks, in the popup menu that shows next, the entries of `path` in turn
/// (a submenu is opened by its entry, the last entry is chosen). Polls on a
/// timer, as menus run event loops of their own; gives up after 20 s.
/// `first` runs once the first menu shows, before any click.
class PopupAnswer {
public:
    explicit PopupAnswer(QStringList path, std::function<void()> first = {})
        : m_path(std::move(path)), m_first(std::move(first))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(20);
    }
    bool done() const { return m_path.isEmpty(); }

private:
    void poll()
    {
        if (m_path.isEmpty() || ++m_polls > 1000) {
            m_timer.stop();
            return;
        }
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        if (m_first)
            std::exchange(m_first, {})();
        for (QAction *a : menu->actions()) {
            if (a->text() != m_path.front())
                continue;
            const QPoint at = menu->actionGeometry(a).center();
            QTest::mouseMove(menu, at);
            if (a->menu()) {
                // Opened from the keyboard once highlighted, as the hover's
                // delay would open it.
                menu->setActiveAction(a);
                QTest::keyClick(menu, Qt::Key_Right);
            } else {
                QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
            }
            m_path.pop_front();
            return;
        }
    }

    QStringList m_path;
    std::function<void()> m_first;
    QTimer m_timer;
    int m_polls = 0;
};

} // namespace xperson
