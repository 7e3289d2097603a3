// ImagePreviewer: shows an image file. A stand-in with what the main window relies on.
#pragma once

#include <QDialog>

/// ImagePreviewer. GUI thread only.
class ImagePreviewer : public QDialog {
    Q_OBJECT
public:
    /// `path`: the local file; empty when the download failed.
    explicit ImagePreviewer(const QString &path, QWidget *parent = nullptr);

    const QString &path() const { return m_path; }

private:
    QString m_path;
};
