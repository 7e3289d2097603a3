// The template chooser over the shared template node view: one load when it
// opens first and the page showing the same view afterwards, the New and
// Delete entries hidden while it is open and back after every way of
// closing, Ok's rules, a double click choosing, and a failed load.
#include "../modaldriver.h"
#include "../screenfixture.h"
#include "../shellfixture.h"

#include "templates/templatechooserdialog.h"
#include "templates/templatecentral.h"
#include "templates/templatelist.h"

#include "support/faultsvr/faultsvr.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/view/inodeview.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

using screentest::AnsweringSpy;

// The cast is needed because joining the two flags gives an integer. Tests compare with equality,
// so an additional visible action would fail them too.
constexpr INodeAction kNewAndDelete = static_cast<INodeAction>(INA_NEW | INA_DELETE);

// Signs in as an administrator and stores two templates for each test. The sign-in is a member, so
// it is complete before SetUp uses the context and the session.
class TemplateChooserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fault still armed from an earlier test could make the saves below fail.
        faultsvr::FaultControl().reset();
        for (const char *name : {"Choice A", "Choice B"}) {
            auto made = Template::Create(ctx());
            made->setName(name);
            auto layout = Playlist::Create(ctx());
            layout->setIsTemplatePlaylist(true);
            layout->setFormat("Landscape");
            layout->setWidth(1920);
            layout->setHeight(1080);
            // The layout is attached before the owner is set and the template saved, so that both
            // steps work on the joined pair.
            made->getPlaylistAssoc()->Attach(layout, nullptr);
            made->setGroupOwnerIdRecursive(signIn.context().ownerGroupId(), nullptr);
            signIn.context().saveNodeAndCommit(signIn.context().session, made);
        }
    }
    // Runs before the members are destroyed, so no armed fault is left when the sign-in is torn
    // down.
    void TearDown() override { faultsvr::FaultControl().reset(); }

    std::shared_ptr<IServiceCtx> ctx() const { return signIn.connection.serviceCtx; }

    /// The visible node actions of the shared template scope item.
    static INodeAction sharedActions()
    {
        // Reads the view through the client's singleton. It must not be null, so a page or a
        // chooser has to have loaded the templates first.
        return ClientContext::instance()->templateNodeView->scopeItem()->visibleNodeActions();
    }

    /// The list row of the listed template `name`.
    static QModelIndex rowOf(TemplateList &list, const std::string &name)
    {
        auto templates = ClientContext::instance()->templateV;
        for (size_t i = 0; i < templates->size(); ++i) {
            if (templates->at(i)->getName() == name) {
                // Selecting the node is the way to learn its row: the index is read back from the
                // selection, which is then cleared. Callers thus get the list with nothing
                // selected, and any selection they had is lost.
                list.selectNode(templates->at(i), QItemSelectionModel::ClearAndSelect);
                const QModelIndex row = list.selectionModel()->selectedIndexes().value(0);
                list.clearSelection();
                return row;
            }
        }
        // An invalid index when no listed template has that name; callers assert on isValid()
        // before they click.
        return {};
    }

    rig::ClientSignIn signIn{"admin"};
};

TEST_F(TemplateChooserTest, NodeActionsHiddenWhileOpenAndBackAfterEveryClose)
{
    {
        // The page loads the shared view and is destroyed at the end of this block. The view stays
        // in the client context, which gives the test a starting point with both actions visible.
        TemplateCentral page;
        page.list()->load();
    }
    ASSERT_EQ(sharedActions(), kNewAndDelete);
    enum Close { Accept, Reject, Destroy };
    struct Case {
        const char *name;
        Close close;
    };
    const Case cases[] = {{"accepted", Accept}, {"rejected", Reject}, {"destroyed while open", Destroy}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AnsweringSpy spy;
        {
            TemplateChooserDialog chooser;
            chooser.show();
            EXPECT_EQ(sharedActions(), INA_NONE);
            // The page's list, on the same node view, offers them neither.
            TemplateList pageList;
            // The list gets the shared view itself, so what the chooser hides on the scope item is
            // hidden here as well.
            pageList.setNodeView(ClientContext::instance()->templateNodeView);
            EXPECT_EQ(pageList.rootNodeView()->scopeItem()->visibleNodeActions(), INA_NONE);
            switch (c.close) {
            case Accept: {
                const QModelIndex row = rowOf(*chooser.list(), "Choice A");
                QTest::mouseClick(chooser.list()->viewport(), Qt::LeftButton, {},
                                  chooser.list()->visualRect(row).center());
                QTest::mouseClick(chooser.buttonBox()->button(QDialogButtonBox::Ok), Qt::LeftButton);
                EXPECT_EQ(chooser.result(), QDialog::Accepted);
                break;
            }
            case Reject:
                QTest::mouseClick(chooser.buttonBox()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
                EXPECT_EQ(chooser.result(), QDialog::Rejected);
                break;
            // Nothing is pressed: the chooser goes out of scope while still open, and its
            // destructor has to bring the actions back.
            case Destroy:
                break;
            }
            if (c.close != Destroy) {
                // Checked while the chooser object still exists: closing it must restore the
                // actions without waiting for the destructor.
                EXPECT_EQ(sharedActions(), kNewAndDelete);
            }
        }
        // For the accepted and rejected cases this also shows that destroying a closed chooser
        // leaves the restored actions as they are.
        EXPECT_EQ(sharedActions(), kNewAndDelete);
        EXPECT_TRUE(spy.boxes.empty());
    }
}

TEST_F(TemplateChooserTest, OkNeedsASelectionAndCancelLeavesNoTemplate)
{
    AnsweringSpy spy;
    TemplateChooserDialog chooser;
    chooser.show();
    QPushButton *ok = chooser.buttonBox()->button(QDialogButtonBox::Ok);
    EXPECT_EQ(ok->text(), "Ok");
    EXPECT_EQ(chooser.buttonBox()->button(QDialogButtonBox::Cancel)->text(), "Cancel");
    EXPECT_EQ(chooser.windowTitle(), "Choose Template");
    EXPECT_FALSE(ok->isEnabled());
    // rowOf() clears the selection it makes, so Ok is disabled again when the mouse click below
    // selects the row.
    const QModelIndex row = rowOf(*chooser.list(), "Choice B");
    ASSERT_TRUE(row.isValid());
    QTest::mouseClick(chooser.list()->viewport(), Qt::LeftButton, {}, chooser.list()->visualRect(row).center());
    EXPECT_TRUE(ok->isEnabled());
    // A press on empty space: Ok disabled again, nothing selected.
    QTest::mouseClick(chooser.list()->viewport(), Qt::LeftButton, {},
                      chooser.list()->viewport()->rect().bottomRight() - QPoint(2, 2));
    EXPECT_FALSE(ok->isEnabled());
    // Makes sure that nothing is selected when accept() is called directly, which is needed
    // because the disabled Ok button takes no clicks.
    chooser.list()->clearSelection();
    chooser.accept();
    ASSERT_EQ(spy.boxes.size(), 1u);
    EXPECT_EQ(spy.boxes[0].kind, UIPromptKind::Information);
    EXPECT_EQ(spy.boxes[0].title, "Format");
    EXPECT_EQ(spy.boxes[0].text, "Please choose a format");
    EXPECT_TRUE(chooser.isVisible());
    QTest::mouseClick(chooser.buttonBox()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    // After Cancel the result is a valid pointer to a null object. Code using the chooser has to
    // test isNull(); a test of the pointer alone would take it for a choice.
    ASSERT_NE(chooser.selectedTemplate(), nullptr);
    EXPECT_TRUE(chooser.selectedTemplate()->isNull());
}

TEST_F(TemplateChooserTest, DoubleClickAcceptsWithThatTemplate)
{
    AnsweringSpy spy;
    TemplateChooserDialog chooser;
    chooser.show();
    const QModelIndex row = rowOf(*chooser.list(), "Choice B");
    ASSERT_TRUE(row.isValid());
    bool editorOpened = false;
    modaltest::ModalDriver driver;
    // Looks for a modal widget other than the chooser, since a double click must choose the
    // template and not open an editor. The flag stays set once raised, so an editor that closes
    // again is still noticed.
    driver.onPoll = [&] {
        QWidget *modal = QApplication::activeModalWidget();
        editorOpened = editorOpened || (modal && modal != &chooser);
    };
    const QPoint centre = chooser.list()->visualRect(row).center();
    QTest::mouseClick(chooser.list()->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(chooser.list()->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_FALSE(editorOpened);
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_FALSE(chooser.isVisible());
    ASSERT_NE(chooser.selectedTemplate(), nullptr);
    EXPECT_EQ(chooser.selectedTemplate()->getName(), "Choice B");
    EXPECT_TRUE(spy.boxes.empty());
}

TEST_F(TemplateChooserTest, RightClickOpensNoMenu)
{
    TemplateChooserDialog chooser;
    chooser.show();
    const QModelIndex row = rowOf(*chooser.list(), "Choice A");
    ASSERT_TRUE(row.isValid());
    const QPoint centre = chooser.list()->visualRect(row).center();
    QTest::mouseClick(chooser.list()->viewport(), Qt::LeftButton, {}, centre);
    bool menuSeen = false;
    QTimer closer;
    // Should a menu open after all, the timer notes it and closes it, so that the test fails
    // instead of hanging in the menu's event loop.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            menuSeen = true;
            menu->close();
        }
    });
    closer.start(10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, centre, chooser.list()->viewport()->mapToGlobal(centre));
    // sendEvent() delivers the event before it returns. A menu run with exec() would hold it up
    // until the timer closed the menu, so the flag is settled by the next line.
    QApplication::sendEvent(chooser.list()->viewport(), &event);
    EXPECT_FALSE(menuSeen);
}

TEST_F(TemplateChooserTest, FailedLoadShowsErrorAndAnEmptyList)
{
    // Armed before the chooser is made, because the load happens in its constructor: the error box
    // is already there on the line after it.
    faultsvr::FaultControl().set("readNode_i", 1, 0);
    AnsweringSpy spy;
    TemplateChooserDialog chooser;
    ASSERT_EQ(spy.boxes.size(), 1u);
    EXPECT_EQ(spy.boxes[0].kind, UIPromptKind::Critical);
    EXPECT_EQ(spy.boxes[0].title, "Error");
    // The failed load leaves no shared view behind in the client context.
    EXPECT_EQ(ClientContext::instance()->templateNodeView, nullptr);
    // A list without a model and a list with an empty model both count as empty.
    EXPECT_EQ(chooser.list()->model() ? chooser.list()->model()->rowCount() : 0, 0);
    // A wait cursor set for the load must be taken back on the failure path too.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QTest::mouseClick(chooser.buttonBox()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
}

/// The main window's own teardown ends the connection: no fixture sign-in.
class TemplateChooserWindowTest : public shelltest::ShellTest {
protected:
    void TearDown() override { faultsvr::FaultControl().reset(); }
};

TEST_F(TemplateChooserWindowTest, OpenedBeforeThePageLoadsOnceAndThePageSharesTheView)
{
    rig::Connection c = rig::signIn("admin");
    ClientContext *context = ClientContext::instance();
    context->application = c.application;
    context->serviceCtx = c.serviceCtx;
    context->session = c.session;
    // The roots are created after the application, service context and session have been filled in
    // by hand, the work that the sign-in fixture does in the other tests.
    context->createRoots();
    faultsvr::FaultControl().reset();
    MainWindow window;
    // Taken after the window is built, so that reads made during sign-in or by the window do not
    // count. The checks below compare differences from this number.
    const int reads = faultsvr::FaultControl().count("readNode_i");
    {
        TemplateChooserDialog chooser;
        EXPECT_EQ(faultsvr::FaultControl().count("readNode_i") - reads, 1);
        ASSERT_NE(context->templateNodeView, nullptr);
        // The same view object, not an equal one: the page later has to show this very view.
        EXPECT_EQ(chooser.list()->rootNodeView(), context->templateNodeView);
        QTest::mouseClick(chooser.buttonBox()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    }
    window.showTemplates();
    // Still 1, the chooser's own read: showing the page found the view in the context and read
    // nothing more.
    EXPECT_EQ(faultsvr::FaultControl().count("readNode_i") - reads, 1);
    EXPECT_EQ(window.templatePage()->list()->rootNodeView(), context->templateNodeView);
    EXPECT_TRUE(window.templatePage()->loaded());
    EXPECT_TRUE(spy.prompts.empty());
}

} // namespace
