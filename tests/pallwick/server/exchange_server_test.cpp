// The administration program's class generation and exchange-file commands
// against two services of one in-process server: golden bytes of the files,
// schema, roles and scheduled tasks carried from A to a fresh B, the
// recorded-changes dialog, cancelled dialogs, files that cannot be written
// and imports the server refuses.
#include "exchangefixture.h"

#include "pallwick/roleedit/iroletrees.h"
#include "pallwick/kit/uicellwidgets.h"
#include "pallwick/admin/uiexchangefile.h"
#include "pallwick/schemaedit/uipackagetree.h"
#include "pallwick/admin/uisyncentriesdialog.h"

#include "tessary/codegen/fwexportcpp.h"
#include "tessary/codegen/fwexportjava.h"
#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwschedtask.h"
#include "tessary/roles/fwtaskscheduler.h"
#include "tessary/roles/fwuser.h"

#include "cmfile.h"
#include "iexception.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <set>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace exchangefixture;

namespace {

// Spells every byte as two lowercase hex digits with single spaces between them, so golden bytes
// compare as readable text: bytes 2 and 1 give "02 01", and empty input gives an empty string.
std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned char because a plain char may be signed; a byte such as 0x89
    // would then be negative and c >> 4 would index before the digits.
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Keeps just the nine permission bits. A file that stat cannot reach gives 0, so a missing file
// also fails a comparison with 0600.
unsigned modeOf(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// "kind name" of every element a whole-schema export of `s` describes,
// with what makes it what it is (field type, association ends and roles,
// generalization ends), sorted.
std::vector<std::string> schemaOf(const Service &s)
{
    // Ids are not part of any line, so two services that number the same elements differently
    // still compare equal.
    FwSyncEntries entries;
    s.root()->schemaToSyncEntries(entries);
    std::vector<std::string> out;
    for (int i = 0; i < entries.syncEntryCount(); ++i) {
        FwSchema *e = entries.syncEntry(i)->newSchema();
        std::string line = std::to_string(int(e->fwType())) + " " + e->qualifiedName();
        if (auto *f = dynamic_cast<FwField *>(e))
            line += " type " + std::to_string(f->type());
        if (auto *as = dynamic_cast<FwAssociation *>(e))
            line += " " + as->typeEx(0)->qualifiedName() + " " + as->role(0) + " - " +
                    as->typeEx(1)->qualifiedName() + " " + as->role(1);
        out.push_back(line);
        // Fields are also listed from the type that holds them, so a field that was carried over
        // but not attached to its type still shows up as a difference.
        if (auto *t = dynamic_cast<FwTypeEx *>(e)) {
            for (FwField *f : t->fields())
                out.push_back("field " + e->qualifiedName() + "." + f->name() + " " + std::to_string(f->type()));
        }
    }
    // Sorting takes the order of the export out of the comparison; only the content has to match.
    std::sort(out.begin(), out.end());
    return out;
}

// Adds the commands under test to the two-service fixture. Every test starts with the program's
// handles on A and calls use(b) to move to B; file names go in through dialogs.files and messages
// come out through boxes.take().
class ExchangeTest : public TwoServicesTest {
protected:
    void SetUp() override
    {
        // The base goes first: it starts the server and points the program's handles at A before
        // the commands are built.
        TwoServicesTest::SetUp();
        // A recognisable start directory: tests compare it with the recorded captions and with
        // what lastDir holds after a command.
        lastDir = QString::fromStdString(dir.path() + "start");
        // The commands get the address of lastDir, not a copy, so a test can read the directory
        // they remember.
        commands = std::make_unique<UIAdminCommands>(&window, &lastDir);
    }
    void TearDown() override
    {
        // The commands go before the base clears the program's handles and deletes the server, so
        // they never outlive either.
        commands.reset();
        TwoServicesTest::TearDown();
    }

    /// Users (but admin) as "name: group, group" and groups (but the
    /// administrators') as "group < owner" of `s`, sorted.
    static std::vector<std::string> rolesOf(const Service &s)
    {
        FwRoleContext *roles = s.fw()->fwRoleContext();
        std::vector<std::string> out;
        for (int i = 0; i < roles->userCount(); ++i) {
            FwUser *user = roles->user(i);
            // Id 1 is the administrator, present on each service from its first start, so listing
            // it would say nothing about what was carried.
            if (user->id() == 1)
                continue;
            std::vector<std::string> groups;
            for (int g = 0; g < user->ownerGroupCount(); ++g)
                groups.push_back(user->ownerGroup(g)->name());
            // Group names are sorted within the line, so the order of the memberships does not
            // matter: ann, linked to Team first and Staff second, still reads "user ann: Staff
            // Team".
            std::sort(groups.begin(), groups.end());
            std::string line = "user " + user->name() + ":";
            for (const std::string &g : groups)
                line += " " + g;
            out.push_back(line);
        }
        // Walks the group tree with an explicit stack. The root itself gets no line, because lines
        // are written only for subgroups, but its name appears as their owner.
        std::vector<FwGroup *> stack{roles->rootGroup()};
        while (!stack.empty()) {
            FwGroup *group = stack.back();
            stack.pop_back();
            for (int i = 0; i < group->subGroupCount(); ++i) {
                FwGroup *sub = group->subGroup(i);
                // The administrators' group is left out of the list but still pushed on the stack,
                // so groups below it would be found.
                if (sub->id() != 2)
                    out.push_back("group " + sub->name() + " < " + group->name());
                stack.push_back(sub);
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    QWidget window;
    // Declared before the commands, which hold its address; members are destroyed in reverse
    // order, so it outlives them.
    QString lastDir;
    std::unique_ptr<UIAdminCommands> commands;
};

// Nothing has been stored in B, so its export shows the bare frame of an exchange file, which must
// also import again.
TEST_F(ExchangeTest, EmptySchemaExportIsTheVersionAndAnEmptyList)
{
    const std::string file = dir.path() + "empty.vkx";
    // A dialog takes its name off the queue, so the queue is filled again before each command that
    // should not be cancelled.
    dialogs.files = {file};
    use(b);
    commands->exportSchemaAll();
    EXPECT_EQ(boxes.take(), (std::vector<std::string>{"Export: Scheme successfully exported"}));
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"Export Schema @ " + dir.path() + "start"}));
    // The first five bytes are the version, the last five the empty list.
    EXPECT_EQ(hex(fileBytes(file)), "02 01 00 00 00 02 00 00 00 00");
    // Readable and writable by the owner only.
    EXPECT_EQ(modeOf(file), 0600u);
    // The remembered directory has moved from "start" to that of the chosen file. It is kept
    // without the trailing slash that dir.path() has.
    EXPECT_EQ(lastDir.toStdString() + "/", dir.path());

    // Importing it sends an empty list and succeeds.
    dialogs.files = {file};
    commands->importSchema();
    EXPECT_EQ(boxes.take(), (std::vector<std::string>{"Import: Scheme successfully imported"}));
}

TEST_F(ExchangeTest, SchemaCarriedToAFreshService)
{
    storeGallery(a);
    // Stops here if the gallery did not reach A; otherwise two empty schemas would compare equal
    // further down.
    ASSERT_NE(a.association("Gallery::Placement"), nullptr);
    const std::string file = dir.path() + "schema.vkx";
    dialogs.files = {file};
    commands->exportSchemaAll();
    ASSERT_EQ(boxes.take(), (std::vector<std::string>{"Export: Scheme successfully exported"}));

    use(b);
    UIPackageTree tree(b.root(), 6143, /*readOnly=*/false, /*checkable=*/false);
    tree.reload();
    // Only the package tree is handed over; the null pointers stand for trees this test does not
    // show.
    commands->setTrees(&tree, nullptr, nullptr, nullptr);
    dialogs.files = {file};
    commands->importSchema();
    ASSERT_EQ(boxes.take(), (std::vector<std::string>{"Import: Scheme successfully imported"}));
    EXPECT_EQ(schemaOf(b), schemaOf(a));
    // The tree was loaded while B had no gallery and is not reloaded by the test, so finding the
    // package shows that the import refreshed it.
    EXPECT_FALSE(tree.findItems(QStringLiteral("Gallery"), Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
    // The import does not add to B's record of changes.
    FwSyncEntries recorded;
    b.server()->readSyncEntries_i(b.task().get(), b.admin, recorded);
    EXPECT_EQ(recorded.syncEntryCount(), 0);
}

TEST_F(ExchangeTest, RefusedSchemaImportRollsBackAndReloadsTheTree)
{
    // A new package, then the deletion of a class B does not have: the
    // server refuses the list as a whole.
    const std::string file = dir.path() + "bad.vkx";
    {
        FwSyncEntries entries;
        FwServiceCtx *ctx = b.fw();
        // The acceptable entry comes first: if the server applied the list piece by piece without
        // rolling back, "Extra" would stay in B and the schema comparison would fail.
        entries.add(new FwSyncEntry(nullptr, new FwPackage(ctx, -11, "Extra", b.root(), true), 'N', 1));
        entries.add(new FwSyncEntry(new FwClass(ctx, 4242, "Ghost", false, "", false, b.root(), true), nullptr, 'D', 1));
        // Written directly, not by an export command, because the list names a class that no
        // service has.
        writeExchangeFile(file, *b.task(), entries);
    }
    use(b);
    const std::vector<std::string> before = schemaOf(b);
    UIPackageTree tree(b.root(), 6143, /*readOnly=*/false, /*checkable=*/false);
    tree.reload();
    // Counted before the stray item is added, so the count matches again only if the tree has been
    // rebuilt.
    const int items = tree.topLevelItemCount();
    tree.addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("stray")}));
    commands->setTrees(&tree, nullptr, nullptr, nullptr);
    dialogs.files = {file};
    commands->importSchema();
    const std::vector<std::string> shown = boxes.take();
    ASSERT_EQ(shown.size(), 1u);
    // rfind from position 0 tests for a prefix; the rest of the text is the server's and is not
    // fixed here.
    EXPECT_EQ(shown[0].rfind("Error: ", 0), 0u) << shown[0];
    EXPECT_EQ(schemaOf(b), before);
    // Reloaded: the stray item is gone.
    EXPECT_EQ(tree.topLevelItemCount(), items);
    EXPECT_TRUE(tree.findItems(QStringLiteral("stray"), Qt::MatchExactly).isEmpty());
}

TEST_F(ExchangeTest, RolesCarriedToAFreshServiceAndShownWithoutReload)
{
    {
        FwServiceCtx *ctx = a.fw();
        FwRoleContext *roles = ctx->fwRoleContext();
        FwSyncEntries entries;
        // The new elements carry negative ids and refer to one another by pointer. The list runs
        // from owner to dependent: Staff before Team, and groups and users before the memberships
        // that join them.
        auto *staff = new FwGroup(ctx, -21, "Staff", roles->rootGroup(), true);
        auto *team = new FwGroup(ctx, -22, "Team", staff, true);
        auto *ann = new FwUser(ctx, -24, "ann", "", "", true);
        auto *bob = new FwUser(ctx, -25, "bob", "", "", true);
        entries.add(new FwSyncEntry(nullptr, staff, 'N', 1));
        entries.add(new FwSyncEntry(nullptr, team, 'N', 1));
        entries.add(new FwSyncEntry(nullptr, ann, 'N', 1));
        entries.add(new FwSyncEntry(nullptr, bob, 'N', 1));
        entries.add(new FwSyncEntry(nullptr, new FwGroupUser(ctx, -26, "", team, ann, true), 'N', 1));
        entries.add(new FwSyncEntry(nullptr, new FwGroupUser(ctx, -27, "", staff, bob, true), 'N', 1));
        entries.add(new FwSyncEntry(nullptr, new FwGroupUser(ctx, -28, "", staff, ann, true), 'N', 1));
        a.server()->saveRoles_i(a.task().get(), a.admin, entries);
    }
    const std::vector<std::string> expected = rolesOf(a);
    // Pins A's roles down first, so the later comparison cannot succeed by both sides being empty.
    ASSERT_EQ(expected, (std::vector<std::string>{"group Staff < " + a.fw()->fwRoleContext()->rootGroup()->name(),
                                                   "group Team < Staff", "user ann: Staff Team", "user bob: Staff"}));
    const std::string file = dir.path() + "roles.vkx";
    dialogs.files = {file};
    commands->exportRoles();
    ASSERT_EQ(boxes.take(), (std::vector<std::string>{"Export: Roles successfully exported"}));

    use(b);
    // Both trees are built over B's roles before the import and never reloaded here, so the names
    // found at the end must come from the import itself.
    IUserTree users(b.admin, b.fw()->fwRoleContext(), IWIDGET_SHOW_MODE_EDIT);
    IGroupTree groups(b.admin, b.fw()->fwRoleContext(), IWIDGET_SHOW_MODE_EDIT, /*flat=*/false);
    commands->setTrees(nullptr, &users, &groups, nullptr);
    dialogs.files = {file};
    commands->importRoles();
    ASSERT_EQ(boxes.take(), (std::vector<std::string>{"Import: Roles successfully imported"}));
    std::vector<std::string> carried = rolesOf(b);
    EXPECT_EQ(carried.size(), expected.size());
    // The root group may be named differently on each service. Only the Staff line names it, so
    // just that line is rewritten with A's root name before comparing.
    for (std::string &line : carried) {
        if (line.rfind("group Staff < ", 0) == 0)
            line = "group Staff < " + a.fw()->fwRoleContext()->rootGroup()->name();
    }
    EXPECT_EQ(carried, expected);
    for (const char *name : {"ann", "bob"})
        EXPECT_FALSE(users.findItems(QString::fromLatin1(name), Qt::MatchExactly | Qt::MatchRecursive).isEmpty())
            << name;
    for (const char *name : {"Staff", "Team"})
        EXPECT_FALSE(groups.findItems(QString::fromLatin1(name), Qt::MatchExactly | Qt::MatchRecursive).isEmpty())
            << name;
}

TEST_F(ExchangeTest, ScheduledTasksCarriedToAFreshService)
{
    {
        FwServiceCtx *ctx = a.fw();
        // Each service has an administrator of its own, so the tasks can name this user without
        // any roles being carried first.
        FwUser *admin = ctx->fwRoleContext()->findUserByName("admin");
        FwSyncEntries entries;
        // One task is active and the other is not, so an import that lost the flag would differ in
        // one of them.
        entries.add(new FwSyncEntry(
            nullptr, new FwSchedTask(ctx, -30, "nightly", "record", "vktesttask", admin, true, "0 3 * * *", true), 'N',
            1));
        entries.add(new FwSyncEntry(
            nullptr, new FwSchedTask(ctx, -31, "paused", "whoami", "vktesttask", admin, false, "*/5 * * * *", true),
            'N', 1));
        a.server()->saveSchedTasks_i(a.task().get(), a.admin, entries);
    }
    // One line per task with everything compared here; a task without a user shows "-" instead of
    // following a null pointer.
    auto tasksOf = [](const Service &s) {
        std::vector<std::string> out;
        FwTaskScheduler *tasks = s.fw()->taskScheduler();
        for (int i = 0; i < tasks->schedTasksCount(); ++i) {
            FwSchedTask *t = tasks->schedTask(i);
            out.push_back(t->currentName() + " " + t->method() + " " + t->methodLib() + " " +
                          (t->user() ? t->user()->name() : "-") + " " + t->cronStr() + " " +
                          (t->isActive() ? "active" : "inactive"));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    // Both tasks must be on A, otherwise two empty lists would pass as equal.
    ASSERT_EQ(tasksOf(a).size(), 2u);
    const std::string file = dir.path() + "tasks.vkx";
    dialogs.files = {file};
    commands->exportSchedTasks();
    ASSERT_EQ(boxes.take(), (std::vector<std::string>{"Export: Scheduled tasks successfully exported"}));
    use(b);
    dialogs.files = {file};
    commands->importSchedTasks();
    ASSERT_EQ(boxes.take(), (std::vector<std::string>{"Import: Scheduled tasks successfully imported"}));
    EXPECT_EQ(tasksOf(b), tasksOf(a));
}

TEST_F(ExchangeTest, RecordedChangesDialogListsAndWritesTheCheckedEntries)
{
    // The gallery is saved with storeEntries set, which puts its elements into the record of
    // changes that the dialog lists.
    storeGallery(a);
    UISyncEntriesDialog dialog;
    dialog.loadSyncEntries();
    QTableWidget *table = dialog.table();
    ASSERT_EQ(table->columnCount(), 7);
    const int rows = table->rowCount();
    // Row i shows entry i. The checks below and the ticking of boxes depend on that match.
    ASSERT_EQ(rows, dialog.syncEntries().syncEntryCount());
    // Guards against a nearly empty table, on which the loop would prove little.
    ASSERT_GT(rows, 3);
    for (int row = 0; row < rows; ++row) {
        SCOPED_TRACE(row);
        const FwSyncEntry *entry = dialog.syncEntries().syncEntry(row);
        ASSERT_NE(cellCheckBox(table, row, 0), nullptr);
        EXPECT_FALSE(cellCheckBox(table, row, 0)->isChecked());
        EXPECT_EQ(table->item(row, 1)->text().toStdString(), std::to_string(entry->syncEntryID()));
        EXPECT_EQ(table->item(row, 2)->text(), QStringLiteral("NEW"));
        EXPECT_EQ(table->item(row, 3)->text().toStdString(), UISyncEntriesDialog::typeName(entry->fwType()));
        EXPECT_EQ(table->item(row, 4)->text().toStdString(), entry->objectName());
        EXPECT_EQ(table->item(row, 5)->text().toStdString(), entry->updateTS().toString(IDateTime::localFormat));
        EXPECT_EQ(table->item(row, 6)->text(), QStringLiteral("1"));
    }

    // Nothing checked: the version, an empty list and three zeros.
    const std::string none = dir.path() + "none.vkx";
    dialogs.files = {none};
    // Called directly in place of a click; the file name comes from the scripted queue.
    dialog.accept();
    EXPECT_EQ(boxes.take(), (std::vector<std::string>{"Export: Scheme successfully exported"}));
    // The first ten bytes equal those of an empty schema export. The three zeros follow at five
    // bytes each, which makes 25.
    EXPECT_EQ(hex(fileBytes(none)), "02 01 00 00 00 02 00 00 00 00 02 00 00 00 00 02 00 00 00 00 02 00 00 00 00");
    EXPECT_EQ(fileBytes(none).size(), 25u);

    // The package and the Folder class checked: those two, read back.
    UISyncEntriesDialog second;
    second.loadSyncEntries();
    std::set<std::string> wanted{"Gallery", "Folder"};
    std::vector<int> ids;
    for (int row = 0; row < second.table()->rowCount(); ++row) {
        const FwSyncEntry *entry = second.syncEntries().syncEntry(row);
        // The kind is checked as well as the name, so an entry of another kind with the same name
        // would not be ticked.
        if (wanted.count(entry->objectName()) &&
            (entry->fwType() == IST_PACKAGE || entry->fwType() == IST_CLASS)) {
            cellCheckBox(second.table(), row, 0)->setChecked(true);
            // Collected in row order, which the file must keep: ids[0] is compared with the first
            // entry read back.
            ids.push_back(entry->syncEntryID());
        }
    }
    ASSERT_EQ(ids.size(), 2u);
    const std::string two = dir.path() + "two.vkx";
    dialogs.files = {two};
    second.accept();
    EXPECT_EQ(boxes.take(), (std::vector<std::string>{"Export: Scheme successfully exported"}));
    std::unique_ptr<FwSyncEntries> back = readExchangeFile(two, *a.task());
    ASSERT_EQ(back->syncEntryCount(), 2);
    EXPECT_EQ(back->syncEntry(0)->syncEntryID(), ids[0]);
    EXPECT_EQ(back->syncEntry(1)->syncEntryID(), ids[1]);

    // A cancelled file dialog leaves the dialog open and writes nothing.
    UISyncEntriesDialog third;
    // Shown first because a dialog that was never shown is not visible, and the check after the
    // cancel would fail for the wrong reason.
    third.show();
    dialogs.files.clear();
    third.accept();
    EXPECT_TRUE(third.isVisible());
    EXPECT_TRUE(boxes.take().empty());
}

TEST_F(ExchangeTest, RecordedChangesRowsOfEveryActionAndKind)
{
    // box is the message expected while the row is filled, or null when the action is known.
    struct Case {
        const char *name;
        char action;
        const char *shownAction;
        const char *box;
    };
    const Case cases[] = {
        {"new", 'N', "NEW", nullptr},
        {"update", 'U', "UPDATE", nullptr},
        {"delete", 'D', "DELETE", nullptr},
        {"move", 'M', "MOVE", nullptr},
        {"unknown", 'X', "", "Error: Unknown actionX"},
    };
    FwSyncEntries entries;
    for (const Case &c : cases) {
        // Created as 'N' and then given the action of the case. All five entries keep a new
        // element, even the deletion, so each row has a name to show.
        auto *entry = new FwSyncEntry(nullptr, new FwPackage(a.fw(), -5, c.name, a.root(), true), 'N', 1);
        entry->setAction(c.action);
        entries.add(entry);
    }
    UISyncEntriesDialog dialog;
    dialog.setSyncEntries(entries);
    std::vector<std::string> expectedBoxes;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The cell may have no item when the action is unknown; that counts as empty text.
        QTableWidgetItem *item = dialog.table()->item(int(i), 2);
        EXPECT_EQ(item ? item->text().toStdString() : std::string(), cases[i].shownAction);
        EXPECT_EQ(dialog.table()->item(int(i), 4)->text().toStdString(), cases[i].name);
        if (cases[i].box)
            expectedBoxes.push_back(cases[i].box);
    }
    // Taken once for the whole table: four known actions are silent and 'X' accounts for the
    // single box.
    EXPECT_EQ(boxes.take(), expectedBoxes);

    const std::pair<int, const char *> kinds[] = {{0, "Package"},        {2, "Class"}, {3, "Field"},
                                                  {4, "Association"},    {5, "Generalization"},
                                                  {7, "Group"},          {8, "User"},  {9, "Group-User"},
                                                  {11, "Scheduled Task"}};
    for (const auto &[kind, text] : kinds)
        EXPECT_EQ(UISyncEntriesDialog::typeName(kind), text) << kind;
    EXPECT_TRUE(boxes.take().empty());
    // A kind outside the list gives an empty name and one error box, while the known kinds above
    // gave none.
    EXPECT_EQ(UISyncEntriesDialog::typeName(10), "");
    EXPECT_EQ(boxes.take(), (std::vector<std::string>{"Error: Unknown framework type 10"}));
}

// The program still holds its session handle, so the command reaches the server and is refused
// there. It must report that with one error box before any dialog opens.
TEST_F(ExchangeTest, RefusedRecordedChangesShowErrorAndNoDialog)
{
    // The administrator's session is closed behind the program's back.
    a.server()->closeSession_i(a.task().get(), a.admin);
    bool dialogShown = false;
    QTimer guard;
    // A dialog that did open would run its own event loop and block the test. The timer fires
    // inside that loop, notes the dialog and closes it, so the test fails instead of hanging.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            dialogShown = true;
            modal->close();
        }
    });
    guard.start(5);
    commands->exportSchemaSelected();
    guard.stop();
    EXPECT_FALSE(dialogShown);
    const std::vector<std::string> shown = boxes.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Error: ", 0), 0u) << shown[0];
}

TEST_F(ExchangeTest, CancelledDialogsChangeNothing)
{
    storeGallery(a);
    struct Case {
        const char *name;
        // A pointer to member lets one loop run all ten commands under the same checks.
        void (UIAdminCommands::*command)();
    };
    const Case cases[] = {
        {"C++", &UIAdminCommands::exportCpp},
        {"Java", &UIAdminCommands::exportJava},
        {"schema export", &UIAdminCommands::exportSchemaAll},
        {"roles export", &UIAdminCommands::exportRoles},
        {"tasks export", &UIAdminCommands::exportSchedTasks},
        {"schema import", &UIAdminCommands::importSchema},
        {"roles import", &UIAdminCommands::importRoles},
        {"tasks import", &UIAdminCommands::importSchedTasks},
        {"data export", &UIAdminCommands::exportDataAll},
        {"data import", &UIAdminCommands::importData},
    };
    // These paths are static and outlive a test, so an earlier value is cleared before checking
    // that a cancel leaves them empty.
    FwExportCpp::curr_path.clear();
    FwExportJava::curr_path.clear();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty queue makes the scripted dialogs return an empty name, which is a cancel.
        dialogs.files.clear();
        dialogs.asked.clear();
        (commands.get()->*c.command)();
        // Exactly one question: after the cancel a command must not go on to a second dialog.
        EXPECT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(boxes.take(), std::vector<std::string>{});
        EXPECT_EQ(lastDir.toStdString(), dir.path() + "start");
        EXPECT_TRUE(FwExportCpp::curr_path.empty());
        EXPECT_TRUE(FwExportJava::curr_path.empty());
        // A busy cursor left on the window by an early return would show here.
        EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
    }
    // SetUp wrote the ini file; any other name would come from a command that went on after its
    // cancel.
    EXPECT_TRUE(CmDirInfo(dir.path()).fileNames() == std::vector<std::string>{"vkb_server.ini"});
}

TEST_F(ExchangeTest, UnwritableTargetShowsCannotWriteAndKeepsTheFile)
{
    storeGallery(a);
    // An export must not damage an existing file when it fails, so this one has known content to
    // compare afterwards.
    const std::string kept = dir.write("kept.vkx", "earlier content");
    createDirectoryRecursive(dir.path() + "adir");
    struct Case {
        const char *name;
        std::string target;
        bool limitFileSize; // the write itself fails (file size limit)
    };
    const Case cases[] = {
        {"missing directory", dir.path() + "missing/x.vkx", false},
        {"a directory in the way", dir.path() + "adir", false},
        {"write fails half-way", kept, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.files = {c.target};
        rlimit saved{};
        // By default SIGXFSZ ends the process when a write passes the limit. With the signal
        // ignored, the write returns an error that the command can report.
        if (c.limitFileSize) {
            ::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &saved);
            rlimit small = saved;
            // Twelve bytes leave room for the version but not for the whole gallery, so writing
            // starts and then fails. Only the soft limit is lowered, which can be raised again
            // without privileges.
            small.rlim_cur = 12;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        commands->exportSchemaAll();
        // The limit applies to the whole process, so it is restored before the checks: a failing
        // ASSERT returns at once and would leave it in force for later tests.
        if (c.limitFileSize)
            ::setrlimit(RLIMIT_FSIZE, &saved);
        const std::vector<std::string> shown = boxes.take();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].rfind("Error: ", 0), 0u) << shown[0];
        // The message has to name the file the user chose, whichever step failed.
        EXPECT_NE(shown[0].find("Cannot write file " + c.target), std::string::npos) << shown[0];
    }
    EXPECT_EQ(fileBytes(kept), "earlier content");
    EXPECT_TRUE(dirExists(dir.path() + "adir"));
    // No temporary file is left behind.
    EXPECT_EQ(CmDirInfo(dir.path()).fileNames(), (std::vector<std::string>{"kept.vkx", "vkb_server.ini"}));
}

TEST_F(ExchangeTest, ClassGenerationWritesIntoTheChosenDirectory)
{
    storeGallery(a);
    struct Case {
        const char *name;
        void (UIAdminCommands::*command)();
        // Points at the static variable in which the generator keeps its directory, so one loop
        // can check and reset both.
        std::string *currPath;
        const char *box;
    };
    const Case cases[] = {
        {"C++", &UIAdminCommands::exportCpp, &FwExportCpp::curr_path, "Export: Header files successfully exported"},
        {"Java", &UIAdminCommands::exportJava, &FwExportJava::curr_path, "Export: Java files successfully exported"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each generator gets its own directory, so files of the first cannot satisfy the check of
        // the second.
        const std::string out = dir.path() + c.name;
        createDirectoryRecursive(out);
        dialogs.files = {out};
        (commands.get()->*c.command)();
        EXPECT_EQ(boxes.take(), (std::vector<std::string>{c.box}));
        EXPECT_EQ(*c.currPath, out);
        // Only asks for at least one regular file at any depth; empty directories do not count,
        // and the generated text is not compared.
        bool any = false;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(out))
            any = any || entry.is_regular_file();
        EXPECT_TRUE(any) << out;
        // Reset because the static path would otherwise carry over into later tests.
        c.currPath->clear();
    }
}

} // namespace
