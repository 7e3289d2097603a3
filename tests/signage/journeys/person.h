// What the journeys of the signage client do as a person does: clicks and
// keys on visible widgets, menus answered as they pop up, modal dialogs
// answered as they open, and a screenshot of each step kept and checked.
#pragma once

#include "xserver/xshot.h"
#include "testpaths.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace person {

/// The popup menu shown now, else the active modal widget, else null.
inline QWidget *frontWidget()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup;
    return QApplication::activeModalWidget();
}

/// Turns what would hang a journey until the test's time limit into a
/// failure that says why. A modal dialog that stays in front for 90 s with
/// nothing answering it (an error box no step expected, say) fails the test
/// with its texts and is rejected. A GUI thread that handles no event for
/// 60 s (a deadlock) ends the process after printing every thread's stack
/// (through gdb, where installed).
class Watchdog {
public:
    Watchdog()
    {
        m_timer.setInterval(500);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { beat(); });
        m_timer.start();
        m_thread = std::thread([this] { watch(); });
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    using Clock = std::chrono::steady_clock;

    void beat()
    {
        m_lastBeat.store(Clock::now().time_since_epoch().count());
        QWidget *modal = QApplication::activeModalWidget();
        if (modal != m_modal) {
            m_modal = modal;
            m_modalSince = QDeadlineTimer(90000);
            return;
        }
        if (!modal || !m_modalSince.hasExpired())
            return;
        std::string texts;
        for (const QLabel *label : modal->findChildren<QLabel *>())
            if (label->isVisible() && !label->text().isEmpty())
                texts += " \"" + label->text().toStdString() + "\"";
        ADD_FAILURE() << "a " << modal->metaObject()->className() << " titled \""
                      << modal->windowTitle().toStdString() << "\" stayed unanswered:" << texts;
        m_modal = nullptr;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    }
    void watch()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; })) {
            const Clock::time_point last{Clock::duration(m_lastBeat.load())};
            if (Clock::now() - last < std::chrono::seconds(60))
                continue;
            std::fprintf(stderr, "the GUI thread handled no event for 60 s; the stacks:\n");
            std::fflush(stderr);
            const std::string gdb = "/usr/bin/gdb";
            if (access(gdb.c_str(), X_OK) == 0)
                std::system((gdb + " -batch -nx -p " + std::to_string(getpid()) +
                             " -ex 'thread apply all bt' 1>&2").c_str());
            std::abort();
        }
    }

    QTimer m_timer;
    QWidget *m_modal = nullptr;
    QDeadlineTimer m_modalSince;
    std::atomic<Clock::rep> m_lastBeat{Clock::now().time_since_epoch().count()};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

/// Answers what opens in turn. Each step gets the front widget (a popup
/// menu or a modal dialog) and returns true when it handled it; a step is
/// taken off the queue before it runs, so that the dialogs it opens in turn
/// are answered by the next steps while it still runs. A step that waits
/// longer than kStepMs after the step before it ran fails the test and
/// closes what is open, so a journey cannot hang. Wait for the queue with
/// settle, not with a fixed time for all its steps together: on a loaded
/// machine the first of a kind (Qt's file dialog, which loads the MIME
/// database on its first opening) can take longer than all steps take
/// otherwise, and a wait that ends first leaves the queue, and the dialog
/// its next step answers, to the watchdog.
class Answers {
public:
    using Step = std::function<bool(QWidget *front)>;
    /// How long a step waits for its widget, counted from when the step
    /// before it ran (below the watchdog's 90 s for a dialog).
    static constexpr int kStepMs = 60000;
    Answers()
    {
        m_timer.setInterval(15);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    /// Queues `step` after those queued.
    void then(const std::string &what, Step step)
    {
        if (m_steps.empty())
            m_waiting = QDeadlineTimer(kStepMs);
        m_steps.push_back({what, std::move(step)});
    }
    bool done() const { return m_steps.empty(); }
    /// Processes events until every step ran and then `after` holds (within
    /// `ms` of the last step); true then. False when a step gave up (the
    /// test has failed by then) or `after` did not come.
    bool settle(const std::function<bool()> &after, int ms = 20000)
    {
        // Each step is bounded by its own deadline; the hour only ends a
        // wait whose steps someone cleared.
        xshot::waitFor([this] { return m_steps.empty() || m_gaveUp; }, 3600000);
        return !m_gaveUp && xshot::waitFor(after, ms);
    }
    /// What the first unanswered step waits for; empty when all are done.
    std::string pending() const { return m_steps.empty() ? std::string() : m_steps.front().what; }
    /// Drops the unanswered steps.
    void clear() { m_steps.clear(); }

private:
    struct Named {
        std::string what;
        Step step;
    };
    void poll()
    {
        if (m_steps.empty())
            return;
        QWidget *front = frontWidget();
        if (m_waiting.hasExpired()) {
            ADD_FAILURE() << "nothing answered: " << m_steps.front().what;
            m_gaveUp = true;
            m_steps.clear();
            if (auto *menu = qobject_cast<QMenu *>(front))
                menu->close();
            else if (auto *dialog = qobject_cast<QDialog *>(front))
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            return;
        }
        if (!front || !front->isVisible() || m_scheduled)
            return;
        // A step runs from a timer of its own: Qt delivers no timer event
        // to a timer whose event is still being handled, so a step that
        // opens a dialog in turn would otherwise stop the answering.
        m_scheduled = true;
        QTimer::singleShot(0, &m_timer, [this] {
            m_scheduled = false;
            QWidget *now = frontWidget();
            if (m_steps.empty() || !now || !now->isVisible())
                return;
            Named next = m_steps.front();
            m_steps.pop_front();
            // The next step's time counts from when this one answered (and
            // while it runs, from its start), not from each look at a front
            // widget it does not take: that would let a step wait for ever
            // behind a dialog that stayed open.
            const QDeadlineTimer before = m_waiting;
            m_waiting = QDeadlineTimer(kStepMs);
            bool handled = false;
            try {
                handled = next.step(now);
            } catch (const std::exception &e) {
                ADD_FAILURE() << next.what << ": " << e.what();
                handled = true;
            }
            if (!handled) {
                m_waiting = before;
                m_steps.push_front(next);
            }
        });
    }
    std::deque<Named> m_steps;
    QDeadlineTimer m_waiting;
    bool m_scheduled = false;
    bool m_gaveUp = false;
    QTimer m_timer;
};

/// Processes events until `done` holds or `ms` have passed.
inline bool waitFor(const std::function<bool()> &done, int ms = 20000)
{
    return xshot::waitFor(done, ms);
}

/// A left click at the centre of `widget` (or at `at`), through its window
/// as the window system delivers it.
inline void click(QWidget *widget, QPoint at = QPoint(-1, -1), Qt::MouseButton button = Qt::LeftButton)
{
    if (at == QPoint(-1, -1))
        at = widget->rect().center();
    QWidget *window = widget->window();
    QTest::mouseClick(window->windowHandle(), button, Qt::NoModifier, widget->mapTo(window, at));
}

/// A double click at `at` in `widget`, through its window.
inline void doubleClick(QWidget *widget, QPoint at)
{
    QWidget *window = widget->window();
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(window, at));
}

/// A right click at `at` in `widget`: press and release through the window,
/// which opens the widget's context menu.
inline void rightClick(QWidget *widget, QPoint at)
{
    click(widget, at, Qt::RightButton);
}

/// A right press at `at` of `widget` through its window, its release coming
/// while the context menu the press opens runs, as the window system sends
/// it (released only after the menu's loop, the press's grab would keep the
/// clicks of a box the menu opens).
inline void rightPressAndRelease(QWidget *widget, QPoint at)
{
    QWindow *window = widget->window()->windowHandle();
    const QPoint inWindow = widget->mapTo(widget->window(), at);
    QTimer::singleShot(0, window, [window, inWindow] {
        QTest::mouseRelease(window, Qt::RightButton, Qt::NoModifier, inWindow);
    });
    QTest::mousePress(window, Qt::RightButton, Qt::NoModifier, inWindow);
}

/// Chooses `text` in `combo` through its popup list, as a person does.
inline void chooseInCombo(QComboBox *combo, const QString &text)
{
    click(combo);
    QAbstractItemView *view = combo->view();
    ASSERT_TRUE(waitFor([&] { return view->isVisible(); }, 5000));
    const int row = combo->findText(text);
    ASSERT_GE(row, 0) << text.toStdString();
    // The popup takes no click as quick as the one that opened it; the click
    // goes to the entry's row where the popup shows it (the row may reach
    // past a narrow popup's edge).
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QRect entry = view->visualRect(view->model()->index(row, 0)) & view->viewport()->rect();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, entry.center());
    EXPECT_TRUE(waitFor([&] { return !view->isVisible(); }, 5000));
    EXPECT_EQ(combo->currentText(), text);
}

/// Clicks the tool button that shows `action` in `bar`.
inline void clickAction(QToolBar *bar, QAction *action)
{
    QWidget *button = bar->widgetForAction(action);
    ASSERT_NE(button, nullptr) << action->text().toStdString();
    ASSERT_TRUE(button->isVisible()) << action->text().toStdString();
    click(button);
}

/// The entry of `menu` whose text (without '&') is `text`; null when none.
inline QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->isVisible() && action->text().remove(QLatin1Char('&')) == text)
            return action;
    return nullptr;
}

/// The first row of `view` whose text starts with `prefix`, at any depth.
inline QModelIndex rowStarting(const QAbstractItemView *view, const QString &prefix)
{
    const QModelIndexList found = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, prefix, 1,
                                                       Qt::MatchStartsWith | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.front();
}

/// A step that clicks the entry `text` of the popup menu.
inline Answers::Step menuEntry(const QString &text)
{
    return [text](QWidget *front) {
        auto *menu = qobject_cast<QMenu *>(front);
        if (!menu)
            return false;
        // A submenu shows a moment after its entry was chosen: wait for
        // the menu that holds the entry.
        QAction *action = entry(menu, text);
        if (!action)
            return false;
        EXPECT_TRUE(action->isEnabled()) << text.toStdString();
        const QPoint at = menu->actionGeometry(action).center();
        QTest::mouseMove(menu, at);
        if (action->menu())
            QTest::keyClick(menu, Qt::Key_Right);
        else
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
        return true;
    };
}

/// A step on the modal dialog of class `T`, taken once `ready` holds.
template <typename T>
Answers::Step on(std::function<void(T *)> action, std::function<bool(T *)> ready = {})
{
    return [=](QWidget *front) {
        auto *dialog = qobject_cast<T *>(front);
        if (!dialog || !dialog->isEnabled() || (ready && !ready(dialog)))
            return false;
        action(dialog);
        return true;
    };
}

/// A step typing `name` (a file of `dir`) into Qt's own file dialog and
/// pressing Enter.
inline Answers::Step typeFileName(const QString &dir, const QString &name)
{
    return on<QFileDialog>([=](QFileDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr) << "not Qt's own file dialog";
        auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QPushButton *open = box ? box->button(QDialogButtonBox::Open) : nullptr;
        ASSERT_NE(open, nullptr) << "no Open button in the file dialog";
        // A person types the name, closes the completer's list if it
        // popped up, and clicks "Open" once the dialog offers it (the file
        // system model reads the folder in a thread of its own, slowly on a
        // loaded machine, and the button waits for it). A list that showed
        // while typing may have taken keys: then the name is typed again.
        const QString path = dir + name;
        for (int attempt = 0; attempt < 300 && dialog->isVisible(); ++attempt) {
            if (attempt > 0)
                QTest::qWait(100);
            if (QWidget *popup = QApplication::activePopupWidget())
                QTest::keyClick(popup, Qt::Key_Escape);
            if (edit->text() != path) {
                edit->setFocus();
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(edit, path);
                continue;
            }
            if (dialog->isVisible() && open->isEnabled() && open->isVisible())
                click(open);
        }
        EXPECT_FALSE(dialog->isVisible()) << "the file dialog did not take " << path.toStdString() << ": its name field holds \""
                                          << edit->text().toStdString() << "\", its Open button is "
                                          << (open->isEnabled() ? "enabled" : "disabled");
    });
}

/// Clicks `button` once the dialog's exec() has control again (from inside
/// a step).
inline void queuedClick(QAbstractButton *button)
{
    QTimer::singleShot(0, button, [button] { click(button); });
}

/// Marks the question `dialog` as answered. A queued answer lands only when
/// the event loop runs again, and until then the dialog stays in front: a
/// next step waiting for a dialog of the same kind checks `answered` so that
/// it takes the next one.
inline void markAnswered(QWidget *dialog)
{
    dialog->setProperty("vkAnswered", true);
}
inline bool answered(const QWidget *dialog)
{
    return dialog->property("vkAnswered").toBool();
}

/// Closes what a failed step left open (popup menus, modal dialogs, each
/// answered as its own Cancel would be); true when something was left.
inline bool closeLeftovers()
{
    bool left = false;
    for (int round = 0; round < 20 && frontWidget(); ++round) {
        left = true;
        QWidget *front = frontWidget();
        if (auto *menu = qobject_cast<QMenu *>(front))
            menu->close();
        else if (auto *dialog = qobject_cast<QDialog *>(front))
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        else
            front->close();
        QTest::qWait(100);
    }
    EXPECT_FALSE(left) << "a failed step left a window open";
    return left;
}

/// Where the journeys keep their screenshots.
inline QString shotDir()
{
    return testpaths::journeyDir();
}

/// Grabs `window` as the screen shows it, keeps it as `<name>.png` in `dir`
/// and checks that it is not one colour and that each of `expected` is
/// visible inside it and not one colour itself (a blank area where a widget
/// should be). Returns the grab.
inline QImage shoot(QWidget *window, const QString &name, const std::vector<QWidget *> &expected = {},
                    const QString &dir = shotDir())
{
    waitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 5000);
    window->repaint();
    QTest::qWait(30);
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
    EXPECT_FALSE(shot.isNull()) << name.toStdString();
    if (shot.isNull())
        return shot;
    EXPECT_FALSE(xshot::oneColour(shot, shot.rect())) << name.toStdString();
    const qreal ratio = shot.devicePixelRatio();
    for (QWidget *widget : expected) {
        EXPECT_TRUE(widget && widget->isVisible()) << name.toStdString() << ": "
                                                  << (widget ? widget->objectName().toStdString() : "null");
        if (!widget || !widget->isVisible())
            continue;
        const QRect rect = xshot::placeIn(widget, window, ratio);
        EXPECT_TRUE(shot.rect().intersects(rect)) << name.toStdString() << ": " << widget->objectName().toStdString();
        EXPECT_FALSE(xshot::oneColour(shot, rect))
            << name.toStdString() << ": " << widget->metaObject()->className() << " "
            << widget->objectName().toStdString() << " is blank";
    }
    return shot;
}

} // namespace person
