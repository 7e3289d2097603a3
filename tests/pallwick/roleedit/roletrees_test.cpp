// The user and group trees against a fake of the server's role store: the
// delete cascade of a nested group, the protected administrator and
// administrators' group, and how stored entries come back into the trees.
#include "../kitfixture.h"

#include "pallwick/roleedit/iroletrees.h"
#include "pallwick/kit/uitreewidgetitem.h"
#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwgroupuser.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include <QAction>

#include <gtest/gtest.h>

namespace {

/// Groups adminGroup (2) and Staff (10) > Team (11) > Sub (12); users admin
/// (1, in adminGroup) and ann (20, in Team); an administrator session; a fake
/// role store that refuses user 1 and group 2 like the server and otherwise
/// applies every entry to the role context.
struct Roles {
    schemafixture::DataRootScope dataRoot;
    std::shared_ptr<FwServiceCtx> ctx = schemafixture::makeServiceCtx("RoleTrees");
    FwRoleContext *roles = new FwRoleContext(ctx.get());
    FwGroup *adminGroup = nullptr;
    FwGroup *staff = nullptr;
    FwGroup *team = nullptr;
    FwGroup *sub = nullptr;
    FwUser *admin = nullptr;
    FwUser *ann = nullptr;
    std::shared_ptr<FwSession> session;
    kitfixture::FakeServer server;
    kitfixture::PromptRecorder prompts;
    // In the texts below the kind is 7 for a group, 8 for a user and 9 for a membership. The
    // vector keeps the order of the entries, which the cascade tests depend on.
    std::vector<std::string> stored; // "<action> <kind> <id>" per entry sent

    Roles()
    {
        ctx->setRoleContext(roles);
        adminGroup = new FwGroup(ctx.get(), 2, "adminGroup", roles->rootGroup(), false);
        staff = new FwGroup(ctx.get(), 10, "Staff", roles->rootGroup(), false);
        team = new FwGroup(ctx.get(), 11, "Team", staff, false);
        sub = new FwGroup(ctx.get(), 12, "Sub", team, false);
        admin = new FwUser(ctx.get(), 1, "admin", "", "", false);
        ann = new FwUser(ctx.get(), 20, "ann", "", "", false);
        roles->addUser(admin);
        roles->addUser(ann);
        new FwGroupUser(ctx.get(), 31, "adminGroup<-admin", adminGroup, admin, false);
        // The group comes first, then the user. Tests find the membership by its own id 30, not by
        // the id of ann.
        new FwGroupUser(ctx.get(), 30, "Team<-ann", team, ann, false);
        roles->prepare();
        session = std::make_shared<FwSession>(ctx, 5, "admin", "", false);
        session->setUser(admin);
        server.onSaveRoles = [this](IServerTask *, const std::shared_ptr<ISession> &, FwSyncEntries *entries) {
            // The whole list is checked before the first entry is applied, so a refused list
            // changes nothing in the role context. With a single loop, entries ahead of the
            // refused one would already have taken effect.
            for (int i = 0; i < entries->syncEntryCount(); ++i) {
                const FwSyncEntry *e = entries->syncEntry(i);
                const FwSchema *element = e->newSchema() ? e->newSchema() : e->oldSchema();
                // The kind is compared along with the id, since a number by itself does not say
                // whether a user, a group or a membership is meant.
                if (e->action() == 'D' && ((e->fwType() == IST_USER && element->id() == 1) ||
                                           (e->fwType() == IST_GROUP && element->id() == 2)))
                    throw IException("User 1 and group 2 cannot be deleted");
            }
            for (int i = 0; i < entries->syncEntryCount(); ++i) {
                FwSyncEntry *e = entries->syncEntry(i);
                const FwSchema *element = e->newSchema() ? e->newSchema() : e->oldSchema();
                stored.push_back(std::string(1, e->action()) + " " + std::to_string(e->fwType()) + " " +
                                 std::to_string(element->id()));
                // Applies the entry to the same role context the trees are built on, so the tests
                // can check the context after a save as well as the list.
                roles->synchronize(e);
            }
        };
    }
    /// The tree's items, "<text>" per item with two spaces per level.
    static std::string dump(QTreeWidget &tree)
    {
        std::string out;
        // Walks the tree depth first with a stack of its own. Items are pushed from last to first,
        // so they are popped in the order shown, and an item's children come out before its next
        // sibling.
        std::vector<std::pair<QTreeWidgetItem *, int>> stack;
        for (int i = tree.topLevelItemCount() - 1; i >= 0; --i)
            stack.push_back({tree.topLevelItem(i), 0});
        while (!stack.empty()) {
            auto [item, depth] = stack.back();
            stack.pop_back();
            out += std::string(2 * depth, ' ') + item->text(0).toStdString() + "\n";
            for (int i = item->childCount() - 1; i >= 0; --i)
                stack.push_back({item->child(i), depth + 1});
        }
        return out;
    }
    static QTreeWidgetItem *find(QTreeWidget &tree, const char *text)
    {
        // Without the recursive flag only top level items such as Staff would be found. If several
        // items share a text, the first one is taken; if none matches, the result is null.
        auto found = tree.findItems(QString::fromLatin1(text), Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }
};

} // namespace

// Edit mode nests the groups and lists members after the sub groups, as with Sub before ann. The
// browse tree is flat, shows each group by its dotted path and leaves the users out.
TEST(IGroupTreeTest, ShowsGroupsWithMembershipsInEditMode)
{
    Roles r;
    IGroupTree edit(r.session, r.roles, IWIDGET_SHOW_MODE_EDIT, false);
    EXPECT_EQ(Roles::dump(edit), "Staff\n  Team\n    Sub\n    ann\nadminGroup\n  admin\n");
    IGroupTree browse(r.session, r.roles, IWIDGET_SHOW_MODE_BROWSE, true);
    EXPECT_EQ(Roles::dump(browse), "Staff\nStaff.Team\nStaff.Team.Sub\nadminGroup\n");
}

TEST(IGroupTreeTest, DeletingANestedGroupSendsTheCascadeDeepestFirst)
{
    Roles r;
    IGroupTree tree(r.session, r.roles, IWIDGET_SHOW_MODE_EDIT, false);
    tree.setCurrentItem(Roles::find(tree, "Team"));
    ASSERT_TRUE(tree.p()->delAction->isEnabled());
    tree.p()->delAction->trigger();
    // Sub goes first, then ann's membership in Team, then Team itself, so nothing in the list is
    // deleted while a later entry still hangs below it. One question covers the whole cascade.
    EXPECT_EQ(r.stored, (std::vector<std::string>{"D 7 12", "D 9 30", "D 7 11"}));
    EXPECT_EQ(r.prompts.lines,
              (std::vector<std::string>{"question Delete ugroup: Do you really want to delete this ugroup?"}));
    EXPECT_EQ(Roles::dump(tree), "Staff\nadminGroup\n  admin\n");
    EXPECT_FALSE(r.roles->findGroupById(11));
    // Only the membership is gone; the user ann herself is not part of the cascade.
    EXPECT_EQ(r.ann->ownerGroupCount(), 0);
}

TEST(IGroupTreeTest, AnsweringNoSendsNothing)
{
    Roles r;
    r.prompts.answer = false;
    IGroupTree tree(r.session, r.roles, IWIDGET_SHOW_MODE_EDIT, false);
    tree.setCurrentItem(Roles::find(tree, "Sub"));
    tree.p()->delGroup();
    // The call count is checked rather than the stored entries, because a save with an empty list
    // would leave those empty too.
    EXPECT_EQ(r.server.calls, 0);
    EXPECT_TRUE(r.roles->findGroupById(12));
}

TEST(IGroupTreeTest, AdministratorsGroupCannotBeDeleted)
{
    Roles r;
    IGroupTree tree(r.session, r.roles, IWIDGET_SHOW_MODE_EDIT, false);
    tree.setCurrentItem(Roles::find(tree, "adminGroup"));
    EXPECT_FALSE(tree.p()->delAction->isEnabled());
    EXPECT_FALSE(tree.p()->newAction->isEnabled());
    EXPECT_FALSE(tree.p()->openAction->isEnabled());
    // Members can still be attached to this group, even though creating below it, opening it and
    // deleting it are switched off.
    EXPECT_TRUE(tree.p()->attAction->isEnabled());
    // Asked directly anyway, the server refuses and the tree keeps the group.
    tree.p()->delGroup();
    // The first line is the question, the second the server's refusal. Searching from position 0
    // and expecting 0 tests for a prefix, so further text may follow the message.
    ASSERT_EQ(r.prompts.lines.size(), 2u);
    EXPECT_EQ(r.prompts.lines[1].rfind("critical Error: User 1 and group 2 cannot be deleted", 0), 0u);
    EXPECT_TRUE(r.roles->findGroupById(2));
    EXPECT_EQ(Roles::dump(tree), "Staff\n  Team\n    Sub\n    ann\nadminGroup\n  admin\n");
}

TEST(IGroupTreeTest, DetachingAMembershipRemovesItsItem)
{
    Roles r;
    IGroupTree tree(r.session, r.roles, IWIDGET_SHOW_MODE_EDIT, false);
    // The item named ann stands for her membership in Team, not for the user, so detaching sends
    // membership 30 alone.
    tree.setCurrentItem(Roles::find(tree, "ann"));
    EXPECT_TRUE(tree.p()->detAction->isEnabled());
    tree.p()->detUser();
    EXPECT_EQ(r.stored, (std::vector<std::string>{"D 9 30"}));
    EXPECT_EQ(Roles::dump(tree), "Staff\n  Team\n    Sub\nadminGroup\n  admin\n");
}

TEST(IUserTreeTest, AdministratorCannotBeDeletedAndBrowseHidesIt)
{
    Roles r;
    IUserTree edit(r.session, r.roles, IWIDGET_SHOW_MODE_EDIT);
    EXPECT_EQ(Roles::dump(edit), "admin\nann\n");
    edit.setCurrentItem(Roles::find(edit, "admin"));
    // The administrator can be opened but not deleted, so the two actions must be switched
    // separately.
    EXPECT_TRUE(edit.p()->openAction->isEnabled());
    EXPECT_FALSE(edit.p()->delAction->isEnabled());
    edit.setCurrentItem(Roles::find(edit, "ann"));
    EXPECT_TRUE(edit.p()->delAction->isEnabled());
    IUserTree browse(r.session, r.roles, IWIDGET_SHOW_MODE_BROWSE);
    EXPECT_EQ(Roles::dump(browse), "ann\n");
}

TEST(IUserTreeTest, DeletingAUserSendsItsMembershipsFirstAndTellsTheGroupTree)
{
    Roles r;
    IUserTree users(r.session, r.roles, IWIDGET_SHOW_MODE_EDIT);
    IGroupTree groups(r.session, r.roles, IWIDGET_SHOW_MODE_EDIT, false);
    // The trees do not watch each other. Without this connection the group tree would not hear of
    // the deletion and would go on showing ann below Team.
    QObject::connect(users.p(), &IUserTreePrivate::synchronizeSignal, groups.p(), &IGroupTreePrivate::synchronize);
    users.setCurrentItem(Roles::find(users, "ann"));
    users.p()->delUser();
    // The membership must be deleted before the user it refers to.
    EXPECT_EQ(r.stored, (std::vector<std::string>{"D 9 30", "D 8 20"}));
    EXPECT_EQ(Roles::dump(users), "admin\n");
    EXPECT_EQ(Roles::dump(groups), "Staff\n  Team\n    Sub\nadminGroup\n  admin\n");
}
