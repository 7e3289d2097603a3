#include "pallwick/kit/uistyle.h"

#include <QGroupBox>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleOption>

#include <algorithm>

namespace {

// The raster engine blends 96 spans or more on its thread pool. A span is
// a row, or the part of a row inside the clip: a widget's clip leaves out
// its opaque children, which splits rows into several spans. Bands of 16
// device rows stay below that up to five spans a row.
constexpr int kBandRows = 16;
// Larger elements are drawn directly: each kept pixmap takes 4 bytes a pixel
// of the cache's few megabytes.
constexpr int kLargestSide = 1024;

/// True when `painter` draws a pixmap kept for an element exactly as the
/// element would draw itself: no rotation or scale, full opacity, "source
/// over", and the element not larger than kLargestSide.
bool canDrawKept(const QPainter *painter, const QRect &rect)
{
    return painter->device() && painter->transform().type() <= QTransform::TxTranslate &&
           painter->opacity() == 1.0 && painter->compositionMode() == QPainter::CompositionMode_SourceOver &&
           !rect.isEmpty() && rect.width() <= kLargestSide && rect.height() <= kLargestSide;
}

/// The cache key of an element's look: `element` (what decides the look
/// of that kind of element), then what every element shares: its size,
/// state, direction, palette and the device's pixel ratio.
QString lookKey(const QString &element, const QStyleOption &option, qreal pixelRatio)
{
    return QStringLiteral("vk-style-") + element +
           QString::asprintf("-%dx%d-%x-%d-%llx-%g", option.rect.width(), option.rect.height(), uint(option.state),
                             int(option.direction), static_cast<unsigned long long>(option.palette.cacheKey()),
                             pixelRatio);
}

/// Blits `pixmap` with its top left corner at `topLeft`, in bands of
/// kBandRows device rows.
void blitInBands(QPainter *painter, QPoint topLeft, const QPixmap &pixmap)
{
    const qreal ratio = pixmap.devicePixelRatio();
    const int rows = std::max(1, static_cast<int>(kBandRows / ratio)); // logical rows per band
    const qreal width = pixmap.width() / ratio;
    const int height = static_cast<int>(pixmap.height() / ratio);
    for (int top = 0; top < height; top += rows) {
        const int band = std::min(rows, height - top);
        painter->drawPixmap(QRectF(topLeft.x(), topLeft.y() + top, width, band), pixmap,
                            QRectF(0, top * ratio, pixmap.width(), band * ratio));
    }
}

/// Draws the element `draw` paints for `option` from the pixmap kept for
/// its look (lookKey of `element`), painting and keeping it first when the
/// cache has none. `draw` gets a copy of `option` moved to the origin.
template <class Option, class Draw>
void drawKept(const QString &element, const Option &option, QPainter *painter, Draw draw)
{
    const qreal ratio = painter->device()->devicePixelRatio();
    const QString fullKey = lookKey(element, option, ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(fullKey, &pixmap)) {
        pixmap = QPixmap((QSizeF(option.rect.size()) * ratio).toSize());
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        Option atOrigin(option);
        atOrigin.rect.moveTo(0, 0);
        QPainter onPixmap(&pixmap);
        draw(atOrigin, &onPixmap);
        onPixmap.end();
        QPixmapCache::insert(fullKey, pixmap);
    }
    blitInBands(painter, option.rect.topLeft(), pixmap);
}

} // namespace

UIStyle::UIStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

void UIStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                            const QWidget *widget) const
{
    const auto *frame = element == PE_FrameGroupBox ? qstyleoption_cast<const QStyleOptionFrame *>(option) : nullptr;
    if (!frame || !canDrawKept(painter, frame->rect)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Fusion leaves room for the title above the frame: the title's height
    // comes from the font, and a box without title or check box has none.
    const auto *box = qobject_cast<const QGroupBox *>(widget);
    const QString key = QString::asprintf("groupbox-%d-%d-%d-%x-%d-%d-%d", frame->fontMetrics.height(),
                                          box && box->isCheckable(), box && box->title().isEmpty(),
                                          uint(frame->features), int(frame->frameShape), frame->lineWidth,
                                          frame->midLineWidth);
    drawKept(key, *frame, painter, [&](const QStyleOptionFrame &atOrigin, QPainter *onPixmap) {
        QProxyStyle::drawPrimitive(element, &atOrigin, onPixmap, widget);
    });
}

void UIStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                 const QWidget *widget) const
{
    // Fusion places a bar's arrows and handle from the origin, not from the
    // option's rectangle; only a bar at the origin, as QScrollBar paints
    // itself, is kept.
    const auto *bar = control == CC_ScrollBar ? qstyleoption_cast<const QStyleOptionSlider *>(option) : nullptr;
    if (!bar || bar->rect.topLeft() != QPoint(0, 0) || !canDrawKept(painter, bar->rect)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QString key = QString::asprintf("scrollbar-%d-%d-%d-%d-%d-%d-%d-%d-%x-%x", int(bar->orientation),
                                          bar->minimum, bar->maximum, bar->sliderPosition, bar->sliderValue,
                                          bar->singleStep, bar->pageStep, int(bar->upsideDown),
                                          uint(bar->subControls), uint(bar->activeSubControls));
    drawKept(key, *bar, painter, [&](const QStyleOptionSlider &atOrigin, QPainter *onPixmap) {
        QProxyStyle::drawComplexControl(control, &atOrigin, onPixmap, widget);
    });
}
