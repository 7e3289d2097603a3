// Cost of the playlist editor's picture work on a playlist of 50 image items,
// each showing its own 3840 x 2160 photo-like JPEG on a 1920 x 1080 region
// (fill mode "Fit"), beside plain QImage baselines doing the same picture
// work without the editor:
//
// - playlist/open editor: the editor built on the playlist (every region's
//   picture loaded and scaled down to the screen), then closed;
//   baseline/load+downscale: QImage load and smooth downscale to
//   1920 x 1080 of the same 50 files;
// - playlist/first save's copies: the scaled copies the first save after
//   opening writes (50 JPEGs at 1920 x 1080); baseline/load+scale+jpeg:
//   QImage load, smooth scale to 1920 x 1080 and JPEG write of the same 50
//   files. The server part of the save is left out: for a playlist whose
//   media are new it is dominated by uploading the 50 source files;
// - playlist/copies after reopen: the same work in a new editor on a
//   playlist whose copies exist but do not say what they were made from,
//   as after reading it anew: every copy is rebuilt.
// Smooth scaling runs on Qt's thread pool, so CPU time is the process's.
#include "benchqt.h"

#include "editors/playlistdialog.h"
#include "rig/clientsignin.h"
#include "shell/clientcontext.h"
#include "support/faultsvr/faultsvr.h"

#include "signagemodel.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/fwmain.h"
#include "tessary/runtime/iservicectx.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kItems = 50;
constexpr int kWidth = 3840, kHeight = 2160;

/// A photo-like picture: smooth gradients with mild noise, so that decoding
/// and scaling cost what a photo costs.
QImage photo(int seed)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    uint32_t state = 2654435761u * uint32_t(seed + 1);
    for (int y = 0; y < kHeight; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 28);
            line[x] = qRgb((x * 255 / kWidth + noise) & 255, (y * 255 / kHeight + noise) & 255,
                           ((x + y + seed * 40) / 24 + noise) & 255);
        }
    }
    return image;
}

struct Fixture {
    Fixture()
    {
        signIn = std::make_unique<rig::ClientSignIn>("admin");
        for (int i = 0; i < kItems; ++i) {
            const QString path = dir.filePath(QStringLiteral("photo%1.jpg").arg(i));
            if (!photo(i).save(path, "JPG", 90)) {
                std::fprintf(stderr, "bench_playlist: cannot write %s\n", qPrintable(path));
                std::exit(1);
            }
            files.push_back(path);
        }
    }

    /// A new playlist of the 50 image items.
    std::shared_ptr<Playlist> playlist(const std::string &name) const
    {
        auto ctx = ClientContext::instance()->serviceCtx;
        auto root = SequenceItem::Create(ctx);
        root->setWidth(1920);
        root->setHeight(1080);
        root->setDurationMode(2);
        for (int i = 0; i < kItems; ++i) {
            auto image = ImageItem::Create(ctx);
            image->setWidth(1920);
            image->setHeight(1080);
            image->setFillMode(1);
            image->setBegin(ITime(0, 0));
            image->setDuration(ITime(0, 0, 10));
            auto media = Image::Create(ctx);
            media->setWidth(kWidth);
            media->setHeight(kHeight);
            const std::string file = files[static_cast<size_t>(i)].toStdString();
            media->setMediaFile(IFileInfo::Create("photo" + std::to_string(i) + ".jpg", file));
            image->getMediaAssoc()->Attach(media, nullptr);
            auto links = root->getChildItemAssocV();
            links->Attach(image);
            links->at(links->size() - 1)->setPosition(static_cast<short>(i));
        }
        auto playlist = Playlist::Create(ctx);
        playlist->setWidth(1920);
        playlist->setHeight(1080);
        playlist->setFormat("Landscape");
        playlist->setName(name);
        playlist->getPlaylistItemAssoc()->Attach(root, nullptr);
        playlist->setGroupOwnerIdRecursive(ClientContext::instance()->ownerGroupId(), nullptr);
        return playlist;
    }

    std::unique_ptr<rig::ClientSignIn> signIn;
    QTemporaryDir dir;
    std::vector<QString> files;
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_OpenEditor(benchmark::State &state)
{
    auto playlist = fixture().playlist("open");
    for (auto _ : state) {
        PlaylistDialog dialog(playlist, nullptr);
        benchmark::DoNotOptimize(&dialog);
    }
    state.counters["items"] = kItems;
}
BENCHMARK(BM_OpenEditor)->Name("playlist/open editor")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_LoadDownscale(benchmark::State &state)
{
    for (auto _ : state) {
        for (const QString &file : fixture().files) {
            QImage image(file);
            benchmark::DoNotOptimize(image.scaled(1920, 1080, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    }
}
BENCHMARK(BM_LoadDownscale)->Name("baseline/load+downscale")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_FirstSaveCopies(benchmark::State &state)
{
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto playlist = fixture().playlist("first save " + std::to_string(round++));
        auto dialog = std::make_unique<PlaylistDialog>(playlist, nullptr);
        state.ResumeTiming();
        dialog->updateScaledCopies();
        state.PauseTiming();
        dialog.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSaveCopies)->Name("playlist/first save's copies")->Unit(benchmark::kMillisecond)->Iterations(3)
    ->MeasureProcessCPUTime();

void BM_LoadScaleWrite(benchmark::State &state)
{
    QTemporaryDir out;
    for (auto _ : state) {
        int i = 0;
        for (const QString &file : fixture().files) {
            const QImage scaled = QImage(file).scaled(1920, 1080, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            scaled.save(out.filePath(QStringLiteral("copy%1.jpg").arg(i++)));
        }
    }
}
BENCHMARK(BM_LoadScaleWrite)->Name("baseline/load+scale+jpeg")->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

void BM_CopiesAfterReopen(benchmark::State &state)
{
    auto playlist = fixture().playlist("reopened");
    {
        PlaylistDialog first(playlist, nullptr);
        first.updateScaledCopies();
    }
    for (auto _ : state) {
        state.PauseTiming();
        // What a playlist read anew holds: copies without their source.
        for (size_t i = 0; i < kItems; ++i) {
            auto item = NestedItem(playlist->getPlaylistItem()->getNode$()).getChildItemV()->at(i);
            MediaItem(item->getNode$()).getMediaScaled()->setUserData(IVariantEx());
        }
        auto dialog = std::make_unique<PlaylistDialog>(playlist, nullptr);
        state.ResumeTiming();
        dialog->updateScaledCopies();
        state.PauseTiming();
        dialog.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CopiesAfterReopen)->Name("playlist/copies after reopen")->Unit(benchmark::kMillisecond)->Iterations(3)
    ->MeasureProcessCPUTime();

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(benchqt::withoutDebugLines);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    FwMain::instance().setServerLibraryDir(faultsvr::libraryDir());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
