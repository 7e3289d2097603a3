// AspectRatioLabel: a label that keeps its pixmap's aspect ratio by giving
// itself contents margins, so that a scaled pixmap fills the rest of the
// label undistorted (the image previewer shows images in it).
#pragma once

#include <QLabel>

/// GUI thread only.
class AspectRatioLabel : public QLabel {
    Q_OBJECT
public:
    explicit AspectRatioLabel(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~AspectRatioLabel() override;

    /// Remembers the pixmap's size, adjusts the margins and shows it.
    void setPixmap(const QPixmap &pixmap);
    /// Sets the contents margins so that the area inside them has the
    /// remembered pixmap's shape, centred: margins at the sides when the
    /// label is wider than the pixmap's shape, else at top and bottom.
    /// Does nothing while the pixmap or the label has no area.
    void updateMargins();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_pixmapWidth = 0;  // width of the last pixmap set; 0 before any
    int m_pixmapHeight = 0; // height of the last pixmap set; 0 before any
};
