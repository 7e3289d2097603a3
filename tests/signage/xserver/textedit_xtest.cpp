// The rich-text editor on a real X server: the window "Text Editor" with a
// word in red on the edit's black base, its format buttons with their
// pictures, grabbed into the build tree and checked at the widgets' places.
#include "editors/textedit.h"
#include "editors/texteditdialog.h"
#include "editors/texteditrich.h"
#include "xserver/xshot.h"
#include "testpaths.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>


namespace {

using namespace xshot;

TEST(TextEditX, EditorWindowShowsRedTextOnBlackAndFormatButtons)
{
    TextEditDialog dialog;
    dialog.setText("<p><span style=\"font-weight:700; color:#ff0000;\">Signage</span></p>", QStringLiteral("Sans"),
                   1);
    dialog.resize(600, 400);
    dialog.show();
    waitFor([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); }, 10000);
    dialog.repaint();
    QCoreApplication::processEvents();
    ASSERT_NE(dialog.screen(), nullptr);
    const QImage shot = dialog.screen()->grabWindow(dialog.winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(testpaths::artifactDir());
    const QString file = testpaths::artifactDir() + QStringLiteral("/velkaristq-text-editor.png");
    EXPECT_TRUE(shot.save(file)) << file.toStdString();

    const qreal ratio = shot.devicePixelRatio();
    const QRect edit = placeIn(dialog.editor()->textEdit()->viewport(), &dialog, ratio);
    ASSERT_FALSE(edit.isEmpty());
    const int all = edit.width() * edit.height();
    const int black = countPixels(shot, edit, [](QColor c) { return c.red() < 16 && c.green() < 16 && c.blue() < 16; });
    const int red = countPixels(shot, edit, [](QColor c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; });
    EXPECT_GT(black, all / 2) << "the edit's base is black";
    EXPECT_GT(red, 20) << "the word is drawn in red";

    // Each format button shows its picture: dark strokes on a light tile.
    for (QToolButton *button : {dialog.editor()->boldButton(), dialog.editor()->italicButton(),
                                dialog.editor()->underlineButton(), dialog.editor()->strikeOutButton()}) {
        ASSERT_TRUE(button->isVisible());
        const QRect place = placeIn(button, &dialog, ratio);
        EXPECT_GT(countPixels(shot, place, [](QColor c) { return c.lightness() < 110; }), 5);
        EXPECT_GT(countPixels(shot, place, [](QColor c) { return c.lightness() > 180; }), 10);
    }
}

} // namespace
