#include "media/videoframegrabber.h"

#include "iexception.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <bit>
#include <memory>
#include <random>
#include <string>

// The converted picture is BGRA: bytes B, G, R, A in memory, which a
// little-endian host reads as the 32-bit value 0xAARRGGBB that
// QImage::Format_RGB32 expects.
static_assert(std::endian::native == std::endian::little,
              "BGRA pixels are read as Format_RGB32 only on a little-endian host");

namespace {

constexpr const char *kSource = "videoframegrabber.cpp";

struct FrameFree {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct ScaleFree {
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

/// How a decoding pass ended.
enum class Pass { Frame, EndOfInput, Failed };

/// Reads packets from the current position and feeds those of `stream` to
/// the decoder until it gives a frame into `frame`. At the end of input the
/// decoder is drained, so a decoder that holds frames back (B-frames) gives
/// the one it holds. On Failed, `failure` holds the message.
Pass decodeFirstFrame(AVFormatContext *format, AVCodecContext *decoder, int stream, AVPacket *packet,
                      AVFrame *frame, std::string &failure)
{
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index != stream) {
            av_packet_unref(packet);
            continue;
        }
        int rc = avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        if (rc < 0) {
            failure = "Error sending packet for decoding";
            return Pass::Failed;
        }
        rc = avcodec_receive_frame(decoder, frame);
        if (rc == 0)
            return Pass::Frame;
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
            failure = "Error during decoding";
            return Pass::Failed;
        }
    }
    if (avcodec_send_packet(decoder, nullptr) < 0)
        return Pass::EndOfInput;
    const int rc = avcodec_receive_frame(decoder, frame);
    if (rc == 0)
        return Pass::Frame;
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
        failure = "Error during decoding";
        return Pass::Failed;
    }
    return Pass::EndOfInput;
}

/// `frame` converted to BGRA in its own size, as a new image of format
/// Format_RGB32 that owns its pixels. The conversion writes straight into
/// the image's memory: a second buffer and a copy of the picture would
/// double the page faults of every grab. Throws IException when the
/// conversion cannot be set up.
QImage toImage(const AVFrame *frame)
{
    const int width = frame->width;
    const int height = frame->height;
    if (width <= 0 || height <= 0 || av_image_get_buffer_size(AV_PIX_FMT_BGRA, width, height, 1) <= 0)
        throw IException(IEX_INTERNAL, kSource, __LINE__, "VideoFrameGrabber::randomFrame",
                         "frame size " + std::to_string(width) + "x" + std::to_string(height) + " cannot be converted");
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        throw IException("av_frame_alloc()");
    std::unique_ptr<SwsContext, ScaleFree> scale(
        sws_getContext(width, height, static_cast<AVPixelFormat>(frame->format), width, height, AV_PIX_FMT_BGRA,
                       SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scale)
        throw IException("sws_getContext()");
    uint8_t *const planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int lines[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scale.get(), frame->data, frame->linesize, 0, height, planes, lines);
    return image;
}

} // namespace

VideoFrameGrabber::VideoFrameGrabber() = default;

VideoFrameGrabber::~VideoFrameGrabber()
{
    close();
}

void VideoFrameGrabber::open(const QString &path)
{
    close();
    const QByteArray utf8 = path.toUtf8();
    if (avformat_open_input(&m_formatContext, utf8.constData(), nullptr, nullptr) != 0)
        throw IException("avformat_open_input()");
    if (avformat_find_stream_info(m_formatContext, nullptr) < 0)
        throw IException("avformat_find_stream_info()");
    for (unsigned i = 0; i < m_formatContext->nb_streams; ++i) {
        if (m_formatContext->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            m_videoStreamIndex = static_cast<int>(i);
            break;
        }
    }
    if (m_videoStreamIndex < 0)
        throw IException("Didn't find video stream index");
    m_codecParameters = m_formatContext->streams[m_videoStreamIndex]->codecpar;
    m_decoder = avcodec_find_decoder(m_codecParameters->codec_id);
    if (!m_decoder)
        throw IException("Unsupported codec");
    m_decoderContext = avcodec_alloc_context3(m_decoder);
    if (!m_decoderContext || avcodec_parameters_to_context(m_decoderContext, m_codecParameters) < 0
        || avcodec_open2(m_decoderContext, m_decoder, &m_decoderOptions) < 0)
        throw IException("avcodec_open2");
}

QImage VideoFrameGrabber::randomFrame()
{
    if (!m_formatContext || !m_decoderContext)
        throw IException(IEX_MISSING_ARGUMENT, kSource, __LINE__, "VideoFrameGrabber::randomFrame",
                         "the grabber is not open");
    const int64_t length = m_formatContext->duration > 0 ? m_formatContext->duration : 0;
    std::random_device device;
    std::mt19937 generator(device());
    int64_t target = std::uniform_int_distribution<int64_t>(0, length)(generator);
    if (m_targetHook)
        target = m_targetHook(length, target);

    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!frame || !packet)
        throw IException("av_frame_alloc()");

    std::string failure;
    if (avformat_seek_file(m_formatContext, -1, INT64_MIN, target, target + 10000000, 0) < 0)
        failure = "avformat_seek_file";
    avcodec_flush_buffers(m_decoderContext);
    std::string decodeFailure;
    Pass pass = decodeFirstFrame(m_formatContext, m_decoderContext, m_videoStreamIndex, packet.get(), frame.get(),
                                 decodeFailure);
    if (pass == Pass::EndOfInput
        && avformat_seek_file(m_formatContext, -1, INT64_MIN, 0, INT64_MAX, 0) >= 0) {
        // Nothing came from the target to the end: once more from the start.
        avcodec_flush_buffers(m_decoderContext);
        pass = decodeFirstFrame(m_formatContext, m_decoderContext, m_videoStreamIndex, packet.get(), frame.get(),
                                decodeFailure);
    }
    if (pass == Pass::Failed)
        failure = decodeFailure;
    QImage image;
    if (pass == Pass::Frame)
        image = toImage(frame.get());
    if (!failure.empty())
        throw IException(failure);
    return image;
}

int64_t VideoFrameGrabber::duration() const
{
    return m_formatContext ? m_formatContext->duration : AV_NOPTS_VALUE;
}

void VideoFrameGrabber::close()
{
    if (m_decoderContext)
        avcodec_free_context(&m_decoderContext);
    av_dict_free(&m_decoderOptions);
    if (m_formatContext)
        avformat_close_input(&m_formatContext);
    m_codecParameters = nullptr;
    m_decoder = nullptr;
    m_videoStreamIndex = -1;
}
