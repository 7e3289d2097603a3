// The role editors against a fake of the server's role store: forwarding a
// group's scopes through a diamond and through cycles of group links, the
// checks and entries of the user and group editors, the scope table they
// show, and the small shared helpers (display names, centred cell boxes).
#include "../kitfixture.h"

#include "pallwick/scopeedit/iscopetable.h"
#include "pallwick/scopeedit/iscopetable_p.h"
#include "pallwick/kit/uicellwidgets.h"
#include "pallwick/kit/uidisplayname.h"
#include "pallwick/roleedit/uiforwardgroupscopes.h"
#include "pallwick/kit/uipasswordwidget.h"
#include "pallwick/roleedit/uiroleedit.h"
#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwgroupgroup.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopev.h"

#include "cmcrypto.h"
#include "cmhash.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

/// A stored permission scope without items.
std::shared_ptr<FwScope> storedScope(int id, const std::string &name, int originId = 0)
{
    auto scope = std::make_shared<FwScope>(id, name, nullptr, 'P');
    // An origin id of 0 stands for a scope of the group's own, so the setter is called only for a
    // forwarded one. The table test relies on this: D's copies turn grey, while scope 107, made
    // without an origin, does not.
    if (originId)
        scope->setOriginPermScopeId(originId);
    // The blank action marks the scope as stored and unchanged. A copy that forwarding creates
    // carries 'N' instead, which the first forwarding test checks on D.
    scope->setAction(' ');
    return scope;
}

/// Groups G (10) > A (11), B (12); A > D (13), B an other owner of D (link
/// 40); S (14) beside G; adminGroup (2). Every group holds stored scopes
/// forwarded down the tree: g1 (100) in G; a1 (101, from g1) in A; b1 (102,
/// from g1) in B; d1 (103, from a1) and d2 (104, from b1) in D; s1 (105) in
/// S. Users admin (1) and ann (20). The fake role store records every list
/// it is sent.
struct Roles {
    // Members are built in this order and destroyed in reverse, so the data root exists before the
    // context and outlives it. The context must stay ahead of the role context, whose initializer
    // already calls ctx.get().
    schemafixture::DataRootScope dataRoot;
    std::shared_ptr<FwServiceCtx> ctx = schemafixture::makeServiceCtx("RoleEdit");
    FwRoleContext *roles = new FwRoleContext(ctx.get());
    FwGroup *adminGroup = nullptr;
    FwGroup *g = nullptr;
    FwGroup *a = nullptr;
    FwGroup *b = nullptr;
    FwGroup *d = nullptr;
    FwGroup *s = nullptr;
    FwUser *admin = nullptr;
    FwUser *ann = nullptr;
    std::shared_ptr<FwSession> session;
    kitfixture::FakeServer server;
    kitfixture::PromptRecorder prompts;
    // An empty list adds a 0. The size therefore tells how many saves were sent: {0} means one
    // save without entries, {} means that none was sent.
    std::vector<int> sentCounts; // the number of entries of each list sent
    FwSyncEntries *lastSent = nullptr;

    Roles()
    {
        ctx->setRoleContext(roles);
        adminGroup = new FwGroup(ctx.get(), 2, "adminGroup", roles->rootGroup(), false);
        g = new FwGroup(ctx.get(), 10, "G", roles->rootGroup(), false);
        a = new FwGroup(ctx.get(), 11, "A", g, false);
        b = new FwGroup(ctx.get(), 12, "B", g, false);
        d = new FwGroup(ctx.get(), 13, "D", a, false);
        s = new FwGroup(ctx.get(), 14, "S", roles->rootGroup(), false);
        // The owner comes first, the sub group second. D's owner in the tree stays A; this link
        // gives it B as a second owner and so closes the diamond below G.
        new FwGroupGroup(ctx.get(), 40, "", b, d, false);
        g->fwPermScopes()->addScope(storedScope(100, "g1"));
        a->fwPermScopes()->addScope(storedScope(101, "g1", 100));
        b->fwPermScopes()->addScope(storedScope(102, "g1", 100));
        // D's two copies share the name g1 and differ in id and origin: 103 leads through 101 to
        // 100, and 104 through 102 to 100. Tests must tell them apart by origin id, as the name is
        // the same.
        d->fwPermScopes()->addScope(storedScope(103, "g1", 101));
        d->fwPermScopes()->addScope(storedScope(104, "g1", 102));
        s->fwPermScopes()->addScope(storedScope(105, "s1"));
        admin = new FwUser(ctx.get(), 1, "admin", "", "", false);
        ann = new FwUser(ctx.get(), 20, "ann", "", "", false);
        ann->fwPermScopes()->addScope(storedScope(106, "ann's"));
        roles->addUser(admin);
        roles->addUser(ann);
        roles->prepare();
        session = std::make_shared<FwSession>(ctx, 5, "admin", "", false);
        session->setUser(admin);
        // The lambda keeps the address of this object, so a Roles must not be copied or moved. It
        // accepts whatever list arrives; a test that needs a refusal assigns another function.
        server.onSaveRoles = [this](IServerTask *, const std::shared_ptr<ISession> &, FwSyncEntries *entries) {
            sentCounts.push_back(entries->syncEntryCount());
            lastSent = entries;
        };
    }

    /// "<action> <name>" per entry, with the new element's scope names and
    /// the names of the scopes their origin ids name, e.g. "U D[g1<g1,...]".
    std::string describe(const FwSyncEntries &entries) const
    {
        // Scope names are written without ids or origins, so two copies of one scope look alike in
        // the text. Tests that care about the path check originPermScopeId() as well.
        std::string out;
        for (int i = 0; i < entries.syncEntryCount(); ++i) {
            const FwSyncEntry *e = entries.syncEntry(i);
            // A deletion has no new element, so the old one supplies the name.
            const FwSchema *element = e->newSchema() ? e->newSchema() : e->oldSchema();
            out += std::string(1, e->action()) + " " + element->name();
            // The cast gives null for a deletion and for a link between groups, which is no role.
            // Both are written without brackets, and a link with an empty name comes out as "N ;"
            // or "D ;".
            if (const auto *role = dynamic_cast<const FwRole *>(e->newSchema())) {
                out += "[";
                for (int k = 0; k < role->fwPermScopes()->scopeCount(); ++k)
                    out += (k ? "," : "") + role->fwPermScopes()->fwScope(static_cast<size_t>(k))->name();
                out += "]";
            }
            out += ";";
        }
        return out;
    }
};

/// The new element of the single 'U' entry for `group`; fails when there is
/// not exactly one.
const FwGroup *onlyUpdateOf(const FwSyncEntries &entries, const FwGroup *group)
{
    // The entry holds a changed copy, not the group object itself, so the match is made by id and
    // not by pointer.
    const FwGroup *found = nullptr;
    int count = 0;
    for (int i = 0; i < entries.syncEntryCount(); ++i) {
        const FwSyncEntry *e = entries.syncEntry(i);
        if (e->action() == 'U' && e->newSchema() && e->newSchema()->id() == group->id()) {
            found = dynamic_cast<const FwGroup *>(e->newSchema());
            ++count;
        }
    }
    // This has to be EXPECT, since ASSERT macros return without a value and do not compile in a
    // function that returns one. Callers must check the result for null before using it.
    EXPECT_EQ(count, 1) << "updates of " << group->name();
    return count == 1 ? found : nullptr;
}

// Sends the key straight to the widget and returns after it is handled, whether or not the widget
// has the keyboard focus. A key press the widget leaves unaccepted goes on to its parents, so it
// can reach the dialog, where Return would normally press the default button.
void pressReturn(QWidget *widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

} // namespace

// ------------------------------------------------------------- forwarding

// A new scope of G reaches D through A and through the link from B: D gets
// one 'U' that holds the copies forwarded along both paths, each naming the
// copy of its parent as origin.
TEST(ForwardGroupScopesTest, SubGroupReachedThroughTwoParentsGetsOneUpdateWithBothPaths)
{
    Roles r;
    // The edit is made on a clone, because forwarding works from the difference between the stored
    // group and the edited one. The caller owns the clone.
    std::unique_ptr<FwGroup> edited(r.g->cloneLocal());
    edited->fwPermScopes()->addScope(std::make_shared<FwScope>(0, "n", nullptr, 'P'));
    FwSyncEntries entries;
    forwardGroupScopes(r.g, edited.get(), &entries);

    // G has no entry of its own: forwarding records the groups below, and the entry for G is left
    // to the caller. In D the two stored copies keep their places 0 and 1, and the new ones follow
    // at 2 (through A) and 3 (through B).
    EXPECT_EQ(r.describe(entries), "U A[g1,n];U B[g1,n];U D[g1,g1,n,n];");
    const FwGroup *newA = onlyUpdateOf(entries, r.a);
    const FwGroup *newB = onlyUpdateOf(entries, r.b);
    const FwGroup *newD = onlyUpdateOf(entries, r.d);
    ASSERT_TRUE(newA && newB && newD);
    const auto &scopesD = newD->fwPermScopes();
    // Index 1 is the new scope in A and B, since index 0 still holds their copy of g1. The origin
    // must be the id of the parent's copy, not of the scope added to G.
    EXPECT_EQ(scopesD->fwScope(2)->originPermScopeId(), newA->fwPermScopes()->fwScope(1)->id());
    EXPECT_EQ(scopesD->fwScope(3)->originPermScopeId(), newB->fwPermScopes()->fwScope(1)->id());
    EXPECT_EQ(scopesD->fwScope(2)->action(), 'N');
    // The old elements are the stored groups as they were.
    EXPECT_EQ(entries.syncEntry(2)->oldSchema()->id(), r.d->id());
    // The old element still counts two scopes while the new one has four, so the update was made
    // on a copy and the stored D was left alone.
    EXPECT_EQ(dynamic_cast<const FwGroup *>(entries.syncEntry(2)->oldSchema())->fwPermScopes()->scopeCount(), 2);
}

// A renamed scope of G renames both of D's copies, again in one 'U'.
TEST(ForwardGroupScopesTest, ChangedScopeReachesBothCopiesOfTheSubGroup)
{
    Roles r;
    std::unique_ptr<FwGroup> edited(r.g->cloneLocal());
    // Only the clone is renamed; r.g must keep the old name, or there would be no difference left
    // to forward.
    edited->fwPermScopes()->fwScope(0)->setName("renamed");
    FwSyncEntries entries;
    forwardGroupScopes(r.g, edited.get(), &entries);
    EXPECT_EQ(r.describe(entries), "U A[renamed];U B[renamed];U D[renamed,renamed];");
}

// Links from D back to G and from D to A close two cycles: the walk ends,
// every group below G gets one 'U' and G none.
TEST(ForwardGroupScopesTest, CyclesOfGroupLinksEndWithOneUpdatePerGroup)
{
    Roles r;
    // D becomes an owner of G, which closes G > A > D > G and G > B > D > G. The next link makes D
    // an owner of A as well, for the short cycle A > D > A.
    new FwGroupGroup(r.ctx.get(), 41, "", r.d, r.g, false);
    new FwGroupGroup(r.ctx.get(), 42, "", r.d, r.a, false);
    std::unique_ptr<FwGroup> edited(r.g->cloneLocal());
    edited->fwPermScopes()->addScope(std::make_shared<FwScope>(0, "n", nullptr, 'P'));
    FwSyncEntries entries;
    forwardGroupScopes(r.g, edited.get(), &entries);
    // The same text as without the cycles: coming back to G or A adds neither an entry nor a
    // further copy of "n".
    EXPECT_EQ(r.describe(entries), "U A[g1,n];U B[g1,n];U D[g1,g1,n,n];");
}

// Covers two separate reasons for an empty result: G has sub groups but no changed scope, and S
// has a new scope but no sub group to pass it to.
TEST(ForwardGroupScopesTest, UnchangedScopesOrAGroupWithoutMembersRecordNothing)
{
    Roles r;
    for (FwGroup *group : {r.g, r.s}) {
        std::unique_ptr<FwGroup> edited(group->cloneLocal());
        if (group == r.s)
            edited->fwPermScopes()->addScope(std::make_shared<FwScope>(0, "n", nullptr, 'P'));
        FwSyncEntries entries;
        forwardGroupScopes(group, edited.get(), &entries);
        EXPECT_EQ(entries.syncEntryCount(), 0) << group->name();
    }
}

// ------------------------------------------------------------- small helpers

TEST(ToDisplayNameTest, UnderscoresBecomeBlanks)
{
    // Each underscore is replaced on its own and nothing is trimmed, so "_x_" keeps a blank at
    // both ends. The last case makes sure that letters of more than one UTF-8 byte survive.
    const std::pair<const char *, const char *> cases[] = {
        {"a_b_c", "a b c"}, {"plain", "plain"}, {"_x_", " x "}, {"", ""}, {"Größe_1", "Größe 1"}};
    for (const auto &[name, shown] : cases)
        EXPECT_EQ(toDisplayName(name), QString::fromUtf8(shown)) << name;
}

// The table cell does not hold the box itself but a container whose layout centres it.
// cellCheckBox() has to look through that container, so code that needs the box must not cast
// cellWidget() directly.
TEST(CellWidgetsTest, CentredBoxIsFoundAgainAndOtherCellsGiveNull)
{
    QTableWidget table(2, 2);
    auto *box = new QCheckBox;
    setCellWidgetCentered(&table, 1, 1, box);
    EXPECT_EQ(cellCheckBox(&table, 1, 1), box);
    EXPECT_EQ(table.cellWidget(1, 1)->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(table.cellWidget(1, 1)->layout()->itemAt(0)->alignment(), Qt::AlignCenter);
    // Null has two causes here: this cell has no widget at all, and the next one holds a plain
    // button that is neither a container nor a check box. Callers must be ready for both.
    EXPECT_EQ(cellCheckBox(&table, 0, 0), nullptr);
    table.setCellWidget(0, 1, new QPushButton);
    EXPECT_EQ(cellCheckBox(&table, 0, 1), nullptr);
}

// ------------------------------------------------------------- scope table

TEST(IScopeTableTest, RowsFollowTheListAndForwardedScopesAreGrey)
{
    // Follows one table through three states: no list at all, one list replaced by another, and a
    // list that mixes forwarded and own scopes.
    Roles r;
    IScopeTable table(nullptr);
    EXPECT_EQ(table.columnCount(), 0);
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_TRUE(table.newScopeAction()->isEnabled());
    EXPECT_FALSE(table.editScopeAction()->isEnabled());
    EXPECT_FALSE(table.deleteScopeAction()->isEnabled());

    // D's list would give two rows. The second call must replace them rather than append, so the
    // table ends with the single row of S.
    table.p()->setScopeV(r.d->clonePermScopes());
    table.p()->setScopeV(r.s->clonePermScopes());
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.columnCount(), 3);
    EXPECT_EQ(table.horizontalHeaderItem(1)->text(), QStringLiteral("Restricted to\nuser owner"));
    EXPECT_EQ(table.item(0, 0)->text(), QStringLiteral("s1"));
    EXPECT_FALSE(table.item(0, 0)->flags() & Qt::ItemIsEditable);

    // Rows 0 and 1 are D's forwarded copies, and row 2 is the scope without an origin added here.
    auto scopes = r.d->clonePermScopes();
    scopes->addScope(storedScope(107, "own"));
    table.p()->setScopeV(scopes);
    ASSERT_EQ(table.rowCount(), 3);
    EXPECT_EQ(table.item(0, 0)->foreground().color(), QColor(160, 160, 160));
    EXPECT_NE(table.item(2, 0)->foreground().color(), QColor(160, 160, 160));

    // Delete is for own scopes only, also right after an own one was chosen.
    table.selectRow(2);
    EXPECT_TRUE(table.deleteScopeAction()->isEnabled());
    table.selectRow(0);
    // Editing stays possible for a forwarded scope; only deleting depends on whether the scope has
    // an origin.
    EXPECT_TRUE(table.editScopeAction()->isEnabled());
    EXPECT_FALSE(table.deleteScopeAction()->isEnabled());
}

TEST(IScopeTableTest, DeleteAsksAndOnYesDropsScopeAndRowAndBoxesFollowTheirRows)
{
    Roles r;
    schemafixture::DataRootScope dataRoot;
    auto scopes = std::make_shared<FwScopeV>();
    for (const char *name : {"zero", "one", "two"}) {
        // Scopes made this way have a root scope item, which the owner boxes of the table read and
        // write. The ones from storedScope() are built without items.
        auto scope = std::static_pointer_cast<FwScope>(IScope::Create(r.ctx, "IClassObject"));
        scope->setName(name);
        scope->setScopeType('P');
        scope->setActionRec(' ');
        scopes->addScope(scope);
    }
    IScopeTable table(scopes);
    // Collects the argument of each signal, so the tests can check both how often the table
    // reported a change and what it reported.
    std::vector<bool> updated;
    QObject::connect(table.p(), &IScopeTablePrivate::scopesUpdated, [&](bool changed) { updated.push_back(changed); });

    table.selectRow(0);
    // With No as the answer the list must stay whole and no signal may come, or an owner of the
    // table would take the scopes for changed.
    r.prompts.answer = false;
    table.deleteScopeAction()->trigger();
    EXPECT_EQ(scopes->scopeCount(), 3);
    EXPECT_TRUE(updated.empty());

    r.prompts.answer = true;
    table.deleteScopeAction()->trigger();
    EXPECT_EQ(r.prompts.lines.back(), "question Delete scope: Do you really want to delete this scope?");
    // The deleted scope leaves the visible list but is still counted among the backups. The checks
    // here are fatal because the lines below read index 1.
    ASSERT_EQ(scopes->scopeCount(), 2);
    EXPECT_EQ(scopes->backupCount(), 1);
    ASSERT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.item(1, 0)->text(), QStringLiteral("two"));
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_TRUE(updated.front());

    // The user-owner box of the row now showing "two" acts on "two".
    QCheckBox *box = cellCheckBox(&table, 1, 1);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    // "two" moved from row 2 to row 1. A box that remembered its old row would reach for index 2
    // in a list of two, so the click has to find the row as it is now; "one" at index 0 must stay
    // untouched.
    box->click();
    EXPECT_TRUE(scopes->fwScope(1)->fwRootScopeItem()->restrictedToUserOwner());
    EXPECT_FALSE(scopes->fwScope(0)->fwRootScopeItem()->restrictedToUserOwner());
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_EQ(updated, (std::vector<bool>{true, true})) << "an owner box click is a change to save";
}

// A forwarded scope whose origin restricts everything to the group owner
// shows that box checked and disabled.
TEST(IScopeTableTest, RestrictionOfTheOriginCannotBeLifted)
{
    Roles r;
    auto origin = std::static_pointer_cast<FwScope>(IScope::Create(r.ctx, "IClassObject"));
    origin->fwRootScopeItem()->setRestrictedToGroupOwner(true);
    auto copy = std::static_pointer_cast<FwScope>(origin->clone());
    // The id only has to be nonzero to make the copy a forwarded one. The restriction itself is
    // read from the origin, which is handed over as a raw pointer and must therefore outlive the
    // table.
    copy->setOriginPermScopeId(7);
    copy->setOriginPermScope(origin.get());
    auto scopes = std::make_shared<FwScopeV>();
    scopes->addScope(copy);
    IScopeTable table(scopes);
    QCheckBox *group = cellCheckBox(&table, 0, 2);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->checkState(), Qt::Checked);
    EXPECT_FALSE(group->isEnabled());
    // The lock works per column: the origin restricts the group owner (column 2) and not the user
    // owner (column 1), so that box can still be changed.
    EXPECT_TRUE(cellCheckBox(&table, 0, 1)->isEnabled());
}

// ------------------------------------------------------------- user editor

TEST(UIUserEditTest, RefusedNamesAndPasswordsKeepTheDialogOpen)
{
    Roles r;
    struct Case {
        bool open;            // edit ann instead of a new user
        const char *name;
        const char *password; // typed into the field; null leaves it untouched
        const char *message;
    };
    // The first three names fail on form: empty, with a blank, and with a letter outside ASCII.
    // The name "admin" is refused for a new user and for renaming ann alike. A missing password
    // matters for a new user, while an opened one is refused only after the field was really
    // emptied.
    const Case cases[] = {
        {false, "", "pw", "critical Error: Name format is not valid"},
        {false, "bo b", "pw", "critical Error: Name format is not valid"},
        {false, "b\xc3\xb6", "pw", "critical Error: Name format is not valid"},
        {false, "admin", "pw", "critical Error: User Name already exists"},
        {true, "admin", nullptr, "critical Error: User Name already exists"},
        {false, "bob", nullptr, "critical Error: Password must not be empty"},
        {true, "ann", "", "critical Error: Password must not be empty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all cases, so the recorded prompts must be emptied each time
        // for the comparison with exactly one message to hold.
        r.prompts.lines.clear();
        FwSyncEntries entries;
        UIUserEdit edit(&entries, true, c.open ? r.ann : nullptr, r.session);
        edit.nameEdit()->setText(QString::fromUtf8(c.name));
        if (c.password) {
            edit.passwordWidget()->lineEdit()->setText(QString::fromUtf8(c.password));
            // Setting the text from code does not emit QLineEdit's textEdited signal, so the slot
            // is called by hand to stand for typing.
            edit.passwdChanged(QString());
        }
        edit.accept();
        EXPECT_EQ(r.prompts.lines, std::vector<std::string>{c.message});
        // Rejected is also the result of a dialog that was never finished, so this shows that
        // accept() returned before closing it.
        EXPECT_EQ(edit.result(), QDialog::Rejected);
        EXPECT_TRUE(r.sentCounts.empty());
    }
}

TEST(UIUserEditTest, NewUserCarriesTheDigestOfPasswordAndFreshSalt)
{
    Roles r;
    FwSyncEntries entries;
    UIUserEdit edit(&entries, true, nullptr, r.session);
    edit.nameEdit()->setText(QStringLiteral("bob"));
    edit.passwordWidget()->lineEdit()->setText(QStringLiteral("pw"));
    edit.accept();
    EXPECT_TRUE(r.prompts.lines.empty());
    EXPECT_EQ(edit.result(), QDialog::Accepted);
    ASSERT_EQ(r.sentCounts, std::vector<int>{1});
    const auto *user = dynamic_cast<const FwUser *>(entries.syncEntry(0)->newSchema());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(entries.syncEntry(0)->action(), 'N');
    EXPECT_EQ(user->name(), "bob");
    // A user that is not stored yet carries a negative id, which cannot clash with the positive
    // ids of stored ones such as 1 and 20.
    EXPECT_LT(user->id(), 0);
    EXPECT_FALSE(user->passwordSalt().empty());
    // The salt is not known beforehand, so the digest is worked out again from the user's own
    // salt. The order matters: password first, then salt, without a separator.
    EXPECT_EQ(user->password(), sha256_base64("pw" + user->passwordSalt()));
}

TEST(UIUserEditTest, OpenedUserSendsOnlyWhatChanged)
{
    struct Case {
        const char *what;
        std::function<void(UIUserEdit &)> change;
        const char *expected; // "" for an empty list
        bool newDigest;
    };
    // Deleting ann's only scope leaves empty brackets, while the name and password cases keep her
    // scope in the update, so an entry carries the full scope list and not just the changed part.
    const Case cases[] = {
        {"nothing", [](UIUserEdit &) {}, "", false},
        {"scopes", [](UIUserEdit &e) { e.scopeTable()->selectRow(0); e.scopeTable()->deleteScopeAction()->trigger(); },
         "U ann[];", false},
        {"name", [](UIUserEdit &e) { e.nameEdit()->setText(QStringLiteral("anna")); }, "U anna[ann's];", false},
        {"password",
         [](UIUserEdit &e) {
             e.passwordWidget()->lineEdit()->setText(QStringLiteral("new"));
             e.passwdChanged(QString());
         },
         "U ann[ann's];", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new fixture, so an edit of ann in one case cannot show up in the
        // next.
        Roles r;
        FwSyncEntries entries;
        UIUserEdit edit(&entries, true, r.ann, r.session);
        // The asterisks are a placeholder, not the password, which is stored only as a digest. The
        // eye button stays off as long as there is no typed text to reveal.
        EXPECT_EQ(edit.passwordWidget()->password(), "******");
        EXPECT_FALSE(edit.passwordWidget()->eyeButton()->isEnabled());
        c.change(edit);
        edit.accept();
        EXPECT_EQ(edit.result(), QDialog::Accepted);
        ASSERT_EQ(r.sentCounts.size(), 1u) << "sent also when empty";
        EXPECT_EQ(r.describe(entries), c.expected);
        if (entries.syncEntryCount() == 0)
            continue;
        const auto *user = dynamic_cast<const FwUser *>(entries.syncEntry(0)->newSchema());
        const auto *old = dynamic_cast<const FwUser *>(entries.syncEntry(0)->oldSchema());
        EXPECT_EQ(user->id(), 20);
        EXPECT_TRUE(old->password().empty() && old->passwordSalt().empty());
        if (c.newDigest) {
            EXPECT_EQ(user->password(), sha256_base64("new" + user->passwordSalt()));
            EXPECT_TRUE(edit.passwordWidget()->eyeButton()->isEnabled());
        } else {
            EXPECT_TRUE(user->password().empty()) << "an empty digest keeps the stored one";
            EXPECT_TRUE(user->passwordSalt().empty());
        }
    }
}

TEST(UIUserEditTest, AdministratorKeepsItsNameAndScopesAndReturnDoesNotAccept)
{
    Roles r;
    FwSyncEntries entries;
    UIUserEdit edit(&entries, true, r.admin, r.session);
    EXPECT_FALSE(edit.nameEdit()->isEnabled());
    EXPECT_FALSE(edit.scopeTable()->isEnabled());
    // The dialog has to be shown first, because isVisible() would be false otherwise and could not
    // tell whether Return closed it.
    edit.show();
    edit.nameEdit()->setFocus();
    pressReturn(edit.nameEdit());
    EXPECT_TRUE(edit.isVisible());
    EXPECT_TRUE(r.sentCounts.empty());
}

TEST(UIUserEditTest, RefusedSaveShowsTheErrorAndStaysOpen)
{
    Roles r;
    // Takes the place of the recording function, so sentCounts stays empty in this test even
    // though a save is attempted.
    r.server.onSaveRoles = [](IServerTask *, const std::shared_ptr<ISession> &, FwSyncEntries *) {
        throw IException("refused");
    };
    FwSyncEntries entries;
    UIUserEdit edit(&entries, true, r.ann, r.session);
    edit.nameEdit()->setText(QStringLiteral("anna"));
    edit.accept();
    EXPECT_EQ(edit.result(), QDialog::Rejected);
    ASSERT_EQ(r.prompts.lines.size(), 1u);
    EXPECT_NE(r.prompts.lines[0].find("critical Error: "), std::string::npos);
    EXPECT_NE(r.prompts.lines[0].find("refused"), std::string::npos);
    // overrideCursor() is null only when no override is left, so a cursor set for the save must be
    // taken back on the error path too.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// ------------------------------------------------------------- group editor

TEST(UIGroupEditTest, NewGroupForwardsTheOwnersScopesAndChecksSiblingNames)
{
    Roles r;
    struct Case {
        FwGroup *owner;
        const char *name;
        const char *message; // null: accepted
    };
    // The name B is refused under G, where a B exists, and accepted under S: names must be unique
    // among the groups of one owner, not in the whole tree.
    const Case cases[] = {
        {r.g, "", "critical Error: Name format is not valid"},
        {r.g, "two words", "critical Error: Name format is not valid"},
        {r.g, "B", "critical Error: UGroup Name already exists"},
        {r.s, "B", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.owner->name()) + " " + c.name);
        r.prompts.lines.clear();
        r.sentCounts.clear();
        FwSyncEntries entries;
        UIGroupEdit edit(&entries, true, c.owner, nullptr, r.session);
        ASSERT_EQ(edit.scopes()->scopeCount(), 1);
        // Even before a name is typed, the new group holds a copy of its owner's scope, pointing
        // back by id: 100 when the owner is G, 105 when it is S.
        EXPECT_EQ(edit.scopes()->fwScope(0)->originPermScopeId(), c.owner->fwPermScopes()->fwScope(0)->id());
        EXPECT_EQ(edit.scopeTable()->item(0, 0)->foreground().color(), QColor(160, 160, 160));
        edit.nameEdit()->setText(QString::fromUtf8(c.name));
        edit.accept();
        if (c.message) {
            EXPECT_EQ(r.prompts.lines, std::vector<std::string>{c.message});
            EXPECT_TRUE(r.sentCounts.empty());
            continue;
        }
        EXPECT_TRUE(r.prompts.lines.empty());
        EXPECT_EQ(r.describe(entries), "N B[s1];");
        const auto *created = dynamic_cast<const FwGroup *>(entries.syncEntry(0)->newSchema());
        EXPECT_EQ(created->ownerGroup()->id(), r.s->id());
        EXPECT_EQ(created->fwPermScopes()->fwScope(0)->action(), 'N');
        // The entry that is sent names the origin by id alone; the pointer is cleared.
        EXPECT_EQ(created->fwPermScopes()->fwScope(0)->originPermScope(), nullptr);
    }
}

TEST(UIGroupEditTest, OtherOwnerGroupChecks)
{
    Roles r;
    struct Case {
        FwGroup *edited;
        FwGroup *chosen;
        const char *message;
    };
    // A cycle is found along the tree (D below A), for the group itself, and along a link: D hangs
    // below B only through link 40. An existing owner is reported with its own text for the tree
    // owner (G of A) and for a linked one (B of D).
    const Case cases[] = {
        {r.a, r.g, "warning Error: Selected group is already owner of this group!"},
        {r.a, r.d, "warning Error: Cyclic dependency between current group and new other group!"},
        {r.a, r.a, "warning Error: Cyclic dependency between current group and new other group!"},
        {r.b, r.d, "warning Error: Cyclic dependency between current group and new other group!"},
        {r.d, r.b, "warning Error: Selected group already exists as other owner group!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.edited->name() + " <- " + c.chosen->name());
        r.prompts.lines.clear();
        FwSyncEntries entries;
        UIGroupEdit edit(&entries, true, nullptr, c.edited, r.session);
        // Comparing the row count before and after proves that a refused owner leaves none of its
        // scopes behind.
        const int rows = edit.scopeTable()->rowCount();
        EXPECT_FALSE(edit.addChosenOwnerGroup(c.chosen));
        EXPECT_EQ(r.prompts.lines, std::vector<std::string>{c.message});
        EXPECT_EQ(edit.scopeTable()->rowCount(), rows);
    }
}

TEST(UIGroupEditTest, AddingAndRemovingOtherOwnersMovesTheirScopesAndLinks)
{
    Roles r;
    FwSyncEntries entries;
    UIGroupEdit edit(&entries, true, nullptr, r.d, r.session);
    ASSERT_EQ(edit.otherOwnerList()->count(), 1);
    EXPECT_EQ(edit.otherOwnerList()->item(0)->text(), QStringLiteral("B"));
    // D's scopes were stored with origin ids alone; the editor must show them with pointers to the
    // scopes in A and B.
    EXPECT_EQ(edit.scopes()->fwScope(0)->originPermScope(), r.a->fwPermScopes()->fwScope(0));
    EXPECT_EQ(edit.scopes()->fwScope(1)->originPermScope(), r.b->fwPermScopes()->fwScope(0));

    ASSERT_TRUE(edit.addChosenOwnerGroup(r.s));
    ASSERT_EQ(edit.scopeTable()->rowCount(), 3);
    EXPECT_EQ(edit.scopeTable()->item(2, 0)->text(), QStringLiteral("s1"));
    EXPECT_EQ(edit.scopes()->fwScope(2)->originPermScopeId(), 105);

    // Removing B takes exactly the scope forwarded from B.
    EXPECT_FALSE(edit.removeButton()->isEnabled());
    edit.otherOwnerList()->setCurrentRow(0);
    EXPECT_TRUE(edit.removeButton()->isEnabled());
    edit.removeButton()->click();
    // Both copies are called g1, so only the origin can decide which one goes: 102 belongs to B
    // and is dropped, 101 from A stays, and 105 from S moves up to index 1.
    ASSERT_EQ(edit.scopes()->scopeCount(), 2);
    EXPECT_EQ(edit.scopes()->fwScope(0)->originPermScopeId(), 101);
    EXPECT_EQ(edit.scopes()->fwScope(1)->originPermScopeId(), 105);
    EXPECT_EQ(edit.scopeTable()->rowCount(), 2);

    edit.accept();
    EXPECT_TRUE(r.prompts.lines.empty());
    // The order is the group's update, then the new link to S, then the deletion of link 40. The
    // links have empty names, and the lines below pick them by these positions.
    EXPECT_EQ(r.describe(entries), "U D[g1,s1];N ;D ;");
    const auto *added = dynamic_cast<const FwGroupGroup *>(entries.syncEntry(1)->newSchema());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->ownerGroup()->id(), r.s->id());
    EXPECT_EQ(added->subGroup()->id(), r.d->id());
    EXPECT_EQ(entries.syncEntry(2)->oldSchema()->id(), 40);
}

TEST(UIGroupEditTest, ChangedScopesAreForwardedAndAnUntouchedGroupSendsNothing)
{
    Roles r;
    {
        FwSyncEntries entries;
        UIGroupEdit edit(&entries, true, nullptr, r.g, r.session);
        edit.accept();
        EXPECT_EQ(entries.syncEntryCount(), 0);
        // An untouched group still causes one save, with a list of zero entries.
        EXPECT_EQ(r.sentCounts, std::vector<int>{0});
    }
    FwSyncEntries entries;
    UIGroupEdit edit(&entries, true, nullptr, r.g, r.session);
    edit.scopeTable()->selectRow(0);
    edit.scopeTable()->deleteScopeAction()->trigger();
    edit.accept();
    // Unlike forwarding alone, the editor also records G itself, ahead of the groups below it. All
    // other copies descend from g1, so deleting it empties A, B and both places in D.
    EXPECT_EQ(r.describe(entries), "U G[];U A[];U B[];U D[];");
}

TEST(UIGroupEditTest, ReturnInTheNameFieldDoesNotAccept)
{
    Roles r;
    FwSyncEntries entries;
    UIGroupEdit edit(&entries, true, r.g, nullptr, r.session);
    // The name is a valid and free one, so an accept would go through and close the dialog. With a
    // bad name the dialog would stay open anyway and the test would prove nothing.
    edit.nameEdit()->setText(QStringLiteral("Fresh"));
    edit.show();
    edit.nameEdit()->setFocus();
    pressReturn(edit.nameEdit());
    EXPECT_TRUE(edit.isVisible());
    EXPECT_TRUE(r.sentCounts.empty());
}
