// ScreenView: the canvas of the layout editors, the playlist's screen over a
// checkerboard, fitted into the space the editor offers or shown one to one.
#pragma once

#include "shell/screenresolution.h"

#include <QGraphicsView>
#include <QSize>

/// The view of a layout editor's scene. GUI thread only; owned by its editor.
/// Every rescale tells the regions and the frame item the scene units per
/// view pixel (ScreenItem::setViewScale, BorderItem::setViewScale).
class ScreenView : public QGraphicsView {
    Q_OBJECT
public:
    explicit ScreenView(QWidget *parent = nullptr);

    /// Sets the scene rectangle to (0, 0, width, height) and keeps the size
    /// and label; the next fitInto or changeScale rescales.
    void setScreenResolution(const ScreenResolution &resolution);
    QSize screenSize() const { return {m_screenWidth, m_screenHeight}; }
    QString resolutionLabel() const { return m_label; }
    int format() const { return m_format; }
    void setFormat(int format) { m_format = format; }
    int scaleMode() const { return m_scaleMode; }

    /// The largest size with the screen's aspect ratio inside `available`;
    /// rescales when it changed, unless the rescale is deferred. Nothing
    /// while the screen or the offered size is empty.
    void fitInto(const QSize &available);
    QSize fittedSize() const { return {m_fittedWidth, m_fittedHeight}; }

    void setRescaleDeferred(bool deferred) { m_rescaleDeferred = deferred; }
    bool isRescaleDeferred() const { return m_rescaleDeferred; }
    /// Clears the deferred flag and applies the current scale mode.
    void applyDeferredRescale();

    /// The scale factor s of the current mode: 1 one to one, else screen
    /// height / fitted height (1 while either is 0).
    double viewScaleFactor() const;

    QSize sizeHint() const override;

public slots:
    /// 0 fits the screen into the view; any other state shows it one to one.
    void changeScale(int state);
    /// Whether arrow keys now move the selection (the view has the focus).
    bool moveItemsOverArrowKeys() { return m_hasFocus; }

signals:
    void keyUpPressed();
    void keyDownPressed();
    void keyLeftPressed();
    void keyRightPressed();
    /// Emitted after every rescale; for tests and the editor.
    void rescaled();

protected:
    /// Paints with the regions under opaque regions left out
    /// (PlaylistScreenItem::beginPaintPass).
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    int m_fittedWidth = 0, m_fittedHeight = 0;  // fitted size; 0 before the first fit
    int m_format = 0;                           // 1 portrait, 2 landscape, 3 custom
    int m_screenWidth = 0, m_screenHeight = 0;  // the playlist's screen, the scene rectangle
    QString m_label;                            // label of the resolution last set
    bool m_hasFocus = false;                    // the view has the keyboard focus
    int m_scaleMode = 0;                        // 0 fit, 2 one to one
    bool m_rescaleDeferred = false;             // fitted-size changes do not rescale
};
