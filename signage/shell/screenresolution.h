// ScreenResolution: the preset screen resolutions of the format chooser, the
// layout editors and the playlist page's filter.
#pragma once

#include <QString>

#include <vector>

/// One preset: width and height in pixels and the label "WIDTHxHEIGHT".
struct ScreenResolution {
    int width;
    int height;
    QString label;
};

/// Seven landscape presets, smallest first. Index i of one list is the same
/// preset turned by 90 degrees in the other. Built before the program entry
/// runs; read-only.
extern const std::vector<ScreenResolution> landscapeResolutions;
/// The seven portrait presets, in the order of landscapeResolutions.
extern const std::vector<ScreenResolution> portraitResolutions;
