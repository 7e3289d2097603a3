// UIStyle: the programs' application style, Fusion with the frames of group
// boxes and the scroll bars drawn from pixmaps it keeps.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QProxyStyle>

/// GUI thread only, as every QStyle.
///
/// Qt's raster engine hands every blend of 96 spans or more (rows, or the
/// parts of rows inside the clip) to the global thread pool in slices and
/// waits for them. Fusion paints a group box's frame (a border picture
/// stretched over the box) and a scroll bar (groove and handle with
/// translucent outlines) as several such blends, where the hand-offs cost
/// far more than the pixels: they were about a third of the playlist editor's
/// first paint. This style draws those two elements once per look (size,
/// state, palette, font, values) into a pixmap of Qt's pixmap cache and
/// afterwards blits the pixmap in bands too small to be handed off. What it
/// paints is what Fusion paints inside the element's rectangle (to rounding
/// of translucent pixels); a widget's own paint is clipped to it as well.
///
/// A painter that rotates, scales, fades or composes other than "source
/// over" gets Fusion's own drawing, and so does an element larger than
/// 1024 by 1024 pixels, which would crowd out the cache.
class PALLWICK_EXPORT UIStyle : public QProxyStyle {
    Q_OBJECT
public:
    UIStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
};
