// ImagePreviewer: shows one image file large, letter-boxed on black, with a
// "Close" button; the main window opens it for a double-clicked image tile.
#pragma once

#include <QDialog>
#include <QSize>

class AspectRatioLabel;
class QPushButton;

/// The size of the previewer on a screen of `screen` pixels: with w the
/// smaller side times 16 / 9 (integer division), capped at the width, the
/// dialog is w × 0.7 by min(height, w / 16 × 9) × 0.7, each product
/// truncated. 1920 × 1080 gives 1344 × 756, 2560 × 1440 gives 1792 × 1007.
QSize imagePreviewerSize(const QSize &screen);

/// ImagePreviewer. GUI thread only; run modally by its opener.
class ImagePreviewer : public QDialog {
    Q_OBJECT
public:
    /// Shows the image file at `path` (format from the file), sized for the
    /// primary screen. A path that is empty or does not decode gives an
    /// empty previewer.
    explicit ImagePreviewer(const QString &path, QWidget *parent = nullptr);
    ~ImagePreviewer() override;

    const QString &path() const { return m_path; }
    AspectRatioLabel *label() const { return m_label; }
    QPushButton *closeButton() const { return m_closeButton; }

private:
    QString m_path;
    AspectRatioLabel *m_label;
    QPushButton *m_closeButton;
};
