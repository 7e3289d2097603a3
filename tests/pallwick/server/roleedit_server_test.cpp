// The user and group editors against the in-process server: a user made by
// the editor signs in with its password, a 'U' that changes only scopes
// keeps the stored digest (also after a restart), a new group stores the
// scopes forwarded from its owner, and a session that is no administrator's
// is refused role and schema lists.
#include "dornhall/server/serverfixture.h"

#include "pallwick/scopeedit/iscopetable.h"
#include "pallwick/kit/uipasswordwidget.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/roleedit/uiroleedit.h"
#include "pallwick/kit/uiservercalls.h"

#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopev.h"

#include "cmcrypto.h"
#include "cmhash.h"

#include <QAction>
#include <QLineEdit>

#include <gtest/gtest.h>

using serverfixture::ServerTest;
using vktest::thrown;

namespace {

// Answers every question with yes and keeps the texts.
class YesPrompts : public UIPromptHandler {
public:
    // setPromptHandler hands back the handler it replaces, and the destructor installs that one
    // again. Objects of this class must therefore go away in the reverse order of their creation,
    // or a dead handler ends up installed.
    YesPrompts() { m_previous = setPromptHandler(this); }
    ~YesPrompts() override { setPromptHandler(m_previous); }
    bool prompt(QWidget *, UIPromptKind, const QString &title, const QString &text) override
    {
        lines.push_back(title.toStdString() + ": " + text.toStdString());
        return true;
    }
    std::vector<std::string> lines;

private:
    UIPromptHandler *m_previous = nullptr;
};

// Holds an administrator session for the length of a test. Tests change roles either through
// store(), which sends a list straight to the server, or through an editor's accept(), and then
// check the outcome in the live role context that roles() returns. The prompts member answers the
// editors' questions, so no box waits for a person.
class RoleEditServerTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // A skip or fatal failure in the base SetUp() merely returns from that function, so it has
        // to be asked for here; signing in needs the server that the base starts.
        if (IsSkipped() || HasFatalFailure())
            return;
        admin = signIn("admin", "Secret-1");
    }

    // Fetches the context from the server as a shared_ptr, because sessions and scopes are created
    // from one; ctx is a plain pointer and cannot give shared ownership.
    std::shared_ptr<IServiceCtx> sharedCtx() const
    {
        IServerTask t;
        t.p()->setApplication(main->ownApplication());
        t.p()->setServiceCtx(ctx);
        return main->getServiceCtx_i(&t, main->ownApplication(), "svc");
    }
    // A session of `user` on the shared service context, opened in the
    // server's own application; throws when the server refuses it.
    std::shared_ptr<FwSession> signIn(const std::string &user, const std::string &password)
    {
        IServerTask t;
        t.p()->setApplication(main->ownApplication());
        t.p()->setServiceCtx(ctx);
        auto s = std::make_shared<FwSession>(sharedCtx(), -1, user, password, false);
        s->setAutoCommitLocally(true);
        main->openSession_i(&t, s);
        return s;
    }
    FwRoleContext *roles() const { return ctx->fwRoleContext(); }

    void store(FwSyncEntries &entries, const std::shared_ptr<FwSession> &session)
    {
        IServerTask t;
        // The task is bound to the session passed in, so the same helper stores as the
        // administrator and attempts the refused store as eve. An exception from the server passes
        // through to the caller.
        UIServerCalls::bindTask(t, session);
        UIServerCalls::instance().saveRoles(&t, session, &entries);
    }
    // A permission scope over IClassObject named `name`.
    std::shared_ptr<FwScope> permScope(const std::string &name) const
    {
        auto scope = std::static_pointer_cast<FwScope>(IScope::Create(sharedCtx(), "IClassObject"));
        scope->setName(name);
        scope->setScopeType('P');
        return scope;
    }
    // Stores the user `name` with `password` and one permission scope.
    void storeUser(const std::string &name, const std::string &password)
    {
        const std::string salt = generatePasswordSalt();
        // The digest is taken over the password followed by the salt, in that order, and the salt
        // is stored beside it so that a sign-in can repeat the calculation. The negative id is
        // provisional: a successful store gives the object a positive one.
        auto *user = new FwUser(ctx, -31, name, sha256_base64(password + salt), salt, true);
        user->fwPermScopes()->addScope(permScope(name + "'s"));
        FwSyncEntries entries;
        entries.add(new FwSyncEntry(nullptr, user, 'N', 1));
        store(entries, admin);
    }

    std::shared_ptr<FwSession> admin;
    YesPrompts prompts;
};

} // namespace

TEST_P(RoleEditServerTest, NewUserFromTheEditorSignsIn)
{
    FwSyncEntries entries;
    UIUserEdit edit(&entries, true, nullptr, admin);
    edit.nameEdit()->setText(QStringLiteral("bob"));
    edit.passwordWidget()->lineEdit()->setText(QStringLiteral("pw"));
    edit.accept();
    // A dialog that stays open has usually put its reason into a prompt, so the first text is
    // printed on failure. The check for an empty list is needed because front() on an empty vector
    // is undefined.
    ASSERT_EQ(edit.result(), QDialog::Accepted) << (prompts.lines.empty() ? "" : prompts.lines.front());
    ASSERT_EQ(entries.syncEntryCount(), 1);
    EXPECT_GT(entries.syncEntry(0)->newSchema()->id(), 0);
    ASSERT_NE(roles()->findUserByName("bob"), nullptr);

    EXPECT_NO_THROW(signIn("bob", "pw"));
    // The counterpart to the line above: without it, a server that accepted whatever password it
    // was given would pass too.
    EXPECT_ANY_THROW(signIn("bob", "wrong"));
}

TEST_P(RoleEditServerTest, UpdateOfScopesOnlyKeepsTheStoredDigest)
{
    storeUser("carl", "carl-pw");
    FwUser *carl = roles()->findUserByName("carl");
    ASSERT_NE(carl, nullptr);
    // Kept as a copy, not a reference, so that it still holds the old value after the editor's
    // store has touched the user.
    const std::string digest = carl->password();
    ASSERT_FALSE(digest.empty());
    ASSERT_EQ(carl->fwPermScopes()->scopeCount(), 1);
    {
        FwSyncEntries entries;
        UIUserEdit edit(&entries, true, carl, admin);
        // The delete action works on the selected row, so the selection has to come first. The
        // password widget is left alone, which is what makes this an update of scopes alone.
        edit.scopeTable()->selectRow(0);
        edit.scopeTable()->deleteScopeAction()->trigger();
        edit.accept();
        ASSERT_EQ(edit.result(), QDialog::Accepted) << (prompts.lines.empty() ? "" : prompts.lines.back());
        ASSERT_EQ(entries.syncEntryCount(), 1);
        EXPECT_EQ(entries.syncEntry(0)->action(), 'U');
    }
    // Looked up again so that the checks read what the role context holds now and do not depend on
    // the earlier pointer.
    carl = roles()->findUserByName("carl");
    EXPECT_EQ(carl->fwPermScopes()->scopeCount(), 0);
    EXPECT_EQ(carl->password(), digest);
    EXPECT_NO_THROW(signIn("carl", "carl-pw"));

    // The database kept it too.
    const std::string ini = dir.path() + "vkb_server.ini";
    // The session shares the old server's context and is released before that server is deleted.
    // Deleting the existing instance first lets instance() start a new server from the same ini
    // file. main and ctx are then replaced, since signIn() and roles() go through them; carl is
    // not used again.
    admin.reset();
    delete SvrMain::existingInstance();
    main = SvrMain::instance(ini, &callback);
    ctx = dynamic_cast<FwServiceCtx *>(main->getServiceCtxByServiceName("svc"));
    EXPECT_NO_THROW(signIn("carl", "carl-pw"));
    EXPECT_EQ(roles()->findUserByName("carl")->fwPermScopes()->scopeCount(), 0);
}

TEST_P(RoleEditServerTest, NewGroupStoresTheScopesForwardedFromItsOwner)
{
    auto *staff = new FwGroup(ctx, -41, "Staff", roles()->rootGroup(), true);
    staff->fwPermScopes()->addScope(permScope("staff's"));
    int staffId = 0;
    {
        FwSyncEntries entries;
        entries.add(new FwSyncEntry(nullptr, staff, 'N', 1));
        store(entries, admin);
        // Read after the store, because the group was built with the provisional id -41 and
        // findGroupById() needs the stored one.
        staffId = staff->id();
    }
    FwGroup *stored = roles()->findGroupById(staffId);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->fwPermScopes()->scopeCount(), 1);
    const int originId = stored->fwPermScopes()->fwScope(0)->id();

    FwSyncEntries entries;
    // The third argument is the owner of the new group; the null after it says that no existing
    // group is being edited.
    UIGroupEdit edit(&entries, true, stored, nullptr, admin);
    edit.nameEdit()->setText(QStringLiteral("Team"));
    edit.accept();
    ASSERT_EQ(edit.result(), QDialog::Accepted) << (prompts.lines.empty() ? "" : prompts.lines.back());
    FwGroup *team = roles()->findGroupById(entries.syncEntry(0)->newSchema()->id());
    ASSERT_NE(team, nullptr);
    EXPECT_EQ(team->ownerGroup(), stored);
    ASSERT_EQ(team->fwPermScopes()->scopeCount(), 1);
    // The new group gets a scope of its own with its own id, and that scope remembers the id of
    // the owner's scope it came from. No scope was entered in the editor, so the count of 1 comes
    // from forwarding.
    EXPECT_EQ(team->fwPermScopes()->fwScope(0)->originPermScopeId(), originId);
    EXPECT_GT(team->fwPermScopes()->fwScope(0)->id(), 0);
}

// Role and schema lists need an administrator session, whatever they hold.
TEST_P(RoleEditServerTest, SessionOfAnotherUserIsRefusedEitherList)
{
    storeUser("eve", "eve-pw");
    const std::shared_ptr<FwSession> eve = signIn("eve", "eve-pw");
    {
        FwSyncEntries entries;
        entries.add(new FwSyncEntry(nullptr, new FwUser(ctx, -51, "mallory", "", "", true), 'N', 1));
        const IException e = thrown([&] { store(entries, eve); });
        EXPECT_EQ(e.type(), IEX_UNREADABLE) << e.formatAll();
    }
    {
        FwSyncEntries entries;
        IServerTask t;
        UIServerCalls::bindTask(t, eve);
        // Calls the server directly with an empty list. It is refused like the filled one above,
        // so the session is judged without regard to the entries.
        const IException e = thrown([&] { main->saveSchema_i(&t, eve, entries, true); });
        EXPECT_EQ(e.type(), IEX_UNREADABLE) << e.formatAll();
    }
    EXPECT_EQ(roles()->findUserByName("mallory"), nullptr);
}

// The suite is parameterised by database backend and is instantiated for SQLite; backendName
// supplies the suffix of the test names.
INSTANTIATE_TEST_SUITE_P(Backends, RoleEditServerTest, testing::Values(DB_SQLITE), backendName);
