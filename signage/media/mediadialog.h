// MediaDialog: the modal dialog through which images and videos enter the
// media library; ResizableLabel, the square preview beside its file list.
//
// The user adds local files through Qt's file dialog, removes them again and
// sees a preview of the selected one. Each chosen file is decoded once when
// it is added (an image by Qt, a video by VideoFrameGrabber); Ok turns every
// listed file into a new, unsaved Image or Video with its file, pixel size,
// thumbnail and, for a video, full-size still and duration. The dialog saves
// nothing: its caller attaches and saves the created media.
#pragma once

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>

class MediaV;
class QDialogButtonBox;
class QItemSelection;
class QListView;
class QPushButton;
class QStringListModel;

/// A label that prefers a square of half the width it was given. GUI thread
/// only; owned by its Qt parent.
class ResizableLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    /// Prefers a square whose side is half `size`'s width (truncated).
    void setSize(const QSize &size);
    /// The preferred size; invalid until setSize.
    QSize sizeHint() const override { return m_size; }

private:
    QSize m_size; // invalid until setSize
};

/// The import dialog. GUI thread only. The caller constructs it without
/// parent, runs exec() and, when that returns Accepted, reads createdMedia()
/// before destroying the dialog. Needs ClientContext's serviceCtx.
class MediaDialog : public QDialog {
    Q_OBJECT
public:
    /// A dialog creating objects of class `kind` (Image::TYPE_ID or
    /// Video::TYPE_ID). Throws what MediaV::Create throws.
    explicit MediaDialog(int64_t kind, QWidget *parent = nullptr);
    ~MediaDialog() override;

    /// The objects made by the last successful Ok, in ascending path order;
    /// empty before that.
    std::shared_ptr<MediaV> createdMedia() const { return m_createdMedia; }
    /// The file dialog's name filter of the kind; empty for other kinds.
    const QString &nameFilter() const { return m_nameFilter; }

    /// Adds `paths` to the list, without duplicates, and decodes those not
    /// decoded yet. A file that gives no picture is reported in one critical
    /// box titled "Error" naming its path and left out; the wait cursor and
    /// the enabled state come back on every path. Selects the last row.
    void addFiles(const QStringList &paths);

    /// The widgets, for tests and layouts.
    QListView *fileList() const { return m_fileList; }
    ResizableLabel *previewLabel() const { return m_previewLabel; }
    QPushButton *browseButton() const { return m_browseButton; }
    QPushButton *deleteButton() const { return m_deleteButton; }
    QDialogButtonBox *buttonBox() const { return m_buttonBox; }

public slots:
    /// Runs Qt's own file dialog for existing files of the kind, then
    /// addFiles with the chosen ones; nothing when it is cancelled.
    void browseFiles();
    /// Removes the selected file from the list and its preview.
    void deleteFile();
    /// Shows the preview of the first newly selected file.
    void setPreview(const QItemSelection &selected, const QItemSelection &deselected);
    /// Creates the media of every listed file (see the class) into a new
    /// collection, then closes with Accepted. On an IException shows its
    /// text in a critical box titled "Error" and stays open; createdMedia()
    /// keeps what the last successful Ok made.
    void accept() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    /// What a chosen file decoded to.
    struct Entry {
        QImage preview;       // the decoded picture, never null
        int64_t duration = 0; // microseconds, videos only
    };

    /// Decodes `path` into an entry. Throws IException when it gives no
    /// picture.
    Entry decode(const QString &path) const;

    int64_t m_kind;                        // Image::TYPE_ID or Video::TYPE_ID
    QString m_nameFilter;                  // of the kind; empty for others
    std::shared_ptr<MediaV> m_createdMedia; // filled by accept
    std::map<QString, Entry> m_previews;   // by absolute path, case-sensitive order
    QStringListModel *m_model = nullptr;   // the listed paths in the order added
    QListView *m_fileList = nullptr;
    ResizableLabel *m_previewLabel = nullptr;
    QPushButton *m_browseButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
};
