// What the client's real-X-server tests share: waiting for the window
// system, reading pixels of a grabbed window, and a service configured and
// seeded as scripts/run makes it.
#pragma once

#include "support/testsupport.h"
#include "testpaths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace xshot {

/// Processes events until `done` holds or `ms` milliseconds have passed;
/// returns `done()`.
inline bool waitFor(const std::function<bool()> &done, int ms = 30000)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

/// Whether every pixel of `rect` in `image` has the colour of its first.
inline bool oneColour(const QImage &image, const QRect &rect)
{
    const QRect area = rect.intersected(image.rect());
    const QRgb first = image.pixel(area.topLeft());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

/// The rectangle of `widget` in a grab of `window` with `ratio` device
/// pixels per pixel.
inline QRect placeIn(const QWidget *widget, const QWidget *window, qreal ratio)
{
    const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return QRect(rect.topLeft() * ratio, rect.size() * ratio);
}

/// How many pixels of `rect` in `image` satisfy `match`.
inline int countPixels(const QImage &image, const QRect &rect, const std::function<bool(QColor)> &match)
{
    int count = 0;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (match(image.pixelColor(x, y)))
                ++count;
    return count;
}

/// Whether some pixel within `radius` of `at` satisfies `match`.
inline bool anyPixelNear(const QImage &image, QPoint at, int radius, const std::function<bool(QColor)> &match)
{
    for (int y = at.y() - radius; y <= at.y() + radius; ++y)
        for (int x = at.x() - radius; x <= at.x() + radius; ++x)
            if (image.rect().contains(x, y) && match(image.pixelColor(x, y)))
                return true;
    return false;
}

/// The configuration scripts/run writes, under `dir`, seeded as it seeds it
/// (vkbseed, `adminPassword` for "admin").
inline std::string seededService(const vktest::TempDir &dir, const char *adminPassword)
{
    const std::string config = dir.write("velkaristq/vkb.ini",
                                         "USE_SSL = no\nLISTEN_ADDRESS = 127.0.0.1\nDATAROOT = " + dir.path() +
                                             "velkaristq/data\n\n[VelkarisTQ]\nDBTYPE = sqlite\nDBSTRING = "
                                             "signage.db\n");
    QProcess seed;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VKB_ADMIN_PASSWORD", adminPassword);
    seed.setProcessEnvironment(environment);
    seed.start(testpaths::binDir() + QStringLiteral("/vkbseed"), {QString::fromStdString(config)});
    EXPECT_TRUE(seed.waitForFinished(60000));
    EXPECT_EQ(seed.exitCode(), 0) << seed.readAllStandardError().toStdString();
    return config;
}

} // namespace xshot
