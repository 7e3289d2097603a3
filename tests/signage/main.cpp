// Test entry of the signage client: one QApplication for the whole run.
#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

#ifdef VK_FAULTSVR
#include "support/faultsvr/faultsvr.h"
#include "tessary/runtime/fwmain.h"
#endif

int main(int argc, char **argv)
{
    // Test discovery runs the binary without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt Multimedia's FFmpeg backend plays the test clips without a sound
    // card or GStreamer plugins.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QApplication app(argc, argv);
#ifdef VK_FAULTSVR
    // Every in-process binding goes through the fault library.
    FwMain::instance().setServerLibraryDir(faultsvr::libraryDir());
#endif
    // Numbers and dates are compared as texts of the C locale.
    QLocale::setDefault(QLocale::c());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
