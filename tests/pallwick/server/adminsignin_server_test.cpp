// The administration program's start and sign-in against the in-process
// server: the configuration check, the first administrator password of a
// new database, refused tries that leave nothing behind, the remembered
// addresses, the refusal of non-administrators and the exit codes.
#include "adminprogramfixture.h"

#include "dornhall/server/svrmain.h"
#include "dornhall/service/svrservicedb.h"

#include "pallwick/admin/uimainwindow.h"
#include "pallwick/kit/uiservercalls.h"

#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/isession.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include "cmcrypto.h"
#include "cmhash.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QLabel>

#include <gmock/gmock.h>

using namespace adminprogram;

namespace {

// Open sessions of the service "svc" on the in-process server.
size_t openSessions()
{
    // No server instance counts as zero sessions, so a check for 0 holds both when the server has
    // been taken down and when it still runs with nobody signed in.
    SvrMain *server = SvrMain::existingInstance();
    return server ? server->serviceDb("svc")->sessionCount() : 0;
}

// Works on the real sign-in dialog without a user: ModalScript answers the dialogs that open, and
// the helper returns the session for the test to hold. Each test has to call releaseAll() before a
// further start, since the application and the service context live in the UIMain singleton and
// not in the dialog.
class AdminSignInTest : public AdminProgramTest {
protected:
    // Signs "admin" in through a dialog; a new database is given
    // `firstPassword` in its password dialog.
    std::shared_ptr<ISession> signInAdmin(const char *password, const char *firstPassword = "Admin-Pw-1")
    {
        // The script has to exist before accept(), because a new database opens its password
        // dialog inside that call and would wait there for an answer. With a stored database the
        // step is left over, so the helper serves first and later starts alike.
        ModalScript script({adminPasswordStep(firstPassword, firstPassword)});
        UISignIn dialog;
        dialog.setUserName(QStringLiteral("admin"));
        dialog.passwordWidget()->lineEdit()->setText(QString::fromUtf8(password));
        dialog.serviceCombo()->setEditText(QStringLiteral("svc"));
        dialog.accept();
        // A fatal assertion cannot be used in a function that returns a value. After a failed
        // sign-in the helper still returns what the dialog holds, which is why callers test the
        // pointer for null themselves.
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << dialog.errorLabel()->text().toStdString();
        return dialog.session();
    }
    // Stores the user "bob" (password "bob-pw", no administrator).
    void storeBob(const std::shared_ptr<ISession> &admin)
    {
        // FwUser takes the concrete context, not the interface that UIMain hands out. The context
        // exists only between an accepted sign-in and releaseAll(), so this must run while the
        // administrator is still signed in.
        auto *ctx = dynamic_cast<FwServiceCtx *>(UIMain::instance()->serviceCtx().get());
        // The salt is appended to the password before hashing and is also passed to FwUser beside
        // the digest. Both uses must see this one value, or the password could no longer be
        // matched with the stored digest.
        const std::string salt = generatePasswordSalt();
        FwSyncEntries entries;
        entries.add(new FwSyncEntry(nullptr, new FwUser(ctx, -31, "bob", sha256_base64("bob-pw" + salt), salt, true),
                                    'N', 1));
        // The task is bound to the administrator's session before the save, and the entries stay
        // alive in this frame until saveRoles has returned.
        IServerTask task;
        UIServerCalls::bindTask(task, admin);
        UIServerCalls::instance().saveRoles(&task, admin, &entries);
    }
};

} // namespace

TEST_F(AdminSignInTest, NewDatabaseAsksTheFirstPasswordOnceUntilBothEntriesAgree)
{
    struct Try {
        const char *first, *second;
    };
    // The last pair differs only in the case of one letter, so it is refused only if the two
    // entries are compared exactly.
    const Try refused[] = {{"a", "b"}, {"", ""}, {"same", "Same"}};
    std::vector<std::string> errors;
    int dialogs = 0;
    std::vector<ModalScript::Step> steps;
    for (const Try &t : refused) {
        // Each step keeps its own copy of the pair. The steps run later, when accept() on the
        // sign-in dialog opens the password dialog, and this loop has long ended by then.
        steps.push_back([&, t](QWidget *w) {
            auto *d = qobject_cast<UIAdminPasswd *>(w);
            // A step answers false for a widget other than the dialog it is meant for, and true
            // once it has done its work on the right one.
            if (!d)
                return false;
            d->firstEdit()->setText(QString::fromUtf8(t.first));
            d->secondEdit()->setText(QString::fromUtf8(t.second));
            d->accept();
            // Text, visibility, the emptied fields and the timer's interval are joined into one
            // string right after the refused accept(), before the timer can take the message away.
            // A refusal that closed the dialog would read "closed" and fail the comparison at the
            // end.
            errors.push_back(d->errorLabel()->text().toStdString() + (d->isVisible() ? " open" : " closed") +
                             (d->firstEdit()->text().isEmpty() && d->secondEdit()->text().isEmpty() ? " cleared" : "") +
                             " " + std::to_string(d->errorTimer()->interval()));
            return true;
        });
    }
    // The fourth step finds the dialog that the three refusals left open and ends it with two
    // equal entries. The counter is raised only here, so a second password dialog handled by this
    // step would show up as 2.
    steps.push_back([&](QWidget *w) {
        auto *d = qobject_cast<UIAdminPasswd *>(w);
        if (!d)
            return false;
        ++dialogs;
        d->firstEdit()->setText(QStringLiteral("Admin-Pw-1"));
        d->secondEdit()->setText(QStringLiteral("Admin-Pw-1"));
        d->accept();
        return true;
    });
    ModalScript script(std::move(steps));
    UISignIn dialog;
    dialog.setUserName(QStringLiteral("admin"));
    // This text differs from the password given in the dialog, and the second start below signs in
    // with the latter. That shows which of the two became the administrator's password.
    dialog.passwordWidget()->lineEdit()->setText(QStringLiteral("typed, not used"));
    dialog.serviceCombo()->setEditText(QStringLiteral("svc"));
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << dialog.errorLabel()->text().toStdString();
    EXPECT_FALSE(script.stuck());
    // All three refusals must look the same, whatever the reason, so one text is repeated three
    // times. The 3000 is the timer's interval in milliseconds.
    const std::vector<std::string> expected(3, "Entry is not valid open cleared 3000");
    EXPECT_EQ(errors, expected);
    EXPECT_EQ(dialogs, 1);
    // An accepted sign-in leaves its session in the dialog and the application and service context
    // in UIMain. The test of refused tries checks the opposite for the same three.
    ASSERT_NE(dialog.session(), nullptr);
    EXPECT_TRUE(dialog.session()->isOpen());
    EXPECT_NE(UIMain::instance()->application(), nullptr);
    EXPECT_NE(UIMain::instance()->serviceCtx(), nullptr);
    EXPECT_EQ(setting(QStringLiteral("service1")), QStringLiteral("svc"));

    // The next start signs in with the password given in the dialog; no
    // password dialog is shown for a stored database.
    UIMain::instance()->releaseAll();
    ModalScript none({});
    // The second argument could only reach a password dialog. Being accepted with "Admin-Pw-1" as
    // the typed password therefore proves that the first start stored it.
    std::shared_ptr<ISession> again = signInAdmin("Admin-Pw-1", "unused");
    EXPECT_EQ(none.done(), 0u);
    EXPECT_FALSE(none.stuck());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isOpen());
}

TEST_F(AdminSignInTest, RefusedTriesShowTheirTextAndLeaveNothingBehind)
{
    // One accepted sign-in first, so that the service "svc" exists with a known password.
    // Otherwise the case "wrong password" would meet a new database, where the typed password is
    // not checked. The release afterwards brings the session count back to 0 for the checks in the
    // loop.
    ASSERT_NE(signInAdmin("Admin-Pw-1"), nullptr);
    UIMain::instance()->releaseAll();
    struct Case {
        const char *name, *user, *password, *address, *error;
    };
    // A null error means that some text has to appear, without fixing its wording. The port 65536
    // is one above the largest valid port, 65535, so this case tests the exact upper limit. The
    // case "wrong password" differs from a good sign-in in the password alone.
    const Case cases[] = {
        {"empty address", "admin", "x", "", "Input not valid. Please retry!"},
        {"empty user", "", "x", "svc", "Input not valid. Please retry!"},
        {"two @", "admin", "x", "a@b@c", "Invalid service"},
        {"open bracket", "admin", "x", "svc@[::1", "No closing bracket found for ipv6 address"},
        {"bad port", "admin", "x", "svc@h:65536", "Invalid service"},
        {"unknown service", "admin", "Admin-Pw-1", "nosuch", nullptr},
        {"wrong password", "admin", "wrong", "svc", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh dialog for each case, so that no message, timer or session of the case before
        // can satisfy the checks.
        UISignIn dialog;
        dialog.userNameEdit()->setText(QString::fromUtf8(c.user));
        dialog.passwordWidget()->lineEdit()->setText(QString::fromUtf8(c.password));
        dialog.serviceCombo()->setEditText(QString::fromUtf8(c.address));
        // The dialog is shown and its OK button clicked, unlike in the other tests, which call
        // accept() directly. This covers the button's connection too, and the check for visibility
        // means something only for a dialog that was shown before.
        dialog.show();
        dialog.buttonBox()->button(QDialogButtonBox::Ok)->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        const QString shown = dialog.errorLabel()->text();
        if (c.error)
            EXPECT_EQ(shown.toStdString(), c.error);
        else
            EXPECT_FALSE(shown.isEmpty());
        EXPECT_EQ(dialog.errorLabel()->styleSheet(), QStringLiteral("QLabel { color : red }"));
        EXPECT_TRUE(dialog.errorTimer()->isActive());
        EXPECT_EQ(dialog.errorTimer()->interval(), 20000);
        // Fires the timer's signal by hand instead of waiting twenty seconds. The text was copied
        // into `shown` before, since this call empties the label.
        QMetaObject::invokeMethod(dialog.errorTimer(), "timeout");
        EXPECT_TRUE(dialog.errorLabel()->text().isEmpty());
        // A refused try may have got as far as connecting before it failed, so the dialog, UIMain
        // and the server are each asked for what is left.
        EXPECT_EQ(dialog.session(), nullptr);
        EXPECT_EQ(UIMain::instance()->application(), nullptr);
        EXPECT_EQ(UIMain::instance()->serviceCtx(), nullptr);
        EXPECT_EQ(openSessions(), 0u);
        dialog.reject();
    }
    // Only the address of the accepted sign-in at the top may be remembered. A value such as
    // "nosuch" or "a@b@c" would mean that a refused address had been stored.
    EXPECT_TRUE(setting(QStringLiteral("service1")).isEmpty() ||
                setting(QStringLiteral("service1")) == QStringLiteral("svc"));
}

TEST_F(AdminSignInTest, RemembersFiveAddressesMostRecentFirst)
{
    struct Case {
        const char *name;
        std::vector<const char *> stored; // service1.. before
        int pick;                         // index picked, -1: typed "svc"
        std::vector<const char *> after;  // service1..5 after
    };
    // In the first case "svc" goes in front and pushes the oldest address, "e", out of the five
    // places. In the second the picked "svc" at index 1 moves up and is not listed twice, so three
    // addresses stay three.
    const Case cases[] = {
        {"typed before five", {"a", "b", "c", "d", "e"}, -1, {"svc", "a", "b", "c", "d"}},
        {"picked moves to the front", {"a", "svc", "b"}, 1, {"svc", "a", "b", "", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All five settings are written in each round, those without a stored address as empty.
        // Otherwise the second case, with three addresses, would still find the fourth and fifth
        // of the round before.
        for (int n = 1; n <= 5; ++n) {
            const std::size_t i = std::size_t(n - 1);
            setSetting(QStringLiteral("service%1").arg(n),
                       QString::fromUtf8(i < c.stored.size() ? c.stored[i] : ""));
        }
        ModalScript script({adminPasswordStep("Admin-Pw-1", "Admin-Pw-1")});
        UISignIn dialog;
        // The dialog is built after the settings are written, and its list holds just the filled
        // ones: five in the first round, three in the second.
        ASSERT_EQ(dialog.serviceCombo()->count(), int(c.stored.size()));
        dialog.setUserName(QStringLiteral("admin"));
        dialog.passwordWidget()->lineEdit()->setText(QStringLiteral("Admin-Pw-1"));
        if (c.pick >= 0)
            dialog.serviceCombo()->setCurrentIndex(c.pick);
        else
            dialog.serviceCombo()->setEditText(QStringLiteral("svc"));
        dialog.accept();
        ASSERT_EQ(dialog.result(), QDialog::Accepted) << dialog.errorLabel()->text().toStdString();
        for (int n = 1; n <= 5; ++n)
            EXPECT_EQ(setting(QStringLiteral("service%1").arg(n)).toStdString(), c.after[std::size_t(n - 1)]) << n;
        // Ends this round's sign-in, so that the next dialog starts without an application or
        // context. The database stays, and the password step is then no longer needed.
        UIMain::instance()->releaseAll();
    }
}

TEST_F(AdminSignInTest, NonAdministratorIsRefusedAndItsSessionClosed)
{
    {
        // The block ends the administrator's part completely: its session pointer goes out of
        // scope and UIMain is released. A session left over from here would be counted at the
        // refusal below.
        std::shared_ptr<ISession> admin = signInAdmin("Admin-Pw-1");
        ASSERT_NE(admin, nullptr);
        storeBob(admin);
        UIMain::instance()->releaseAll();
    }
    // A start value that no check accepts. If the second step never ran, the comparison with 0
    // would fail instead of passing by chance.
    size_t sessionsAtRefusal = 99;
    bool userFixed = false;
    ModalScript script({signInStep("bob", "bob-pw", "svc",
                                   [&](UISignIn *d) {
                                       // Looks at the user field as the dialog offers it, with
                                       // "admin" in it and locked, although this step then signs
                                       // in as "bob".
                                       userFixed = d->userNameEdit()->text() == QStringLiteral("admin") &&
                                                   !d->userNameEdit()->isEnabled();
                                   }),
                        [&](QWidget *w) {
                            auto *d = qobject_cast<UISignIn *>(w);
                            if (!d)
                                return false;
                            // Counted while the loop still waits in its next sign-in dialog. After
                            // the loop the application is gone as well, and a count of 0 would no
                            // longer show that the refusal itself closed bob's session.
                            sessionsAtRefusal = openSessions();
                            d->reject();
                            return true;
                        }});
    // Returns only when the second step cancels: the refusal of "bob" leads back to the sign-in
    // dialog, and the cancel gives the null result.
    EXPECT_EQ(UIMainWindow::signInLoop(nullptr), nullptr);
    EXPECT_FALSE(script.stuck());
    EXPECT_TRUE(userFixed);
    EXPECT_EQ(script.done(), 2u);
    EXPECT_EQ(sessionsAtRefusal, 0u);
    EXPECT_EQ(prompts.lines,
              std::vector<std::string>{"Error: You must be an administrator to open the data model"});
    EXPECT_EQ(UIMain::instance()->application(), nullptr);
    EXPECT_EQ(UIMain::instance()->adminSession(), nullptr);
}

TEST_F(AdminSignInTest, ReleaseDisconnectsEvenWhenTheSessionIsGoneOnTheServer)
{
    std::shared_ptr<ISession> admin = signInAdmin("Admin-Pw-1");
    ASSERT_NE(admin, nullptr);
    UIMain *ui = UIMain::instance();
    // UIMain has to hold the session, so that releaseAll() finds one to close which the server no
    // longer knows.
    ui->setAdminSession(admin);
    {
        // Closes the session behind the back of UIMain, which keeps its pointer. The task needs
        // the service context before it can be used for the call.
        IServerTask task;
        task.p()->setServiceCtx(ui->serviceCtx().get());
        task.closeSession(admin);
    }
    // A pointer of the test's own keeps the application object alive past releaseAll(), so that
    // its connection can still be asked for afterwards.
    std::shared_ptr<IApplication> application = ui->application();
    ASSERT_TRUE(application->isConnected());
    admin.reset();
    ui->releaseAll();
    EXPECT_FALSE(application->isConnected());
    EXPECT_EQ(ui->adminSession(), nullptr);
    EXPECT_EQ(ui->serviceCtx(), nullptr);
    EXPECT_EQ(SvrMain::existingInstance(), nullptr);
}

// Exit codes: each start runs in a child process.
class AdminProgramExitTest : public AdminProgramTest {
protected:
    void SetUp() override
    {
        // In this style googletest starts the test binary anew for each EXPECT_EXIT instead of
        // only forking, so the child does not depend on threads of the parent. It runs the
        // fixture's SetUp again, which is why the flag is set ahead of it.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        AdminProgramTest::SetUp();
    }

private:
    // The program ends its process without unwinding, leaving the child's
    // own fixture directory: the child makes it in here.
    vktest::ChildTmpDir m_childTmp;
};

// Runs the program with the arguments `args`; the first dialog that opens
// is named on stderr.
[[noreturn]] static void runProgram(std::vector<std::string> args)
{
    // The parent process sees only the child's exit code and its stderr. The message boxes are
    // echoed so that the tests can match their texts, such as "box Config file: ...".
    RecordedPrompts echo(/*echo=*/true);
    ModalScript anyDialog({[](QWidget *w) {
        std::fprintf(stderr, "dialog %s\n", w->metaObject()->className());
        return true;
    }});
    // The pointers refer to the strings in `args`, a by-value parameter that lives until the
    // process ends. The closing null follows the convention of main and is not counted: two
    // arguments give argc 2 and three elements.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = int(args.size());
    UIMain::instance()->run(argc, argv.data());
    // Reached only if run() returns. No test expects 7, so a program that fails to end its own
    // process is told apart from the codes 0 and 1.
    std::exit(7);
}

// Starts the program without an argument and cancels the sign-in after
// naming its user field on stderr.
[[noreturn]] static void cancelSignIn()
{
    UIMain::instance()->setConfigFile(std::string());
    ModalScript script({[](QWidget *w) {
        auto *d = qobject_cast<UISignIn *>(w);
        if (!d)
            return false;
        // Written before the reject, which ends the process. The test matches this line as "user
        // admin disabled".
        std::fprintf(stderr, "user %s %s\n", qPrintable(d->userNameEdit()->text()),
                     d->userNameEdit()->isEnabled() ? "enabled" : "disabled");
        d->reject();
        return true;
    }});
    // A writable array, since argv holds pointers to non-const char and a string literal does not
    // convert to one.
    char name[] = "vkbadmin";
    char *argv[] = {name, nullptr};
    int argc = 1;
    UIMain::instance()->run(argc, argv);
    std::exit(7);
}

// Builds the main window on a new database and cancels its first password.
[[noreturn]] static void cancelFirstPassword()
{
    ModalScript script({signInStep(nullptr, "", "svc"), cancelStep<UIAdminPasswd>()});
    // Both steps run inside this constructor, which signs in and then meets the password dialog of
    // the new database. The expected exit with code 1 also happens in there, so the next line is
    // reached only if the constructor returns.
    UIMainWindow window;
    std::exit(7);
}

// Signs in to "svc" and loses the service context right after the accepted
// sign-in, before admin mode is built: the window cannot enter admin mode.
[[noreturn]] static void startWithoutServiceContext()
{
    {
        // The first start of the database, with its first password.
        ModalScript first({adminPasswordStep("Admin-Pw-1", "Admin-Pw-1")});
        // This start uses up the one password dialog of the database. The window below then meets
        // a stored database, and the script for it needs to handle the sign-in dialog only.
        UISignIn dialog;
        dialog.setUserName(QStringLiteral("admin"));
        dialog.passwordWidget()->lineEdit()->setText(QStringLiteral("Admin-Pw-1"));
        dialog.serviceCombo()->setEditText(QStringLiteral("svc"));
        dialog.accept();
        UIMain::instance()->releaseAll();
    }
    // Set up after the preparing sign-in, so that the echoed boxes are those of the failing start.
    RecordedPrompts echo(/*echo=*/true);
    ModalScript script({[](QWidget *w) {
        auto *d = qobject_cast<UISignIn *>(w);
        if (!d)
            return false;
        d->passwordWidget()->lineEdit()->setText(QStringLiteral("Admin-Pw-1"));
        d->serviceCombo()->setEditText(QStringLiteral("svc"));
        // Both run in the dialog's loop, the second after the accepted
        // sign-in stored the context.
        QMetaObject::invokeMethod(d, &UISignIn::accept, Qt::QueuedConnection);
        // Queued calls to one receiver run in the order they were posted, so the context is
        // cleared after accept() has stored it. A direct call at this point would clear it too
        // early, and the sign-in would set it again.
        QMetaObject::invokeMethod(
            d, [] { UIMain::instance()->setServiceCtx(nullptr); }, Qt::QueuedConnection);
        return true;
    }});
    UIMainWindow window;
    std::exit(7);
}

TEST_F(AdminProgramExitTest, FailedStartShowsOneErrorBoxAndEndsWithCodeOne)
{
    // The second pattern spans line breaks and matches when two error boxes appear anywhere in the
    // output. Its negation, together with the first pattern, means exactly one error box.
    EXPECT_EXIT(startWithoutServiceContext(), ::testing::ExitedWithCode(1),
                ::testing::AllOf(::testing::ContainsRegex("box Error: No service context is signed in"),
                                 ::testing::Not(::testing::ContainsRegex("box Error(.|\n)*box Error"))));
}

TEST_F(AdminProgramExitTest, MissingConfigurationFileEndsWithCodeOneAndNoDialog)
{
    // The child makes its own temporary directory.
    EXPECT_EXIT(runProgram({"vkbadmin", dir.path() + "missing.ini"}), ::testing::ExitedWithCode(1),
                ::testing::AllOf(::testing::ContainsRegex("box Config file: File doesn't exist: /.+/missing\\.ini\n"),
                                 ::testing::Not(::testing::HasSubstr("dialog "))));
}

TEST_F(AdminProgramExitTest, CancelledSignInEndsWithCodeZero)
{
    // Without an argument the framework starts with an empty path and the
    // dialog offers the user "admin", disabled.
    EXPECT_EXIT(cancelSignIn(), ::testing::ExitedWithCode(0), "user admin disabled");
}

TEST_F(AdminProgramExitTest, CancelledFirstPasswordEndsWithCodeOne)
{
    // Giving up the first password counts as a failed start with code 1, whereas cancelling the
    // sign-in dialog in the test above is a normal end with code 0.
    EXPECT_EXIT(cancelFirstPassword(), ::testing::ExitedWithCode(1), "");
}
