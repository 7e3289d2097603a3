// The template chooser in a real window on the X server, over two stored
// templates whose thumbnails are solid magenta and solid cyan: the window is
// grabbed, kept in the build tree, and both thumbnails' colours are found in
// the list.
#include "rig/clientsignin.h"
#include "signagemodel.h"
#include "xserver/xshot.h"

#include "templates/templatechooserdialog.h"
#include "templates/templatelist.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/schema/ischema.h"
#include "testpaths.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>


namespace {

using namespace xshot;

bool isMagenta(QColor c) { return c.red() > 220 && c.blue() > 220 && c.green() < 40; }
bool isCyan(QColor c) { return c.green() > 220 && c.blue() > 220 && c.red() < 40; }

TEST(TemplateChooserXTest, BothThumbnailsShowInTheList)
{
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    vktest::TempDir dir("vkchooserx");
    const struct {
        const char *name;
        QColor colour;
    } made[] = {{"Magenta screen", QColor(255, 0, 255)}, {"Cyan screen", QColor(0, 255, 255)}};
    for (const auto &m : made) {
        QImage picture(150, 150, QImage::Format_RGB32);
        picture.fill(m.colour);
        const std::string path = dir.path() + m.name + ".png";
        ASSERT_TRUE(picture.save(QString::fromStdString(path)));
        auto icon = IFileInfo::Create();
        icon->setFilePath(path, /*setName=*/true);
        auto layout = Playlist::Create(ctx);
        layout->setIsTemplatePlaylist(true);
        layout->setFormat("Landscape");
        layout->setWidth(1920);
        layout->setHeight(1080);
        auto t = Template::Create(ctx);
        t->setName(m.name);
        t->setIcon(icon);
        t->getPlaylistAssoc()->Attach(layout, nullptr);
        t->setGroupOwnerIdRecursive(admin.context().ownerGroupId(), nullptr);
        admin.context().saveNodeAndCommit(admin.connection.session, t);
    }

    TemplateChooserDialog chooser;
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    // The thumbnails arrive from background transfers into the files'
    // memory caches; the delegate paints each once it is there.
    auto templates = admin.context().templateV;
    ASSERT_GE(templates->size(), 2u);
    ASSERT_TRUE(waitFor([&] {
        for (size_t i = 0; i < templates->size(); ++i) {
            auto icon = templates->at(i)->getIcon();
            if (!icon || !icon->memCache())
                return false;
        }
        return true;
    }));
    chooser.list()->viewport()->update();
    QTest::qWait(100);

    QScreen *screen = chooser.windowHandle()->screen();
    const QImage shot = screen->grabWindow(chooser.winId()).toImage();
    QDir().mkpath(testpaths::artifactDir());
    shot.save(testpaths::artifactDir() + QStringLiteral("/templatechooser.png"));
    ASSERT_FALSE(shot.isNull());
    const double ratio = shot.width() / static_cast<double>(chooser.width());
    const QRect list = placeIn(chooser.list(), &chooser, ratio);
    EXPECT_FALSE(oneColour(shot, list));
    // Each thumbnail covers a good part of its 150 x 150 tile.
    EXPECT_GT(countPixels(shot, list, isMagenta), 2000);
    EXPECT_GT(countPixels(shot, list, isCyan), 2000);
    // The button box lies outside the list: no thumbnail colour there.
    const QRect buttons = placeIn(chooser.buttonBox(), &chooser, ratio);
    EXPECT_EQ(countPixels(shot, buttons, isMagenta), 0);
    chooser.reject();
}

} // namespace
