// Video files: arbitrary bytes written to a file, opened by the frame
// grabber and asked for the frame at the start and for the duration.
#include "media/videoframegrabber.h"

#include "iexception.h"

#include <QString>

extern "C" {
#include <libavutil/log.h>
}

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

/// One scratch file per process, removed at exit. The name is a plain array:
/// a string would be destroyed before the exit handler that reads it runs.
const char *scratchPath()
{
    static char path[] = "/tmp/vkfuzz_videoframe_XXXXXX";
    static const bool made = [] {
        const int fd = ::mkstemp(path);
        if (fd < 0)
            return false;
        ::close(fd);
        std::atexit([] { std::remove(path); });
        return true;
    }();
    return made ? path : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Larger inputs only make the demuxers slower, not different.
    if (size > 64 * 1024)
        return 0;
    av_log_set_level(AV_LOG_QUIET);
    const char *path = scratchPath();
    FILE *file = path ? std::fopen(path, "wb") : nullptr;
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    VideoFrameGrabber grabber;
    grabber.setTargetHook([](int64_t, int64_t) { return int64_t{0}; });
    try {
        grabber.open(QString::fromUtf8(path));
        (void)grabber.duration();
        (void)grabber.randomFrame();
    } catch (const IException &) {
    }
    grabber.close();
    return 0;
}
