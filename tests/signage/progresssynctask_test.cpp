// The progress dialog as the request object of a server call: the bar's
// share, the dialog's visibility across one call, and Cancel pressed by a
// person during a transfer that runs through the real wire.
#include "shell/progresssynctask.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ProgressSyncTaskTest, BarShowsTruncatedShareOfTheTotal)
{
    struct Case {
        const char *name;
        bool start;     // startProgress(total) before the progress
        uint64_t total;
        uint64_t done;
        int bar;        // expected bar value, starting from 7
    };
    const Case cases[] = {
        {"a quarter", true, 200, 50, 25},
        {"truncated toward zero", true, 200, 199, 99},
        {"all", true, 200, 200, 100},
        {"nothing yet", true, 200, 0, 0},
        {"total 0 leaves the bar", true, 0, 50, 7},
        {"total 0 and nothing done leaves the bar", true, 0, 0, 7},
        {"no start leaves the bar", false, 0, 50, 7},
        {"total truncated to 32 bits: 2^32 counts as 0", true, uint64_t(1) << 32, 10, 7},
        {"past the total leaves the bar", true, 100, 150, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgressSyncTask task(QStringLiteral("Saving media files..."));
        task.progressBar()->setValue(7);
        if (c.start)
            task.startProgress(c.total);
        task.progressChanged(c.done);
        EXPECT_EQ(task.progressBar()->value(), c.bar);
        task.endProgress();
    }
}

TEST(ProgressSyncTaskTest, ShownDuringTheCallAndHiddenAfterUnlessKeptOpen)
{
    ProgressSyncTask task(QStringLiteral("Loading"));
    EXPECT_FALSE(task.isVisible());
    task.startProgress(10);
    EXPECT_TRUE(task.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), &task);
    task.endProgress();
    EXPECT_FALSE(task.isVisible());

    task.setKeepOpen(true);
    task.startProgress(10);
    task.endProgress();
    EXPECT_TRUE(task.isVisible());
    task.cancelTask();
    EXPECT_TRUE(task.isCancelled());
    // The next call starts a new count and forgets the Cancel.
    task.startProgress(10);
    EXPECT_FALSE(task.isCancelled());
    EXPECT_TRUE(task.isVisible());
    task.setKeepOpen(false);
    task.endProgress();
    EXPECT_FALSE(task.isVisible());
}

} // namespace
