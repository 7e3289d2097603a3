// PlayerDialog: plays a video file. A stand-in with what the main window relies on.
#pragma once

#include <QDialog>

/// PlayerDialog. GUI thread only.
class PlayerDialog : public QDialog {
    Q_OBJECT
public:
    /// `path`: the local file; empty when the download failed.
    explicit PlayerDialog(const QString &path, QWidget *parent = nullptr);

    const QString &path() const { return m_path; }

private:
    QString m_path;
};
