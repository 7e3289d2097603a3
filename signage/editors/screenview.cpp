/*
 * Fits a layout scene into the space its editor offers, or shows it at full size, and turns arrow
 * keys into signals. A resize enters through fitInto, which stores the fitted size and calls
 * changeScale; that rebuilds the transform, background and size limits and passes the new factor
 * to the regions and the frame item. The screen size has to be set first, because fitInto does
 * nothing without it. Deferring skips just the rescale: the fitted size is still recorded, and
 * applyDeferredRescale catches up later.
 */
#include "editors/screenview.h"

#include "editors/screenitem.h"
#include "editors/screenscene.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>

namespace {
const char *const kResourceMime = "quorvane/resource-element";
}

ScreenView::ScreenView(QWidget *parent) : QGraphicsView(parent)
{
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setFrameShape(QFrame::NoFrame);
    setAcceptDrops(true);
}

void ScreenView::setScreenResolution(const ScreenResolution &resolution)
{
    if (scene())
        scene()->setSceneRect(0, 0, resolution.width, resolution.height);
    else
        setSceneRect(0, 0, resolution.width, resolution.height);
    m_screenWidth = resolution.width;
    m_screenHeight = resolution.height;
    m_label = resolution.label;
}

double ScreenView::viewScaleFactor() const
{
    if (m_scaleMode == 2)
        return 1.0;
    // With no screen or no fit yet there is no ratio to form, so the factor falls back to 1
    // instead of dividing by zero. A screen 1080 high fitted to 450 gives 2.4 scene units per view
    // pixel.
    if (m_screenHeight <= 0 || m_fittedHeight <= 0)
        return 1.0;
    return static_cast<double>(m_screenHeight) / m_fittedHeight;
}

QSize ScreenView::sizeHint() const
{
    if (m_scaleMode == 0 && m_fittedWidth > 0 && m_fittedHeight > 0)
        return {m_fittedWidth, m_fittedHeight};
    return QGraphicsView::sizeHint();
}

void ScreenView::changeScale(int state)
{
    // scale() multiplies onto the current transform, so without the reset repeated rescales would
    // add up.
    resetTransform();
    // Decoded once: every resize of the editor rescales.
    static const QImage grid(QStringLiteral(":/images/transparency_grid.png"));
    if (state != 0) {
        // The view may not grow beyond the screen, but it may shrink to one pixel; the scroll bars
        // then reach the rest.
        setMaximumSize(m_screenWidth, m_screenHeight);
        setMinimumSize(1, 1);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setBackgroundBrush(QBrush(grid));
        m_scaleMode = state;
    } else {
        // Lifts the limit that the unscaled mode set; otherwise the view could not grow past the
        // screen's own size.
        if (maximumHeight() != QWIDGETSIZE_MAX) {
            setMaximumWidth(QWIDGETSIZE_MAX);
            setMaximumHeight(QWIDGETSIZE_MAX);
        }
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        horizontalScrollBar()->hide();
        verticalScrollBar()->hide();
        m_scaleMode = 0;
        // Only while both sizes are positive: before the first fit the
        // screen is shown unscaled.
        if (m_screenWidth > 0 && m_screenHeight > 0 && m_fittedWidth > 0 && m_fittedHeight > 0) {
            const double sx = static_cast<double>(m_fittedWidth) / m_screenWidth;
            const double sy = static_cast<double>(m_fittedHeight) / m_screenHeight;
            scale(sx, sy);
            // The grid keeps its size on the screen: the brush undoes the
            // view's scale as it paints, instead of a copy of the grid
            // enlarged by the inverse scale (tens of megabytes, smoothed on
            // every resize).
            QBrush brush(grid);
            brush.setTransform(QTransform::fromScale(1.0 / sx, 1.0 / sy));
            setBackgroundBrush(brush);
        } else {
            setBackgroundBrush(QBrush(grid));
        }
    }
    // Read after m_scaleMode is set, since the factor depends on the mode.
    const double s = viewScaleFactor();
    ScreenItem::setViewScale(s);
    BorderItem::setViewScale(s);
    updateGeometry();
    emit rescaled();
}

void ScreenView::fitInto(const QSize &available)
{
    int aw = available.width();
    int ah = available.height();
    if (m_screenWidth <= 0 || m_screenHeight <= 0 || aw <= 0 || ah <= 0)
        return;
    const double r = static_cast<double>(m_screenWidth) / m_screenHeight;
    // The offer is wider than the screen's shape, so height decides: 1920 x 1080 in 1000 x 500
    // gives 888 x 500. Otherwise width decides: in 800 x 600 it gives 800 x 450. The casts round
    // down, so the result never exceeds the offer, but a very thin offer can give 0, which
    // changeScale treats as not fitted.
    if (static_cast<double>(aw) / ah > r)
        aw = static_cast<int>(ah * r);
    else
        ah = static_cast<int>(static_cast<double>(m_screenHeight) / m_screenWidth * aw);
    if (aw == m_fittedWidth && ah == m_fittedHeight)
        return;
    m_fittedWidth = aw;
    m_fittedHeight = ah;
    // sizeHint returns the fitted size in mode 0, so the layout has to hear of the change even
    // while the rescale is deferred.
    updateGeometry();
    if (!m_rescaleDeferred)
        changeScale(m_scaleMode);
}

void ScreenView::applyDeferredRescale()
{
    m_rescaleDeferred = false;
    changeScale(m_scaleMode);
}

void ScreenView::paintEvent(QPaintEvent *event)
{
    // The two calls bracket the base painting, so the pass covers this one paint event.
    PlaylistScreenItem::beginPaintPass(scene());
    QGraphicsView::paintEvent(event);
    PlaylistScreenItem::endPaintPass(scene());
}

void ScreenView::keyPressEvent(QKeyEvent *event)
{
    if (m_hasFocus && ScreenScene::selectedScreenItem(scene())) {
        switch (event->key()) {
        case Qt::Key_Left: emit keyLeftPressed(); break;
        case Qt::Key_Up: emit keyUpPressed(); break;
        case Qt::Key_Right: emit keyRightPressed(); break;
        case Qt::Key_Down: emit keyDownPressed(); break;
        default: break;
        }
    }
    // The key goes on to the base class even after an arrow signal; this is how Delete reaches the
    // scene.
    QGraphicsView::keyPressEvent(event);
}

void ScreenView::focusInEvent(QFocusEvent *event)
{
    m_hasFocus = true;
    QGraphicsView::focusInEvent(event);
}

void ScreenView::focusOutEvent(QFocusEvent *event)
{
    m_hasFocus = false;
    QGraphicsView::focusOutEvent(event);
}

void ScreenView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasFormat(QLatin1String(kResourceMime)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ScreenView::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasFormat(QLatin1String(kResourceMime)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ScreenView::dropEvent(QDropEvent *)
{
}
