// Small media files made at test time with libavformat and libavcodec, so
// that no binary file is committed: MPEG-4 part 2 video and PCM audio in MP4
// or Matroska.
#pragma once

#include <string>

namespace testmedia {

/// What a clip holds.
struct ClipSpec {
    int width = 320;
    int height = 240;
    int frames = 50;           ///< video frames at 25 per second; 0: no video stream
    int gopSize = 12;          ///< frames per group of pictures
    int bFrames = 0;           ///< B-frames between reference frames
    bool audio = false;        ///< a PCM stream (stream 0) besides the video
    int videoDelayFrames = 0;  ///< the video starts this many frame times after the audio
    bool matroska = false;     ///< Matroska instead of MP4 (PCM needs it)
};

/// Encodes `spec` into `path` (the container follows spec.matroska, not the
/// suffix). The pictures are a colour gradient that moves with time. Throws
/// std::runtime_error naming the libav call that failed.
void writeClip(const std::string &path, const ClipSpec &spec);

/// The 2-second 320x240 MPEG-4 clip in MP4.
inline ClipSpec twoSecondClip() { return {}; }
/// Two seconds of PCM audio in Matroska, no video.
inline ClipSpec audioOnly()
{
    ClipSpec spec;
    spec.frames = 0;
    spec.audio = true;
    spec.matroska = true;
    return spec;
}
/// Audio and video in Matroska whose first packets are audio.
inline ClipSpec audioFirst()
{
    ClipSpec spec;
    spec.audio = true;
    spec.videoDelayFrames = 5;
    spec.matroska = true;
    return spec;
}
/// A clip with two B-frames between references whose last group holds
/// one picture, so a decoder fed only that group gives its frame when
/// drained.
inline ClipSpec withBFrames()
{
    ClipSpec spec;
    spec.frames = 49;
    spec.bFrames = 2;
    return spec;
}
/// Two seconds of 1920x1080, for the benchmark.
inline ClipSpec fullHd()
{
    ClipSpec spec;
    spec.width = 1920;
    spec.height = 1080;
    return spec;
}

} // namespace testmedia
