// The preview scene on a real X server: a written document of a 1920 x 1080
// playlist with a red image region and a text region, shown through
// main.qml in a window wider than the playlist. The grab is kept and checked:
// red where the scaled image region lies, black around it inside the
// playlist, the window's clear colour beside the playlist.
#include "editors/qmlplaylistwriter.h"
#include "qmlpreviewfixture.h"
#include "rig/clientsignin.h"
#include "signagemodel.h"
#include "xserver/xshot.h"

#include "tessary/graph/ifileinfo.h"
#include "testpaths.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>


namespace {

using namespace xshot;

TEST(QmlPreviewX, ThePreviewShowsTheRedImageRegionScaledAndCentred)
{
    rig::ClientSignIn admin("admin");
    auto ctx = admin.connection.serviceCtx;
    qmlpreview::PreviewDir dir;

    QImage red(96, 54, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    const std::string picture = dir.path("scaled red.jpg");
    ASSERT_TRUE(red.save(QString::fromStdString(picture)));
    auto media = [&](const std::string &path) {
        auto object = Media::Create(ctx);
        object->setMediaFile(IFileInfo::Create("scaled red.jpg", path));
        return object;
    };
    auto place = [](const std::shared_ptr<PlaylistItem> &item, int x, int y, int w, int h) {
        item->setX(x);
        item->setY(y);
        item->setWidth(w);
        item->setHeight(h);
        item->setDuration(ITime()); // shown until the window closes
    };
    auto root = ParallelItem::Create(ctx);
    place(root, 0, 0, 1920, 1080);
    auto image = ImageItem::Create(ctx);
    place(image, 480, 270, 960, 540);
    image->setFillMode(2);
    image->getMediaAssoc()->Attach(media(picture), nullptr);
    image->getMediaScaledAssoc()->Attach(media(picture), nullptr);
    auto text = TextItem::Create(ctx);
    place(text, 0, 0, 960, 200);
    text->setText("<b>Signage</b>");
    text->setTextSize(120);
    auto links = root->getChildItemAssocV();
    links->Attach(image);
    links->at(0)->setPosition(0);
    links->Attach(text);
    links->at(1)->setPosition(1);
    auto playlist = Playlist::Create(ctx);
    playlist->setWidth(1920);
    playlist->setHeight(1080);
    playlist->getPlaylistItemAssoc()->Attach(root, nullptr);
    const std::string document = dir.path("Playlist.qml");
    QmlPlaylistWriter(admin.connection.session).write(playlist, document);

    // 1200 x 540: the playlist is scaled by a half to 960 x 540 and
    // stands 120 pixels from the left edge.
    qmlpreview::MessageRecorder messages;
    qmlpreview::PreviewView preview(QString::fromStdString(document), QSize(1200, 540));
    preview.view.setColor(QColor(64, 66, 68));
    preview.view.show();
    ASSERT_TRUE(waitFor([&] { return preview.view.isExposed(); }, 10000));
    QQuickItem *shown = preview.playlist();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(waitFor([&] { return !shown->childItems().isEmpty() && shown->childItems().front()->isVisible(); }));
    const QImage shot = preview.view.grabWindow();
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(testpaths::artifactDir());
    const QString file = testpaths::artifactDir() + QStringLiteral("/velkaristq-playlist-preview.png");
    EXPECT_TRUE(shot.save(file)) << file.toStdString();

    const qreal ratio = shot.width() / 1200.0;
    auto at = [&](QRect rect) { return QRect(rect.topLeft() * ratio, rect.size() * ratio); };
    auto isRed = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    auto isBlack = [](QColor c) { return c.red() < 16 && c.green() < 16 && c.blue() < 16; };
    auto isClear = [](QColor c) { return c == QColor(64, 66, 68); };
    // The image region: x 120 + 480 / 2, y 270 / 2, 480 x 270.
    const QRect imageRegion = at(QRect(360 + 4, 135 + 4, 480 - 8, 270 - 8));
    EXPECT_EQ(countPixels(shot, imageRegion, isRed), imageRegion.width() * imageRegion.height());
    // Black in the playlist below the text and beside the image.
    const QRect blackBand = at(QRect(130, 300, 220, 200));
    EXPECT_EQ(countPixels(shot, blackBand, isBlack), blackBand.width() * blackBand.height());
    // The clear colour outside the playlist on both sides.
    for (const QRect &side : {QRect(0, 0, 116, 540), QRect(1084, 0, 116, 540)}) {
        const QRect area = at(side);
        EXPECT_EQ(countPixels(shot, area, isClear), area.width() * area.height());
    }
    // The text region shows light pixels of its white text.
    EXPECT_GT(countPixels(shot, at(QRect(120, 0, 480, 100)), [](QColor c) { return c.lightness() > 200; }), 50);
    EXPECT_FALSE(oneColour(shot, shot.rect()));
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(QLatin1Char('\n')).toStdString();
}

} // namespace
