// Cost of painting the client's icon-list tiles: 2 000 media, each with its
// own 150 by 150 PNG thumbnail in memory, painted one after the other by
// IconListDelegate into a 150 by 150 image, beside plain baselines that
// paint the same tile with QPainter calls alone (white background, the
// thumbnail drawn into the icon area, the elided file name below it):
//
// - BM_DelegateTiles: the delegate as a list repaints it, thumbnails already
//   decoded by earlier paints (its pixmap cache is warm);
// - BM_DelegateTilesFirstPaint: a fresh delegate per pass, so every
//   thumbnail is decoded once, as on the first paint of a page;
// - BM_PixmapTiles: drawPixmap of pixmaps decoded before the loop;
// - BM_PixmapTilesDecoding: the same, decoding each PNG on every paint;
//   with smooth:1 also scaling it smoothly into the icon area, as QIcon
//   does for the delegate (the delegate's first paint does both).
//
// The thumbnails are noisy pictures, so that decoding costs what a photo's
// thumbnail costs rather than what a solid colour does.
#include "shell/iconlistdelegate.h"

#include "Media.h"
#include "signageschema.h"

#include "pallwick/kit/inodeviewlist.h"
#include "tessary/graph/iclassobjectv.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/fwservicectx.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/view/inodeview.h"

#include "cmconfigfile.h"
#include "ibytebuffer.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionViewItem>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int kTiles = 2000;
constexpr int kTile = 150;

QByteArray noisyPng(int seed)
{
    QImage image(kTile, kTile, QImage::Format_RGB32);
    uint32_t state = 2654435761u * uint32_t(seed + 1);
    for (int y = 0; y < kTile; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < kTile; ++x) {
            state = state * 1664525u + 1013904223u;
            line[x] = qRgb((x + seed) & 0xff, (y * 2) & 0xff, int(state >> 24) & 0x3f);
        }
    }
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return bytes;
}

/// The media of the benchmark in a list view, and the same thumbnails and
/// captions for the baselines.
struct Tiles {
    std::string dir;
    std::shared_ptr<FwServiceCtx> ctx;
    std::shared_ptr<IClassObjectV> media;
    std::shared_ptr<INodeView> view;
    std::unique_ptr<INodeViewList> list;
    std::vector<QByteArray> pngs;
    std::vector<QPixmap> pixmaps;
    std::vector<QString> captions;

    Tiles()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_tiles_XXXXXX").string();
        if (char *made = mkdtemp(pattern.data()))
            dir = made;
        CmConfigFile::instance().setValue(std::string(), CmConfigFile::DATAROOT, dir + "/");
        ctx = std::make_shared<FwServiceCtx>("BenchTiles");
        ctx->init();
        signageschema::build(ctx->fwRootPackage());
        std::shared_ptr<IServiceCtx> serviceCtx = ctx;
        media = std::make_shared<IClassObjectV>(IClassObjectV::Create(serviceCtx, Media::TYPE_ID));
        for (int i = 0; i < kTiles; ++i) {
            const QByteArray png = noisyPng(i);
            const QString name = QStringLiteral("holiday picture %1.png").arg(i, 4, 10, QLatin1Char('0'));
            auto object = Media::Create(serviceCtx);
            object->setMediaFile(IFileInfo::Create(name.toStdString(), std::string()));
            auto icon = IFileInfo::Create((name + "-icon.png").toStdString(), std::string());
            icon->setMemCache(std::make_shared<CmByteBuffer>(png.constData(), size_t(png.size())));
            object->setIcon(icon);
            media->Add(object);
            pngs.push_back(png);
            QPixmap pixmap;
            pixmap.loadFromData(png, "PNG");
            pixmaps.push_back(pixmap);
            captions.push_back(name);
        }
        auto scope = IScope::Create(serviceCtx, "Media");
        scope->rootScopeItem()->setAppliedPermissionsMode(IAPPLIED_PERMISSIONS_NONE, true);
        view = INodeView::Create(media, scope);
        list = std::make_unique<INodeViewList>(view, nullptr, /*sortable=*/false);
    }
    ~Tiles()
    {
        list.reset();
        view.reset();
        media.reset();
        ctx.reset();
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }
    QStyleOptionViewItem option() const
    {
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, kTile, kTile);
        option.state = QStyle::State_Enabled;
        option.font = list->font();
        return option;
    }
};

// Made on first use, destroyed before the application object.
std::unique_ptr<Tiles> g_tiles;

Tiles &tiles()
{
    if (!g_tiles)
        g_tiles = std::make_unique<Tiles>();
    return *g_tiles;
}

/// What the delegate draws for a plain tile, with QPainter calls alone.
void paintPlain(QPainter &painter, const QPixmap &pixmap, const QString &caption, bool smooth = false)
{
    const QRect rect(0, 0, kTile, kTile);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRect(rect.adjusted(1, 1, -1, -1));
    const QRect strip = rect.adjusted(0, rect.height() - 25, 0, -5);
    painter.setPen(QPen());
    painter.drawText(strip, Qt::AlignCenter, painter.fontMetrics().elidedText(caption, Qt::ElideRight, strip.width()));
    const QRect iconArea = rect.adjusted(5, 5, -5, -25);
    const QSize size = pixmap.size().scaled(iconArea.size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), size);
    target.moveCenter(iconArea.center());
    if (smooth)
        painter.drawPixmap(target.topLeft(), pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    else
        painter.drawPixmap(target, pixmap);
}

void paintDelegate(benchmark::State &state, bool freshDelegate)
{
    Tiles &t = tiles();
    QImage image(kTile, kTile, QImage::Format_ARGB32_Premultiplied);
    const QStyleOptionViewItem option = t.option();
    QAbstractItemModel *model = t.list->model();
    auto delegate = std::make_unique<IconListDelegate>();
    // One pass first, so that the warm case starts warm.
    {
        QPainter painter(&image);
        for (int row = 0; row < kTiles; ++row)
            delegate->paint(&painter, option, model->index(row, 0));
    }
    for (auto _ : state) {
        if (freshDelegate) {
            state.PauseTiming();
            delegate = std::make_unique<IconListDelegate>();
            state.ResumeTiming();
        }
        QPainter painter(&image);
        for (int row = 0; row < kTiles; ++row)
            delegate->paint(&painter, option, model->index(row, 0));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kTiles);
}

void BM_DelegateTiles(benchmark::State &state)
{
    paintDelegate(state, false);
}

void BM_DelegateTilesFirstPaint(benchmark::State &state)
{
    paintDelegate(state, true);
}

void BM_PixmapTiles(benchmark::State &state)
{
    Tiles &t = tiles();
    QImage image(kTile, kTile, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setFont(t.list->font());
        for (int i = 0; i < kTiles; ++i)
            paintPlain(painter, t.pixmaps[size_t(i)], t.captions[size_t(i)]);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kTiles);
}

void BM_PixmapTilesDecoding(benchmark::State &state)
{
    const bool smooth = state.range(0) != 0;
    Tiles &t = tiles();
    QImage image(kTile, kTile, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setFont(t.list->font());
        for (int i = 0; i < kTiles; ++i) {
            QPixmap pixmap;
            pixmap.loadFromData(t.pngs[size_t(i)], "PNG");
            paintPlain(painter, pixmap, t.captions[size_t(i)], smooth);
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kTiles);
}

BENCHMARK(BM_DelegateTiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelegateTilesFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmapTiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmapTilesDecoding)->ArgName("smooth")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
    g_tiles.reset();
    return 0;
}
