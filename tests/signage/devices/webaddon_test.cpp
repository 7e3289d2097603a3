// The web add-on dialog: its two modes, uploads owned by the user's group,
// the group owner shown by name, delete on the server, and the server's
// refusal of add-ons from users without write rights on them.
#include "devices/webaddondialog.h"

#include "../playerwriter.h"
#include "../rig/clientsignin.h"
#include "../shellfixture.h"
#include "support/faultsvr/faultsvr.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/isession.h"
#include "tessary/schema/ischema.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

// Writes one small file per name into its own temporary directory and keeps the full paths for the
// dialog. QTemporaryDir removes the directory when the object goes, so it has to outlive each
// upload or replacement that reads the paths.
struct AddOnFiles {
    explicit AddOnFiles(const std::vector<std::string> &names)
    {
        for (const std::string &name : names) {
            const std::string path = dir.path().toStdString() + "/" + name;
            // The unnamed stream closes at the end of this statement, so the content is on disk
            // before the path is handed out. Each file holds its own name, so no two have the same
            // bytes.
            std::ofstream(path, std::ios::binary) << "PK zip " << name;
            paths << QString::fromStdString(path);
        }
    }
    QTemporaryDir dir;
    QStringList paths;
};

// The stored add-ons: file name and group owner id.
std::map<std::string, int> storedAddOns()
{
    // Reads into a new collection through a Writer made for this call, so the result does not come
    // from the list the dialog holds.
    playerwriter::Writer reader;
    auto addOns = WebAddOnV::Create(reader.connection.serviceCtx);
    reader.task.readNode(reader.connection.session, addOns,
                         IScope::Create(reader.connection.serviceCtx, "WebAddOn(file, group_owner_id)"));
    std::map<std::string, int> stored;
    // Add-ons without a file are skipped. The map is keyed by file name, so of two add-ons with
    // the same name only the later one's owner is kept; the tests therefore use a different name
    // for each file.
    for (uint64_t i = 0; i < addOns->size(); ++i)
        if (std::shared_ptr<IFileInfo> file = addOns->at(i)->getFile())
            stored[file->fileName()] = addOns->at(i)->groupOwnerId();
    return stored;
}

// Finds the first row whose first column contains the name, or -1. It is a substring match:
// "addon.zip" would also hit "choose-addon.zip", so names must not be part of one another.
int rowOf(INodeViewTable *table, const std::string &name)
{
    for (int row = 0; row < table->model()->rowCount(); ++row)
        if (table->model()->index(row, 0).data().toString().toStdString().find(name) != std::string::npos)
            return row;
    return -1;
}

void selectRow(INodeViewTable *table, int row)
{
    // ClearAndSelect drops the earlier selection and Rows widens the index to the whole row, so
    // exactly one add-on is selected afterwards.
    table->selectionModel()->select(table->model()->index(row, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

TEST(WebAddOnTest, ChooseModeOffersOnlyTheChoice)
{
    rig::ClientSignIn admin("admin");
    shelltest::PromptSpy prompts;
    AddOnFiles files({"choose-addon.zip"});
    {
        // Mode 0 manages add-ons, mode 1 below only chooses one. This dialog is gone before the
        // second opens, so the second has to get the add-on by itself.
        WebAddOnDialog manage(nullptr, 0);
        ASSERT_TRUE(manage.uploadFiles(files.paths));
    }
    WebAddOnDialog dialog(nullptr, 1);
    // A child widget counts as invisible while its window is hidden. Without show() the three
    // EXPECT_FALSE checks below would pass whatever the mode.
    dialog.show();
    EXPECT_FALSE(dialog.loadButton()->isVisible());
    EXPECT_FALSE(dialog.groupOwnerButton()->isVisible());
    EXPECT_FALSE(dialog.closeButton()->isVisible());
    EXPECT_TRUE(dialog.buttons()->isVisible());
    EXPECT_TRUE(dialog.actionHandler()->userActionList().isEmpty());
    EXPECT_EQ(dialog.table()->model()->columnCount(), 1);

    QPushButton *ok = dialog.buttons()->button(QDialogButtonBox::Ok);
    // OK stays disabled until a row is selected; a click on a disabled button would do nothing, so
    // the enabled state is checked before the click.
    EXPECT_FALSE(ok->isEnabled());
    const int row = rowOf(dialog.table(), "choose-addon.zip");
    ASSERT_GE(row, 0);
    selectRow(dialog.table(), row);
    EXPECT_TRUE(ok->isEnabled());
    ok->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_NE(dialog.selectedWebAddOn(), nullptr);
    EXPECT_EQ(dialog.selectedWebAddOn()->getFile()->fileName(), "choose-addon.zip");
    EXPECT_TRUE(prompts.prompts.empty());
}

TEST(WebAddOnTest, ManageModeUploadsOwnedByTheUsersGroup)
{
    rig::ClientSignIn admin("admin");
    shelltest::PromptSpy prompts;
    AddOnFiles files({"owned-a.zip", "owned-b.zip"});
    WebAddOnDialog dialog(nullptr, 0);
    dialog.show();
    EXPECT_TRUE(dialog.loadButton()->isVisible());
    EXPECT_TRUE(dialog.closeButton()->isVisible());
    EXPECT_FALSE(dialog.buttons()->isVisible());
    EXPECT_EQ(dialog.actionHandler()->userActionList().size(), 1);

    faultsvr::FaultControl().reset();
    ASSERT_TRUE(dialog.uploadFiles(files.paths));
    // Two files but one save call: the dialog stores the whole upload in a single step.
    EXPECT_EQ(faultsvr::FaultControl().count("saveNode_i"), 1);
    IUser *user = admin.context().session->user();
    // ownerGroup(0) is used from here on and needs at least one group.
    ASSERT_GT(user->ownerGroupCount(), 0);
    const std::map<std::string, int> stored = storedAddOns();
    ASSERT_EQ(stored.count("owned-a.zip"), 1u);
    EXPECT_EQ(stored.at("owned-a.zip"), user->ownerGroup(0)->id());
    EXPECT_EQ(stored.at("owned-b.zip"), user->ownerGroup(0)->id());

    // The group owner column shows the group's name.
    const int row = rowOf(dialog.table(), "owned-a.zip");
    ASSERT_GE(row, 0);
    EXPECT_EQ(dialog.table()->model()->index(row, 1).data().toString().toStdString(), user->ownerGroup(0)->name());

    // A failed save leaves the listed add-on with the owner the server holds.
    selectRow(dialog.table(), row);
    faultsvr::FaultControl().set("saveNode_i", 1, 0);
    dialog.setGroupOwner(987654);
    // The fault is taken away before the server is read again and before the second
    // setGroupOwner(), whose save must succeed.
    faultsvr::FaultControl().reset();
    ASSERT_EQ(prompts.prompts.size(), 1u);
    EXPECT_EQ(prompts.prompts[0].title, "Error");
    prompts.prompts.clear();
    // The old owner is checked in three places: on the server, in the listed object and in the
    // table cell. A change kept in only one of them would show up here.
    EXPECT_EQ(storedAddOns().at("owned-a.zip"), user->ownerGroup(0)->id());
    const auto listed = WebAddOn::fromFwNode(dialog.table()->selectedNodeViews().front()->node());
    EXPECT_EQ(listed->groupOwnerId(), user->ownerGroup(0)->id());
    EXPECT_EQ(dialog.table()->model()->index(row, 1).data().toString().toStdString(), user->ownerGroup(0)->name());

    // A group owner no group has.
    dialog.setGroupOwner(987654);
    EXPECT_EQ(storedAddOns().at("owned-a.zip"), 987654);
    EXPECT_EQ(dialog.table()->model()->index(row, 1).data().toString(), QStringLiteral("Invalid"));

    dialog.closeButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(prompts.prompts.empty());
}

TEST(WebAddOnTest, DeleteAsksThenDeletesOnTheServer)
{
    rig::ClientSignIn admin("admin");
    shelltest::PromptSpy prompts;
    AddOnFiles files({"delete-addon.zip"});
    WebAddOnDialog dialog(nullptr, 0);
    ASSERT_TRUE(dialog.uploadFiles(files.paths));
    // The upload appends, so the new add-on is the last entry. The upload is asserted first, which
    // keeps the unsigned size() - 1 from wrapping on an empty list.
    const uint64_t index = dialog.addOns()->size() - 1;
    dialog.actionHandler()->delObject(dialog.addOns()->getNode$(), index);
    ASSERT_EQ(prompts.prompts.size(), 1u);
    EXPECT_EQ(prompts.prompts[0].text, QStringLiteral("Do you really want to delete this webaddon file?"));
    EXPECT_EQ(storedAddOns().count("delete-addon.zip"), 0u);
    EXPECT_EQ(rowOf(dialog.table(), "delete-addon.zip"), -1);
}

TEST(WebAddOnTest, ReplacedFileIsStored)
{
    rig::ClientSignIn admin("admin");
    shelltest::PromptSpy prompts;
    AddOnFiles files({"replace-old.zip", "replace-new.zip"});
    WebAddOnDialog dialog(nullptr, 0);
    ASSERT_TRUE(dialog.uploadFiles(QStringList{files.paths[0]}));
    // As in the delete test, the add-on just uploaded is taken from the end of the list.
    std::shared_ptr<WebAddOn> addOn = dialog.addOns()->at(dialog.addOns()->size() - 1);
    EXPECT_TRUE(dialog.actionHandler()->replaceFile(addOn, files.paths[1]));
    const std::map<std::string, int> stored = storedAddOns();
    // The old name must be gone as well as the new one present; otherwise the replacement would
    // have added a second add-on.
    EXPECT_EQ(stored.count("replace-old.zip"), 0u);
    EXPECT_EQ(stored.count("replace-new.zip"), 1u);
    EXPECT_TRUE(prompts.prompts.empty());
}

TEST(WebAddOnTest, ServerRefusesAddOnsFromEditor)
{
    AddOnFiles stored({"admin-addon.zip"});
    {
        // The admin's dialog and sign-in end with this block, before the editor signs in. The
        // files stay, as their holder is declared outside.
        rig::ClientSignIn admin("admin");
        WebAddOnDialog dialog(nullptr, 0);
        ASSERT_TRUE(dialog.uploadFiles(stored.paths));
    }
    rig::ClientSignIn editor("editor");
    shelltest::PromptSpy prompts;
    AddOnFiles files({"editor-addon.zip"});
    WebAddOnDialog dialog(nullptr, 0);
    const uint64_t before = dialog.addOns()->size();
    EXPECT_FALSE(dialog.uploadFiles(files.paths));
    ASSERT_EQ(prompts.prompts.size(), 1u);
    EXPECT_EQ(prompts.prompts[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(prompts.prompts[0].text.contains(QStringLiteral("WebAddOn")))
        << prompts.prompts[0].text.toStdString();
    // A refused upload must also leave the dialog's list: its size is back at the value taken
    // before the attempt.
    EXPECT_EQ(dialog.addOns()->size(), before);
    EXPECT_EQ(storedAddOns().count("editor-addon.zip"), 0u);

    // Delete is refused as well.
    const int row = rowOf(dialog.table(), "admin-addon.zip");
    ASSERT_GE(row, 0);
    std::shared_ptr<WebAddOn> addOn;
    // Looks the add-on up by file name in the collection, as delObject() takes a collection index
    // and not a table row.
    for (uint64_t i = 0; i < dialog.addOns()->size(); ++i)
        if (dialog.addOns()->at(i)->getFile() && dialog.addOns()->at(i)->getFile()->fileName() == "admin-addon.zip")
            addOn = dialog.addOns()->at(i);
    ASSERT_NE(addOn, nullptr);
    dialog.actionHandler()->delObject(dialog.addOns()->getNode$(), dialog.addOns()->indexOf(addOn));
    // The spy keeps adding up: prompt 0 is the refused upload, 1 the delete question, 2 the
    // refused delete, and 3 below the refused replacement.
    ASSERT_EQ(prompts.prompts.size(), 3u);
    EXPECT_TRUE(prompts.prompts[2].text.contains(QStringLiteral("(4, 0, WebAddOn, )")))
        << prompts.prompts[2].text.toStdString();
    EXPECT_EQ(storedAddOns().count("admin-addon.zip"), 1u);

    // A replaced file is refused too, and the add-on keeps its file.
    EXPECT_FALSE(dialog.actionHandler()->replaceFile(addOn, files.paths.front()));
    ASSERT_EQ(prompts.prompts.size(), 4u);
    EXPECT_TRUE(prompts.prompts[3].text.contains(QStringLiteral("WebAddOn"))) << prompts.prompts[3].text.toStdString();
    // The object in memory is checked too, since the new file must not stay on it after the
    // refusal.
    EXPECT_EQ(addOn->getFile()->fileName(), "admin-addon.zip");
    EXPECT_EQ(storedAddOns().count("editor-addon.zip"), 0u);
    EXPECT_EQ(storedAddOns().count("admin-addon.zip"), 1u);
}

} // namespace
