// Drives the signage client's start-up in a test: records the boxes the
// client shows (the kit's prompt handler), answers each login dialog from a
// list, and runs a check on the main window before closing it. The user
// settings go to a scratch directory.
#pragma once

#include "shell/clientmain.h"
#include "shell/logindialog.h"
#include "shell/loginpasswordwidget.h"
#include "shell/mainwindow.h"

#include "pallwick/kit/uiprompt.h"
#include "support/testsupport.h"
#include "tessary/runtime/iapplication.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace shelltest {

/// One box the client showed.
struct Prompt {
    UIPromptKind kind;
    QString title;
    QString text;
};

/// Records every box and answers Ok/Yes.
class PromptSpy : public UIPromptHandler {
public:
    PromptSpy() : m_previous(setPromptHandler(this)) {}
    ~PromptSpy() override { setPromptHandler(m_previous); }
    bool prompt(QWidget *, UIPromptKind kind, const QString &title, const QString &text) override
    {
        prompts.push_back({kind, title, text});
        return true;
    }
    std::vector<Prompt> prompts;

private:
    UIPromptHandler *m_previous;
};

/// What to type into one login dialog; `accept` false presses Cancel.
struct LoginAnswer {
    QString user;
    QString password;
    QString server;
    bool accept = true;
};

/// Runs clientMain with answers for its dialogs. Each login dialog takes the
/// next answer; with none left it is cancelled. The main window, once it
/// runs its event loop, is handed to `onMainWindow` and then closed.
class ClientDriver {
public:
    ClientDriver()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    }

    std::deque<LoginAnswer> answers;
    std::function<void(MainWindow &)> onMainWindow;
    int loginDialogsShown = 0;
    bool mainWindowSeen = false;

    int run(const std::vector<std::string> &arguments)
    {
        std::vector<std::string> args = arguments;
        args.insert(args.begin(), "VelkarisTQ");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        m_timer.start();
        const int rc = clientMain(static_cast<int>(args.size()), argv.data());
        m_timer.stop();
        return rc;
    }

private:
    void poll()
    {
        if (auto *dialog = qobject_cast<LoginDialog *>(QApplication::activeModalWidget())) {
            // Dialogs of successive passes may share an address: mark each.
            if (dialog->property("vktestAnswered").toBool())
                return;
            dialog->setProperty("vktestAnswered", true);
            ++loginDialogsShown;
            if (answers.empty()) {
                dialog->buttonBox()->button(QDialogButtonBox::Cancel)->click();
                return;
            }
            const LoginAnswer answer = answers.front();
            answers.pop_front();
            dialog->userCombo()->setEditText(answer.user);
            dialog->passwordWidget()->lineEdit()->setText(answer.password);
            dialog->serverCombo()->setEditText(answer.server);
            dialog->buttonBox()->button(answer.accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
            return;
        }
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *window = qobject_cast<MainWindow *>(widget);
            if (!window || !window->isVisible() || mainWindowSeen)
                continue;
            mainWindowSeen = true;
            // Nothing may leave into Qt's event loop: a failed check ends
            // the run through the window's close.
            try {
                if (onMainWindow)
                    onMainWindow(*window);
            } catch (const std::exception &e) {
                ADD_FAILURE() << "exception in the main window's check: " << e.what();
            }
            window->close();
            // The check may have made and destroyed top-level windows: the
            // list taken before it is stale.
            return;
        }
    }

    QTimer m_timer;
};

/// A test with its own user-settings directory and a prompt spy.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests of one shard share the process: start on an unbound
        // in-process server, so that the configuration the test names is
        // the one the server reads.
        IApplication::cleanup();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           QString::fromStdString(settingsDir.path()));
    }

    /// The client's user-settings store.
    std::unique_ptr<QSettings> userSettings() const
    {
        return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "VELKARIS", "VelkarisTQ");
    }

    vktest::TempDir settingsDir{"vksettings"};
    PromptSpy spy;
};

} // namespace shelltest
