// The playlist chooser over the playlist page's shared node view: one load
// for both, the page's filter, the node actions it hides while it lives and
// gives back on every way out, and Ok without a choice.
#include "playlists/playlistchooserdialog.h"

#include "playlists/playlistcentral.h"
#include "../playlistlibraryfixture.h"

#include "tessary/scope/iscopeitem.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace playlisttest;

// Each test stores its playlists through the fixture, then checks the node view held in context(),
// which the page and the chooser both show.
class PlaylistChooserTest : public PlaylistFixture {
protected:
    // Reads through the shared node view without a null check, so a list must have been loaded
    // before this is called.
    INodeAction sharedActions() const
    {
        return context().playlistNodeView->scopeItem()->visibleNodeActions();
    }
    BoxSpy spy;
};

TEST_F(PlaylistChooserTest, OpenedFirstLoadsOnceAndThePageSharesTheView)
{
    storePlaylist("one", nullptr);
    // Counting starts after the playlist is stored, so the single read expected below is the one
    // made for the chooser.
    faultsvr::FaultControl().reset();
    PlaylistCentral page;
    {
        PlaylistChooserDialog chooser;
        EXPECT_EQ(faultsvr::FaultControl().count("readNode_i"), 1);
        ASSERT_NE(context().playlistNodeView, nullptr);
        EXPECT_EQ(chooser.list()->rootNodeView(), context().playlistNodeView);
        EXPECT_TRUE(chooser.list()->chooserMode());
        EXPECT_FALSE(chooser.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled());
    }
    // As the main window binds the page when it is first shown.
    page.list()->setNodeView(context().playlistNodeView);
    // The chooser is destroyed by now, yet binding the page causes no second read: the view
    // belongs to the context and outlives the dialog.
    EXPECT_EQ(faultsvr::FaultControl().count("readNode_i"), 1);
    EXPECT_EQ(page.list()->rootNodeView(), context().playlistNodeView);
    EXPECT_TRUE(spy.boxes.empty());
}

TEST_F(PlaylistChooserTest, PageFilterLimitsTheChooser)
{
    storePlaylist("alpha", nullptr);
    storePlaylist("beta", nullptr);
    PlaylistCentral page;
    loadList(*page.list());
    // Stored names carry the fixture's prefix while shownNames gives them without it, so the
    // pattern needs the prefix and the expected names do not.
    page.nameEdit()->setText(QString::fromStdString(prefix) + "al*");
    page.filter();
    PlaylistChooserDialog chooser;
    ASSERT_EQ(chooser.list()->rootNodeView(), context().playlistNodeView);
    EXPECT_EQ(shownNames(*chooser.list()), std::vector<std::string>{"alpha"});
    EXPECT_EQ(shownNames(*page.list()), std::vector<std::string>{"alpha"});
}

TEST_F(PlaylistChooserTest, NodeActionsComeBackOnEveryWayOut)
{
    storePlaylist("one", nullptr);
    PlaylistList pageList;
    loadList(pageList);
    const INodeAction before = sharedActions();
    // Guards the comparisons below: had the actions been hidden from the start, giving them back
    // could not be told from leaving them hidden.
    ASSERT_EQ(before, INodeAction(INA_NEW | INA_DELETE));
    struct Case {
        const char *name;
        std::function<void(PlaylistChooserDialog &)> close; // empty: destroyed
    };
    const Case cases[] = {
        {"accepted",
         [&](PlaylistChooserDialog &chooser) {
             // The choice must come before accept(), which without one only asks for a playlist.
             select(*chooser.list(), {"one"});
             chooser.accept();
             EXPECT_EQ(chooser.result(), QDialog::Accepted);
             ASSERT_NE(chooser.selectedPlaylist(), nullptr);
             EXPECT_EQ(chooser.selectedPlaylist()->getName(), prefix + "one");
         }},
        {"rejected",
         [](PlaylistChooserDialog &chooser) {
             chooser.reject();
             // After a rejection the result is a null object behind a valid pointer, so callers
             // test isNull() and not the pointer.
             ASSERT_NE(chooser.selectedPlaylist(), nullptr);
             EXPECT_TRUE(chooser.selectedPlaylist()->isNull());
         }},
        {"destroyed", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            PlaylistChooserDialog chooser;
            EXPECT_EQ(sharedActions(), INA_NONE);
            // Closing must restore the actions while the dialog object still exists. The check
            // after the inner scope then covers the destructor, alone for the empty function and
            // after a close for the others.
            if (c.close) {
                c.close(chooser);
                EXPECT_EQ(sharedActions(), before);
            }
        }
        EXPECT_EQ(sharedActions(), before);
    }
    EXPECT_TRUE(spy.boxes.empty());
}

TEST_F(PlaylistChooserTest, OkWithoutSelectionAsksForOne)
{
    storePlaylist("one", nullptr);
    PlaylistChooserDialog chooser;
    chooser.list()->selectionModel()->clearSelection();
    // Called directly because the Ok button may be disabled without a selection, and a click on it
    // would then never reach accept().
    chooser.accept();
    EXPECT_EQ(spy.boxes, (std::vector<Box>{{UIPromptKind::Information, "Playlist", "Please choose a playlist"}}));
    EXPECT_NE(chooser.result(), QDialog::Accepted);
    EXPECT_TRUE(chooser.selectedPlaylist()->isNull());
}

} // namespace
