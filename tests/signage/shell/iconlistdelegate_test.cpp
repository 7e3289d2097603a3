// The tiles of the client's icon lists, painted into images: caption,
// thumbnail or fallback icon by the object's class, the background by hover
// and selection. Pixels are compared with the icon painted alone; captions
// are taken from a paint device that records the texts drawn.
#include "shell/iconlistdelegate.h"

#include "../signagememory.h"

#include "ImageItem.h"
#include "Media.h"
#include "MediaItem_Media.h"
#include "PlaylistItem.h"
#include "TextItem.h"
#include "VideoItem.h"

#include "pallwick/kit/inodeviewlist.h"
#include "tessary/graph/iclassobjectv.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/view/inodeview.h"

#include "ibytebuffer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

/// A paint device that records the texts drawn on it and nothing else.
class TextRecorder : public QPaintDevice {
public:
    QPaintEngine *paintEngine() const override { return &m_engine; }
    std::vector<QString> texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 150;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPath(const QPainterPath &) override {}
        void drawTextItem(const QPointF &, const QTextItem &item) override { texts.push_back(item.text()); }
        Type type() const override { return QPaintEngine::User; }
        std::vector<QString> texts;
    };
    mutable Engine m_engine;
};

QByteArray solidPng(QColor colour, int width = 150, int height = 150)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return bytes;
}

/// A wide picture with a colour ramp, so that any difference in scaling or
/// placing shows in the pixels.
QByteArray rampPng()
{
    QImage image(160, 90, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(x * 255 / 159, y * 255 / 89, (x * y) % 256));
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return bytes;
}

std::shared_ptr<CmByteBuffer> bufferOf(const QByteArray &bytes)
{
    return std::make_shared<CmByteBuffer>(bytes.constData(), static_cast<size_t>(bytes.size()));
}

/// A tile of 150 by 150 pixels: what the delegate paints on white, or the
/// icon alone on the white background the delegate gives a plain tile.
constexpr int kTile = 150;
const QRect kIconRect(5, 5, kTile - 10, kTile - 30);

QImage iconAlone(const QIcon &icon)
{
    QImage image(kTile, kTile, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    if (!icon.isNull())
        icon.paint(&painter, kIconRect, Qt::AlignCenter, QIcon::Normal, QIcon::On);
    return image;
}

/// A list of the objects of one collection, shown with the delegate.
struct TileList {
    signagememory::SignageCtx signage;
    std::shared_ptr<IClassObjectV> items;
    std::shared_ptr<INodeView> view;
    INodeViewList list{nullptr, /*sortable=*/false};
    IconListDelegate *delegate = new IconListDelegate(&list);

    explicit TileList(int64_t typeId, const char *scopeText)
    {
        items = std::make_shared<IClassObjectV>(IClassObjectV::Create(signage.ctx, typeId));
        scope = IScope::Create(signage.ctx, scopeText);
        scope->rootScopeItem()->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_NONE, true);
    }
    template <class T>
    std::shared_ptr<T> add()
    {
        auto object = T::Create(signage.ctx);
        items->Add(object);
        return object;
    }
    void show()
    {
        view = INodeView::Create(items, scope);
        list.setNodeView(view);
        list.setItemDelegate(delegate);
    }
    QStyleOptionViewItem option(QStyle::State state = QStyle::State_Enabled) const
    {
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, kTile, kTile);
        option.state = state;
        option.font = list.font();
        return option;
    }
    QImage paint(int row, QStyle::State state = QStyle::State_Enabled) const
    {
        QImage image(kTile, kTile, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        delegate->paint(&painter, option(state), list.model()->index(row, 0));
        return image;
    }
    std::vector<QString> texts(int row) const
    {
        TextRecorder recorder;
        QPainter painter(&recorder);
        delegate->paint(&painter, option(), list.model()->index(row, 0));
        painter.end();
        return recorder.texts();
    }
    std::shared_ptr<IScope> scope;
};

/// Whether the icon area of `tile` equals that of `expected`, pixel by
/// pixel; names the first pixel that differs.
bool sameIcon(const QImage &tile, const QImage &expected)
{
    const QImage a = tile.copy(kIconRect).convertToFormat(QImage::Format_ARGB32);
    const QImage b = expected.copy(kIconRect).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ADD_FAILURE() << "pixel " << x << "," << y << " of the icon area: " << std::hex << a.pixel(x, y)
                              << " instead of " << b.pixel(x, y);
                return false;
            }
        }
    }
    return true;
}

TEST(IconListDelegateTest, PlaylistItemsShowKindIdAndTheirMediaThumbnail)
{
    TileList t(PlaylistItem::TYPE_ID, "PlaylistItem");
    auto video = t.add<VideoItem>();
    signagememory::setStoredId(video, 42);
    auto text = t.add<TextItem>();
    auto image = t.add<ImageItem>();
    auto media = Media::Create(t.signage.ctx);
    media->setIcon(IFileInfo::Create("clip.mp4-icon.png", std::string()));
    video->getMediaAssoc()->Attach(media, nullptr);
    t.show();
    ASSERT_EQ(t.list.model()->rowCount(), 3);

    EXPECT_EQ(t.texts(0), std::vector<QString>{QStringLiteral("Video: 42")});
    ASSERT_LT(text->id(), 0);
    EXPECT_EQ(t.texts(1), std::vector<QString>{QStringLiteral("Text: ") + QString::number(text->id())});
    EXPECT_EQ(t.texts(2), std::vector<QString>{QStringLiteral("Image: ") + QString::number(image->id())});

    // The fallback icons are the client's own pictures, so the comparisons
    // below see them.
    for (const char *path : {":/images/video.png", ":/images/text.png", ":/images/image.png"})
        ASSERT_TRUE(QFile::exists(QString::fromLatin1(path))) << path;
    ASSERT_NE(iconAlone(QIcon(":/images/video.png")), iconAlone(QIcon()));

    // Before the thumbnail is in memory: the video icon; an image item
    // without media: the image icon; a text item: the text icon.
    EXPECT_TRUE(sameIcon(t.paint(0), iconAlone(QIcon(":/images/video.png"))));
    EXPECT_TRUE(sameIcon(t.paint(1), iconAlone(QIcon(":/images/text.png"))));
    EXPECT_TRUE(sameIcon(t.paint(2), iconAlone(QIcon(":/images/image.png"))));

    // Once it arrived: the media's thumbnail, as the icon made from it
    // paints it; again the same on a second paint.
    const QByteArray ramp = rampPng();
    media->getIcon()->setMemCache(bufferOf(ramp));
    QPixmap thumbnail;
    ASSERT_TRUE(thumbnail.loadFromData(ramp, "PNG"));
    const QImage expected = iconAlone(QIcon(thumbnail));
    EXPECT_NE(expected, iconAlone(QIcon()));
    EXPECT_TRUE(sameIcon(t.paint(0), expected));
    EXPECT_TRUE(sameIcon(t.paint(0), expected));

    // A new thumbnail replaces the buffer; the tile follows it.
    media->getIcon()->setMemCache(bufferOf(solidPng(Qt::blue)));
    EXPECT_EQ(t.paint(0).pixelColor(kTile / 2, kTile / 2), QColor(Qt::blue));
    // Bytes that are no PNG give no icon at all, not the fallback.
    media->getIcon()->setMemCache(bufferOf(QByteArray("not a picture")));
    EXPECT_TRUE(sameIcon(t.paint(0), iconAlone(QIcon())));
}

TEST(IconListDelegateTest, MediaWithoutThumbnailShowsNotAvailableAndItsFileName)
{
    TileList t(Media::TYPE_ID, "Media");
    auto waiting = t.add<Media>();
    waiting->setMediaFile(IFileInfo::Create("beach.png", std::string()));
    waiting->setIcon(IFileInfo::Create("beach.png-icon.png", std::string()));
    auto noIcon = t.add<Media>();
    noIcon->setMediaFile(IFileInfo::Create("a very long file name that cannot fit in a tile.png", std::string()));
    t.show();

    EXPECT_EQ(t.texts(0), std::vector<QString>{QStringLiteral("beach.png")});
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/images/not_available.png")));
    EXPECT_TRUE(sameIcon(t.paint(0), iconAlone(QIcon(":/images/not_available.png"))));
    EXPECT_TRUE(sameIcon(t.paint(1), iconAlone(QIcon(":/images/not_available.png"))));

    // A long caption is cut at the right with an ellipsis, to the strip.
    const std::vector<QString> texts = t.texts(1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].endsWith(QChar(0x2026))) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("a very"))) << texts[0].toStdString();
    EXPECT_LE(QFontMetrics(t.list.font()).horizontalAdvance(texts[0]), kTile);
}

TEST(IconListDelegateTest, BackgroundFollowsHoverAndSelection)
{
    struct Case {
        const char *name;
        QStyle::State state;
        QColor fill;
        QColor edge; // the pixel at (1, 1): the outline when there is one
    };
    const QColor selected(204, 228, 247), outline(138, 178, 200);
    const QStyle::State on = QStyle::State_Enabled;
    const Case cases[] = {
        {"plain", on, Qt::white, Qt::white},
        {"hover and selected", on | QStyle::State_MouseOver | QStyle::State_Selected | QStyle::State_Active, selected,
         outline},
        {"hover", on | QStyle::State_MouseOver | QStyle::State_Active, QColor(221, 236, 247), QColor(221, 236, 247)},
        {"selected, active view", on | QStyle::State_Selected | QStyle::State_Active, selected, outline},
        {"selected, inactive view", on | QStyle::State_Selected, QColor(217, 217, 217), QColor(217, 217, 217)},
    };
    TileList t(PlaylistItem::TYPE_ID, "PlaylistItem");
    t.add<TextItem>();
    t.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage tile = t.paint(0, c.state);
        // The option's rectangle shrunk by one pixel: the outermost ring
        // keeps what was there (black).
        EXPECT_EQ(tile.pixelColor(0, 0), QColor(Qt::black));
        EXPECT_EQ(tile.pixelColor(1, 1), c.edge);
        EXPECT_EQ(tile.pixelColor(3, 70), c.fill);
    }
}

TEST(IconListDelegateTest, AGivenTileSizeLaysOutAndPaintsAsTheItemRuleOfAStyleSheet)
{
    // The layout editor's list of child items: tiles of 110 by 80 with a
    // margin of 5, once by a style sheet's item rule, once by the delegate.
    // Both lists hold the same items (same kinds, same ids, so the same
    // captions), more than fit, so that the scroll bar shows too.
    TileList bySheet(PlaylistItem::TYPE_ID, "PlaylistItem");
    TileList byDelegate(PlaylistItem::TYPE_ID, "PlaylistItem");
    byDelegate.delegate = new IconListDelegate(&byDelegate.list, QSize(120, 90));
    bySheet.list.setStyleSheet(QStringLiteral("QListView::item{ width: 110; height: 80; margin: 5}"));
    for (TileList *t : {&bySheet, &byDelegate}) {
        for (int i = 0; i < 9; ++i) {
            std::shared_ptr<PlaylistItem> item;
            switch (i % 3) {
            case 0: item = t->add<VideoItem>(); break;
            case 1: item = t->add<TextItem>(); break;
            default: item = t->add<ImageItem>(); break;
            }
            signagememory::setStoredId(item, 100 + i);
        }
        t->show();
        t->list.setSpacing(3);
        t->list.setFixedHeight(150);
        t->list.setFlow(QListView::LeftToRight);
        t->list.setWrapping(false);
        t->list.resize(700, 150);
        t->list.show();
        ASSERT_EQ(t->list.model()->rowCount(), 9);
    }
    QCoreApplication::processEvents();

    for (int row = 0; row < 9; ++row) {
        SCOPED_TRACE(row);
        const QModelIndex index = byDelegate.list.model()->index(row, 0);
        EXPECT_EQ(byDelegate.list.visualRect(index), bySheet.list.visualRect(bySheet.list.model()->index(row, 0)));
        EXPECT_EQ(byDelegate.list.visualRect(index).width(), 120);
    }
    ASSERT_TRUE(byDelegate.list.horizontalScrollBar()->isVisible());
    const QImage sheet = bySheet.list.grab().toImage();
    const QImage delegate = byDelegate.list.grab().toImage();
    ASSERT_EQ(delegate.size(), sheet.size());
    int differing = 0;
    for (int y = 0; y < sheet.height(); ++y)
        for (int x = 0; x < sheet.width(); ++x)
            differing += sheet.pixel(x, y) != delegate.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

} // namespace
