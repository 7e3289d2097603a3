// The device log page: the filter it builds from device name and time
// range, reads of what players wrote, and paging 500 entries at a time.
#include "devices/logcentral.h"
#include "devices/logtable.h"

#include "../playerwriter.h"
#include "../rig/clientsignin.h"
#include "../shellfixture.h"

#include "common/iexception.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "support/faultsvr/faultsvr.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(DeviceLogFilter, BuildsTheWhereString)
{
    // A date field with nothing typed still holds its separators; this text has to count as no
    // bound.
    const QString empty = QStringLiteral(".. ::");
    struct Case {
        const char *name;
        QString device, from, to;
        std::string expected;
    };
    // One given bound is enough to produce a time range, and the open side gets a far limit:
    // 2001-01-01 below or 9999-12-31 above. With neither bound there is no time term at all. Input
    // is day first and output year first, so 02.03.2024 becomes 2024-03-02.
    const Case cases[] = {
        {"device and upper bound", QStringLiteral("Dev1"), empty, QStringLiteral("31.12.2024 23:59:59"),
         "DeviceName == \"Dev1\" && D\"2001-01-01 00:00:00.000\" <= validFrom && validFrom <= D\"2024-12-31 "
         "23:59:59\""},
        {"lower bound only", QString(), QStringLiteral("02.03.2024 08:00:00"), empty,
         "D\"2024-03-02 08:00:00\" <= validFrom && validFrom <= D\"9999-12-31 23:59:59.000\""},
        {"device only", QStringLiteral("Lobby"), empty, empty, "DeviceName == \"Lobby\""},
        {"nothing", QString(), empty, empty, ""},
        {"quote and backslash escaped", QStringLiteral("a\"b\\c"), empty, empty,
         "DeviceName == \"a\\\"b\\\\c\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LogCentral::filterText(c.device, c.from, c.to), c.expected);
    }

    // A field that is filled only in part is no date.
    for (const QString &bad : {QStringLiteral("12.0 . :"), QStringLiteral("31.02.2024 10:00:00")}) {
        // The first text lacks digits; the second is complete but names a day February doesn't
        // have. Both must be refused rather than read as an open bound.
        SCOPED_TRACE(bad.toStdString());
        try {
            LogCentral::filterText(QString(), bad, empty);
            // Reached only when filterText returns normally. It records a failure without
            // throwing, so the handler below isn't entered by it.
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            EXPECT_EQ(std::string(e.message()), "Date is not valid: " + bad.toStdString());
        }
    }
}

// Captions are translations; one with a quote or backslash still parses and
// reads back as the column's alias.
TEST(DeviceLogQuery, CaptionsAreQuoted)
{
    // Parsing the query needs a service context, which the sign-in supplies.
    rig::ClientSignIn admin("admin");
    // Each caption carries a different hazard: single quotes, a backslash, and double quotes next
    // to a non-ASCII letter.
    const QString creation = QStringLiteral("Zeit 'erstellt'");
    const QString key = QStringLiteral("Schl\\ssel");
    const QString name = QStringLiteral("Ger\u00e4t \"Name\"");
    const std::string query = LogTable::queryText(creation, key, name);
    std::shared_ptr<IScope> scope;
    // Fatal on failure, since scope would stay null and the next line would dereference it.
    ASSERT_NO_THROW(scope = IScope::Create(admin.context().serviceCtx, query)) << query;
    std::shared_ptr<IScopeItem> root = scope->rootScopeItem();
    ASSERT_EQ(root->selectTermCount(), 6);
    // The lookup by caption and the lookup by property name must land on the same term, so a
    // caption that parsed but slipped to another column fails too.
    EXPECT_EQ(root->indexOfTermByAlias(creation.toStdString()), root->indexOfTermByName("validFrom"));
    EXPECT_EQ(root->indexOfTermByAlias(key.toStdString()), root->indexOfTermByName("DeviceKey"));
    EXPECT_EQ(root->indexOfTermByAlias(name.toStdString()), root->indexOfTermByName("DeviceName"));
}

class DeviceLogPageTest : public ::testing::Test {
protected:
    // The page as the main window sets it up on its first showing.
    void setUpPage(LogCentral &page)
    {
        // Tests call this before load(): the names and the table are prepared first, and only then
        // are page and table marked as initialized.
        page.loadDeviceNames();
        page.logTable()->setup();
        page.setInitialized(true);
        page.logTable()->setInitialized(true);
    }

    std::vector<std::string> detailsShown(LogCentral &page)
    {
        // Column 5 is the last of the query's six terms and holds the text the player wrote. Rows
        // are returned in the order shown.
        QAbstractItemModel *model = page.logTable()->model();
        std::vector<std::string> details;
        for (int row = 0; row < model->rowCount(); ++row)
            details.push_back(model->index(row, 5).data().toString().toStdString());
        return details;
    }

    rig::ClientSignIn admin{"admin"};
    shelltest::PromptSpy prompts;
};

TEST_F(DeviceLogPageTest, FiltersByANameHoldingQuoteAndBackslash)
{
    const std::string odd = "Hall \"B\" \\ 2";
    {
        // The writer lives only in this block and is gone before the page is created. The second
        // device's entry is there to show up if the filter is dropped.
        playerwriter::Writer player;
        player.addLogEntries(odd, 2, "odd ");
        player.addLogEntries("Hall plain", 1, "plain ");
    }
    LogCentral page;
    setUpPage(page);
    // Added by hand, so the test doesn't depend on loadDeviceNames offering this name.
    page.deviceCombo()->addItem(QString::fromStdString(odd));
    page.deviceCombo()->setCurrentText(QString::fromStdString(odd));
    page.load();
    // The streamed text is evaluated only when the check fails, so the first prompt is never read
    // from an empty list.
    EXPECT_TRUE(prompts.prompts.empty()) << prompts.prompts[0].text.toStdString();
    std::vector<std::string> details = detailsShown(page);
    // Sorted because the order of the entries isn't what this test is about.
    std::sort(details.begin(), details.end());
    EXPECT_EQ(details, (std::vector<std::string>{"odd 0", "odd 1"}));
}

TEST_F(DeviceLogPageTest, InvalidDateIsShownAndNothingRead)
{
    LogCentral page;
    setUpPage(page);
    page.fromEdit()->setText(QStringLiteral("12.0"));
    // Read back because the field may reshape what was set; the message has to quote the text the
    // field really holds.
    const QString typed = page.fromEdit()->text();
    page.load();
    ASSERT_EQ(prompts.prompts.size(), 1u);
    EXPECT_EQ(prompts.prompts[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(prompts.prompts[0].text.contains(QStringLiteral("Date is not valid: ") + typed))
        << prompts.prompts[0].text.toStdString();
    EXPECT_TRUE(page.logTable()->isEnabled());
}

TEST_F(DeviceLogPageTest, PagesFiveHundredAtATime)
{
    {
        playerwriter::Writer player;
        // One entry more than a page holds, the smallest number that needs a second page: 501
        // entries give pages of 500 and 1.
        player.addLogEntries("Pager", LogTable::kReadLimit + 1);
    }
    LogCentral page;
    setUpPage(page);
    page.deviceCombo()->addItem(QStringLiteral("Pager"));
    page.deviceCombo()->setCurrentText(QStringLiteral("Pager"));
    page.load();
    EXPECT_EQ(page.logTable()->model()->rowCount(), LogTable::kReadLimit);
    EXPECT_TRUE(page.olderButton()->isEnabled());
    EXPECT_FALSE(page.newerButton()->isEnabled());

    // Forward moves towards older entries. The single entry left over is the end, so only the way
    // back stays enabled.
    page.forward();
    EXPECT_EQ(page.logTable()->model()->rowCount(), 1);
    EXPECT_FALSE(page.olderButton()->isEnabled());
    EXPECT_TRUE(page.newerButton()->isEnabled());

    page.backwards();
    EXPECT_EQ(page.logTable()->model()->rowCount(), LogTable::kReadLimit);
    EXPECT_FALSE(page.newerButton()->isEnabled());
    EXPECT_TRUE(page.olderButton()->isEnabled());
    EXPECT_TRUE(prompts.prompts.empty());
}

TEST_F(DeviceLogPageTest, FailedReadIsShownAndLeavesThePageUsable)
{
    LogCentral page;
    setUpPage(page);
    // Makes the first readNode_i call from here on fail. It is set after setUpPage, so the reads
    // done there can't use up the fault.
    faultsvr::FaultControl().set("readNode_i", 1, /*kind=*/9);
    page.load();
    // Cleared before the checks, because a failed assertion leaves the test at once and the fault
    // would stay armed for later tests.
    faultsvr::FaultControl().reset();
    ASSERT_EQ(prompts.prompts.size(), 1u);
    EXPECT_EQ(prompts.prompts[0].kind, UIPromptKind::Critical);
    EXPECT_EQ(prompts.prompts[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(page.logTable()->isEnabled());
    // Null means no override cursor is left, so a failed read must also restore any cursor that
    // load() put up.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
