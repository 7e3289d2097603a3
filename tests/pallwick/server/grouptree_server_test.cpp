// The group tree against the in-process server: deleting a nested group
// stores the cascade through the server's role store, the running service
// and a restarted one no longer know the groups, and the server refuses to
// delete the administrator and the administrators' group.
#include "dornhall/server/serverfixture.h"

#include "pallwick/roleedit/iroletrees.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uiservercalls.h"

#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include <QAction>

#include <gtest/gtest.h>

using serverfixture::ServerTest;
using vktest::thrown;

namespace {

// Answers every question with yes and keeps the texts.
class YesPrompts : public UIPromptHandler {
public:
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

class GroupTreeServerTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        signIn();
    }

    // An administrator session of the server's own application, on the
    // shared service context, as the signage client holds one.
    void signIn()
    {
        IServerTask t;
        t.p()->setApplication(main->ownApplication());
        t.p()->setServiceCtx(ctx);
        auto shared = main->getServiceCtx_i(&t, main->ownApplication(), "svc");
        admin = std::make_shared<FwSession>(shared, -1, "admin", "Secret-1", false);
        admin->setAutoCommitLocally(true);
        main->openSession_i(&t, admin);
    }
    FwRoleContext *roles() const { return ctx->fwRoleContext(); }

    // Stores Staff > Team > Sub and the user ann in Team through the server;
    // their stored ids go to staffId, teamId and subId.
    void storeGroups()
    {
        FwSyncEntries entries;
        auto *staff = new FwGroup(ctx, -21, "Staff", roles()->rootGroup(), true);
        auto *team = new FwGroup(ctx, -22, "Team", staff, true);
        auto *sub = new FwGroup(ctx, -23, "Sub", team, true);
        auto *ann = new FwUser(ctx, -24, "ann", "", "", true);
        entries.add(new FwSyncEntry(nullptr, staff, 'N', 1));
        entries.add(new FwSyncEntry(nullptr, team, 'N', 1));
        entries.add(new FwSyncEntry(nullptr, sub, 'N', 1));
        entries.add(new FwSyncEntry(nullptr, ann, 'N', 1));
        entries.add(new FwSyncEntry(nullptr, new FwGroupUser(ctx, -25, "", team, ann, true), 'N', 1));
        IServerTask t;
        UIServerCalls::bindTask(t, admin);
        UIServerCalls::instance().saveRoles(&t, admin, &entries);
        staffId = entries.syncEntry(0)->newSchema()->id();
        teamId = entries.syncEntry(1)->newSchema()->id();
        subId = entries.syncEntry(2)->newSchema()->id();
    }
    static QTreeWidgetItem *find(QTreeWidget &tree, const char *text)
    {
        auto found = tree.findItems(QString::fromLatin1(text), Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }

    std::shared_ptr<FwSession> admin;
    YesPrompts prompts;
    int staffId = 0;
    int teamId = 0;
    int subId = 0;
};

} // namespace

TEST_P(GroupTreeServerTest, DeletingANestedGroupIsStoredAndSurvivesARestart)
{
    storeGroups();
    ASSERT_GT(teamId, 0);
    ASSERT_NE(roles()->findGroupById(teamId), nullptr);
    {
        IGroupTree tree(admin, roles(), IWIDGET_SHOW_MODE_EDIT, false);
        tree.setCurrentItem(find(tree, "Team"));
        ASSERT_TRUE(tree.p()->delAction->isEnabled());
        tree.p()->delAction->trigger();
        EXPECT_EQ(find(tree, "Team"), nullptr);
        EXPECT_EQ(find(tree, "Sub"), nullptr);
        EXPECT_NE(find(tree, "Staff"), nullptr);
    }
    EXPECT_EQ(roles()->findGroupById(teamId), nullptr);
    EXPECT_EQ(roles()->findGroupById(subId), nullptr);
    ASSERT_NE(roles()->findUserByName("ann"), nullptr);
    EXPECT_EQ(roles()->findUserByName("ann")->ownerGroupCount(), 0);

    // A restarted server loads the same roles from the database.
    const std::string ini = dir.path() + "vkb_server.ini";
    delete SvrMain::existingInstance();
    main = SvrMain::instance(ini, &callback);
    ctx = dynamic_cast<FwServiceCtx *>(main->getServiceCtxByServiceName("svc"));
    EXPECT_NE(roles()->findGroupById(staffId), nullptr);
    EXPECT_EQ(roles()->findGroupById(teamId), nullptr);
    EXPECT_EQ(roles()->findGroupById(subId), nullptr);
    EXPECT_NE(roles()->findUserByName("ann"), nullptr);
}

TEST_P(GroupTreeServerTest, AdministratorAndAdministratorsGroupStay)
{
    IGroupTree tree(admin, roles(), IWIDGET_SHOW_MODE_EDIT, false);
    FwGroup *adminGroup = roles()->findGroupById(2);
    ASSERT_NE(adminGroup, nullptr);
    tree.setCurrentItem(find(tree, adminGroup->name().c_str()));
    EXPECT_FALSE(tree.p()->delAction->isEnabled());

    // Sent anyway, the server refuses both deletions and keeps both.
    for (const FwSchema *element : std::vector<const FwSchema *>{roles()->findUserById(1), adminGroup}) {
        FwSyncEntries entries;
        entries.add(new FwSyncEntry(element->cloneLocal(), nullptr, 'D', 1));
        IServerTask t;
        UIServerCalls::bindTask(t, admin);
        const IException e = thrown([&] { UIServerCalls::instance().saveRoles(&t, admin, &entries); });
        EXPECT_NE(e.formatAll().find("cannot be deleted"), std::string::npos) << e.formatAll();
    }
    EXPECT_NE(roles()->findUserById(1), nullptr);
    EXPECT_NE(roles()->findGroupById(2), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Backends, GroupTreeServerTest, testing::Values(DB_SQLITE), backendName);
