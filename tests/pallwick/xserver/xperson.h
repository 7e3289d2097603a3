// What the X server tests of the administration program do as a person
// does: clicks through the window, as the window system delivers them, the
// entries of popup menus chosen as the menus show, and names typed into
// Qt's own file dialog.
#pragma once

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QMenu>
#include <QPoint>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <string>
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

/// A double click at `at` in `widget`, through its window.
inline void doubleClickThroughWindow(QWidget *widget, QPoint at)
{
    QWidget *window = widget->window();
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(window, at));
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

/// Opens the context menu of `widget` with the right button at `at`, through
/// its window, and chooses `path` in it, letting the button go in the open
/// menu first, as a person does (a click held across the menu loses the
/// clicks after it). Dialogs an entry opens run inside; the caller's scripts
/// answer them. True when the whole path was chosen.
inline bool chooseFromContextMenu(QWidget *widget, QPoint at, QStringList path)
{
    QWindow *window = widget->window()->windowHandle();
    const QPoint inWindow = widget->mapTo(widget->window(), at);
    PopupAnswer answer(std::move(path), [&] { QTest::mouseRelease(window, Qt::RightButton, {}, inWindow); });
    QTest::mousePress(window, Qt::RightButton, {}, inWindow);
    return QTest::qWaitFor([&] { return answer.done(); }, 20000);
}

/// A step for Qt's own file dialog: types `path` into its name field and
/// clicks its Save or Open button, as a person does once the dialog offers
/// it (its file system model reads the folder in a thread of its own, and
/// a completer's list that pops up while typing may take keys: then the
/// name is typed again).
inline std::function<bool(QWidget *)> typeIntoFileDialog(const std::string &path)
{
    return [=](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog)
            return false;
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QPushButton *button =
            box ? box->button(dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                              : QDialogButtonBox::Open)
                : nullptr;
        EXPECT_TRUE(edit && button) << "not Qt's own file dialog";
        if (!edit || !button) {
            dialog->reject();
            return true;
        }
        const QString wanted = QString::fromStdString(path);
        for (int attempt = 0; attempt < 100 && dialog->isVisible(); ++attempt) {
            if (attempt > 0)
                QTest::qWait(50);
            if (QWidget *popup = QApplication::activePopupWidget())
                QTest::keyClick(popup, Qt::Key_Escape);
            if (edit->text() != wanted) {
                edit->setFocus();
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(edit, wanted);
            } else if (button->isEnabled() && button->isVisible()) {
                clickThroughWindow(button);
            }
        }
        EXPECT_FALSE(dialog->isVisible()) << "the file dialog did not take " << path << ": its name field holds \""
                                          << edit->text().toStdString() << "\"";
        return true;
    };
}

} // namespace xperson
