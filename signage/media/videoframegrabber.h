// VideoFrameGrabber: one picture and the duration of a video file, read with
// FFmpeg, for the previews, thumbnails and stills of imported videos.
//
// The import dialog opens one grabber per chosen video, takes one frame from
// a random point and the container's duration, and closes it. A grab seeks,
// then decodes until the first frame comes out of the decoder; files are a
// few seconds to a few hours long, so a grab costs one seek and the packets
// of one group of pictures.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>

struct AVCodec;
struct AVCodecContext;
struct AVCodecParameters;
struct AVDictionary;
struct AVFormatContext;

/// Grabs frames of one video file. Reentrant: one grabber per thread and per
/// file. Owned by its caller, usually on the stack; the destructor closes it.
class VideoFrameGrabber {
public:
    /// Given the container's duration in microseconds (0 when unknown) and
    /// the target drawn at random (0 ... duration), returns the target the
    /// grab seeks to.
    using TargetHook = std::function<int64_t(int64_t duration, int64_t drawn)>;

    VideoFrameGrabber();
    ~VideoFrameGrabber();
    VideoFrameGrabber(const VideoFrameGrabber &) = delete;
    VideoFrameGrabber &operator=(const VideoFrameGrabber &) = delete;

    /// Opens `path` and the decoder of its first video stream. Throws
    /// IException with "avformat_open_input()", "avformat_find_stream_info()",
    /// "Didn't find video stream index", "Unsupported codec" or
    /// "avcodec_open2"; what was opened before the failure stays until
    /// close() or the destructor. A grabber that is open is closed first.
    void open(const QString &path);
    /// One frame from a random point between 0 and the duration (0 when the
    /// container reports none), as a deep copy of format Format_RGB32 in the
    /// stream's pixel size. When the input ends before the decoder gives a
    /// frame, the decoder is drained, then the grab tries once from the
    /// start; a null image when that gives none either. Throws IException
    /// with "av_frame_alloc()", "avformat_seek_file", "Error sending packet
    /// for decoding" or "Error during decoding", and kind 6 when not open.
    QImage randomFrame();
    /// The container's duration in microseconds as it reports it
    /// (AV_NOPTS_VALUE when unknown); AV_NOPTS_VALUE when not open.
    int64_t duration() const;
    /// Frees the decoder and the container; nothing when not open.
    void close();

    /// Replaces how randomFrame chooses its target (tests observe or fix
    /// the target with it); an empty hook takes the drawn value.
    void setTargetHook(TargetHook hook) { m_targetHook = std::move(hook); }

private:
    AVFormatContext *m_formatContext = nullptr;     // the opened container; null when closed
    AVCodecParameters *m_codecParameters = nullptr; // of the video stream, owned by the container
    AVCodecContext *m_decoderContext = nullptr;     // the opened decoder; null when closed
    const AVCodec *m_decoder = nullptr;             // the decoder of the stream's codec id
    int m_videoStreamIndex = -1;                    // index of the chosen stream; -1 before open
    AVDictionary *m_decoderOptions = nullptr;       // passed to avcodec_open2, freed with the decoder
    TargetHook m_targetHook;                        // empty: the drawn target
};
