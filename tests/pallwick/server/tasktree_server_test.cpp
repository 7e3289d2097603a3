// The scheduled-task tree, its dialog and the library chooser against the
// in-process server, with the task library the tests build in the server's
// task directory: the dialog's checks, tasks created, changed and deleted
// without a reload, what is sent for an unchanged task, and the server's
// refusals reaching the person as boxes.
#include "dornhall/server/serverfixture.h"

#include "pallwick/kitfixture.h"
#include "pallwick/schematree_fixture.h"

#include "pallwick/kit/uiservercalls.h"
#include "pallwick/admin/uitasktree.h"
#include "pallwick/kit/uitreewidgetitem.h"

#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwschedtask.h"
#include "tessary/roles/fwtaskscheduler.h"
#include "tessary/roles/fwuser.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include "cmhash.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

using kitfixture::PromptRecorder;
using serverfixture::ServerTest;

namespace {

/// Passes every call on to the calls installed before and records the
/// task saves; readExtLibs fails while `failLibraries` is set.
class RecordingCalls : public UIServerCalls {
public:
    // The member initialiser takes the calls in force before the body installs this object. The
    // other way round, m_next would point to this object and each call would recurse without end.
    RecordingCalls() : m_next(&UIServerCalls::instance()) { UIServerCalls::setInstance(this); }
    ~RecordingCalls() override { UIServerCalls::setInstance(nullptr); }

    void readNode(IServerTask *t, const std::shared_ptr<ISession> &s, const std::shared_ptr<FwNode> &node,
                  const std::shared_ptr<FwScope> &scope) override
    {
        m_next->readNode(t, s, node, scope);
    }
    void saveRoles(IServerTask *t, const std::shared_ptr<ISession> &s, FwSyncEntries *entries) override
    {
        m_next->saveRoles(t, s, entries);
    }
    void saveSchema(IServerTask *t, const std::shared_ptr<ISession> &s, FwSyncEntries *entries) override
    {
        m_next->saveSchema(t, s, entries);
    }
    void transferFile(IServerTask *t, const std::shared_ptr<ISession> &s, const std::shared_ptr<FwFileInfo> &info,
                      const std::string &directory, bool toMemory) override
    {
        m_next->transferFile(t, s, info, directory, toMemory);
    }
    void saveSchedTasks(IServerTask *t, const std::shared_ptr<ISession> &s, FwSyncEntries *entries) override
    {
        // Counted before the call is passed on, so a save that the server refuses is recorded too.
        sentCounts.push_back(entries->syncEntryCount());
        m_next->saveSchedTasks(t, s, entries);
    }
    void readExtLibs(IServerTask *t, std::vector<std::string> *libraries) override
    {
        // Stands in for a lost connection without disturbing the real server, so the rest of a
        // test can go on using it.
        if (failLibraries)
            throw IException(IEX_CONNECTION, "test", 1, "readExtLibs", "Connection lost");
        m_next->readExtLibs(t, libraries);
    }

    std::vector<int> sentCounts; ///< entries of each task save
    bool failLibraries = false;

private:
    UIServerCalls *m_next;
};

// Runs the task tree and its dialogs with an administrator session on a server that has the test
// library at hand. Tests act through the tree's actions or on a dialog directly, then compare the
// items shown, the tasks in the scheduler that tasks() returns, and the boxes collected in
// prompts.
class TaskTreeServerTest : public ServerTest {
protected:
    // The base class asks for this directory when it sets the server up; without it the server
    // would have no vktesttask to offer or run.
    std::string taskDir() const override { return VK_TASKLIB_DIR; }

    void SetUp() override
    {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        admin = signIn("admin", "Secret-1");
    }

    /// An open session of `user` in the server's own application.
    std::shared_ptr<FwSession> signIn(const std::string &user, const std::string &password)
    {
        IServerTask t;
        t.p()->setApplication(main->ownApplication());
        t.p()->setServiceCtx(ctx);
        auto shared = main->getServiceCtx_i(&t, main->ownApplication(), "svc");
        auto s = std::make_shared<FwSession>(shared, -1, user, password, false);
        s->setAutoCommitLocally(true);
        main->openSession_i(&t, s);
        return s;
    }
    FwRoleContext *roles() const { return ctx->fwRoleContext(); }
    FwTaskScheduler *tasks() const { return ctx->taskScheduler(); }
    /// The entry of `user` in the dialog's user box.
    int userEntry(const std::string &user) const
    {
        // The box starts with an empty entry at index 0, so user number i of the role context
        // stands at i + 1: the third user, i = 2, is entry 3. An unknown name gives -1, which is
        // no entry of the box.
        for (int i = 0; i < roles()->userCount(); ++i)
            if (roles()->user(i)->name() == user)
                return i + 1;
        return -1;
    }
    /// Stores a user who is no administrator ("ann", password "ann-pw").
    void storeAnn()
    {
        // A fixed salt is enough here: it is appended to the password for the digest and stored
        // with the user, so sign-in uses the same text.
        const std::string salt = "c2FsdC1vZi1hbm4=";
        FwSyncEntries entries;
        entries.add(new FwSyncEntry(nullptr, new FwUser(ctx, -31, "ann", sha256_base64("ann-pw" + salt), salt, true),
                                    'N', 1));
        IServerTask t;
        UIServerCalls::bindTask(t, admin);
        UIServerCalls::instance().saveRoles(&t, admin, &entries);
    }
    /// Fills the dialog's fields; an empty library leaves the field as it is.
    void fill(UISchedTaskEdit *d, const std::string &name, const std::string &library, const std::string &method,
              int user, const std::string &cron) const
    {
        d->nameEdit()->setText(QString::fromStdString(name));
        d->libraryEdit()->setText(QString::fromStdString(library));
        d->methodEdit()->setText(QString::fromStdString(method));
        d->userBox()->setCurrentIndex(user);
        d->cronEdit()->setText(QString::fromStdString(cron));
    }
    /// Creates a task through the tree's "new..." action.
    void createThroughTree(UITaskTree &tree, const std::string &name, const std::string &cron = "0 3 * * *")
    {
        // The first function opens the dialog and blocks while it is open; the second fills it,
        // after which driveDialog accepts it. Action 0 is "new...", and admin is the user the task
        // runs as.
        schematreefixture::driveDialog<UISchedTaskEdit>([&] { tree.userActions()[0]->trigger(); },
                                                 [&](UISchedTaskEdit *d) {
                                                     fill(d, name, "vktesttask", "record", userEntry("admin"), cron);
                                                 });
    }
    static std::vector<std::string> names(const QTreeWidget &tree)
    {
        std::vector<std::string> out;
        // Keeps the order in which the tree shows its items, so comparing the result with a list
        // also checks the sorting.
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            out.push_back(tree.topLevelItem(i)->text(0).toStdString());
        return out;
    }

    std::shared_ptr<FwSession> admin;
    PromptRecorder prompts;
};

TEST_P(TaskTreeServerTest, DialogChecksNameLibraryMethodUserAndDuplicatesInOrder)
{
    UITaskTree tree(admin, false);
    // Gives the last case below a stored task to clash with. The prompts are cleared afterwards so
    // that each case starts from nothing.
    createThroughTree(tree, "taken");
    ASSERT_EQ(names(tree), std::vector<std::string>{"taken"});
    prompts.lines.clear();

    const int adminEntry = userEntry("admin");
    struct Case {
        const char *name;
        const char *library;
        const char *method;
        int user;
        const char *expected; // the first failing check only
    };
    // A case passes the checks before the one it is meant for and may fail later ones. The first
    // is wrong in name, library, method and user, yet just the name is reported; the third lacks
    // both method and user and reports the method. The last is complete, so the duplicate name
    // alone stops it.
    const Case cases[] = {
        {"1 bad name", "", "", 0, "Name format is not valid"},
        {"nightly", "", "record", adminEntry, "Library must be given"},
        {"nightly", "vktesttask", "", 0, "Method name must be given"},
        {"nightly", "vktesttask", "record", 0, "Please choose a user"},
        {"taken", "vktesttask", "record", adminEntry, "An schedule task with the same name is already exists"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        prompts.lines.clear();
        FwSyncEntries entries;
        UISchedTaskEdit edit(&entries, true, nullptr, admin);
        fill(&edit, c.name, c.library, c.method, c.user, "");
        edit.accept();
        // Comparing the whole list proves that one box came up and no second one followed.
        EXPECT_EQ(prompts.lines, std::vector<std::string>{std::string("critical Error: ") + c.expected});
        EXPECT_NE(edit.result(), QDialog::Accepted);
        // A refused dialog must leave the caller's list empty, or a later save would send the bad
        // task.
        EXPECT_EQ(entries.syncEntryCount(), 0);
    }
    EXPECT_EQ(tasks()->schedTasksCount(), 1);

    // Keeping its own name is no duplicate.
    FwSyncEntries entries;
    UISchedTaskEdit edit(&entries, true, tasks()->schedTask(0), admin);
    // The last argument is the task being edited, which the search for duplicates leaves out;
    // otherwise "taken" would clash with itself. An empty string means that the fields are in
    // order.
    EXPECT_EQ(schedTaskFieldsError(edit.fields(), tasks(), tasks()->schedTask(0)), "");
}

TEST_P(TaskTreeServerTest, ACronStringThatDoesNotCompileKeepsTheDialogOpen)
{
    FwSyncEntries entries;
    UISchedTaskEdit edit(&entries, true, nullptr, admin);
    fill(&edit, "nightly", "vktesttask", "record", userEntry("admin"), "every full moon");
    edit.accept();
    ASSERT_EQ(prompts.lines.size(), 1u);
    // rfind with position 0 can match at the very start alone, so this tests for a prefix. The
    // rest of the message is not pinned down.
    EXPECT_EQ(prompts.lines[0].rfind("critical Error: ", 0), 0u) << prompts.lines[0];
    EXPECT_NE(edit.result(), QDialog::Accepted);
    EXPECT_EQ(tasks()->schedTasksCount(), 0);
}

TEST_P(TaskTreeServerTest, NewTasksAreSortedStoredAndOpenAndDeleteWithoutReload)
{
    UITaskTree tree(admin, false);
    // The actions come in a fixed order: 0 creates, 1 deletes, 2 opens. The last two need a
    // selected task, so they start out disabled in an empty tree.
    QAction *del = tree.userActions()[1];
    QAction *open = tree.userActions()[2];
    EXPECT_FALSE(del->isEnabled());
    EXPECT_FALSE(open->isEnabled());

    createThroughTree(tree, "zulu");
    // Created second but expected first, which shows that the tree sorts by name. The blanks
    // around the cron string are there to be cut off.
    createThroughTree(tree, "alpha", "  0 4 * * *  ");
    EXPECT_EQ(names(tree), (std::vector<std::string>{"alpha", "zulu"}));
    ASSERT_EQ(tasks()->schedTasksCount(), 2);

    // The new item is current and its task the stored one.
    auto *item = dynamic_cast<UITreeWidgetItem *>(tree.currentItem());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(0), "alpha");
    // The item leads to the task by its id, and a task found in the scheduler under that id is the
    // stored one, not a leftover of the dialog.
    FwSchedTask *alpha = tasks()->findSchedTaskById(item->fwSchema()->id());
    ASSERT_NE(alpha, nullptr);
    EXPECT_GT(alpha->id(), 0);
    EXPECT_EQ(alpha->cronStr(), "0 4 * * *"); // stored trimmed
    EXPECT_EQ(alpha->methodLib(), "vktesttask");
    EXPECT_EQ(alpha->method(), "record");
    EXPECT_TRUE(del->isEnabled());
    EXPECT_TRUE(open->isEnabled());

    // Open and rename: the item follows.
    schematreefixture::driveDialog<UISchedTaskEdit>([&] { open->trigger(); }, [&](UISchedTaskEdit *d) {
        EXPECT_EQ(d->nameEdit()->text(), "alpha");
        EXPECT_EQ(d->libraryEdit()->text(), "vktesttask");
        // The box shows the task's user again, which holds as long as its entries follow the order
        // of users in the role context, as userEntry() assumes.
        EXPECT_EQ(d->userBox()->currentIndex(), userEntry("admin"));
        EXPECT_EQ(d->cronEdit()->text(), "0 4 * * *");
        d->nameEdit()->setText("omega");
    });
    EXPECT_EQ(names(tree), (std::vector<std::string>{"omega", "zulu"}));
    // Read through the pointer fetched before the rename, so an update has to leave that object
    // alive.
    EXPECT_EQ(alpha->currentName(), "omega");

    // Delete, answered Yes.
    tree.setCurrentItem(tree.findItems("omega", Qt::MatchExactly).front());
    prompts.lines.clear();
    // Taken before the trigger, because alpha must not be touched once its task is deleted.
    const int omegaId = alpha->id();
    del->trigger();
    EXPECT_EQ(prompts.lines,
              std::vector<std::string>{"question Delete schedule task: Do you really want to delete this schedule task?"});
    EXPECT_EQ(names(tree), std::vector<std::string>{"zulu"});
    EXPECT_EQ(tasks()->findSchedTaskById(omegaId), nullptr);

    // Answered No, nothing happens.
    tree.setCurrentItem(tree.topLevelItem(0));
    // The recorder goes on answering no for the rest of the test; nothing after this asks a
    // question.
    prompts.answer = false;
    del->trigger();
    EXPECT_EQ(names(tree), std::vector<std::string>{"zulu"});
    EXPECT_EQ(tasks()->schedTasksCount(), 1);

    // A fresh tree shows the same as the one changed in place.
    UITaskTree again(admin, true);
    // Built from the scheduler alone, so it would show a task that the first tree had missed or
    // wrongly kept.
    EXPECT_EQ(names(again), names(tree));
}

TEST_P(TaskTreeServerTest, UnchangedTaskSendsAnEmptyList)
{
    UITaskTree tree(admin, false);
    createThroughTree(tree, "nightly");
    // Installed after the task is created, so that first save is not counted.
    RecordingCalls calls;
    tree.setCurrentItem(tree.topLevelItem(0));
    schematreefixture::driveDialog<UISchedTaskEdit>([&] { tree.userActions()[2]->trigger(); }, [](UISchedTaskEdit *) {});
    // One element with the value 0: accepting an unchanged dialog still makes one call to the
    // server, but with no entries in it.
    EXPECT_EQ(calls.sentCounts, std::vector<int>{0});
    EXPECT_EQ(names(tree), std::vector<std::string>{"nightly"});
    EXPECT_TRUE(prompts.lines.empty());
}

TEST_P(TaskTreeServerTest, UnknownRunAsUserOpensOnTheEmptyEntry)
{
    FwUser stranger(ctx, 9999, "stranger", "", "", true);
    // Neither object is stored with the server. The task refers to stranger, so stranger is
    // declared first and outlives it. Since stranger is missing from the role context, the box has
    // no entry to match and falls back to index 0, which the check for a user then refuses.
    FwSchedTask task(ctx, 77, "orphan", "record", "vktesttask", &stranger, false, "", true);
    FwSyncEntries entries;
    UISchedTaskEdit edit(&entries, true, &task, admin);
    EXPECT_EQ(edit.userBox()->currentIndex(), 0);
    edit.accept();
    EXPECT_EQ(prompts.lines, std::vector<std::string>{"critical Error: Please choose a user"});
    EXPECT_NE(edit.result(), QDialog::Accepted);
}

TEST_P(TaskTreeServerTest, NothingSelectedDisablesDeleteAndOpen)
{
    UITaskTree tree(admin, false);
    createThroughTree(tree, "nightly");
    // Makes the viewport tall enough for the point at height 380 to lie inside it and well below
    // the single row.
    tree.resize(300, 400);
    ASSERT_TRUE(tree.userActions()[1]->isEnabled());
    // A press below the last item clears the selection.
    const QPointF below(10, 380);
    // The event goes to the viewport because that is the widget which receives mouse input in an
    // item view, and its position is given in the viewport's coordinates. sendEvent delivers it at
    // once, so the selection can be checked on the next line.
    QMouseEvent press(QEvent::MouseButtonPress, below, tree.viewport()->mapToGlobal(below), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &press);
    EXPECT_TRUE(tree.selectedItems().isEmpty());
    EXPECT_TRUE(tree.userActions()[0]->isEnabled());
    EXPECT_FALSE(tree.userActions()[1]->isEnabled());
    EXPECT_FALSE(tree.userActions()[2]->isEnabled());
    // A double click on nothing opens nothing.
    tree.itemDoubleClick(tree.invisibleRootItem(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_P(TaskTreeServerTest, LibraryChooserOffersTheTaskLibrary)
{
    {
        UIExtLibDialog chooser(admin);
        // The chooser reads the list from the server in its constructor, so the row is there
        // without the dialog being shown. The name appears just as tasks store it in their library
        // field.
        ASSERT_EQ(chooser.table()->rowCount(), 1);
        EXPECT_EQ(chooser.table()->item(0, 0)->text(), "vktesttask");
        EXPECT_FALSE(chooser.okButton()->isEnabled());
        chooser.table()->selectRow(0);
        EXPECT_TRUE(chooser.okButton()->isEnabled());
        chooser.okButton()->click();
        EXPECT_EQ(chooser.result(), QDialog::Accepted);
        EXPECT_EQ(chooser.libraryName(), "vktesttask");
    }
    {
        // OK stays enabled after the selection is cleared: no choice then.
        UIExtLibDialog chooser(admin);
        chooser.table()->selectRow(0);
        chooser.table()->clearSelection();
        chooser.okButton()->click();
        EXPECT_NE(chooser.result(), QDialog::Accepted);
        // The name is empty as long as no choice was accepted, so a caller cannot pick up a row
        // that was selected and then dropped.
        EXPECT_EQ(chooser.libraryName(), "");
    }
    // Browse fills the library field of the task dialog.
    FwSyncEntries entries;
    UISchedTaskEdit edit(&entries, true, nullptr, admin);
    // The chooser is modal and opens inside the click. Once it is accepted, the click returns and
    // the chosen name is in the field, so the check can follow directly.
    schematreefixture::driveDialog<UIExtLibDialog>([&] { edit.browseButton()->click(); },
                                            [](UIExtLibDialog *d) { d->table()->selectRow(0); });
    EXPECT_EQ(edit.libraryEdit()->text(), "vktesttask");
    EXPECT_TRUE(prompts.lines.empty());
}

TEST_P(TaskTreeServerTest, RefusalsReachThePerson)
{
    // The library list failing: its own box, an empty table.
    {
        RecordingCalls calls;
        // Has to be set before the chooser is built, because its constructor already asks for the
        // libraries. The block ends the recorder's life before the second half, which talks to the
        // server without it.
        calls.failLibraries = true;
        UIExtLibDialog chooser(admin);
        EXPECT_EQ(chooser.table()->rowCount(), 0);
        ASSERT_EQ(prompts.lines.size(), 1u);
        // Only the start of the text is compared, since further details of the exception may
        // follow the message.
        EXPECT_EQ(prompts.lines[0].rfind("critical Read external libraries: Connection lost", 0), 0u)
            << prompts.lines[0];
    }
    // A session that is no administrator's: the server refuses the save.
    storeAnn();
    auto ann = signIn("ann", "ann-pw");
    // Drops the box from the first half, so the count below refers to the save alone.
    prompts.lines.clear();
    FwSyncEntries entries;
    UISchedTaskEdit edit(&entries, true, nullptr, ann);
    // The fields would pass the dialog's own checks, with ann as a valid user to run as. The
    // refusal therefore comes from the server, which looks at the session the dialog was given.
    fill(&edit, "sneaky", "vktesttask", "record", userEntry("ann"), "");
    edit.accept();
    ASSERT_EQ(prompts.lines.size(), 1u);
    EXPECT_NE(prompts.lines[0].find("Administrator session required"), std::string::npos) << prompts.lines[0];
    // A refusal by the server is handled like a failed check: a box comes up and the dialog is not
    // accepted, so the person can still correct or cancel.
    EXPECT_NE(edit.result(), QDialog::Accepted);
    EXPECT_EQ(tasks()->schedTasksCount(), 0);
}

// Instantiated for SQLite alone; the tests deal with dialogs and sessions and do not read the
// parameter themselves.
INSTANTIATE_TEST_SUITE_P(Backends, TaskTreeServerTest, testing::Values(DB_SQLITE), backendName);

} // namespace
