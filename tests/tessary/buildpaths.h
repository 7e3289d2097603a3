#pragma once

// Paths of this checkout and build that tests need at run time. They are
// compiled into buildpaths.cpp alone, so that the compile commands of the test
// files stay the same from one clone to another and the compiler cache finds
// them.
namespace buildpaths {

// Directory of the stand-in server libraries ("ok" and "noexport" below it).
const char *fakeServerDir();
// The C++ compiler of this build and the extra flags generated code needs.
const char *testCxx();
const char *testCxxFlags();
// The checkout and the directory of the built libraries.
const char *sourceDir();
const char *libraryDir();

} // namespace buildpaths
