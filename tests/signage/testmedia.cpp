/*
 * Generates a small synthetic clip with FFmpeg, as MP4 or Matroska. Audio is raw PCM packed by
 * hand, while video is a moving pattern run through the MPEG-4 encoder. One loop merges the two by
 * timestamp, and both share a single reusable packet held by an owner that frees everything on
 * return or throw. Streams must be fully described before the header is written, and the encoder
 * drained before the trailer.
 */
#include "testmedia.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cstring>
#include <memory>
#include <stdexcept>

namespace testmedia {
namespace {

constexpr int kFps = 25;
constexpr int kSampleRate = 8000;
// 8000 / 50 gives 160 samples, or 320 bytes of mono 16-bit audio; two packets span one 40 ms video
// frame.
constexpr int kSamplesPerPacket = kSampleRate / 50; // 20 ms

void check(int rc, const char *call)
{
    if (rc < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(rc, text, sizeof text);
        throw std::runtime_error(std::string(call) + ": " + text);
    }
}

// Owns the FFmpeg objects. The pointers start null and the free functions accept null, so a throw
// halfway through setup still cleans up correctly.
struct Output {
    AVFormatContext *format = nullptr;
    AVCodecContext *encoder = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    ~Output()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&encoder);
        if (format) {
            // Freeing the format context does not close its I/O handle, so that has to happen
            // first.
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

/// Writes every packet the encoder has ready (all of them after a flush).
void writeEncoded(Output &out, AVStream *stream)
{
    for (;;) {
        const int rc = avcodec_receive_packet(out.encoder, out.packet);
        // Neither code is a failure: EAGAIN means the encoder wants another frame, EOF that a
        // flush has finished.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return;
        check(rc, "avcodec_receive_packet");
        // The muxer may replace the stream's time base when the header is written. If it chose
        // 1/12800, pts 3 in 1/25 units becomes 1536.
        av_packet_rescale_ts(out.packet, out.encoder->time_base, stream->time_base);
        out.packet->stream_index = stream->index;
        // Takes over the packet's reference and leaves it blank, ready for reuse.
        check(av_interleaved_write_frame(out.format, out.packet), "av_interleaved_write_frame");
    }
}

// Draws diagonal gradients that shift with the index, so successive pictures differ. Values wrap
// at 256: x 200, y 100, index 10 gives 330, stored as 74. Rows are stepped by linesize because it
// may exceed the width.
void fillPicture(AVFrame *frame, int index)
{
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(x + y + index * 3);
    for (int y = 0; y < frame->height / 2; ++y)
        for (int x = 0; x < frame->width / 2; ++x) {
            frame->data[1][y * frame->linesize[1] + x] = static_cast<uint8_t>(128 + y + index * 2);
            frame->data[2][y * frame->linesize[2] + x] = static_cast<uint8_t>(64 + x + index * 5);
        }
}

} // namespace

void writeClip(const std::string &path, const ClipSpec &spec)
{
    Output out;
    check(avformat_alloc_output_context2(&out.format, nullptr, spec.matroska ? "matroska" : "mp4", path.c_str()),
          "avformat_alloc_output_context2");

    AVStream *audio = nullptr;
    if (spec.audio) {
        audio = avformat_new_stream(out.format, nullptr);
        if (!audio)
            throw std::runtime_error("avformat_new_stream");
        // No encoder is opened for audio; the samples are already in their stored form, so the
        // parameters are filled in directly.
        AVCodecParameters *par = audio->codecpar;
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = AV_CODEC_ID_PCM_S16LE;
        par->sample_rate = kSampleRate;
        par->format = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&par->ch_layout, 1);
        par->bits_per_coded_sample = 16;
        par->block_align = 2;
        audio->time_base = AVRational{1, kSampleRate};
    }

    AVStream *video = nullptr;
    if (spec.frames > 0) {
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        if (!codec)
            throw std::runtime_error("no MPEG-4 encoder");
        video = avformat_new_stream(out.format, nullptr);
        out.encoder = avcodec_alloc_context3(codec);
        if (!video || !out.encoder)
            throw std::runtime_error("avformat_new_stream");
        out.encoder->width = spec.width;
        out.encoder->height = spec.height;
        out.encoder->time_base = AVRational{1, kFps};
        out.encoder->framerate = AVRational{kFps, 1};
        out.encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        out.encoder->gop_size = spec.gopSize;
        out.encoder->max_b_frames = spec.bFrames;
        // The cast comes first so the product is computed in 64 bits; 320x240 gives 307200 bit/s.
        out.encoder->bit_rate = static_cast<int64_t>(spec.width) * spec.height * 4;
        // Must be set before the encoder opens, so that its headers land in the extradata copied
        // to the stream below.
        if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
            out.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(out.encoder, codec, nullptr), "avcodec_open2");
        check(avcodec_parameters_from_context(video->codecpar, out.encoder), "avcodec_parameters_from_context");
        video->time_base = out.encoder->time_base;
        out.frame = av_frame_alloc();
        if (!out.frame)
            throw std::runtime_error("av_frame_alloc");
        // av_frame_get_buffer sizes the planes from these three fields.
        out.frame->format = out.encoder->pix_fmt;
        out.frame->width = spec.width;
        out.frame->height = spec.height;
        check(av_frame_get_buffer(out.frame, 0), "av_frame_get_buffer");
    }
    out.packet = av_packet_alloc();
    if (!out.packet)
        throw std::runtime_error("av_packet_alloc");

    check(avio_open(&out.format->pb, path.c_str(), AVIO_FLAG_WRITE), "avio_open");
    check(avformat_write_header(out.format, nullptr), "avformat_write_header");

    // Both streams run two seconds (the video its frame count); packets go
    // out in time order, audio first at equal times.
    const int videoFrames = spec.frames;
    // Audio lasts until the delayed video ends: 50 frames with a delay of 5 give 110 packets, or
    // 2.2 s.
    const int64_t audioPackets = spec.audio ? (videoFrames > 0 ? (videoFrames + spec.videoDelayFrames) * 2 : 100) : 0;
    int64_t nextAudio = 0;
    for (int i = 0; i < videoFrames || nextAudio < audioPackets; ) {
        const int64_t videoTime = static_cast<int64_t>(i + spec.videoDelayFrames) * 2; // in 20 ms units
        // With no delay the order is audio 0, video 0, audio 1, audio 2, video 1. Once the video
        // runs out, the remaining audio follows.
        if (nextAudio < audioPackets && (i >= videoFrames || nextAudio <= videoTime)) {
            check(av_new_packet(out.packet, kSamplesPerPacket * 2), "av_new_packet");
            for (int s = 0; s < kSamplesPerPacket; ++s) {
                // A 200 Hz sawtooth from -10000 to 9500. Its 40-sample period divides 160, so it
                // continues smoothly across packets.
                const int16_t sample = static_cast<int16_t>(((nextAudio * kSamplesPerPacket + s) % 40 - 20) * 500);
                std::memcpy(out.packet->data + 2 * s, &sample, 2);
            }
            out.packet->pts = out.packet->dts = nextAudio * kSamplesPerPacket;
            out.packet->duration = kSamplesPerPacket;
            out.packet->stream_index = audio->index;
            av_packet_rescale_ts(out.packet, AVRational{1, kSampleRate}, audio->time_base);
            check(av_interleaved_write_frame(out.format, out.packet), "av_interleaved_write_frame");
            ++nextAudio;
            continue;
        }
        // The encoder may still hold a reference to the previous picture; this gives the frame its
        // own buffer before it is redrawn.
        check(av_frame_make_writable(out.frame), "av_frame_make_writable");
        fillPicture(out.frame, i);
        out.frame->pts = i + spec.videoDelayFrames;
        check(avcodec_send_frame(out.encoder, out.frame), "avcodec_send_frame");
        writeEncoded(out, video);
        ++i;
    }
    // A null frame starts draining, which releases pictures held back for B-frame reordering.
    if (out.encoder) {
        check(avcodec_send_frame(out.encoder, nullptr), "avcodec_send_frame");
        writeEncoded(out, video);
    }
    check(av_write_trailer(out.format), "av_write_trailer");
}

} // namespace testmedia
