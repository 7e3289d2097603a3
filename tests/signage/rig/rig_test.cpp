// The rig's users have the rights the client tests rely on: an editor builds
// folders and media but no packages and plans a platform's playlists, a
// viewer only reads, and a wrong password is refused.
#include "rig.h"
#include "signagemodel.h"

#include "support/testsupport.h"

#include "tessary/runtime/iservertask.h"
#include "tessary/scope/iscope.h"

#include <gtest/gtest.h>

namespace {

const char *const kRootScope = "Folder[name==\"root\"]{Media, childFolder{Media}}";

class RigTest : public ::testing::Test {
protected:
    void TearDown() override { rig::signOut(user); }

    std::shared_ptr<Folder> readRoot()
    {
        auto root = Folder::CreateRef(user.serviceCtx);
        task.readNode(user.session, root, IScope::Create(user.serviceCtx, kRootScope));
        return root;
    }

    rig::Connection user;
    IServerTask task;
};

TEST_F(RigTest, AnEditorAddsAFolderWithAnImageBelowRoot)
{
    user = rig::signIn("editor");
    auto root = readRoot();
    ASSERT_EQ(root->getName(), "root");
    auto folder = Folder::Create(user.serviceCtx);
    folder->setName("editor's");
    auto image = Image::Create(user.serviceCtx);
    image->setWidth(4);
    folder->getMediaAssocV()->Attach(image);
    root->getChildFolderAssocV()->Attach(folder);
    task.saveNode(user.session, root);
    task.commitSession(user.session);
    EXPECT_GT(folder->id(), 0);
    EXPECT_GT(image->id(), 0);
}

TEST_F(RigTest, AnEditorMayNotCreatePackagesNorAViewerChangeAnything)
{
    user = rig::signIn("editor");
    auto apk = Apk::Create(user.serviceCtx);
    EXPECT_THROW(task.saveNode(user.session, apk), IException);
    task.rollbackSession(user.session);
    rig::signOut(user);

    user = rig::signIn("viewer");
    auto root = readRoot();
    ASSERT_EQ(root->getName(), "root");
    root->setName("renamed");
    EXPECT_THROW(task.saveNode(user.session, root), IException);
    task.rollbackSession(user.session);
    EXPECT_EQ(readRoot()->getName(), "root");
}

TEST_F(RigTest, AnEditorChangesThePlanOfAPlatformsPlaylistAViewerCannot)
{
    // A platform's playlist plays to a schedule held on the link between
    // them: the server judges a write to its events, and to the playlist
    // read through the link, by the item of that link in the user's
    // permission scopes, and the removal of the link with the schedule's
    // link on it by the items that reached them.
    const char *const scope = "Platform[Name == \"Plan\"]{PlaylistAssoc{Playlist, Schedule{Event}}}";
    rig::Connection admin = rig::signIn("admin");
    {
        auto platform = Platform::Create(admin.serviceCtx);
        platform->setName("Plan");
        auto link = platform->getPlaylistAssocV()->Attach(Playlist::Create(admin.serviceCtx));
        auto schedule = Schedule::Create(admin.serviceCtx);
        schedule->getEventV()->Add(Event::Create(admin.serviceCtx))->setStartTime(ITime(8, 0));
        link->getScheduleAssoc()->Attach(schedule, nullptr);
        task.saveNodeAndCommit(admin.session, platform);
    }
    auto read = [&](const rig::Connection &as) {
        auto platforms = PlatformV::Create(as.serviceCtx);
        task.readNode(as.session, platforms, IScope::Create(as.serviceCtx, scope));
        return platforms;
    };
    auto eventsOf = [](const std::shared_ptr<PlatformV> &platforms) {
        return platforms->at(0)->getPlaylistAssocV()->at(0)->getSchedule()->getEventV();
    };
    struct Case {
        const char *user;
        bool allowed;
        ITime start;
    };
    for (const Case &c : {Case{"viewer", false, ITime(9, 0)}, Case{"editor", true, ITime(10, 0)}}) {
        SCOPED_TRACE(c.user);
        user = rig::signIn(c.user);
        auto platforms = read(user);
        ASSERT_EQ(platforms->size(), 1u);
        auto events = eventsOf(platforms);
        ASSERT_EQ(events->size(), 1u);
        events->at(0)->setStartTime(c.start);
        events->Add(Event::Create(user.serviceCtx));
        platforms->at(0)->getPlaylistAssocV()->at(0)->getPlaylist()->setName(c.user);
        if (c.allowed) {
            task.saveNodeAndCommit(user.session, platforms);
        } else {
            EXPECT_THROW(task.saveNode(user.session, platforms), IException);
            task.rollbackSession(user.session);
        }
        rig::signOut(user);
        auto storedPlatforms = read(admin);
        auto stored = eventsOf(storedPlatforms);
        EXPECT_EQ(stored->size(), c.allowed ? 2u : 1u);
        EXPECT_EQ(stored->at(0)->getStartTime(), c.allowed ? c.start : ITime(8, 0));
        EXPECT_EQ(storedPlatforms->at(0)->getPlaylistAssocV()->at(0)->getPlaylist()->getName(),
                  c.allowed ? c.user : "");
    }
    // The playlist taken off the platform: its link goes, and the link of
    // the schedule on it with it.
    for (const char *name : {"viewer", "editor"}) {
        SCOPED_TRACE(name);
        user = rig::signIn(name);
        auto platforms = read(user);
        platforms->at(0)->getPlaylistAssocV()->Detach(0);
        if (name == std::string("editor")) {
            task.saveNodeAndCommit(user.session, platforms);
        } else {
            EXPECT_THROW(task.saveNode(user.session, platforms), IException);
            task.rollbackSession(user.session);
        }
        rig::signOut(user);
        EXPECT_EQ(read(admin)->at(0)->getPlaylistAssocV()->size(), name == std::string("editor") ? 0u : 1u);
    }
    auto platforms = read(admin);
    task.deleteNode(admin.session, platforms->at(0), IScope::Create(admin.serviceCtx, scope));
    task.commitSession(admin.session);
    rig::signOut(admin);
}

TEST_F(RigTest, AWrongPasswordIsRefused)
{
    EXPECT_THROW(rig::signIn("editor", "wrong"), IException);
    user = rig::signIn("nogroup");
    EXPECT_TRUE(user.session->isOpen());
}

} // namespace
