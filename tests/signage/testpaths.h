// Folders of this build that the Xvfb test programs use. They are compiled
// into testpaths.cpp alone, so that every other source of those programs
// compiles the same in each checkout and the compiler cache serves a second
// clone of one commit.
#pragma once

#include <QString>

namespace testpaths {

/// The programs of this build (vkbseed, vkbserver).
QString binDir();
/// Where the Xvfb tests keep their screenshots.
QString artifactDir();
/// Where the journeys keep the screenshot of each step.
QString journeyDir();

} // namespace testpaths
