// Typing into the client's date and time edits: a click into a field
// selects the section clicked, so that typed digits replace it and run on
// into the following sections.
#include "editors/screendialog.h"
#include "shell/sectionselect.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

/// Clicks into the first section of `edit` and types `digits`.
void clickAndType(QDateTimeEdit *edit, const QString &digits)
{
    // The click lands 4 pixels from the left edge at half height, which is over the first
    // section's digits. It goes to the inner line edit, since that child covers the text, while
    // the keys go to the edit itself.
    QTest::mouseClick(edit->findChild<QLineEdit *>(), Qt::LeftButton, Qt::NoModifier, QPoint(4, edit->height() / 2));
    QTest::keyClicks(edit, digits);
}

TEST(SectionSelectTest, DigitsTypedAfterAClickReplaceTheClickedSectionAndRunOn)
{
    struct Case {
        const char *name;
        std::function<QDateTimeEdit *(QWidget *)> make;
        QString digits;
        // Only the half that the edit displays is compared; the other half, 2000-01-01 or
        // midnight, is filler.
        QDateTime expected;
    };
    const Case cases[] = {
        {"duration field of the layout editor",
         [](QWidget *parent) {
             // No selectSectionOnClick call here, unlike the other two cases: the class has to
             // bring the behaviour with it.
             auto *edit = new DialogTimeEdit(parent);
             // The digits split by section width: 00, 00, 20 and 500 give 00:00:20.500.
             edit->setDisplayFormat(QStringLiteral("hh:mm:ss:zzz"));
             edit->setTime(QTime(0, 0, 15));
             return edit;
         },
         QStringLiteral("000020500"), QDateTime(QDate(2000, 1, 1), QTime(0, 0, 20, 500))},
        {"hours and minutes",
         [](QWidget *parent) {
             auto *edit = new QTimeEdit(QTime(13, 47), parent);
             edit->setDisplayFormat(QStringLiteral("hh:mm"));
             selectSectionOnClick(edit);
             return edit;
         },
         QStringLiteral("0800"), QDateTime(QDate(2000, 1, 1), QTime(8, 0))},
        {"a date",
         [](QWidget *parent) {
             // From 14.12.2026, typing 01022027 sets day 01, then month 02, then year 2027.
             auto *edit = new QDateEdit(QDate(2026, 12, 14), parent);
             edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
             selectSectionOnClick(edit);
             return edit;
         },
         QStringLiteral("01022027"), QDateTime(QDate(2027, 2, 1), QTime(0, 0))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The window is made anew for each case and, as the parent, deletes the edit.
        QWidget window;
        QDateTimeEdit *edit = c.make(&window);
        edit->resize(200, 30);
        window.show();
        clickAndType(edit, c.digits);
        if (edit->displayedSections() & QDateTimeEdit::DateSections_Mask)
            EXPECT_EQ(edit->date(), c.expected.date()) << edit->text().toStdString();
        else
            EXPECT_EQ(edit->time(), c.expected.time()) << edit->text().toStdString();
    }
}

} // namespace
