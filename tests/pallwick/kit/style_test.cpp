// The application style paints group-box frames and scroll bars as Fusion
// does, from the pixmaps it keeps as well as the first time.
#include "pallwick/kit/uistyle.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

using Paint = std::function<void(QStyle &, QPainter &)>;

/// What `paint` draws with `style` on a 400 by 500 image (of `ratio`
/// device pixels per pixel) of a colour that shows translucent pixels, the
/// painter set up by `setUp`.
QImage painted(QStyle &style, const std::function<void(QPainter &)> &setUp, const Paint &paint, qreal ratio)
{
    QImage image(QSize(400, 500) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(200, 40, 90));
    QPainter painter(&image);
    setUp(painter);
    paint(style, painter);
    return image;
}

/// The largest difference of one channel between `a` and `b` (same size),
/// and how many pixels differ at all.
std::pair<int, int> difference(const QImage &a, const QImage &b)
{
    int largest = 0, pixels = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            largest = std::max(largest, d);
            pixels += d != 0;
        }
    }
    return {largest, pixels};
}

/// A group box's frame as QGroupBox paints it, at `at`.
Paint groupBoxFrame(const QGroupBox &box, QPoint at)
{
    return [&box, at](QStyle &style, QPainter &painter) {
        QStyleOptionFrame frame;
        frame.initFrom(&box);
        frame.rect = QRect(at, box.size());
        frame.features = box.isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
        style.drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &painter, &box);
    };
}

/// `bar` at `value`, the mouse over `hovered` (SC_None for none), at `at`
/// (QScrollBar paints itself at the origin), clipped to the bar as its own
/// paint is (Fusion's handle outline reaches a pixel past the bar).
Paint scrollBar(const QScrollBar &bar, int value, QStyle::SubControl hovered, QPoint at = {})
{
    return [&bar, value, hovered, at](QStyle &style, QPainter &painter) {
        QStyleOptionSlider slider;
        slider.initFrom(&bar);
        slider.orientation = bar.orientation();
        slider.minimum = bar.minimum();
        slider.maximum = bar.maximum();
        slider.pageStep = bar.pageStep();
        slider.singleStep = bar.singleStep();
        slider.sliderPosition = slider.sliderValue = value;
        slider.subControls = QStyle::SC_All;
        slider.activeSubControls = hovered;
        if (hovered != QStyle::SC_None)
            slider.state |= QStyle::State_MouseOver;
        slider.rect.moveTo(at);
        painter.setClipRect(slider.rect, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        style.drawComplexControl(QStyle::CC_ScrollBar, &slider, &painter, &bar);
    };
}

} // namespace

TEST(UIStyleTest, PaintsGroupBoxFramesAndScrollBarsAsFusionDoes)
{
    QPixmapCache::clear();
    UIStyle ours;
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_NE(fusion, nullptr);

    QGroupBox titled(QStringLiteral("Item Geometry"));
    titled.resize(317, 303);
    QGroupBox untitled;
    untitled.resize(232, 187);
    QGroupBox checkable(QStringLiteral("Timing Properties"));
    checkable.setCheckable(true);
    checkable.resize(317, 260);
    QScrollBar vertical(Qt::Vertical);
    vertical.setRange(0, 400);
    vertical.setPageStep(100);
    vertical.resize(14, 397);
    QScrollBar horizontal(Qt::Horizontal);
    horizontal.setRange(0, 50);
    horizontal.resize(360, 14);

    const auto plain = [](QPainter &) {};
    const auto regionClip = [](QPainter &painter) {
        painter.setClipRegion(QRegion(0, 0, 400, 500) - QRegion(40, 60, 200, 120) - QRegion(5, 300, 30, 30));
    };
    const auto translated = [](QPainter &painter) { painter.translate(7, 5); };
    const auto scaled = [](QPainter &painter) { painter.scale(1.5, 1.25); };
    const auto faded = [](QPainter &painter) { painter.setOpacity(0.5); };

    struct Case {
        const char *name;
        std::function<void(QPainter &)> setUp;
        Paint paint;
        qreal ratio = 1; // device pixels per pixel
    };
    const Case cases[] = {
        {"titled box", plain, groupBoxFrame(titled, {0, 0})},
        {"titled box, clipped around a child", regionClip, groupBoxFrame(titled, {0, 0})},
        {"titled box moved and translated", translated, groupBoxFrame(titled, {12, 30})},
        {"box without a title", regionClip, groupBoxFrame(untitled, {0, 0})},
        {"checkable box", plain, groupBoxFrame(checkable, {0, 0})},
        {"box through a scaling painter", scaled, groupBoxFrame(titled, {0, 0})},
        {"box through a fading painter", faded, groupBoxFrame(titled, {0, 0})},
        {"vertical bar at the top", plain, scrollBar(vertical, 0, QStyle::SC_None)},
        {"vertical bar further down, the same size", regionClip, scrollBar(vertical, 250, QStyle::SC_None)},
        {"vertical bar, mouse over the handle", plain, scrollBar(vertical, 250, QStyle::SC_ScrollBarSlider)},
        {"vertical bar, mouse over the down arrow", translated, scrollBar(vertical, 250, QStyle::SC_ScrollBarAddLine)},
        {"horizontal bar", regionClip, scrollBar(horizontal, 20, QStyle::SC_None)},
        {"horizontal bar through a scaling painter", scaled, scrollBar(horizontal, 20, QStyle::SC_None)},
        {"vertical bar off the origin", plain, scrollBar(vertical, 250, QStyle::SC_None, {10, 20})},
        {"titled box on a screen of two device pixels a pixel", regionClip, groupBoxFrame(titled, {0, 0}), 2},
        {"vertical bar on a screen of two device pixels a pixel", translated, scrollBar(vertical, 100, QStyle::SC_None), 2},
    };
    // Twice: the second round paints from what the first one kept.
    for (int round = 0; round < 2; ++round) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (round ? ", kept" : ", first"));
            const QImage expected = painted(*fusion, c.setUp, c.paint, c.ratio);
            const QImage actual = painted(ours, c.setUp, c.paint, c.ratio);
            ASSERT_NE(expected, painted(*fusion, c.setUp, [](QStyle &, QPainter &) {}, c.ratio)) << "nothing was painted";
            const auto [largest, pixels] = difference(expected, actual);
            // Translucent pixels blended in one step or in two may round
            // apart by one.
            EXPECT_LE(largest, 1) << pixels << " pixels differ";
        }
    }
}

TEST(UIStyleTest, AWindowOfBoxesAndAScrollAreaLooksTheSame)
{
    QPixmapCache::clear();
    UIStyle ours;
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const auto window = [](QStyle *style) {
        auto top = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(top.get());
        auto *box = new QGroupBox(QStringLiteral("Attached Media:"));
        auto *inner = new QVBoxLayout(box);
        inner->addWidget(new QLineEdit(QStringLiteral("picture.png")));
        auto *list = new QListWidget; // an opaque child: the box paints around it
        for (int i = 0; i < 40; ++i)
            list->addItem(QStringLiteral("entry %1").arg(i));
        inner->addWidget(list);
        layout->addWidget(box);
        top->setStyle(style);
        for (QWidget *child : top->findChildren<QWidget *>())
            child->setStyle(style);
        top->resize(320, 420);
        return top;
    };
    const auto shot = [](QWidget &widget) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        widget.render(&image);
        return image;
    };
    auto reference = window(fusion.get());
    auto kept = window(&ours);
    const QImage expected = shot(*reference);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "kept" : "first");
        const auto [largest, pixels] = difference(expected, shot(*kept));
        EXPECT_LE(largest, 1) << pixels << " pixels differ";
    }
}
