/*
 * Recomputes the margins from the remembered pixmap size and the current label size, on each new
 * pixmap and each resize.
 */
#include "shell/aspectratiolabel.h"

#include <QPixmap>
#include <QResizeEvent>

#include <cstdint>

AspectRatioLabel::AspectRatioLabel(QWidget *parent, Qt::WindowFlags flags) : QLabel(parent, flags) {}

AspectRatioLabel::~AspectRatioLabel() = default;

// Hides QLabel::setPixmap, which is not virtual: a call through a QLabel pointer would leave the
// remembered size and margins stale.
void AspectRatioLabel::setPixmap(const QPixmap &pixmap)
{
    m_pixmapWidth = pixmap.width();
    m_pixmapHeight = pixmap.height();
    updateMargins();
    QLabel::setPixmap(pixmap);
}

void AspectRatioLabel::updateMargins()
{
    const int pw = m_pixmapWidth;
    const int ph = m_pixmapHeight;
    const int w = width();
    const int h = height();
    if (pw < 1 || ph < 1 || w < 1 || h < 1)
        return;
    // Products in 64 bits: a large label times a large image passes 2^31.
    if (int64_t(h) * pw < int64_t(w) * ph) {
        // Label 400x200, pixmap 100x100: the image gets 200 of the width, leaving 100 on each
        // side.
        const int side = static_cast<int>((w - int64_t(h) * pw / ph) / 2);
        setContentsMargins(side, 0, side, 0);
    } else {
        // Equal shapes also come here and give margins of 0.
        const int topBottom = static_cast<int>((h - int64_t(w) * ph / pw) / 2);
        setContentsMargins(0, topBottom, 0, topBottom);
    }
}

void AspectRatioLabel::resizeEvent(QResizeEvent *event)
{
    updateMargins();
    QLabel::resizeEvent(event);
}
