// On a real X server: the group editor with a forwarded and an own scope,
// grabbed from the screen (written beside the test as roleedit_xtest.png):
// the forwarded scope's name is grey, the own one's dark, and a mouse click
// on an owner box restricts the scope of its row.
#include "../kitfixture.h"

#include "pallwick/scopeedit/iscopetable.h"
#include "pallwick/scopeedit/iscopetable_p.h"
#include "pallwick/kit/uicellwidgets.h"
#include "pallwick/roleedit/uiroleedit.h"
#include "tessary/roles/fwgroup.h"
#include "tessary/roles/fwrolecontext.h"
#include "tessary/roles/fwuser.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/scope/fwscope.h"
#include "tessary/scope/fwscopeitem.h"
#include "tessary/scope/fwscopev.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QCheckBox>
#include <QEventLoop>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <functional>

#include <gtest/gtest.h>

namespace {

std::shared_ptr<FwScope> storedScope(const std::shared_ptr<FwServiceCtx> &ctx, int id, const char *name,
                                     int originId)
{
    auto scope = std::static_pointer_cast<FwScope>(IScope::Create(ctx, "IClassObject"));
    scope->setId(id);
    scope->setName(name);
    scope->setScopeType('P');
    if (originId)
        scope->setOriginPermScopeId(originId);
    scope->setActionRec(' ');
    return scope;
}

/// Pixels of `image` inside `rect` that are grey (channels within 12 of
/// each other) with a level in [low, high].
int greyPixels(const QImage &image, const QRect &rect, int low, int high)
{
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - c.green()) <= 12 && std::abs(c.green() - c.blue()) <= 12 && c.green() >= low &&
                c.green() <= high)
                ++count;
        }
    }
    return count;
}

/// Runs the event loop until `done` holds, at most 100 rounds of 50 ms.
/// Processes events until `done` holds or 30 s have passed (a loaded or
/// sanitized run may take seconds to map a window).
template <typename Done> bool waitFor(Done done)
{
    const QDeadlineTimer deadline(30000);
    while (!done() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

/// The group Team below Staff: Staff's scope forwarded to Team (row 0 of
/// Team's table) and Team's own scope (row 1), edited by the administrator.
struct ForwardedScopeGroup {
    schemafixture::DataRootScope dataRoot;
    std::shared_ptr<FwServiceCtx> ctx = schemafixture::makeServiceCtx("RoleEditX");
    FwRoleContext *roles = new FwRoleContext(ctx.get());
    FwGroup *staff = nullptr;
    FwGroup *team = nullptr;
    std::shared_ptr<FwSession> session;
    kitfixture::FakeServer server;
    kitfixture::PromptRecorder prompts;

    ForwardedScopeGroup()
    {
        ctx->setRoleContext(roles);
        staff = new FwGroup(ctx.get(), 10, "Staff", roles->rootGroup(), false);
        team = new FwGroup(ctx.get(), 11, "Team", staff, false);
        staff->fwPermScopes()->addScope(storedScope(ctx, 100, "Staff scope", 0));
        team->fwPermScopes()->addScope(storedScope(ctx, 101, "Staff scope", 100));
        team->fwPermScopes()->addScope(storedScope(ctx, 102, "Team scope", 0));
        auto *admin = new FwUser(ctx.get(), 1, "admin", "", "", false);
        roles->addUser(admin);
        roles->prepare();
        session = std::make_shared<FwSession>(ctx, 5, "admin", "", false);
        session->setUser(admin);
    }
};

} // namespace

TEST(UIGroupEditXTest, ForwardedScopeIsGreyAndOwnerBoxFollowsAClick)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    ForwardedScopeGroup group;
    FwSyncEntries entries;
    UIGroupEdit edit(&entries, true, nullptr, group.team, group.session);
    edit.show();
    ASSERT_TRUE(waitFor([&] { return edit.windowHandle() && edit.windowHandle()->isExposed(); }));
    IScopeTable *table = edit.scopeTable();
    ASSERT_EQ(table->rowCount(), 2);

    // Click the user-owner box of the own scope with the mouse.
    QCheckBox *box = cellCheckBox(table, 1, 1);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(waitFor([&] { return box->isVisible(); }));
    const QPoint centre = box->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(centre), QPointF(box->mapToGlobal(centre)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(centre), QPointF(box->mapToGlobal(centre)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(box, &release);
    QApplication::processEvents();
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_TRUE(edit.scopes()->fwScope(1)->fwRootScopeItem()->restrictedToUserOwner());
    EXPECT_FALSE(edit.scopes()->fwScope(0)->fwRootScopeItem()->restrictedToUserOwner());

    QApplication::processEvents();
    const QImage shot = edit.screen()->grabWindow(edit.winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    shot.save(QStringLiteral("roleedit_xtest.png"));
    const qreal scale = shot.width() / static_cast<qreal>(edit.width());
    auto cellOnShot = [&](int row) {
        const QRect cell = table->visualItemRect(table->item(row, 0));
        const QPoint topLeft = table->viewport()->mapTo(&edit, cell.topLeft());
        return QRect((QPointF(topLeft) * scale).toPoint(), (QSizeF(cell.size()) * scale).toSize())
            .intersected(shot.rect());
    };
    const QRect forwarded = cellOnShot(0);
    const QRect own = cellOnShot(1);
    ASSERT_FALSE(forwarded.isEmpty());
    // Dark text only in the own scope's cell; the forwarded one is drawn in
    // grey (160, 160, 160), antialiased against the background.
    EXPECT_EQ(greyPixels(shot, forwarded, 0, 90), 0);
    EXPECT_GT(greyPixels(shot, forwarded, 140, 180), 0);
    EXPECT_GT(greyPixels(shot, own, 0, 90), 0);
}

// Delete follows the row the selection moved to, by mouse and by the arrow
// keys: the own scope may be deleted, the forwarded one may not.
TEST(UIGroupEditXTest, DeleteFollowsTheRowReachedByKeyboard)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    ForwardedScopeGroup group;
    FwSyncEntries entries;
    UIGroupEdit edit(&entries, true, nullptr, group.team, group.session);
    edit.show();
    ASSERT_TRUE(waitFor([&] { return edit.windowHandle() && edit.windowHandle()->isExposed(); }));
    IScopeTable *table = edit.scopeTable();
    ASSERT_EQ(table->rowCount(), 2);
    QAction *remove = table->deleteScopeAction();
    auto cellCentre = [&](int row) { return table->visualItemRect(table->item(row, 0)).center(); };

    struct Step {
        const char *name;
        std::function<void()> input;
        int row;
        bool deletable;
    };
    const Step steps[] = {
        {"click the own scope", [&] { QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cellCentre(1)); }, 1,
         true},
        {"up to the forwarded scope", [&] { QTest::keyClick(table, Qt::Key_Up); }, 0, false},
        {"down to the own scope", [&] { QTest::keyClick(table, Qt::Key_Down); }, 1, true},
        {"click the forwarded scope", [&] { QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cellCentre(0)); },
         0, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.input();
        QApplication::processEvents();
        EXPECT_EQ(table->currentRow(), step.row);
        EXPECT_TRUE(table->editScopeAction()->isEnabled());
        EXPECT_EQ(remove->isEnabled(), step.deletable);
    }
    const QImage shot = edit.grab().toImage();
    EXPECT_TRUE(shot.save(QStringLiteral("roleedit_keyboard_xtest.png")));
    EXPECT_GT(greyPixels(shot, shot.rect(), 0, 90), 0);

    // The forwarded row is current: deleting it directly is refused without
    // a question, and both rows stay.
    table->p()->deleteScope();
    EXPECT_TRUE(group.prompts.lines.empty());
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(edit.scopes()->scopeCount(), 2);
}
