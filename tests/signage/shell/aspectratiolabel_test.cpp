// The label's margins that keep its pixmap's shape.
#include "shell/aspectratiolabel.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QResizeEvent>

#include <gtest/gtest.h>

namespace {

TEST(AspectRatioLabelTest, MarginsKeepThePixmapShape)
{
    struct Case {
        const char *name;
        QSize pixmap;
        QSize label;
        QMargins margins; // left, top, right, bottom
    };
    const Case cases[] = {
        {"square label: top and bottom", {1600, 900}, {400, 400}, {0, 87, 0, 87}},
        {"wide label: the sides", {1600, 900}, {800, 300}, {133, 0, 133, 0}},
        {"same shape: none", {1600, 900}, {320, 180}, {0, 0, 0, 0}},
        {"portrait image in a square label", {900, 1600}, {400, 400}, {87, 0, 87, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AspectRatioLabel label;
        label.resize(c.label);
        label.setPixmap(QPixmap(c.pixmap));
        EXPECT_EQ(label.contentsMargins(), c.margins);
    }
}

TEST(AspectRatioLabelTest, ResizeRecomputesAndEmptyInputsChangeNothing)
{
    AspectRatioLabel label;
    label.resize(400, 400);
    label.setPixmap(QPixmap(1600, 900));
    EXPECT_EQ(label.contentsMargins(), QMargins(0, 87, 0, 87));
    label.resize(800, 300);
    // Resizing a hidden widget posts no event; send what the layout would.
    QResizeEvent event(QSize(800, 300), QSize(400, 400));
    QCoreApplication::sendEvent(&label, &event);
    EXPECT_EQ(label.contentsMargins(), QMargins(133, 0, 133, 0));

    // A null pixmap has no shape: the margins stay.
    label.setPixmap(QPixmap());
    EXPECT_EQ(label.contentsMargins(), QMargins(133, 0, 133, 0));
}

} // namespace
