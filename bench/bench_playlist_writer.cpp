// Cost of writing the preview document of a 1000-item playlist with
// QmlPlaylistWriter, beside a plain baseline that writes the same bytes with
// fprintf from lines prepared beforehand:
//
// - BM_QmlPlaylistWriter: the writer on the in-memory playlist (model reads,
//   element names, escaping, file URLs, and the file itself);
// - BM_FprintfSameBytes: fopen, one fprintf per line of the same document,
//   fclose.
//
// The playlist is a sequence of 100 parallel groups, each holding three
// image items with scaled copies, three text items and three video items
// (1000 items with the root). The writer aims at 3x the baseline or less.
#include "editors/qmlplaylistwriter.h"

#include "signageschema.h"
#include "signagemodel.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/fwservicectx.h"

#include "cmconfigfile.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Builds one playlist in memory on first use, has the writer put it on disk once, and keeps that
// output as the reference for both benchmarks. One benchmark repeats the writer's work from the
// playlist, the other replays the stored lines, and both overwrite the same file in a temporary
// directory. They report throughput against the same byte count, so their rates compare directly.
// main releases the shared document while the QApplication still exists.
constexpr int kGroups = 100;

struct Document {
    std::string dir;
    std::shared_ptr<FwServiceCtx> ctx;
    std::shared_ptr<Playlist> playlist;
    std::vector<std::string> lines; // the written document split at its line breaks
    std::string bytes;

    Document()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_playlist_writer_XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer of the
        // string's own.
        if (char *made = mkdtemp(pattern.data()))
            dir = made;
        CmConfigFile::instance().setValue(std::string(), CmConfigFile::DATAROOT, dir + "/");
        ctx = std::make_shared<FwServiceCtx>("BenchPlaylistWriter");
        ctx->init();
        signageschema::build(ctx->fwRootPackage());
        std::shared_ptr<IServiceCtx> serviceCtx = ctx;

        // The name is what follows the last slash: "/srv/media/clip 5.mp4" gives "clip 5.mp4".
        // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
        auto media = [&](const std::string &path) {
            auto object = Media::Create(serviceCtx);
            object->setMediaFile(IFileInfo::Create(path.substr(path.rfind('/') + 1), path));
            return object;
        };
        auto place = [](const std::shared_ptr<PlaylistItem> &item, int x, int y) {
            item->setX(x);
            item->setY(y);
            item->setWidth(640);
            item->setHeight(360);
            item->setDuration(ITime(0, 0, 10));
            item->setBackgroundColor(0xFF102030u);
        };
        // The position belongs to the link between parent and child, not to the child, so it is
        // set on the link just attached at the end.
        auto addChild = [](const std::shared_ptr<NestedItem> &parent, const std::shared_ptr<PlaylistItem> &child,
                           short position) {
            auto links = parent->getChildItemAssocV();
            links->Attach(child);
            links->at(links->size() - 1)->setPosition(position);
        };

        auto root = SequenceItem::Create(serviceCtx);
        place(root, 0, 0);
        for (int g = 0; g < kGroups; ++g) {
            auto group = ParallelItem::Create(serviceCtx);
            place(group, 0, 0);
            for (short i = 0; i < 9; ++i) {
                std::shared_ptr<PlaylistItem> child;
                // Numbers run on across groups, so no two children share one: group 2, child 4
                // gives 22, and the last is 99 * 9 + 8 = 899.
                const std::string n = std::to_string(g * 9 + i);
                if (i % 3 == 0) {
                    auto image = ImageItem::Create(serviceCtx);
                    image->getMediaAssoc()->Attach(media("/srv/media/picture " + n + ".jpg"), nullptr);
                    image->getMediaScaledAssoc()->Attach(media(dir + "/scaled " + n + ".jpg"), nullptr);
                    child = image;
                } else if (i % 3 == 1) {
                    auto text = TextItem::Create(serviceCtx);
                    // Markup, double quotes and an apostrophe give the writer's escaping something
                    // to do, as the spaces in the media names do for file URLs.
                    text->setText("<b>Offer " + n + "</b> \"today\" only, it's here");
                    text->setFontFamily("Roboto");
                    text->setTextSize(48);
                    child = text;
                } else {
                    auto video = VideoItem::Create(serviceCtx);
                    video->getMediaAssoc()->Attach(media("/srv/media/clip " + n + ".mp4"), nullptr);
                    child = video;
                }
                // The nine children tile the 1920x1080 playlist in a 3x3 grid of 640x360 cells.
                // Child 5 lands at x 1280, y 360.
                place(child, (i % 3) * 640, (i / 3) * 360);
                addChild(group, child, i);
            }
            addChild(root, group, static_cast<short>(g));
        }
        playlist = Playlist::Create(serviceCtx);
        playlist->setWidth(1920);
        playlist->setHeight(1080);
        playlist->getPlaylistItemAssoc()->Attach(root, nullptr);

        QmlPlaylistWriter(nullptr).write(playlist, path());
        std::ifstream in(path(), std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        bytes = read.str();
        // The document starts with a line break: each line is the text
        // after one.
        size_t at = 1;
        // For "\na\nb" this stores "a", then "b". A final line break yields a last empty line,
        // which the baseline needs to reproduce that break.
        while (true) {
            const size_t next = bytes.find('\n', at);
            lines.push_back(bytes.substr(at, next == std::string::npos ? std::string::npos : next - at));
            if (next == std::string::npos)
                break;
            at = next + 1;
        }
    }
    ~Document()
    {
        // The playlist's objects were created on the context, so they are let go before it. The
        // error_code overload keeps a failed removal from throwing out of the destructor.
        playlist.reset();
        ctx.reset();
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }
    std::string path() const { return dir + "/Playlist.qml"; }
};

std::unique_ptr<Document> g_document;

// The library may call a benchmark function several times while it settles the iteration count;
// the document is still built once, and outside the timed loops.
Document &document()
{
    if (!g_document)
        g_document = std::make_unique<Document>();
    return *g_document;
}

void BM_QmlPlaylistWriter(benchmark::State &state)
{
    Document &d = document();
    const std::string path = d.path();
    for (auto _ : state) {
        QmlPlaylistWriter writer(nullptr);
        writer.write(d.playlist, path);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(d.bytes.size()));
    state.counters["lines"] = double(d.lines.size());
}

void BM_FprintfSameBytes(benchmark::State &state)
{
    Document &d = document();
    const std::string path = d.path();
    for (auto _ : state) {
        std::FILE *file = std::fopen(path.c_str(), "wb");
        // SkipWithError does not leave the loop by itself, so the break is needed.
        if (!file) {
            state.SkipWithError("cannot open the document");
            break;
        }
        // The break goes before each line, matching how the lines were split. Passing the text
        // through "%s" keeps a percent sign in it from being read as a format.
        for (const std::string &line : d.lines)
            std::fprintf(file, "\n%s", line.c_str());
        std::fclose(file);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(d.bytes.size()));
}

BENCHMARK(BM_QmlPlaylistWriter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FprintfSameBytes)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // A platform chosen by the caller is kept. The default must be set before QApplication is
    // constructed, which is when Qt picks its platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // QApplication and Initialize each take the arguments they know out of argv, so what remains
    // here is unknown to both and ends the run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_document.reset();
    return 0;
}
