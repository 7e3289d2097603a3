// The application package dialog on a real X server, as the device page
// opens it: two stored packages in the table, the upload buttons and the
// update option beside them, grabbed into the build tree and checked at the
// widgets' places.
#include "devices/apkdialog.h"
#include "xserver/xshot.h"

#include "rig/clientsignin.h"

#include "pallwick/kit/inodeviewtable.h"
#include "pallwick/kit/uiprompt.h"
#include "testpaths.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <fstream>


namespace {

using namespace xshot;

/// Records every box instead of showing it.
struct Boxes : UIPromptHandler {
    Boxes() : previous(setPromptHandler(this)) {}
    ~Boxes() override { setPromptHandler(previous); }
    bool prompt(QWidget *, UIPromptKind, const QString &, const QString &text) override
    {
        texts.push_back(text.toStdString());
        return true;
    }
    UIPromptHandler *previous;
    std::vector<std::string> texts;
};

TEST(PackagesX, DialogShowsStoredPackagesAndItsControls)
{
    rig::ClientSignIn admin("admin");
    Boxes boxes;
    QTemporaryDir dir;
    QStringList paths;
    for (const char *name : {"player-1.0.apk", "player-1.1.apk"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        std::ofstream(path.toStdString(), std::ios::binary) << "PK " << name;
        paths << path;
    }
    ApkDialog dialog;
    ASSERT_TRUE(dialog.uploadFiles(paths));
    dialog.show();
    waitFor([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); }, 10000);
    dialog.repaint();
    QCoreApplication::processEvents();
    ASSERT_NE(dialog.screen(), nullptr);
    const QImage shot = dialog.screen()->grabWindow(dialog.winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(testpaths::artifactDir());
    EXPECT_TRUE(shot.save(testpaths::artifactDir() + QStringLiteral("/velkaristq-packages.png")));
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();

    const qreal ratio = shot.devicePixelRatio();
    EXPECT_GE(dialog.table()->model()->rowCount(), 2);
    // The table's rows carry the file names: its area is not blank.
    EXPECT_FALSE(oneColour(shot, placeIn(dialog.table()->viewport(), &dialog, ratio)));
    for (QWidget *control : std::initializer_list<QWidget *>{dialog.loadButton(), dialog.deleteButton(),
                                                             dialog.yesButton(), dialog.noButton()}) {
        ASSERT_TRUE(control->isVisible());
        EXPECT_FALSE(oneColour(shot, placeIn(control, &dialog, ratio)));
    }
    EXPECT_FALSE(dialog.deleteButton()->isEnabled());
}

} // namespace
