// The device chooser: the devices it reads, the ones it returns and in
// which order, and the box when nothing is selected.
#include "devices/devicebrowse.h"

#include "../playerwriter.h"
#include "../rig/clientsignin.h"
#include "../shellfixture.h"

#include "pallwick/kit/inodeviewtable.h"

#include <QAbstractItemModel>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Adds the row whose Name cell reads `name` to the table's selection.
void selectByName(INodeViewTable *table, const std::string &name)
{
    // Takes the first row that matches and stops. A name that isn't found is recorded as a failure
    // but doesn't end the test, so the checks after it still run.
    QAbstractItemModel *model = table->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex cell = model->index(row, 1);
        if (cell.data().toString().toStdString() == name) {
            // Select without Clear adds to what is already selected, and Rows widens the one cell
            // to its whole row. Repeated calls therefore build a selection in call order.
            table->selectionModel()->select(cell, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            return;
        }
    }
    ADD_FAILURE() << "no row " << name;
}

std::vector<std::string> namesOf(const std::shared_ptr<DeviceV> &devices)
{
    std::vector<std::string> names;
    for (uint64_t i = 0; i < devices->size(); ++i)
        names.push_back(devices->at(i)->getName());
    return names;
}

class DeviceChooserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Stored once for the whole suite, before the first test signs in. Keys and names differ,
        // so a lookup in the wrong column finds nothing.
        playerwriter::Writer player;
        player.addDevices({{"chooser-k1", "Chooser A"}, {"chooser-k2", "Chooser B"}, {"chooser-k3", "Chooser C"},
                           {"chooser-k4", "Chooser D"}});
    }

    rig::ClientSignIn admin{"admin"};
    shelltest::PromptSpy prompts;
};

TEST_F(DeviceChooserTest, ReturnsTheSelectedDevicesInSelectionOrder)
{
    // The dialog isn't opened here, so columns and rows must be there without it being shown.
    DeviceBrowse dialog;
    EXPECT_EQ(dialog.table()->model()->columnCount(), 2);
    EXPECT_EQ(dialog.table()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Key"));
    EXPECT_EQ(dialog.table()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(dialog.table()->columnWidth(0), 200);

    // Picked out of alphabetical order on purpose: a result sorted by name would be A, C, D and
    // fail the comparison below.
    selectByName(dialog.table(), "Chooser C");
    selectByName(dialog.table(), "Chooser A");
    selectByName(dialog.table(), "Chooser D");
    dialog.buttons()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(namesOf(dialog.selectedDevices()), (std::vector<std::string>{"Chooser C", "Chooser A", "Chooser D"}));
    EXPECT_TRUE(prompts.prompts.empty());
}

TEST_F(DeviceChooserTest, NothingSelectedKeepsTheDialogOpen)
{
    DeviceBrowse dialog;
    // Shows the dialog without blocking, unlike exec(), so the test can go on to click its
    // buttons.
    dialog.open();
    dialog.buttons()->button(QDialogButtonBox::Ok)->click();
    // An assertion, because the next lines index the first prompt.
    ASSERT_EQ(prompts.prompts.size(), 1u);
    EXPECT_EQ(prompts.prompts[0].kind, UIPromptKind::Critical);
    EXPECT_EQ(prompts.prompts[0].title, QStringLiteral("Error"));
    EXPECT_EQ(prompts.prompts[0].text, QStringLiteral("No device selected!"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.selectedDevices()->size(), 0u);

    // The same dialog must still accept a selection after it has refused an empty one.
    selectByName(dialog.table(), "Chooser B");
    dialog.buttons()->button(QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(namesOf(dialog.selectedDevices()), (std::vector<std::string>{"Chooser B"}));
}

TEST_F(DeviceChooserTest, CancelReturnsNothing)
{
    DeviceBrowse dialog;
    dialog.open();
    // A row is selected first, so the empty result can only come from Cancel.
    selectByName(dialog.table(), "Chooser B");
    dialog.buttons()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.selectedDevices()->size(), 0u);
}

} // namespace
