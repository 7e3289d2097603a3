// What the canvas paints: the frame item's outline and handles under the
// locks, the playlist region's media picture under each fill mode, which
// regions a view leaves out under opaque ones, and the decoded pictures the
// regions share.
#include "../screenfixture.h"

#include "editors/screenitem.h"
#include "editors/screenview.h"

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

namespace {

using screentest::makePlaylist;
using screentest::place;

const QColor kHandle(30, 140, 255);
const QColor kOutline(50, 50, 255);

// GoogleTest builds a new fixture for each test, so a test starts with its own sign-in, and signIn
// is up before the test body calls ctx().
class ScreenPaintTest : public ::testing::Test {
protected:
    std::shared_ptr<IServiceCtx> ctx() const { return signIn.connection.serviceCtx; }

    /// The scene painted one to one into a white 400 x 300 image.
    static QImage render(QGraphicsScene &scene)
    {
        // Source and target rectangles have the same size and origin, so scene point (x, y) lands
        // on pixel (x, y) and the tests can read pixels by scene position.
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, 400, 300), QRectF(0, 0, 400, 300));
        return image;
    }

    rig::ClientSignIn signIn{"admin"};
};

// Draws nothing itself, so the handle and outline pixels found in the image can come from the
// BorderItem alone.
class PlainRegion : public ScreenItem {
public:
    using ScreenItem::ScreenItem;
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}
};

TEST_F(ScreenPaintTest, TheFrameItemDrawsTheHandlesTheLocksAllow)
{
    // The handles array follows the index that ScreenItem::handleRect takes. Under the format lock
    // with a ratio the even indices stay, which are the corners; the odd ones would change one
    // side alone and so break the ratio.
    struct Case {
        const char *name;
        int locks;
        float ratio;
        bool selected;
        bool handles[8];
        bool outline;
    };
    const Case cases[] = {
        {"free", 0, 0, true, {1, 1, 1, 1, 1, 1, 1, 1}, true},
        {"format lock: corners", ScreenItem::FormatLock, 2.0f, true, {1, 0, 1, 0, 1, 0, 1, 0}, true},
        {"format lock without ratio: all", ScreenItem::FormatLock, 0.0f, true, {1, 1, 1, 1, 1, 1, 1, 1}, true},
        {"size lock: none", ScreenItem::SizeLock, 0, true, {0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"not selected: nothing", 0, 0, false, {0, 0, 0, 0, 0, 0, 0, 0}, false},
    };
    // 200 by 100 matches the ratio 2.0 of the format lock case, so the lock has no reason to
    // reshape the region.
    const QRectF rect(100, 50, 200, 100);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto item = ImageItem::Create(ctx());
        place(item, int(rect.x()), int(rect.y()), int(rect.width()), int(rect.height()));
        item->setLockFlags(c.locks);
        item->setAspectRatio(c.ratio);
        QGraphicsScene scene;
        auto *region = new PlainRegion(item, QPixmap(), ImageItem::TYPE_ID);
        region->setSelectable(true);
        scene.addItem(region);
        // Qt ignores setSelected() on an item that isn't selectable, so setSelectable(true) has to
        // come first.
        region->setSelected(c.selected);
        auto *border = new BorderItem;
        scene.addItem(border);
        // A border without a region has an empty rectangle; after setScreenItem() it takes over
        // the region's rectangle, which is why both states are checked before painting.
        EXPECT_EQ(border->boundingRect(), QRectF(0, 0, 0, 0));
        border->setScreenItem(region);
        EXPECT_EQ(border->boundingRect(), rect);
        const QImage image = render(scene);
        for (int h = 0; h < 8; ++h) {
            const QPoint centre = ScreenItem::handleRect(rect, h).center().toPoint();
            // Both sides are booleans: where no handle is expected, the pixel may have whatever
            // other colour lies there, as long as it isn't the handle's.
            EXPECT_EQ(image.pixelColor(centre) == kHandle, c.handles[h]) << "handle " << h;
        }
        // The outline lies 1.5 units inside the left edge, between handles.
        EXPECT_EQ(image.pixelColor(101, 75) == kOutline, c.outline);
    }
}

TEST_F(ScreenPaintTest, TheMediaPictureFollowsTheFillMode)
{
    // A 100 x 100 picture: the left half red, the right half blue, a green
    // band over the top 25 rows; the region is 100 wide and 50 high at
    // (100, 100).
    QImage picture(100, 100, QImage::Format_RGB32);
    // The order matters: blue fills the whole picture, red then covers the left half, and green
    // goes last so that its band crosses both halves.
    picture.fill(Qt::blue);
    {
        QPainter painter(&picture);
        painter.fillRect(0, 0, 50, 100, Qt::red);
        painter.fillRect(0, 0, 100, 25, Qt::green);
    }
    // Worked out for the 100 x 50 region. Fit scales by 0.5 to a square over x 125 to 175, so x
    // 112 shows background. Stretch halves the rows alone: y 103 comes from about row 6, in the
    // green band, and y 125 from row 50, below it. Crop keeps the scale at 1 and shows rows 25 to
    // 75, so y 103 is row 28, just past the band, and red.
    struct Case {
        const char *name;
        short fillMode;
        QRgb atLeftQuarter;  // (112, 125): left of centre
        QRgb nearTop;        // (112, 103): near the top edge
    };
    const Case cases[] = {
        {"fit: a 50 x 50 square in the middle", 0, qRgb(255, 255, 255), qRgb(255, 255, 255)},
        {"stretch: the whole picture squashed", 2, qRgb(255, 0, 0), qRgb(0, 255, 0)},
        {"fill and crop: the centre rows, unsquashed", 3, qRgb(255, 0, 0), qRgb(255, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto item = ImageItem::Create(ctx());
        place(item, 100, 100, 100, 50);
        item->setFillMode(c.fillMode);
        // An opaque white background gives the bars beside the fitted square a known colour, the
        // white that the fit case expects at x 112.
        item->setBackgroundColor(0xffffffffu);
        item->getMediaAssoc()->Attach(Image::Create(ctx()), nullptr);
        QGraphicsScene scene;
        auto *region = new PlaylistScreenItem(item, QPixmap(), ImageItem::TYPE_ID);
        region->setMediaPixmap(QPixmap::fromImage(picture));
        scene.addItem(region);
        const QImage image = render(scene);
        EXPECT_EQ(image.pixel(112, 125), c.atLeftQuarter);
        EXPECT_EQ(image.pixel(112, 103), c.nearTop);
        EXPECT_EQ(image.pixel(140, 125), qRgb(255, 0, 0)); // red left of the centre in every mode
        // In the fitted square x 160 is 35 pixels from its left edge at 125, which is picture
        // column 70 and blue, while x 140 is column 30 and red. In the other two modes the columns
        // are 60 and 40, so the same two probes hold for the three cases.
        EXPECT_EQ(image.pixel(160, 125), qRgb(0, 0, 255));
    }
}

/// A playlist region that notes whether its paint drew anything: it paints
/// once more into a blank image of the scene's size and looks for a pixel.
class ProbeRegion : public PlaylistScreenItem {
public:
    using PlaylistScreenItem::PlaylistScreenItem;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override
    {
        QImage probe(400, 300, QImage::Format_ARGB32_Premultiplied);
        probe.fill(Qt::transparent);
        {
            // The inner block ends this painter before the probe image is compared below.
            QPainter probePainter(&probe);
            PlaylistScreenItem::paint(&probePainter, option, widget);
        }
        QImage blank(probe.size(), probe.format());
        blank.fill(Qt::transparent);
        // A region counts as not drawn either when paint() isn't called or when it returns without
        // touching a pixel. The flag is overwritten on each call, so it tells about the latest
        // paint.
        drew = probe != blank;
        // The real paint follows the probe, so the picture on screen is the same as that of a
        // plain PlaylistScreenItem.
        PlaylistScreenItem::paint(painter, option, widget);
    }
    bool drew = false;
};

TEST_F(ScreenPaintTest, ARegionIsOpaqueWhereItsPaintCoversItWhole)
{
    QImage wide(200, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    QImage square(100, 100, QImage::Format_RGB32);
    square.fill(Qt::red);
    QImage translucent(200, 100, QImage::Format_ARGB32);
    translucent.fill(QColor(255, 0, 0, 128));
    // The region is 100 x 50, ratio 2. The 200 x 100 picture fits it exactly, while the square one
    // shrinks to 50 x 50 and leaves bars, which the background 0 doesn't cover. The top byte of
    // the background is its alpha: 0xff covers what lies below, 0x80 lets it through.
    struct Case {
        const char *name;
        QImage picture;
        short fillMode;
        unsigned background;
        bool media;
        bool opaque;
    };
    const Case cases[] = {
        {"fit, the region's aspect ratio", wide, 1, 0, true, true},
        {"fit with bars", square, 1, 0, true, false},
        {"stretch", square, 2, 0, true, true},
        {"fill and crop", square, 3, 0, true, true},
        {"a picture with alpha", translucent, 1, 0, true, false},
        {"a picture without media attached", wide, 1, 0, false, false},
        {"no picture, an opaque background", QImage(), 1, 0xff336699u, false, true},
        {"no picture, a translucent background", QImage(), 1, 0x80336699u, false, false},
    };
    const QRectF rect(20, 10, 100, 50);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto item = ImageItem::Create(ctx());
        place(item, int(rect.x()), int(rect.y()), int(rect.width()), int(rect.height()));
        item->setFillMode(c.fillMode);
        item->setBackgroundColor(c.background);
        if (c.media)
            item->getMediaAssoc()->Attach(Image::Create(ctx()), nullptr);
        // The region is in no scene and is never painted here: opaqueArea() has to answer from the
        // item, the picture and the fill mode alone.
        PlaylistScreenItem region(item, QPixmap(), ImageItem::TYPE_ID);
        if (!c.picture.isNull())
            region.setMediaPixmap(QPixmap::fromImage(c.picture));
        const QPainterPath area = region.opaqueArea();
        // An opaque region reports its full rectangle, offset (20, 10) included. Otherwise the
        // path is empty, and the bounding rectangle of an empty path equals QRectF().
        EXPECT_EQ(area.boundingRect(), c.opaque ? rect : QRectF());
    }
}

TEST_F(ScreenPaintTest, TheViewLeavesOutRegionsUnderAnOpaqueRegionAndARenderDrawsThemAll)
{
    // The green layer spans 50 to 150 both ways and so lies wholly within the opaque blue one, 0
    // to 200 by 0 to 300. The red layer is 400 wide and sticks out from under blue, and the cyan
    // one is covered only by a layer with alpha 0x80, so both still have to be drawn.
    struct Layer {
        const char *name;
        QRect rect;
        unsigned background;
        bool drawnByTheView;
    };
    const Layer layers[] = {
        // bottom first
        {"wider than everything above", {0, 0, 400, 300}, 0xffff0000u, true},
        {"under the opaque one above", {50, 50, 100, 100}, 0xff00ff00u, false},
        {"opaque", {0, 0, 200, 300}, 0xff0000ffu, true},
        {"under a translucent one", {210, 10, 50, 50}, 0xff00ffffu, true},
        {"translucent", {200, 0, 100, 100}, 0x80ffffffu, true},
    };
    QGraphicsScene scene(0, 0, 400, 300);
    std::vector<ProbeRegion *> regions;
    for (const Layer &layer : layers) {
        auto item = ImageItem::Create(ctx());
        place(item, layer.rect.x(), layer.rect.y(), layer.rect.width(), layer.rect.height());
        item->setBackgroundColor(layer.background);
        auto *region = new ProbeRegion(item, QPixmap(), ImageItem::TYPE_ID);
        // The number of regions so far is the stacking height, so a later entry of the table lies
        // above the earlier ones.
        region->setZValue(static_cast<double>(regions.size()));
        scene.addItem(region);
        regions.push_back(region);
    }
    ScreenView view;
    view.setScene(&scene);
    view.resize(400, 300);
    // grab() paints the view at once without showing a window, so the drew flags are set when it
    // returns.
    const QImage shown = view.grab().toImage();
    for (size_t i = 0; i < regions.size(); ++i)
        EXPECT_EQ(regions[i]->drew, layers[i].drawnByTheView) << layers[i].name;
    // What shows is what a paint of every region shows: the blue region
    // over the green one.
    EXPECT_EQ(shown.pixelColor(shown.rect().center().x() / 4, shown.rect().center().y() / 2), QColor(Qt::blue));

    // Four of the five flags are still true from the grab; without clearing them the second check
    // would pass for those regions even if render() skipped them.
    for (ProbeRegion *region : regions)
        region->drew = false;
    render(scene);
    for (size_t i = 0; i < regions.size(); ++i)
        EXPECT_TRUE(regions[i]->drew) << layers[i].name;
    // Detaches the view from the scene while both still exist; the scene owns the regions and
    // deletes them when it goes.
    view.setScene(nullptr);
}

TEST_F(ScreenPaintTest, ARegionPictureIsDecodedOncePerFileSignatureAndBox)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("picture.png")).toStdString();
    QImage wide(200, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    ASSERT_TRUE(wide.save(QString::fromStdString(path), "PNG"));

    const QPixmap first = PlaylistScreenItem::picture(path, "first", QSize(100, 100));
    EXPECT_EQ(first.size(), QSize(100, 50)); // scaled down into the box
    // Equal cache keys mean that both pixmaps share the same data, so the second call took the
    // stored picture and didn't decode the file again.
    EXPECT_EQ(PlaylistScreenItem::picture(path, "first", QSize(100, 100)).cacheKey(), first.cacheKey());
    // The same path and signature with a larger box must not return the stored 100 x 50 picture.
    // The box only limits the size: a 200 x 100 picture isn't enlarged to 400 x 200.
    EXPECT_EQ(PlaylistScreenItem::picture(path, "first", QSize(400, 400)).size(), QSize(200, 100));

    // Other content under the same path comes with another signature.
    QImage square(50, 50, QImage::Format_RGB32);
    square.fill(Qt::blue);
    ASSERT_TRUE(square.save(QString::fromStdString(path), "PNG"));
    // The path and box are those of the first call, so only the new signature keeps the old red
    // picture from being returned. The size and the colour both show that the new file was read.
    const QPixmap second = PlaylistScreenItem::picture(path, "second", QSize(100, 100));
    EXPECT_EQ(second.size(), QSize(50, 50));
    EXPECT_EQ(second.toImage().pixelColor(0, 0), QColor(Qt::blue));

    // Without a signature the file is decoded every time.
    EXPECT_NE(PlaylistScreenItem::picture(path, "", QSize(100, 100)).cacheKey(),
              PlaylistScreenItem::picture(path, "", QSize(100, 100)).cacheKey());
    // A file that can't be read gives a null pixmap, which callers can test with isNull().
    EXPECT_TRUE(PlaylistScreenItem::picture(path + ".missing", "third", QSize(100, 100)).isNull());
}

} // namespace
