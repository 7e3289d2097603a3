// The login dialog's histories: what it lists from the user settings and
// what saveHistory writes back for each way of choosing an entry.
#include "../shellfixture.h"

namespace {

using shelltest::ShellTest;

// Seeds and reads back the numbered history keys through a store newly taken from userSettings()
// each time, so the tests compare what reached the settings and not what a dialog still holds.
class LoginDialogTest : public ShellTest {
protected:
    /// Both histories hold a, b, c.
    void rememberABC()
    {
        auto store = userSettings();
        const char *entries[] = {"a", "b", "c"};
        // The keys are numbered from 1, so i = 0 writes Username1 and Server1. Keys 4 and 5 stay
        // absent, which lets a test tell a history that was rewritten from one left alone.
        for (int i = 0; i < 3; ++i) {
            store->setValue(QStringLiteral("Username%1").arg(i + 1), entries[i]);
            store->setValue(QStringLiteral("Server%1").arg(i + 1), entries[i]);
        }
    }

    /// The five keys of one history, with "<none>" for a key not written.
    QStringList history(const QString &prefix) const
    {
        auto store = userSettings();
        QStringList values;
        for (int i = 1; i <= 5; ++i) {
            const QString key = prefix + QString::number(i);
            // An absent key and a key holding an empty text would both read as "", so contains()
            // decides first.
            values << (store->contains(key) ? store->value(key).toString() : QStringLiteral("<none>"));
        }
        return values;
    }
};

TEST_F(LoginDialogTest, ListsTheRememberedEntriesFirstOneShown)
{
    rememberABC();
    // Blanking the middle user entry leaves a and c to list: two items, with c at index 1. The
    // server history is untouched and keeps its three.
    userSettings()->setValue("Username2", "");
    LoginDialog dialog{ConnectionSettings()};
    ASSERT_EQ(dialog.userCombo()->count(), 2);
    EXPECT_EQ(dialog.userCombo()->itemText(1), "c");
    EXPECT_EQ(dialog.userName(), "a");
    EXPECT_EQ(dialog.serverCombo()->count(), 3);
    EXPECT_EQ(dialog.serverName(), "a");
    EXPECT_EQ(dialog.password(), "");
}

TEST_F(LoginDialogTest, SaveHistoryMovesChosenEntriesAndPutsTypedTextFirst)
{
    struct Case {
        const char *name;
        std::function<void(QComboBox *)> choose;
        QStringList expected;
    };
    const QString none = QStringLiteral("<none>");
    const Case cases[] = {
        {"c chosen from a, b, c", [](QComboBox *combo) { combo->setCurrentIndex(2); }, {"c", "a", "b", "", ""}},
        {"x typed", [](QComboBox *combo) { combo->setEditText("x"); }, {"x", "a", "b", "c", ""}},
        {"entry 0 again: nothing written", [](QComboBox *combo) { combo->setCurrentIndex(0); },
         {"a", "b", "c", none, none}},
        {"entry 0 typed again: nothing written", [](QComboBox *combo) { combo->setEditText("a"); },
         {"a", "b", "c", none, none}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        userSettings()->clear();
        rememberABC();
        LoginDialog dialog{ConnectionSettings()};
        c.choose(dialog.userCombo());
        c.choose(dialog.serverCombo());
        dialog.saveHistory();
        EXPECT_EQ(history("Username"), c.expected);
        EXPECT_EQ(history("Server"), c.expected);
    }
}

TEST_F(LoginDialogTest, FirstSignInStartsBothHistoriesAndTheListsAreIndependent)
{
    {
        LoginDialog dialog{ConnectionSettings()};
        dialog.userCombo()->setEditText("admin");
        dialog.saveHistory();
    }
    EXPECT_EQ(history("Username"), QStringList({"admin", "", "", "", ""}));
    // An empty server text (the in-process server) is remembered as no entry.
    EXPECT_EQ(history("Server"), QStringList({"", "", "", "", ""}));
    {
        // The user box is not touched in this second dialog, so saving the new server must leave
        // admin first and not duplicate it.
        LoginDialog dialog{ConnectionSettings()};
        dialog.serverCombo()->setEditText("LOCAL");
        dialog.saveHistory();
    }
    EXPECT_EQ(history("Username"), QStringList({"admin", "", "", "", ""}));
    EXPECT_EQ(history("Server"), QStringList({"LOCAL", "", "", "", ""}));
}

TEST_F(LoginDialogTest, EyeButtonShowsThePasswordOnlyWhileHeld)
{
    LoginDialog dialog{ConnectionSettings()};
    LoginPasswordWidget *widget = dialog.passwordWidget();
    EXPECT_EQ(widget->lineEdit()->echoMode(), QLineEdit::Password);
    // The signals are emitted directly, without mouse events, so the checks cover what the dialog
    // does on press and on release.
    emit widget->eyeButton()->pressed();
    EXPECT_EQ(widget->lineEdit()->echoMode(), QLineEdit::Normal);
    emit widget->eyeButton()->released();
    EXPECT_EQ(widget->lineEdit()->echoMode(), QLineEdit::Password);
}

} // namespace
