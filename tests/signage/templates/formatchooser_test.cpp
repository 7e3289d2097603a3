// The screen format chooser: the presets each orientation offers, what Ok
// gives for a preset and for a custom size, the spin boxes' limits, Ok
// without a format, and a double click choosing a format.
#include "templates/formatchooserdialog.h"

#include "pallwick/kit/uiprompt.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

/// Records every box; answers Ok.
class BoxSpy : public UIPromptHandler {
public:
    // Installing the spy returns the handler it replaces, and the destructor puts that one back.
    // Spies must therefore be destroyed in the reverse order of their creation, as locals on the
    // stack are.
    BoxSpy() : m_previous(setPromptHandler(this)) {}
    ~BoxSpy() override { setPromptHandler(m_previous); }
    bool prompt(QWidget *, UIPromptKind kind, const QString &title, const QString &text) override
    {
        boxes.push_back({kind, title, text});
        return true;
    }
    struct Box {
        UIPromptKind kind;
        QString title, text;
    };
    std::vector<Box> boxes;

private:
    UIPromptHandler *m_previous;
};

// Collects the entries in index order, so that comparing the result with an expected list checks
// number and order as well as text.
QStringList comboTexts(const QComboBox &combo)
{
    QStringList texts;
    for (int i = 0; i < combo.count(); ++i)
        texts << combo.itemText(i);
    return texts;
}

/// Presses on the format entry of `row`, as a person selects it.
void pressFormat(FormatChooserDialog &dialog, int row)
{
    FormatList *list = dialog.formatList();
    // The rectangle is in viewport coordinates, which is why the click goes to the viewport and
    // not to the list. The callers show the dialog first, so the rows have been laid out.
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

TEST(FormatChooserTest, EachFormatOffersItsPresetsAndOkGivesTheRecord)
{
    // `row` is the list's row (0 portrait, 1 landscape, 2 custom), while `format` is the value the
    // dialog reports, here one higher: row 0 gives format 1.
    struct Case {
        const char *name;
        int row;
        int entry; // -1: leave the current entry; for the custom row ignored
        QStringList entries;
        int format, width, height;
        const char *label;
    };
    const QStringList landscape = {"360p (640x360)",    "480p (854x480)",    "720p (1280x720)",
                                   "1080p (1920x1080)", "1440p (2560x1440)", "4K (3840x2160)"};
    const QStringList portrait = {"360p (360x640)",    "480p (480x854)",    "720p (720x1280)", "1080p (1080x1920)",
                                  "1440p (1440x2560)", "4K (2160x3840)",    "8K (4320x7680)"};
    // Entry 6 of the portrait list is "8K (4320x7680)", which the landscape list does not offer.
    // The custom row has no presets, hence its empty list.
    const Case cases[] = {
        {"landscape default", 1, -1, landscape, 2, 1920, 1080, "1920x1080"},
        {"portrait 8K", 0, 6, portrait, 1, 4320, 7680, "4320x7680"},
        {"custom defaults", 2, -1, {}, 3, 1000, 1000, "1000x1000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so that Ok can be seen disabled before the first press.
        FormatChooserDialog dialog;
        dialog.show();
        QPushButton *ok = dialog.buttonBox()->button(QDialogButtonBox::Ok);
        EXPECT_FALSE(ok->isEnabled());
        pressFormat(dialog, c.row);
        EXPECT_TRUE(ok->isEnabled());
        EXPECT_EQ(comboTexts(*dialog.resolutionCombo()), c.entries);
        const bool custom = c.row == 2;
        // isVisible() is true only if the dialog itself is showing, so these checks depend on the
        // show() above.
        EXPECT_EQ(dialog.resolutionCombo()->isVisible(), !custom);
        EXPECT_EQ(dialog.widthSpin()->isVisible(), custom);
        EXPECT_EQ(dialog.heightSpin()->isVisible(), custom);
        if (!custom) {
            // Index 3 is the 1080p preset in both lists: 1920x1080 in landscape, 1080x1920 in
            // portrait.
            EXPECT_EQ(dialog.resolutionCombo()->currentIndex(), 3);
        }
        if (c.entry >= 0)
            dialog.resolutionCombo()->setCurrentIndex(c.entry);
        BoxSpy spy;
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_TRUE(spy.boxes.empty());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.format(), c.format);
        EXPECT_EQ(dialog.resolution().width, c.width);
        EXPECT_EQ(dialog.resolution().height, c.height);
        // The label is the bare size; the preset name in the combo text, such as "8K", is not part
        // of it.
        EXPECT_EQ(dialog.resolution().label, c.label);
    }
}

TEST(FormatChooserTest, CustomSizeStaysWithinOneTo20000)
{
    FormatChooserDialog dialog;
    dialog.show();
    pressFormat(dialog, 2);
    // Typed out-of-range values are refused: the box keeps a value in range.
    for (const char *typed : {"0", "20001"}) {
        SCOPED_TRACE(typed);
        for (QSpinBox *spin : {dialog.widthSpin(), dialog.heightSpin()}) {
            // Starting from 1000 with the text selected, the typed digits replace the old number
            // instead of being added to it.
            spin->setValue(1000);
            spin->selectAll();
            QTest::keyClicks(spin, typed);
            // Turns the text left in the box into a value now, without waiting for Enter or a loss
            // of focus.
            spin->interpretText();
            EXPECT_GE(spin->value(), 1);
            EXPECT_LE(spin->value(), 20000);
        }
    }
    // Values set from code are clamped, not refused: 0 becomes 1 and 20001 becomes 20000.
    dialog.widthSpin()->setValue(0);
    dialog.heightSpin()->setValue(20001);
    EXPECT_EQ(dialog.widthSpin()->value(), 1);
    EXPECT_EQ(dialog.heightSpin()->value(), 20000);
    dialog.widthSpin()->setValue(640);
    // The height still has its clamped value, so the label joins the new width 640 with 20000.
    dialog.accept();
    EXPECT_EQ(dialog.resolution().label, "640x20000");
}

TEST(FormatChooserTest, OkWithoutFormatAsksForOneAndStaysOpen)
{
    FormatChooserDialog dialog;
    dialog.show();
    pressFormat(dialog, 1);
    // A press on empty space clears the selection: Ok is disabled again and
    // the presets are gone.
    QTest::mouseClick(dialog.formatList()->viewport(), Qt::LeftButton, {},
                      dialog.formatList()->viewport()->rect().bottomRight() - QPoint(2, 2));
    EXPECT_FALSE(dialog.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_EQ(dialog.resolutionCombo()->count(), 0);
    BoxSpy spy;
    // Called directly because the disabled Ok button would swallow a click; this reaches the
    // dialog's own check.
    dialog.accept();
    ASSERT_EQ(spy.boxes.size(), 1u);
    EXPECT_EQ(spy.boxes[0].kind, UIPromptKind::Information);
    EXPECT_EQ(spy.boxes[0].title, "Format");
    EXPECT_EQ(spy.boxes[0].text, "Please choose a format");
    EXPECT_TRUE(dialog.isVisible());
    // 0 stands for no format chosen; the rows give 1 to 3.
    EXPECT_EQ(dialog.format(), 0);
}

TEST(FormatChooserTest, DoubleClickChoosesTheFormat)
{
    FormatChooserDialog dialog;
    dialog.show();
    FormatList *list = dialog.formatList();
    const QPoint portrait = list->visualRect(list->model()->index(0, 0)).center();
    // The first click selects the row, so the double click lands on an entry that is already
    // current.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, portrait);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, portrait);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.format(), 1);
    // No preset was touched, so the default entry 3 of the portrait list applies.
    EXPECT_EQ(dialog.resolution().label, "1080x1920");
}

} // namespace
