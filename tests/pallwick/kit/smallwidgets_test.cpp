// Recent entries, the password field, the value history view and the file
// editor's states.
#include "../kitfixture.h"

#include "pallwick/kit/ifileedit.h"
#include "pallwick/kit/uiattrhistory.h"
#include "pallwick/kit/uicomboboxhistory.h"
#include "pallwick/kit/uipasswordwidget.h"
#include "pallwick/kit/uiresources.h"
#include "tessary/graph/fwattribute.h"
#include "tessary/graph/fwfileinfo.h"
#include "tessary/runtime/fwmain.h"

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

// Checks the kit's small widgets one by one: the stored history of a combo box, the password
// field, the icons, the attribute history view and the file editor. Most tests set a widget up
// directly and emit its signals or call its methods without showing it. The history view is driven
// by events sent through the FwMain singleton, and the file editor by a URL opener shared by the
// whole class, so the test that replaces the opener also resets it.
TEST(SaveComboBoxHistoryTest, WritesTheMostRecentFirst)
{
    struct Case {
        const char *name;
        int picked;        // -1: a typed text
        const char *typed;
        const char *keys;  // values under 1 to 5, or "-" when nothing is written
    };
    // All five keys are written or none. With "b" picked from a, b, c the keys hold b, a, c and
    // two empty strings, which join to "b,a,c,,".
    const Case cases[] = {
        {"typed text goes first", -1, "d", "d,a,b,c,"},
        {"picked entry goes first, the others follow", 1, "", "b,a,c,,"},
        {"first entry picked writes nothing", 0, "", "-"},
        {"last entry picked", 2, "", "c,a,b,,"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // A new directory for each case keeps one case's keys out of the next. The settings are
        // declared after it, so they are destroyed, and flushed, before the directory is removed.
        QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        QComboBox combo;
        combo.setEditable(true);
        combo.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        // Adding items to an empty combo box selects index 0, and typing leaves that index alone.
        // The typed case therefore differs from "first entry picked" only in its text.
        if (c.picked >= 0)
            combo.setCurrentIndex(c.picked);
        else
            combo.setEditText(QString::fromLatin1(c.typed));
        saveComboBoxHistory(&settings, QStringLiteral("service"), &combo);
        std::string keys;
        for (int i = 1; i <= 5; ++i) {
            const QVariant v = settings.value(QStringLiteral("service%1").arg(i));
            // An empty string that was stored is still valid; only a key that is absent is not,
            // and one such key turns the whole result into "-".
            if (!v.isValid()) {
                keys = "-";
                break;
            }
            keys += v.toString().toStdString() + (i < 5 ? "," : "");
        }
        EXPECT_EQ(keys, c.keys);
    }
}

TEST(UIPasswordWidgetTest, EyeButtonShowsTheTextWhileHeld)
{
    UIPasswordWidget w;
    // The two escaped bytes are one accented letter in UTF-8, so the round trip also covers text
    // outside ASCII.
    w.setPassword("s3cr\xc3\xa9t");
    EXPECT_EQ(w.password(), "s3cr\xc3\xa9t");
    EXPECT_EQ(w.lineEdit()->echoMode(), QLineEdit::Password);
    emit w.eyeButton()->pressed();
    EXPECT_EQ(w.lineEdit()->echoMode(), QLineEdit::Normal);
    emit w.eyeButton()->released();
    EXPECT_EQ(w.lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(w.eyeButton()->icon().availableSizes().isEmpty());
}

// The paths exactly as the kit's widgets spell them (the eye without the
// slash after the colon).
TEST(WidgetKitImagesTest, EveryIconTheKitNamesLoads)
{
    registerWidgetKitResources();
    // The repeated call checks that registering twice does no harm to the images loaded below.
    registerWidgetKitResources();
    for (const char *path : {":/images/plus.png", ":/images/minus.png", ":/images/attach.png", ":/images/detach.png",
                             ":/images/group.png", ":/images/user.png", ":images/eye.png", ":/images/edit.png"}) {
        SCOPED_TRACE(path);
        // QImage reports a missing or unreadable resource only by being null, hence the explicit
        // check.
        const QImage image(QString::fromLatin1(path));
        EXPECT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(24, 24));
    }
}

TEST(UIAttrHistoryTest, RowsFollowTheListAndItsEvents)
{
    auto list = std::make_shared<FwAttrHistList>();
    const IDateTime t0 = IDateTime::fromMsec(0);
    list->addDataHist(new FwAttrHist(t0, t0.addSeconds(1), IVariantEx(true)));
    list->addDataHist(new FwAttrHist(t0.addSeconds(1), t0.addSeconds(2), IVariantEx(2.5)));
    list->addDataHist(new FwAttrHist(t0.addSeconds(2), t0.addSeconds(3), IVariantEx(std::shared_ptr<IFileInfo>())));
    UIAttrHistory view(list);
    auto rows = [&] {
        std::string out;
        for (int i = 0; i < view.topLevelItemCount(); ++i)
            out += view.topLevelItem(i)->text(1).toStdString() + " " + view.topLevelItem(i)->text(2).toStdString() + "|";
        return out;
    };
    // The time column shows the second time of each entry: the first runs from 0 s to 1 s and
    // appears as 00:00:01. The double gets two decimals, and the null file info an empty text.
    EXPECT_EQ(rows(), "1970-01-01 00:00:01.000 true|1970-01-01 00:00:02.000 2.50|1970-01-01 00:00:03.000 |");
    std::static_pointer_cast<FwAttrHist>(list->attrHist(1))->setDhValue(IVariantEx(7));
    // The value was set on the entry itself; the view is told which row to refresh by this event.
    FwMain::instance().notifyAttrHistUpdatedEvent(list.get(), 1);
    EXPECT_EQ(rows(), "1970-01-01 00:00:01.000 true|1970-01-01 00:00:02.000 7|1970-01-01 00:00:03.000 |");
    list->Delete(0);
    // Sent after the entry has left the list, so index 0 is the place it used to have, not an
    // entry to look up.
    FwMain::instance().notifyAttrHistDeletedEvent(list.get(), 0);
    EXPECT_EQ(view.topLevelItemCount(), 2);
    // The list itself still holds two entries; only the view lets go of it.
    view.setAttrHistList(nullptr);
    EXPECT_EQ(view.topLevelItemCount(), 0);
    // No longer registered: an event for the old list changes nothing.
    FwMain::instance().notifyAttrHistInsertedEvent(list.get(), 0);
    EXPECT_EQ(view.topLevelItemCount(), 0);
}

TEST(IFileEditTest, ButtonsFollowPathFileInfoAndReadOnly)
{
    IFileEdit edit;
    EXPECT_FALSE(edit.openLocalButton()->isEnabled());
    edit.setFilePath(QStringLiteral("/tmp/a b/clip.mp4"));
    EXPECT_TRUE(edit.openLocalButton()->isEnabled());
    EXPECT_EQ(edit.pathField()->text(), QDir::toNativeSeparators(QStringLiteral("/tmp/a b/clip.mp4")));
    auto unsaved = std::make_shared<FwFileInfo>(nullptr, "clip.mp4", "");
    edit.setFileInfo(unsaved);
    edit.setReadOnly(false);
    // Compares two conditions, so it holds whatever action the new file info starts with: the
    // server button is disabled exactly when the action is 'N'.
    EXPECT_EQ(unsaved->action() == 'N', !edit.openServerButton()->isEnabled());
    // Read-only outweighs the path and file info set above, which would otherwise enable buttons.
    edit.setReadOnly(true);
    EXPECT_FALSE(edit.openServerButton()->isEnabled() || edit.openLocalButton()->isEnabled() ||
                 edit.browseButton()->isEnabled());
    EXPECT_TRUE(edit.isReadOnly());
    edit.clear();
    EXPECT_FALSE(edit.openLocalButton()->isEnabled());
}

TEST(IFileEditTest, ExecutableTypesAreOpenedOnlyAfterAYes)
{
    kitfixture::PromptRecorder prompts;
    std::vector<std::string> opened;
    // Records the address and reports success, so no real program is started.
    IFileEdit::setUrlOpener([&](const QUrl &url) {
        opened.push_back(url.toString().toStdString());
        return true;
    });
    IFileEdit edit;
    edit.setFilePath(QStringLiteral("/tmp/notes.txt"));
    edit.openFileLocPath();
    prompts.answer = false;
    edit.setFilePath(QStringLiteral("/tmp/install.sh"));
    edit.openFileLocPath();
    prompts.answer = true;
    edit.openFileLocPath();
    // The opener captures the local vector by reference and outlives this editor, so it has to be
    // removed before the test ends.
    IFileEdit::setUrlOpener(nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"file:///tmp/notes.txt", "file:///tmp/install.sh"}));
    // Three attempts give two questions: the text file opens without one, and the script is asked
    // about each time, first refused and then allowed.
    EXPECT_EQ(prompts.lines.size(), 2u);
}
