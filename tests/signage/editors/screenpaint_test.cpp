// What the canvas paints: the frame item's outline and handles under the
// locks, and the playlist region's media picture under each fill mode.
#include "../screenfixture.h"

#include "editors/screenitem.h"

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

namespace {

using screentest::makePlaylist;
using screentest::place;

const QColor kHandle(30, 140, 255);
const QColor kOutline(50, 50, 255);

class ScreenPaintTest : public ::testing::Test {
protected:
    std::shared_ptr<IServiceCtx> ctx() const { return signIn.connection.serviceCtx; }

    /// The scene painted one to one into a white 400 x 300 image.
    static QImage render(QGraphicsScene &scene)
    {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, 400, 300), QRectF(0, 0, 400, 300));
        return image;
    }

    rig::ClientSignIn signIn{"admin"};
};

class PlainRegion : public ScreenItem {
public:
    using ScreenItem::ScreenItem;
    void paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) override {}
};

TEST_F(ScreenPaintTest, TheFrameItemDrawsTheHandlesTheLocksAllow)
{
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
        region->setSelected(c.selected);
        auto *border = new BorderItem;
        scene.addItem(border);
        EXPECT_EQ(border->boundingRect(), QRectF(0, 0, 0, 0));
        border->setScreenItem(region);
        EXPECT_EQ(border->boundingRect(), rect);
        const QImage image = render(scene);
        for (int h = 0; h < 8; ++h) {
            const QPoint centre = ScreenItem::handleRect(rect, h).center().toPoint();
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
    picture.fill(Qt::blue);
    {
        QPainter painter(&picture);
        painter.fillRect(0, 0, 50, 100, Qt::red);
        painter.fillRect(0, 0, 100, 25, Qt::green);
    }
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
        EXPECT_EQ(image.pixel(160, 125), qRgb(0, 0, 255));
    }
}

} // namespace
