// On a real X server: the administration program signs in to a new
// in-process service (the first administrator password given in its
// dialog) and shows its main window in admin mode. The screen grab of the
// window is kept beside the test as vkbadmin_xtest.png; the package icon of
// the "Schema" dock is found in the dock's part, while the empty code area
// in the middle is one colour.
#include "../server/adminprogramfixture.h"

#include "pallwick/uimainwindow.h"
#include "pallwick/uipackagetree.h"

#include <QDir>
#include <QImage>
#include <QMdiArea>
#include <QScreen>
#include <QWindow>

#include <set>

using namespace adminprogram;

namespace {

const QRgb kPackageColour = qRgb(214, 140, 40);

// Whether a 3x3 block of `colour` lies within `area` of `image`.
bool hasBlock(const QImage &image, const QRect &area, QRgb colour)
{
    const QRect r = area.intersected(image.rect());
    for (int y = r.top() + 1; y < r.bottom(); ++y) {
        for (int x = r.left() + 1; x < r.right(); ++x) {
            bool block = true;
            for (int dy = -1; dy <= 1 && block; ++dy) {
                for (int dx = -1; dx <= 1 && block; ++dx)
                    block = (image.pixel(x + dx, y + dy) & 0xffffff) == (colour & 0xffffff);
            }
            if (block)
                return true;
        }
    }
    return false;
}

std::set<QRgb> coloursIn(const QImage &image, const QRect &area)
{
    std::set<QRgb> colours;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            colours.insert(image.pixel(x, y) & 0xffffff);
    }
    return colours;
}

} // namespace

TEST_F(AdminProgramTest, SignsInToANewServiceAndShowsAdminMode)
{
    ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
    ModalScript script({signInStep(nullptr, "", "svc"), adminPasswordStep("Admin-Pw-1", "Admin-Pw-1")});
    UIMainWindow window;
    EXPECT_FALSE(script.stuck());
    ASSERT_EQ(window.mode(), UIMainWindow::ModeAdmin);
    window.resize(900, 600);
    window.show();
    window.schemaTree()->expandAll();
    // Bounded wait for the X server to map the window.
    for (int i = 0; i < 500 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(window.windowHandle()->isExposed());
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();

    const QImage image = window.screen()->grabWindow(window.winId()).toImage();
    const QString artefact = QDir::current().filePath(QStringLiteral("vkbadmin_xtest.png"));
    EXPECT_TRUE(image.save(artefact)) << artefact.toStdString();

    const qreal ratio = image.devicePixelRatio();
    EXPECT_EQ(image.size() / ratio, window.size());
    EXPECT_GT(coloursIn(image, image.rect()).size(), 1u);
    const auto inWindow = [&](QWidget *w) {
        return QRect(w->mapTo(&window, QPoint(0, 0)) * ratio, w->size() * ratio);
    };
    ASSERT_TRUE(window.schemaDock()->isVisible());
    EXPECT_TRUE(hasBlock(image, inWindow(window.schemaTree()->viewport()), kPackageColour));
    EXPECT_FALSE(hasBlock(image, inWindow(window.codeArea()->viewport()), kPackageColour));
    EXPECT_EQ(coloursIn(image, inWindow(window.codeArea()->viewport()).adjusted(2, 2, -2, -2)).size(), 1u);
    window.close();
}
