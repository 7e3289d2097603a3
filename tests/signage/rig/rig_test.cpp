// The rig's users have the rights the client tests rely on: an editor builds
// folders and media but no packages, a viewer only reads, and a wrong
// password is refused.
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

TEST_F(RigTest, AWrongPasswordIsRefused)
{
    EXPECT_THROW(rig::signIn("editor", "wrong"), IException);
    user = rig::signIn("nogroup");
    EXPECT_TRUE(user.session->isOpen());
}

} // namespace
