// Cost of the media library's FFmpeg work on a 2-second 1920x1080 MPEG-4
// clip encoded at start-up, one function per row:
//
// - BM_GrabberRandomFrame: VideoFrameGrabber::randomFrame, its targets set
//   through the target hook to a fixed walk over the clip;
// - BM_RawSeekDecodeConvert: the fair baseline, the same targets with plain
//   libav calls: seek, decode until the first frame, the same bilinear
//   conversion to BGRA into a new buffer of the picture's size.
//
// Both keep the file open between grabs, as the import dialog keeps one
// grabber per file.
#include "media/videoframegrabber.h"

#include "testmedia.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

/// The clip, written once into the temporary directory.
const std::string &fullHdClip()
{
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() / "vkbench_media_1080p.mp4").string();
        testmedia::writeClip(file, testmedia::fullHd());
        return file;
    }();
    return path;
}

/// The i-th target of the walk: 0 ... duration in 7 uneven steps.
int64_t target(int64_t duration, int64_t i)
{
    return duration > 0 ? (i * duration * 3 / 7) % (duration + 1) : 0;
}

void BM_GrabberRandomFrame(benchmark::State &state)
{
    VideoFrameGrabber grabber;
    grabber.open(QString::fromStdString(fullHdClip()));
    int64_t i = 0;
    grabber.setTargetHook([&](int64_t duration, int64_t) { return target(duration, i++); });
    for (auto _ : state) {
        const QImage image = grabber.randomFrame();
        if (image.isNull())
            state.SkipWithError("no picture");
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_RawSeekDecodeConvert(benchmark::State &state)
{
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, fullHdClip().c_str(), nullptr, nullptr) != 0
        || avformat_find_stream_info(format, nullptr) < 0)
        throw std::runtime_error("cannot open the clip");
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec *codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
    AVCodecContext *decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    const int width = decoder->width, height = decoder->height;
    int64_t i = 0;
    for (auto _ : state) {
        const int64_t at = target(format->duration, i++);
        avformat_seek_file(format, -1, INT64_MIN, at, at + 10000000, 0);
        avcodec_flush_buffers(decoder);
        bool got = false;
        while (!got && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) >= 0)
                got = avcodec_receive_frame(decoder, frame) == 0;
            av_packet_unref(packet);
        }
        if (!got) {
            state.SkipWithError("no picture");
            break;
        }
        // A new picture per grab, as a grab hands out a picture of its own.
        std::unique_ptr<uint8_t[]> buffer(
            new uint8_t[static_cast<size_t>(av_image_get_buffer_size(AV_PIX_FMT_BGRA, width, height, 1))]);
        uint8_t *planes[4];
        int lines[4];
        av_image_fill_arrays(planes, lines, buffer.get(), AV_PIX_FMT_BGRA, width, height, 1);
        SwsContext *scale = sws_getContext(width, height, static_cast<AVPixelFormat>(frame->format), width, height,
                                           AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        sws_scale(scale, frame->data, frame->linesize, 0, height, planes, lines);
        sws_freeContext(scale);
        benchmark::DoNotOptimize(buffer.get());
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
}

BENCHMARK(BM_GrabberRandomFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSeekDecodeConvert)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Rows on the client's pages need an application; the grabber does not.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fullHdClip();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(fullHdClip().c_str());
    return 0;
}
