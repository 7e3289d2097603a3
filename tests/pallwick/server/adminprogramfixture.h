// The administration program against a fresh in-process SQLite service
// "svc": configuration and settings in a temporary directory, a prompt
// recorder, and a script that answers the modal dialogs the program opens.
#pragma once

#include "pallwick/uimain.h"
#include "pallwick/kit/uipasswordwidget.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/admin/uisignin.h"

#include "support/testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace adminprogram {

/// Records every box as "title: text" and answers it with OK / Yes; with
/// `echo` also writes each line to stderr (read by death tests).
class RecordedPrompts : public UIPromptHandler {
public:
    explicit RecordedPrompts(bool echo = false)
        : m_echo(echo)
    {
        m_previous = setPromptHandler(this);
    }
    ~RecordedPrompts() override { setPromptHandler(m_previous); }
    bool prompt(QWidget *, UIPromptKind, const QString &title, const QString &text) override
    {
        lines.push_back(title.toStdString() + ": " + text.toStdString());
        if (m_echo)
            std::fprintf(stderr, "box %s\n", lines.back().c_str());
        return true;
    }
    std::vector<std::string> lines;

private:
    UIPromptHandler *m_previous = nullptr;
    bool m_echo = false;
};

/// Answers the modal dialogs in order: each step is given the active modal
/// widget and returns true when it handled it (false: not yet its dialog).
/// Polls on a timer of the event loop the dialogs run; after `maxPolls`
/// polls without progress it rejects the modal widget, so a test that
/// expected another dialog fails instead of hanging.
class ModalScript {
public:
    using Step = std::function<bool(QWidget *)>;

    explicit ModalScript(std::vector<Step> steps, int maxPolls = 2000)
        : m_steps(std::move(steps)), m_maxPolls(maxPolls)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(2);
    }
    ~ModalScript() { m_timer.stop(); }

    /// Steps carried out so far.
    std::size_t done() const { return m_next; }
    bool stuck() const { return m_stuck; }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || m_next >= m_steps.size()) {
            if (modal && ++m_idle > m_maxPolls)
                giveUp(modal);
            return;
        }
        if (m_steps[m_next](modal)) {
            ++m_next;
            m_idle = 0;
        } else if (++m_idle > m_maxPolls) {
            giveUp(modal);
        }
    }
    void giveUp(QWidget *modal)
    {
        m_stuck = true;
        m_idle = 0;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    int m_maxPolls;
    int m_idle = 0;
    bool m_stuck = false;
    QTimer m_timer;
};

/// A step for a sign-in dialog: fills user (unless null), password and
/// address and presses OK.
inline ModalScript::Step signInStep(const char *user, const char *password, const char *address,
                                    std::function<void(UISignIn *)> check = {})
{
    return [=](QWidget *w) {
        auto *dialog = qobject_cast<UISignIn *>(w);
        if (!dialog)
            return false;
        if (check)
            check(dialog);
        if (user)
            dialog->userNameEdit()->setText(QString::fromUtf8(user));
        dialog->passwordWidget()->lineEdit()->setText(QString::fromUtf8(password));
        dialog->serviceCombo()->setEditText(QString::fromUtf8(address));
        // Queued: a dialog that opens inside accept is answered by this
        // script's timer, which Qt does not fire while its handler runs.
        QMetaObject::invokeMethod(dialog, &UISignIn::accept, Qt::QueuedConnection);
        return true;
    };
}

/// A step for the first administrator password dialog: both entries, OK.
inline ModalScript::Step adminPasswordStep(const char *first, const char *second)
{
    return [=](QWidget *w) {
        auto *dialog = qobject_cast<UIAdminPasswd *>(w);
        if (!dialog)
            return false;
        dialog->firstEdit()->setText(QString::fromUtf8(first));
        dialog->secondEdit()->setText(QString::fromUtf8(second));
        dialog->accept();
        return true;
    };
}

/// A step that presses Cancel in a dialog of type D.
template <typename D>
ModalScript::Step cancelStep()
{
    return [](QWidget *w) {
        auto *dialog = qobject_cast<D *>(w);
        if (!dialog)
            return false;
        dialog->reject();
        return true;
    };
}

/// A configuration with the service "svc" (SQLite unless a fixture sets
/// serviceSection) in a temporary directory, handed to UIMain; the program's
/// settings in the same directory. Each test ends with UIMain's handles
/// released and the framework cleaned up.
class AdminProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        config = dir.write("vkb_server.ini", "DATAROOT = " + dir.path() + "data\n" + serviceSection);
        const std::string settings = dir.path() + "config";
        ::setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settings));
        UIMain::instance()->setConfigFile(config);
    }
    void TearDown() override
    {
        UIMain::instance()->releaseAll();
        UIMain::instance()->setConfigFile(std::string());
    }
    /// The program's setting `key` as text.
    static QString setting(const QString &key)
    {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VELKARIS"),
                    QStringLiteral("VELKARIS Basic"));
        return s.value(key).toString();
    }
    static void setSetting(const QString &key, const QVariant &value)
    {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VELKARIS"),
                    QStringLiteral("VELKARIS Basic"));
        s.setValue(key, value);
    }

    vktest::TempDir dir;
    /// The configuration's section of "svc"; a fixture may set it before
    /// SetUp.
    std::string serviceSection = "[svc]\nDBTYPE = sqlite\nDBSTRING = svc.db\n";
    std::string config;
    RecordedPrompts prompts;
};

} // namespace adminprogram
