// The object chooser: the read through the session, the refusal without a
// session or server, and accepting only with a selected row.
#include "../kitfixture.h"

#include "pallwick/kit/inodeviewtable.h"
#include "pallwick/kit/uiobjectbrowse.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"

#include <gtest/gtest.h>

namespace {

// Opens the object chooser on the gallery's media class with a session and a scope item that
// selects the title. The chooser reads its rows while it is being constructed, through whichever
// server calls are installed at that moment, so a fake server has to exist first. The tests then
// follow acceptance with and without a selected row, and the exceptions thrown when session or
// server is absent.
struct Browse : nodeviewfixture::Gallery {
    std::shared_ptr<FwSession> session = std::make_shared<FwSession>(ctx, 3, "ann", "", false);
    std::shared_ptr<FwScopeItem> item = std::make_shared<FwScopeItem>(0, SIT_CLASS, media, -1, nullptr);
    kitfixture::PromptRecorder prompts;

    Browse()
    {
        item->setSelectStr("title");
        item->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_NONE, true);
    }
};

} // namespace

TEST(UIObjectBrowseTest, ReadsThroughTheSessionsServiceAndAcceptsASelectedRow)
{
    Browse b;
    kitfixture::FakeServer server;
    IServiceCtx *boundCtx = nullptr;
    // Plays the server's part by adding two media to the collection the chooser passes in; the
    // cast is unchecked and relies on that node being a class object list.
    server.onReadNode = [&](IServerTask *task, const std::shared_ptr<ISession> &, const std::shared_ptr<FwNode> &node,
                            const std::shared_ptr<FwScope> &) {
        boundCtx = task->p()->serviceCtx();
        auto objects = std::static_pointer_cast<FwClassObjectV>(node);
        objects->Add(b.makeMedia(b.media, "x"));
        objects->Add(b.makeMedia(b.media, "y"));
    };
    UIObjectBrowse browse(b.item, b.session);
    EXPECT_EQ(boundCtx, b.ctx.get());
    ASSERT_EQ(browse.table()->model()->rowCount(), 2);
    // No row is selected yet, so this must leave the dialog open for the second attempt.
    browse.accept();
    EXPECT_EQ(b.prompts.lines, (std::vector<std::string>{"critical Error: Please select an object"}));
    EXPECT_NE(browse.result(), QDialog::Accepted);
    browse.table()->selectRow(1);
    browse.accept();
    EXPECT_EQ(browse.result(), QDialog::Accepted);
    ASSERT_EQ(browse.selectedNodeViews().size(), 1u);
    // The remembered index is the source-model index of the chosen row.
    EXPECT_EQ(browse.selectedIndex().internalPointer(),
              static_cast<void *>(dynamic_cast<FwNodeView *>(browse.selectedNodeViews().front().get())));
}

TEST(UIObjectBrowseTest, RefusesWithoutSessionOrServer)
{
    Browse b;
    // Caught by hand instead of with EXPECT_THROW, because the message and the reported line are
    // compared as well.
    try {
        UIObjectBrowse browse(b.item, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.message(), "Session object is null. Database cannot be accessed");
        EXPECT_EQ(e.line(), 15);
    }
    try {
        // No FakeServer lives here, and one from another test clears the instance when destroyed.
        // The session is valid, so the constructor gets past the first check and fails on the
        // second.
        UIObjectBrowse browse(b.item, b.session);
        ADD_FAILURE() << "no exception";
    } catch (const IException &e) {
        EXPECT_EQ(e.message(), "No server interface is bound to the service context");
    }
}
