// The administration program's sign-in against the in-process server: a new
// service database asks the first administrator password twice and signs
// in with it; a later start asks once; a wrong password is refused with the
// "Error" box. The framework is cleaned up after each start, as the program
// does when it ends.
#include "pallwick/uiadminwindow_p.h"
#include "pallwick/uimain.h"
#include "pallwick/uipackagetree.h"
#include "pallwick/uiprompt.h"

#include "support/testsupport.h"

#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/isession.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class RecordedPrompts : public UIPromptHandler {
public:
    RecordedPrompts() { m_previous = setPromptHandler(this); }
    ~RecordedPrompts() override { setPromptHandler(m_previous); }
    bool prompt(QWidget *, UIPromptKind, const QString &title, const QString &text) override
    {
        lines.push_back(title.toStdString() + ": " + text.toStdString());
        return true;
    }
    std::vector<std::string> lines;

private:
    UIPromptHandler *m_previous = nullptr;
};

// Answers every modal dialog that opens with `answers`, one per dialog, in
// order: each answer fills every line edit of the dialog and presses OK.
// Records how many line edits each dialog had.
struct DialogAnswers {
    std::vector<QString> answers;
    std::vector<int> edits;

    void arm()
    {
        QTimer::singleShot(0, [this] { answerNext(); });
    }
    void answerNext()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || answers.empty())
            return;
        const QList<QLineEdit *> lineEdits = dialog->findChildren<QLineEdit *>();
        edits.push_back(int(lineEdits.size()));
        for (QLineEdit *e : lineEdits)
            e->setText(answers.front());
        answers.erase(answers.begin());
        if (!answers.empty())
            arm();
        dialog->accept();
    }
};

// Closes the session, disconnects and cleans the framework up.
void signOut()
{
    UIMain *ui = UIMain::instance();
    IServerTask task;
    if (ui->adminSession())
        task.closeSession(ui->adminSession());
    ui->setAdminSession(nullptr);
    ui->setServiceCtx(nullptr);
    if (ui->application())
        task.disconnectApplication(ui->application());
    ui->setApplication(nullptr);
    IApplication::cleanup();
}

} // namespace

TEST(UIAdminSignInTest, NewDatabaseAsksTwiceThenOnceAndRefusesAWrongPassword)
{
    vktest::TempDir dir;
    const std::string config = dir.write(
        "vkb_server.ini", "DATAROOT = " + dir.path() + "data\n[admin]\nDBTYPE = sqlite\nDBSTRING = admin.db\n");
    RecordedPrompts prompts;
    struct Start {
        const char *name;
        std::vector<QString> answers;
        std::vector<int> edits; // line edits of each dialog shown
        bool signedIn;
        int exitCode;
    };
    const Start starts[] = {
        {"new database: password twice", {QStringLiteral("Admin-Pw-1")}, {2}, true, 0},
        {"stored database: password once", {QStringLiteral("Admin-Pw-1")}, {1}, true, 0},
        {"wrong password", {QStringLiteral("wrong")}, {1}, false, 1},
    };
    for (const Start &s : starts) {
        SCOPED_TRACE(s.name);
        prompts.lines.clear();
        DialogAnswers answers{s.answers, {}};
        answers.arm();
        int exitCode = -1;
        std::unique_ptr<UIAdminWindow> window = UIAdminWindow::signIn(UIMain::instance(), config, exitCode);
        // A timer not taken by a dialog fires here, while `answers` lives.
        answers.answers.clear();
        QCoreApplication::processEvents();
        EXPECT_EQ(answers.edits, s.edits);
        EXPECT_EQ(window != nullptr, s.signedIn);
        if (window) {
            EXPECT_TRUE(prompts.lines.empty()) << prompts.lines.front();
            ASSERT_NE(UIMain::instance()->adminSession(), nullptr);
            EXPECT_GT(window->schemaTree()->topLevelItemCount(), 0);
        } else {
            EXPECT_EQ(exitCode, s.exitCode);
            ASSERT_EQ(prompts.lines.size(), 1u);
            EXPECT_EQ(prompts.lines.front().rfind("Error: ", 0), 0u);
        }
        window.reset();
        signOut();
    }
}
