// The action handler: enabled states for selections, collection rows and
// permissions; the menu; New and Delete on the graph.
#include "../kitfixture.h"

#include "pallwick/kit/iactionhandler.h"
#include "pallwick/kit/iactionhandler_p.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwsession.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// Puts an action handler over a small folder graph and checks what its actions allow, what its
// menu lists and what triggering them does to the graph. The fixture chains a scope, a view of the
// folder, the view of its media collection and the row views below it, each made from the one
// before, so the order of the members matters. Where a test sets the permission mode, it does so
// before it hands views to the handler's private part. The outcome is then read as one short state
// string, as signals, or as the text of the error box.
struct Handled : kitfixture::FolderGallery {
    std::shared_ptr<IScope> s = scope("Gallery::Folder{media(title)}");
    std::shared_ptr<FwNodeView> root = FwNodeView::Create(folderObject, s);
    std::shared_ptr<FwNodeView> collection = root->fwSubNodeView(0);
    QWidget owner;
    IActionHandler handler{&owner};

    std::shared_ptr<INodeView> row(size_t i) const { return collection->fwSubNodeView(i); }
    /// "N<newEnabled> D<delete> A<attach> T<detach> n<new action count>".
    std::string state() const
    {
        // N and n are independent: one selected media gives "N0 ... n3", so three New actions are
        // listed while newEnabled() is false.
        return std::string("N") + (handler.newEnabled() ? "1" : "0") + " D" +
               (handler.delAction()->isEnabled() ? "1" : "0") + " A" + (handler.attAction()->isEnabled() ? "1" : "0") +
               " T" + (handler.detAction()->isEnabled() ? "1" : "0") + " n" +
               std::to_string(handler.newActionList().size());
    }
};

} // namespace

TEST(IActionHandlerTest, EnablingFollowsSelectionAndPermissions)
{
    struct Case {
        const char *name;
        IAppliedPermissionsMode mode;
        // Whether the handler is given the administrator's session; the session itself is built in
        // every case.
        bool adminSession;
        int selection; // 0 root folder, 1 collection, 2 one media, 3 two media
        const char *state;
    };
    // The cases with selection 2 all list three New actions, whatever the mode: missing
    // permissions switch actions off but do not shorten the list. Its length follows the selection
    // instead: three for a media or the collection, one for the root folder, none for two rows.
    const Case cases[] = {
        {"object row with every right", IAPPLIED_PERMISSIONS_NONE, false, 2, "N0 D1 A1 T1 n3"},
        {"two rows: no New actions, no Attach", IAPPLIED_PERMISSIONS_NONE, false, 3, "N0 D1 A0 T1 n0"},
        {"collection row: New and Attach", IAPPLIED_PERMISSIONS_NONE, false, 1, "N1 D0 A1 T0 n3"},
        {"root object of a class item", IAPPLIED_PERMISSIONS_NONE, false, 0, "N0 D1 A0 T0 n1"},
        {"scope without node permissions", IAPPLIED_PERMISSIONS_SCOPE, false, 2, "N0 D0 A0 T0 n3"},
        {"scope mode on a collection", IAPPLIED_PERMISSIONS_SCOPE, false, 1, "N0 D0 A0 T0 n3"},
        {"user mode without permission scope items", IAPPLIED_PERMISSIONS_USER, false, 2, "N0 D0 A0 T0 n3"},
        {"user mode with an administrator", IAPPLIED_PERMISSIONS_USER, true, 2, "N0 D1 A1 T1 n3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh graph and handler for each case, so no state of the case before can carry over.
        Handled h;
        h.s->rootScopeItem()->setAppliedPermissionsMode(c.mode, true);
        FwUser admin(h.ctx.get(), 1, "admin", "", "", false);
        auto session = std::make_shared<FwSession>(h.ctx, 1, "admin", "", false);
        session->setUser(&admin);
        if (c.adminSession)
            h.handler.p()->setSession(session);
        std::vector<std::shared_ptr<INodeView>> views;
        switch (c.selection) {
        case 0: views = {h.root}; break;
        case 1: views = {h.collection}; break;
        case 2: views = {h.row(0)}; break;
        default: views = {h.row(0), h.row(1)}; break;
        }
        h.handler.p()->setNodeViews(views);
        EXPECT_EQ(h.state(), c.state);
        // Both cases with the collection list the same three actions; only the mode decides
        // whether they are enabled.
        if (c.selection == 1) {
            // Media and its sub classes, each enabled as the question answers.
            ASSERT_EQ(h.handler.newActionList().size(), 3);
            EXPECT_EQ(h.handler.newActionList()[1]->text().toStdString(), "Image");
            EXPECT_EQ(h.handler.newActionList()[0]->isEnabled(), c.mode == IAPPLIED_PERMISSIONS_NONE);
        }
        // The session holds only the address of admin, and both locals are destroyed before h,
        // which is declared first. Taking the session back here means that the handler is not left
        // with it when it is destroyed.
        h.handler.p()->setSession(nullptr);
    }
}

TEST(IActionHandlerTest, EmptyListKeepsTheStatesAndNullViewsDisableDelete)
{
    Handled h;
    h.s->rootScopeItem()->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_NONE, true);
    h.handler.p()->setNodeViews({h.row(0)});
    // An empty list does not count as a new selection: the string stays that of the single row set
    // just before.
    h.handler.p()->setNodeViews({});
    EXPECT_EQ(h.state(), "N0 D1 A1 T1 n3");
    // One null view among valid ones is enough to switch everything off and to empty the New list,
    // although row 0 alone gave D1 A1 T1.
    h.handler.p()->setNodeViews({h.row(0), nullptr});
    EXPECT_EQ(h.state(), "N0 D0 A0 T0 n0");
}

TEST(IActionHandlerTest, MenuFollowsTheVisibleNodeActions)
{
    Handled h;
    QAction user(QStringLiteral("Mine"));
    h.handler.addUserAction(&user);
    // No views were set yet, so the menu is empty and even the user's own action is left out. The
    // caller owns each menu that createMenu() returns.
    std::unique_ptr<QMenu> empty(h.handler.createMenu());
    EXPECT_TRUE(empty->actions().isEmpty());
    h.handler.p()->setNodeViews({h.row(0)});
    std::unique_ptr<QMenu> all(h.handler.createMenu());
    std::string texts;
    for (QAction *a : all->actions())
        texts += a->text().toStdString() + "|";
    EXPECT_EQ(texts, "New|Delete|Attach...|Detach|Mine|");
    // Read when the next menu is made; the views need not be set again.
    h.row(0)->scopeItem()->setVisibleNodeActions(INA_NONE);
    std::unique_ptr<QMenu> none(h.handler.createMenu());
    // User actions are not subject to the visible node actions, so "Mine" is the one entry left.
    ASSERT_EQ(none->actions().size(), 1);
    EXPECT_EQ(none->actions().front(), &user);
}

TEST(IActionHandlerTest, NewAndDeleteChangeTheGraphAndReport)
{
    Handled h;
    h.s->rootScopeItem()->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_NONE, true);
    std::vector<std::string> signals_;
    QObject::connect(h.handler.p(), &IActionHandlerPrivate::objectCreated, [&] { signals_.push_back("created"); });
    QObject::connect(h.handler.p(), &IActionHandlerPrivate::objectsUpdated,
                     [&](bool b) { signals_.push_back(b ? "updated" : "unchanged"); });
    h.handler.p()->setNodeViews({h.collection});
    h.handler.newActionList()[1]->trigger(); // Image
    // The folder starts with three media. The assertion also guards the at(3) below, where the
    // appended object is expected.
    ASSERT_EQ(h.mediaOf(h.folderObject)->size(), 4u);
    EXPECT_EQ(h.mediaOf(h.folderObject)->at(3)->classObject()->instanceClass(), h.image);
    h.handler.p()->setNodeViews({h.row(0), h.row(1)});
    h.handler.delAction()->trigger();
    EXPECT_EQ(h.mediaOf(h.folderObject)->size(), 2u);
    // New reports "created" and then "updated"; Delete reports one "updated" for both rows
    // together, not one per object.
    EXPECT_EQ(signals_, (std::vector<std::string>{"created", "updated", "updated"}));
}

TEST(IActionHandlerTest, AnyFailureOfAnActionShowsItsTextInTheErrorBox)
{
    /// A client handler whose New fails as the case says.
    struct Failing : IActionHandler {
        using IActionHandler::IActionHandler;
        // Set after construction and before the trigger, as newObject() calls it without a check.
        std::function<void()> fail;
        void newObject(const std::shared_ptr<FwNode> &, int) override { fail(); }
    };
    // Declared outside the table because the first case captures it by reference and takes the
    // expected text from its formatAll().
    const IException graphError(IEX_INTERNAL, "graph", 7, "FwGraph::add", "graph refused");
    struct Case {
        const char *name;
        std::function<void()> fail;
        std::string box;
    };
    const Case cases[] = {
        {"the system's exception: its full text", [&] { throw graphError; }, "critical Error: " + graphError.formatAll()},
        {"a standard exception: its what()", [] { throw std::runtime_error("disk full"); }, "critical Error: disk full"},
        {"anything else", [] { throw 42; }, "critical Error: unknown error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kitfixture::FolderGallery g;
        auto s = g.scope("Gallery::Folder{media(title)}");
        s->rootScopeItem()->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_NONE, true);
        auto root = FwNodeView::Create(g.folderObject, s);
        QWidget owner;
        Failing handler(&owner);
        handler.fail = c.fail;
        std::vector<bool> updates;
        QObject::connect(handler.p(), &IActionHandlerPrivate::objectsUpdated, [&](bool b) { updates.push_back(b); });
        // Has to exist before the trigger, since the text of the box is read from its lines
        // afterwards.
        kitfixture::PromptRecorder prompts;
        handler.p()->setNodeViews({root->fwSubNodeView(0)});
        // A disabled QAction ignores trigger(), and the missing box would then hide the real
        // cause.
        ASSERT_TRUE(handler.newActionList()[0]->isEnabled());
        EXPECT_NO_THROW(handler.newActionList()[0]->trigger());
        EXPECT_EQ(prompts.lines, std::vector<std::string>{c.box});
        // A New that failed must not be reported as an update, not even as one without a change.
        EXPECT_TRUE(updates.empty());
    }
}
