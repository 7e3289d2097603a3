// The application package dialog: uploads in one save, the option the
// update needs, the buttons that follow the selection, and the server's
// refusal of packages from users without write rights on them.
#include "devices/apkdialog.h"

#include "../playerwriter.h"
#include "../rig/clientsignin.h"
#include "../shellfixture.h"
#include "support/faultsvr/faultsvr.h"

#include "pallwick/kit/inodeviewtable.h"
#include "tessary/graph/ifileinfo.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

// Package files with these names in a temporary directory.
struct PackageFiles {
    // Each file holds a short text with its own name, so no two have the same content. The
    // temporary stream closes at the end of its statement, which leaves the file complete before
    // an upload reads it.
    explicit PackageFiles(const std::vector<std::string> &names)
    {
        for (const std::string &name : names) {
            const std::string path = dir.path().toStdString() + "/" + name;
            std::ofstream(path, std::ios::binary) << "PK package " << name;
            paths << QString::fromStdString(path);
        }
    }
    // Deletes the directory with its files on destruction, so a PackageFiles has to outlive the
    // uploads that use its paths.
    QTemporaryDir dir;
    QStringList paths;
};

// The file names of the packages stored on the server, sorted.
std::vector<std::string> storedPackages()
{
    // Reads over a connection of its own, so the result is what the server has stored and not what
    // a dialog holds in memory.
    playerwriter::Writer reader;
    auto packages = ApkV::Create(reader.connection.serviceCtx);
    reader.task.readNode(reader.connection.session, packages,
                         IScope::Create(reader.connection.serviceCtx, "Apk(ApkFile)"));
    std::vector<std::string> names;
    // A package without a file is skipped, so the list can be shorter than the number of packages.
    for (uint64_t i = 0; i < packages->size(); ++i)
        if (std::shared_ptr<IFileInfo> file = packages->at(i)->getApkFile())
            names.push_back(file->fileName());
    std::sort(names.begin(), names.end());
    return names;
}

bool contains(const std::vector<std::string> &names, const std::string &name)
{
    // Compares whole names, unlike rowOf(), which accepts a name anywhere in the cell's text.
    return std::find(names.begin(), names.end(), name) != names.end();
}

void selectRow(INodeViewTable *table, int row)
{
    // Replaces any earlier selection with the whole row. It goes through the selection model,
    // whose signals are what the dialog's buttons can follow.
    table->selectionModel()->select(table->model()->index(row, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The row whose file cell reads `name`; -1 when none does.
int rowOf(INodeViewTable *table, const std::string &name)
{
    // The first matching row wins, so the tests use file names that are not part of one another.
    for (int row = 0; row < table->model()->rowCount(); ++row)
        if (table->model()->index(row, 0).data().toString().toStdString().find(name) != std::string::npos)
            return row;
    return -1;
}

TEST(PackagesTest, ThreeFilesUploadInOneSave)
{
    rig::ClientSignIn admin("admin");
    shelltest::PromptSpy prompts;
    PackageFiles files({"upload-one.apk", "upload-two.apk", "upload-three.apk"});
    ApkDialog dialog;
    // Sets the call counts back right before the upload, so that calls made by signing in or
    // building the dialog are not counted.
    faultsvr::FaultControl().reset();
    EXPECT_TRUE(dialog.uploadFiles(files.paths));
    // Three files, one call: the packages reach the server together and not file by file.
    EXPECT_EQ(faultsvr::FaultControl().count("saveNode_i"), 1);
    EXPECT_TRUE(prompts.prompts.empty());
    const std::vector<std::string> stored = storedPackages();
    // Looks for these names only, because the server may hold packages from other tests.
    for (const char *name : {"upload-one.apk", "upload-two.apk", "upload-three.apk"})
        EXPECT_TRUE(contains(stored, name)) << name;
}

TEST(PackagesTest, AcceptNeedsTheOptionAndFollowsTheSelection)
{
    rig::ClientSignIn admin("admin");
    shelltest::PromptSpy prompts;
    PackageFiles files({"choose.apk"});
    ApkDialog dialog;
    ASSERT_TRUE(dialog.uploadFiles(files.paths));
    QPushButton *ok = dialog.buttons()->button(QDialogButtonBox::Ok);
    // Uploading does not select anything, so both buttons are still off.
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_FALSE(dialog.deleteButton()->isEnabled());

    const int row = rowOf(dialog.table(), "choose.apk");
    ASSERT_GE(row, 0);
    selectRow(dialog.table(), row);
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(dialog.deleteButton()->isEnabled());

    // open() shows the dialog without blocking, so the test can go on clicking. The visibility
    // check below depends on it.
    dialog.open();
    ok->click();
    // A row is selected, but neither option is chosen yet, so OK prompts instead of closing.
    ASSERT_EQ(prompts.prompts.size(), 1u);
    EXPECT_EQ(prompts.prompts[0].title, QStringLiteral("Error"));
    EXPECT_EQ(prompts.prompts[0].text, QStringLiteral("Choose option \"Delete playlists during update\""));
    EXPECT_TRUE(dialog.isVisible());

    // Choosing No is an answer too: OK now accepts, and deletePlaylists() reports false.
    dialog.noButton()->setChecked(true);
    ok->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.deletePlaylists());
    ASSERT_NE(dialog.selectedApk(), nullptr);
    EXPECT_EQ(dialog.selectedApk()->getApkFile()->fileName(), "choose.apk");

    // The buttons follow the selection in both directions, even after the dialog was accepted.
    dialog.table()->selectionModel()->clearSelection();
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_FALSE(dialog.deleteButton()->isEnabled());
}

TEST(PackagesTest, DeleteAsksAndRemovesFromServerAndList)
{
    rig::ClientSignIn admin("admin");
    PackageFiles files({"delete-me.apk"});
    ApkDialog dialog;
    ASSERT_TRUE(dialog.uploadFiles(files.paths));

    // Records each prompt like the plain spy but answers with the flag. The plain spy answers Yes,
    // so it could not show what a No does.
    struct Answer : shelltest::PromptSpy {
        bool yes = false;
        bool prompt(QWidget *parent, UIPromptKind kind, const QString &title, const QString &text) override
        {
            PromptSpy::prompt(parent, kind, title, text);
            return yes;
        }
    } answer;
    selectRow(dialog.table(), rowOf(dialog.table(), "delete-me.apk"));
    dialog.deleteButton()->click();
    ASSERT_EQ(answer.prompts.size(), 1u);
    EXPECT_EQ(answer.prompts[0].text, QStringLiteral("Do you really want to delete this apk file?"));
    // After a No the package must still be both on the server and in the list.
    EXPECT_TRUE(contains(storedPackages(), "delete-me.apk"));
    EXPECT_GE(rowOf(dialog.table(), "delete-me.apk"), 0);

    answer.yes = true;
    // The row is not selected again: the selection has to survive the first, declined click for
    // this one to work.
    dialog.deleteButton()->click();
    EXPECT_FALSE(contains(storedPackages(), "delete-me.apk"));
    EXPECT_EQ(rowOf(dialog.table(), "delete-me.apk"), -1);
}

TEST(PackagesTest, FailedSaveIsShownRolledBackAndCanBeRetried)
{
    rig::ClientSignIn admin("admin");
    shelltest::PromptSpy prompts;
    PackageFiles files({"retry.apk"});
    ApkDialog dialog;
    // Other packages may be stored already, so the rollback is measured against the count before
    // the upload.
    const uint64_t before = dialog.packages()->size();
    faultsvr::FaultControl().set("saveNode_i", 1, /*kind=*/9);
    EXPECT_FALSE(dialog.uploadFiles(files.paths));
    // Disarmed before the server is read and the upload retried, so neither meets the fault.
    faultsvr::FaultControl().reset();
    ASSERT_EQ(prompts.prompts.size(), 1u);
    EXPECT_EQ(prompts.prompts[0].kind, UIPromptKind::Critical);
    EXPECT_EQ(prompts.prompts[0].title, QStringLiteral("Error"));
    // The package added for the failed save must leave the list again.
    EXPECT_EQ(dialog.packages()->size(), before);
    EXPECT_FALSE(contains(storedPackages(), "retry.apk"));
    // The override cursor belongs to the whole application. One left set on the failure path would
    // stay after the dialog is gone.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The same dialog with the same paths: a failed save must not leave it in a state that blocks
    // the next one.
    EXPECT_TRUE(dialog.uploadFiles(files.paths));
    EXPECT_TRUE(contains(storedPackages(), "retry.apk"));
}

// The rig's editor may read packages but not write them: the server refuses,
// whatever the client shows.
TEST(PackagesTest, ServerRefusesPackagesFromEditor)
{
    // Declared outside the block below, so the file outlives the admin's dialog that uploads it.
    PackageFiles stored({"admin-owned.apk"});
    {
        // The block ends the admin's dialog and sign-in before the editor signs in; the package
        // stays on the server.
        rig::ClientSignIn admin("admin");
        ApkDialog dialog;
        ASSERT_TRUE(dialog.uploadFiles(stored.paths));
    }

    rig::ClientSignIn editor("editor");
    shelltest::PromptSpy prompts;
    PackageFiles files({"editor-upload.apk"});
    ApkDialog dialog;
    EXPECT_FALSE(dialog.uploadFiles(files.paths));
    ASSERT_EQ(prompts.prompts.size(), 1u);
    EXPECT_EQ(prompts.prompts[0].title, QStringLiteral("Error"));
    // The server's refusal: no create right (node permission 1) on Apk.
    EXPECT_TRUE(prompts.prompts[0].text.contains(QStringLiteral("(1, 0, Apk, )")))
        << prompts.prompts[0].text.toStdString();
    EXPECT_FALSE(contains(storedPackages(), "editor-upload.apk"));

    // Deleting through the dialog, and a save straight to the server.
    const int row = rowOf(dialog.table(), "admin-owned.apk");
    // The editor has read rights, so the admin's package is listed and can be selected.
    ASSERT_GE(row, 0);
    selectRow(dialog.table(), row);
    dialog.deleteButton()->click(); // the spy answers Yes
    // The count is three: the refused upload, the question before deleting and the refused
    // deletion, which is why the last one has index 2.
    ASSERT_EQ(prompts.prompts.size(), 3u);
    EXPECT_EQ(prompts.prompts[2].title, QStringLiteral("Error"));
    // No delete right (node permission 4) on Apk.
    EXPECT_TRUE(prompts.prompts[2].text.contains(QStringLiteral("(4, 0, Apk, )")))
        << prompts.prompts[2].text.toStdString();
    EXPECT_TRUE(contains(storedPackages(), "admin-owned.apk"));

    // Uses the editor's own session without the dialog, so the refusal can only come from beneath
    // the user interface.
    ClientContext &context = editor.context();
    auto package = Apk::Create(context.serviceCtx);
    std::shared_ptr<IFileInfo> file = IFileInfo::Create();
    file->setFilePath(files.paths.front().toStdString(), /*setName=*/true);
    package->setApkFile(file);
    try {
        // Has to throw. Getting past this line means the package was stored, which the next line
        // reports as a failure.
        context.saveNodeAndCommit(context.session, package);
        ADD_FAILURE() << "the server stored the editor's package";
    } catch (const IException &e) {
        // The same mark as in the upload's prompt: create right 1 is missing on Apk. Matching only
        // this part leaves the wording around it free to change.
        EXPECT_NE(e.formatAll().find("(1, 0, Apk, )"), std::string::npos) << e.formatAll();
    }
    EXPECT_FALSE(contains(storedPackages(), "editor-upload.apk"));
}

} // namespace
