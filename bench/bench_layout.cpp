// Cost of the layout editors' canvas: a three-level playlist of 200 items
// (a parallel root, 9 sequences, 190 image, video, text and web items below
// them) shown as regions and painted into a 960 x 540 image, as the fitted
// view of a 1920 x 1080 screen paints it, beside a baseline of 200 plain
// graphics items at the same rectangles that paint the same background,
// frame and kind icon from values they hold:
//
// - BM_PaintRegions: the regions, which read their geometry, colour and
//   locks from the items' fields at every paint;
// - BM_PaintPlainItems: the plain items;
// - BM_ArrangeForSelection: the template editor arranging the canvas of that
//   playlist for one selected leaf (visibility, selectability, z of every
//   region along the display order), against BM_ArrangePlainItems, which
//   sets the same three attributes on 200 plain QGraphicsRectItems;
// - BM_OrderedChildIndices: the display order of 50 children with repeated
//   and negative positions, read from their associations, against
//   BM_StableSortPairs, one std::stable_sort of the 50 (position, index)
//   pairs already in memory.
//
// One function per row, so that rows of other canvas operations sit beside
// these in the same run.
#include "editors/screenitem.h"
#include "editors/templatedialog.h"
#include "shell/clientcontext.h"

#include "signagemodel.h"
#include "signageschema.h"

#include "tessary/runtime/fwservicectx.h"

#include "cmconfigfile.h"

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int kSequences = 9;
constexpr int kLeavesPerSequence = 190 / kSequences + 1; // the last sequence takes the rest
constexpr int kItems = 200;

/// A plain item: a rectangle with a colour, a frame pen and an icon, painted
/// as a template region paints.
class PlainItem : public QGraphicsItem {
public:
    PlainItem(QRectF rect, QColor colour, QPixmap icon) : m_rect(rect), m_colour(colour), m_icon(std::move(icon))
    {
        m_pen = QPen(QColor(50, 255, 50, 255), 6); // 3 view pixels at the view scale 2
        m_pen.setCapStyle(Qt::SquareCap);
        m_pen.setJoinStyle(Qt::BevelJoin);
    }
    QRectF boundingRect() const override { return m_rect; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        painter->fillRect(m_rect, m_colour);
        painter->save();
        painter->setPen(m_pen);
        painter->drawRect(m_rect.adjusted(3, 3, -3, -3));
        painter->restore();
        const QPixmap icon = m_icon.scaled(int(m_rect.width() / 3), int(m_rect.height() / 3), Qt::KeepAspectRatio,
                                           Qt::FastTransformation);
        painter->drawPixmap(int(m_rect.left() + (m_rect.width() - icon.width()) / 2),
                            int(m_rect.top() + (m_rect.height() - icon.height()) / 2), icon);
    }

private:
    QRectF m_rect;
    QColor m_colour;
    QPen m_pen;
    QPixmap m_icon;
};

/// The playlist, its regions in one scene and the plain items in another.
struct Layout {
    std::string dir;
    std::shared_ptr<FwServiceCtx> ctx;
    std::shared_ptr<Playlist> playlist;
    std::vector<std::shared_ptr<PlaylistItem>> items; // pre-order
    QGraphicsScene regions;
    QGraphicsScene plain;

    Layout()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_layout_XXXXXX").string();
        if (char *made = mkdtemp(pattern.data()))
            dir = made;
        CmConfigFile::instance().setValue(std::string(), CmConfigFile::DATAROOT, dir + "/");
        ctx = std::make_shared<FwServiceCtx>("BenchLayout");
        ctx->init();
        signageschema::build(ctx->fwRootPackage());
        std::shared_ptr<IServiceCtx> serviceCtx = ctx;
        regions.setSceneRect(0, 0, 1920, 1080);
        plain.setSceneRect(0, 0, 1920, 1080);

        playlist = Playlist::Create(serviceCtx);
        playlist->setWidth(1920);
        playlist->setHeight(1080);
        auto root = ParallelItem::Create(serviceCtx);
        setRect(root, QRect(0, 0, 1920, 1080), 0x20000000u);
        playlist->getPlaylistItemAssoc()->Attach(root, nullptr);
        ScreenItem *rootRegion = add(root, nullptr, ":/images/parallel.png", ParallelItem::TYPE_ID);
        int made = 1;
        for (int s = 0; s < kSequences; ++s) {
            auto sequence = SequenceItem::Create(serviceCtx);
            const QRect area((s % 3) * 640, (s / 3) * 360, 640, 360);
            setRect(sequence, area, 0x40102030u);
            attach(root, sequence, s);
            ScreenItem *sequenceRegion = add(sequence, rootRegion, ":/images/sequence.png", SequenceItem::TYPE_ID);
            ++made;
            for (int l = 0; l < kLeavesPerSequence && made < kItems; ++l, ++made) {
                std::shared_ptr<PlaylistItem> leaf;
                const char *icon = nullptr;
                int64_t kind = 0;
                switch (l % 4) {
                case 0: leaf = ImageItem::Create(serviceCtx); icon = ":/images/image.png"; kind = ImageItem::TYPE_ID; break;
                case 1: leaf = VideoItem::Create(serviceCtx); icon = ":/images/video.png"; kind = VideoItem::TYPE_ID; break;
                case 2: leaf = TextItem::Create(serviceCtx); icon = ":/images/text.png"; kind = TextItem::TYPE_ID; break;
                default: leaf = WebItem::Create(serviceCtx); icon = ":/images/web.png"; kind = WebItem::TYPE_ID; break;
                }
                const QRect cell(area.x() + (l % 5) * 128, area.y() + (l / 5) * 90, 120, 80);
                setRect(leaf, cell, 0xff000000u | uint32_t(l * 0x0a0b0c));
                attach(sequence, leaf, l);
                add(leaf, sequenceRegion, icon, kind);
            }
        }
    }
    ~Layout()
    {
        regions.clear();
        plain.clear();
        items.clear();
        playlist.reset();
        ctx.reset();
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }

    static void setRect(const std::shared_ptr<PlaylistItem> &item, QRect r, unsigned int colour)
    {
        item->setX(r.x());
        item->setY(r.y());
        item->setWidth(r.width());
        item->setHeight(r.height());
        item->setBackgroundColor(colour);
    }
    static void attach(const std::shared_ptr<PlaylistItem> &parent, const std::shared_ptr<PlaylistItem> &child,
                       int position)
    {
        auto links = NestedItem(parent->getNode$()).getChildItemAssocV();
        links->Attach(child);
        links->at(links->size() - 1)->setPosition(short(position));
    }
    ScreenItem *add(const std::shared_ptr<PlaylistItem> &item, ScreenItem *parent, const char *icon, int64_t kind)
    {
        const QPixmap pixmap{QLatin1String(icon)};
        auto *region = new TemplateScreenItem(item, pixmap, kind, nullptr, parent);
        region->setSelectable(true);
        region->setZValue(double(items.size()));
        if (parent)
            parent->addChildItem(region);
        regions.addItem(region);
        auto *plainItem = new PlainItem(QRectF(item->getX(), item->getY(), item->getWidth(), item->getHeight()),
                                        QColor::fromRgba(item->getBackgroundColor()), pixmap);
        plainItem->setZValue(double(items.size()));
        plain.addItem(plainItem);
        items.push_back(item);
        return region;
    }
};

std::unique_ptr<Layout> g_layout;
Layout &layout()
{
    if (!g_layout)
        g_layout = std::make_unique<Layout>();
    return *g_layout;
}

void paintScene(benchmark::State &state, QGraphicsScene &scene)
{
    QImage image(960, 540, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, 960, 540), QRectF(0, 0, 1920, 1080));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_PaintRegions(benchmark::State &state)
{
    ScreenItem::setViewScale(2.0);
    paintScene(state, layout().regions);
}

void BM_PaintPlainItems(benchmark::State &state)
{
    paintScene(state, layout().plain);
}

BENCHMARK(BM_PaintRegions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintPlainItems)->Unit(benchmark::kMillisecond);

/// The template editor of the arranging benchmarks; released by main while
/// the application still exists.
std::unique_ptr<TemplateDialog> g_editor;

/// The template editor over a copy of the layout's playlist, which builds its
/// own regions; made once.
TemplateDialog &editor()
{
    std::unique_ptr<TemplateDialog> &dialog = g_editor;
    if (!dialog) {
        Layout &l = layout();
        ClientContext::instance()->serviceCtx = l.ctx;
        l.playlist->setFormat("Landscape");
        auto edited = Template::Create(l.ctx);
        edited->setName("bench");
        edited->getPlaylistAssoc()->Attach(l.playlist->clone(), nullptr);
        dialog = std::make_unique<TemplateDialog>(edited, nullptr);
    }
    return *dialog;
}

void BM_ArrangeForSelection(benchmark::State &state)
{
    TemplateDialog &dialog = editor();
    // A leaf of the fifth sequence: level 2.
    auto root = dialog.playlist()->getPlaylistItem();
    auto sequence = NestedItem(root->getNode$()).getChildItemV()->at(4);
    auto leaf = NestedItem(sequence->getNode$()).getChildItemV()->at(3);
    for (auto _ : state)
        dialog.arrangeFor(leaf);
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_ArrangePlainItems(benchmark::State &state)
{
    QGraphicsScene scene;
    std::vector<QGraphicsRectItem *> items;
    for (int i = 0; i < kItems; ++i) {
        items.push_back(scene.addRect(QRectF((i % 20) * 96, (i / 20) * 108, 90, 100)));
    }
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        int z = 0;
        for (QGraphicsRectItem *item : items) {
            item->setVisible(flip || z % 3 != 0);
            item->setFlag(QGraphicsItem::ItemIsSelectable, flip && z % 2 == 0);
            item->setZValue(z++);
        }
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

BENCHMARK(BM_ArrangeForSelection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArrangePlainItems)->Unit(benchmark::kMicrosecond);

constexpr int kChildren = 50;

/// The Position of child i: mostly its place, every seventh a repeat of the
/// one before, every eleventh negative.
short positionOf(int i)
{
    if (i % 11 == 10)
        return -1;
    if (i % 7 == 6)
        return short(i - 1);
    return short(i);
}

void BM_OrderedChildIndices(benchmark::State &state)
{
    Layout &l = layout();
    auto parent = ParallelItem::Create(l.ctx);
    for (int i = 0; i < kChildren; ++i)
        Layout::attach(parent, ImageItem::Create(l.ctx), positionOf(kChildren - 1 - i));
    for (auto _ : state) {
        auto order = ScreenItem::orderedChildIndices(parent);
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * kChildren);
}

void BM_StableSortPairs(benchmark::State &state)
{
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < kChildren; ++i)
        pairs.emplace_back(positionOf(kChildren - 1 - i), i);
    for (auto _ : state) {
        auto sorted = pairs;
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetItemsProcessed(state.iterations() * kChildren);
}

BENCHMARK(BM_OrderedChildIndices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StableSortPairs)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_editor.reset();
    g_layout.reset();
    return 0;
}
