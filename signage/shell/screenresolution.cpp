/*
 * Builds both preset tables, deriving each label from its numbers: preset(1280, 720) is labelled
 * "1280x720". FormatChooserDialog pairs entries with preset names by index, so their order
 * matters.
 */
#include "shell/screenresolution.h"

namespace {

ScreenResolution preset(int width, int height)
{
    return {width, height, QStringLiteral("%1x%2").arg(width).arg(height)};
}

} // namespace

const std::vector<ScreenResolution> landscapeResolutions = {
    preset(640, 360),   preset(854, 480),   preset(1280, 720), preset(1920, 1080),
    preset(2560, 1440), preset(3840, 2160), preset(7680, 4320),
};

const std::vector<ScreenResolution> portraitResolutions = {
    preset(360, 640),   preset(480, 854),   preset(720, 1280), preset(1080, 1920),
    preset(1440, 2560), preset(2160, 3840), preset(4320, 7680),
};
