/*
 * Turns local files into new, unsaved media objects, with a list and preview to choose them by.
 * addFiles decodes each new file once and keeps the picture in m_previews under the absolute path
 * that the list shows; setPreview and accept read from there and don't decode again. The list and
 * m_previews must therefore hold the same paths, so adding and deleting change both. accept writes
 * the thumbnails and stills as files in the service context's temporary directory and replaces the
 * created collection only when every object is complete.
 */
#include "media/mediadialog.h"
#include "shell/errortext.h"

#include "media/videoframegrabber.h"
#include "shell/clientcontext.h"

#include "pallwick/kit/uiprompt.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iservicectx.h"

#include "Image.h"
#include "Media.h"
#include "Video.h"

#include "cmfile.h"
#include "iexception.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QItemSelection>
#include <QListView>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QStringListModel>
#include <QVBoxLayout>

#include <string>

namespace {

constexpr const char *kSource = "mediadialog.cpp";
constexpr int kPreviewSide = 400;   // the preview label's minimum and scaling box
constexpr int kThumbnailSide = 150; // the largest side of a thumbnail

/// The override cursor and the dialog's disabled state while files are
/// decoded; both come back when the guard goes.
class BusyGuard {
public:
    // The cursor is set first and pending events run once, so that the wait cursor can appear
    // before decoding blocks the GUI thread.
    explicit BusyGuard(QWidget *dialog) : m_dialog(dialog)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QCoreApplication::processEvents();
        m_dialog->setEnabled(false);
    }
    ~BusyGuard()
    {
        // Undoes the constructor in reverse order. Override cursors form a stack in Qt, so each
        // set needs exactly one restore.
        m_dialog->setEnabled(true);
        QApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time and enable the dialog too early.
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

private:
    QWidget *m_dialog;
};

/// A free path in the service context's temporary directory for the stem
/// of `path` followed by `suffix` ("-icon.png"). A stem too long for a file
/// name once the suffix and a counter ("-12") go in is cut short, on a
/// character boundary: a file system takes 255 bytes a name.
std::string freeTempPath(const std::shared_ptr<IServiceCtx> &ctx, const QString &path, const char *suffix)
{
    constexpr size_t kMaxName = 240; // 255 bytes less room for the counter
    std::string stem = baseName(removeFileExtension(path.toStdString()));
    const size_t tail = std::char_traits<char>::length(suffix);
    if (stem.size() + tail > kMaxName) {
        // With "-icon.png" (9 bytes) at most 231 bytes of the stem stay. Bytes of the form
        // 10xxxxxx continue a UTF-8 character: if a two-byte character sits at 230 and 231, keep
        // steps back to 230 and the whole character is dropped. stem[keep] is in range because the
        // stem is longer than keep here.
        size_t keep = kMaxName - tail;
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
            --keep;
        stem.resize(keep);
    }
    return IFileInfo::getNextFreeFilePath(ctx, stem + suffix, ctx->tmpDir());
}

/// A new file info of the local file `path` (name, size and signature taken
/// from the file). Throws IException kind 1 naming the path when the file is
/// gone, and what the signature throws when it cannot be read.
std::shared_ptr<IFileInfo> localFile(const std::string &path)
{
    // Tested first, so that a missing file is reported with its path. It also catches a thumbnail
    // or still whose save left no file.
    if (!QFileInfo(QString::fromStdString(path)).isFile())
        throw IException(IEX_FILE, kSource, __LINE__, "MediaDialog::accept", "file not found: " + path);
    std::shared_ptr<IFileInfo> file = IFileInfo::Create();
    file->setFilePath(path, /*setName=*/true);
    return file;
}

} // namespace

void ResizableLabel::setSize(const QSize &size)
{
    // Only the width counts: a dialog 1001 wide gives a 500 by 500 hint. updateGeometry tells the
    // layout that the hint has changed; without it the old one could stay in use.
    const int side = size.width() / 2;
    m_size = QSize(side, side);
    updateGeometry();
}

MediaDialog::MediaDialog(int64_t kind, QWidget *parent) : QDialog(parent), m_kind(kind)
{
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMinMaxButtonsHint);

    m_model = new QStringListModel(this);
    m_fileList = new QListView(this);
    m_fileList->setModel(m_model);
    // Must come after setModel, which gives the view its selection model; before that there is
    // none to connect to.
    connect(m_fileList->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MediaDialog::setPreview);

    m_previewLabel = new ResizableLabel(this);
    m_previewLabel->setStyleSheet(QStringLiteral("QLabel {background-color : black}"));
    m_previewLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    m_previewLabel->setMinimumSize(kPreviewSide, kPreviewSide);

    m_browseButton = new QPushButton(tr("Browse..."), this);
    m_deleteButton = new QPushButton(tr("Delete"), this);
    connect(m_browseButton, &QPushButton::clicked, this, &MediaDialog::browseFiles);
    connect(m_deleteButton, &QPushButton::clicked, this, &MediaDialog::deleteFile);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Ok"));
    m_buttonBox->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &MediaDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &MediaDialog::reject);

    auto *top = new QHBoxLayout;
    top->addWidget(m_fileList);
    top->addWidget(m_previewLabel, 0, Qt::AlignCenter);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_browseButton);
    bottom->addWidget(m_deleteButton);
    bottom->addWidget(m_buttonBox);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);

    if (m_kind == Image::TYPE_ID)
        m_nameFilter = tr("Images (*.jpeg *.jpg *.png *.svg *.bmp *.tiff *.gif)");
    else if (m_kind == Video::TYPE_ID)
        m_nameFilter = tr("Videos (*.mp4 *.avi *.mov *.flv *.ogm *.ogg *.asf *.mkv *.mka)");
    // An empty collection, so that createdMedia() can be read before the first successful Ok.
    m_createdMedia = MediaV::Create(ClientContext::instance()->serviceCtx);
}

MediaDialog::~MediaDialog() = default;

void MediaDialog::resizeEvent(QResizeEvent *event)
{
    // The label follows the dialog's new width, not its own, so its hint doesn't feed back on
    // itself.
    m_previewLabel->setSize(event->size());
    QDialog::resizeEvent(event);
}

void MediaDialog::browseFiles()
{
    try {
        QFileDialog dialog(this, QString(), QString(), m_nameFilter);
        // Qt's own dialog on every platform, so that tests can drive it;
        // its name filters ignore case, so "A.PNG" passes "*.png".
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
        if (dialog.exec() != QDialog::Accepted)
            return;
        addFiles(dialog.selectedFiles());
    } catch (...) {
        showCurrentError(nullptr);
    }
}

MediaDialog::Entry MediaDialog::decode(const QString &path) const
{
    Entry entry;
    if (m_kind == Video::TYPE_ID) {
        VideoFrameGrabber grabber;
        grabber.open(path);
        // Frame and duration come from one opening of the video. accept reuses this frame, so
        // thumbnail and still show the same moment as the preview.
        entry.preview = grabber.randomFrame();
        entry.duration = grabber.duration();
    } else {
        QImageReader reader(path);
        if (!reader.read(&entry.preview))
            throw IException(IEX_UNREADABLE, kSource, __LINE__, "MediaDialog::decode",
                             "not an image: " + reader.errorString().toStdString());
    }
    // Covers both branches, so that scaling and the stored pixel size work from a real picture.
    if (entry.preview.isNull() || entry.preview.width() <= 0 || entry.preview.height() <= 0)
        throw IException(IEX_UNREADABLE, kSource, __LINE__, "MediaDialog::decode", "no picture in the file");
    return entry;
}

void MediaDialog::addFiles(const QStringList &paths)
{
    QStringList list = m_model->stringList();
    QStringList failures;
    {
        BusyGuard busy(this);
        for (const QString &chosen : paths) {
            // The absolute path is the key of both the list and m_previews, so a file given once
            // by relative and once by absolute path counts as one.
            const QString path = QFileInfo(chosen).absoluteFilePath();
            // list grows inside the loop, so this also catches a path that occurs twice in
            // `paths`.
            if (list.contains(path))
                continue;
            if (m_previews.find(path) == m_previews.end()) {
                try {
                    // When decode throws, nothing is inserted and the row below is skipped; the
                    // loop goes on with the next file.
                    m_previews.emplace(path, decode(path));
                } catch (const IException &e) {
                    failures << path + QStringLiteral(": ") + QString::fromStdString(e.whatAll());
                    continue;
                }
            }
            list << path;
        }
        // Replacing the strings resets the model and drops the selection. Setting the current
        // index afterwards selects the last row, which brings up its preview through setPreview,
        // so m_previews has to be filled by now.
        m_model->setStringList(list);
        if (!list.isEmpty())
            m_fileList->setCurrentIndex(m_model->index(list.size() - 1));
    }
    // The guard is gone here, so the message box opens with the normal cursor and the dialog
    // enabled again.
    if (!failures.isEmpty())
        showCritical(nullptr, tr("Error"), failures.join(QLatin1Char('\n')));
}

void MediaDialog::setPreview(const QItemSelection &selected, const QItemSelection &)
{
    // A change that only deselects arrives with nothing selected; the label then keeps its
    // picture.
    const QModelIndexList indexes = selected.indexes();
    if (indexes.isEmpty())
        return;
    const auto entry = m_previews.find(indexes.first().data(Qt::DisplayRole).toString());
    if (entry == m_previews.end())
        return;
    // Fits the picture into the box and keeps its shape: 1920 by 1080 becomes 400 by 225. Smaller
    // pictures are enlarged.
    m_previewLabel->setPixmap(QPixmap::fromImage(entry->second.preview.scaled(
        kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void MediaDialog::deleteFile()
{
    const QModelIndexList selected = m_fileList->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    // The path is copied out before the row goes, because removing the row makes the index
    // invalid.
    const QString path = selected.first().data(Qt::DisplayRole).toString();
    // accept works from m_previews, so a path left here would still become a media object after
    // its row was gone.
    m_previews.erase(path);
    const int row = m_model->stringList().indexOf(path);
    if (row >= 0)
        m_model->removeRow(row);
    // setPreview ignores an empty selection, so the picture of the last file has to be cleared
    // here.
    if (m_model->rowCount() == 0)
        m_previewLabel->setPixmap(QPixmap());
}

void MediaDialog::accept()
{
    try {
        const std::shared_ptr<IServiceCtx> ctx = ClientContext::instance()->serviceCtx;
        // A new collection each time: a failed Ok leaves nothing behind that
        // the next Ok would hand over a second time.
        std::shared_ptr<MediaV> created = MediaV::Create(ctx);
        // Goes over the map, not the list, so objects are made in path order whatever order the
        // files were added in.
        for (const auto &[path, entry] : m_previews) {
            std::shared_ptr<Media> media;
            if (m_kind == Video::TYPE_ID)
                media = Video::Create(ctx);
            else
                media = Image::Create(ctx);
            media->setMediaFile(localFile(path.toStdString()));
            // The size of the decoded picture, not of the thumbnail made below.
            media->setWidth(entry.preview.width());
            media->setHeight(entry.preview.height());

            const std::string iconPath = freeTempPath(ctx, path, "-icon.png");
            // A 1920 by 1080 picture gives a thumbnail of 150 by 84. A failed save isn't tested
            // here; localFile throws when no file is there.
            entry.preview.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .save(QString::fromStdString(iconPath));
            std::shared_ptr<IFileInfo> icon = localFile(iconPath);
            icon->loadFileIntoMemory();
            media->setIcon(icon);

            if (m_kind == Video::TYPE_ID) {
                const std::string stillPath = freeTempPath(ctx, path, "-iconfullres.png");
                // Saved unscaled, unlike the thumbnail above.
                entry.preview.save(QString::fromStdString(stillPath));
                media->setIconFullRes(localFile(stillPath));
                media->setDuration(entry.duration);
            }
            created->Add(media);
        }
        // Reached only when every object was made, so an exception in the loop leaves the earlier
        // collection in place.
        m_createdMedia = std::move(created);
        // Calls the base class by name; a plain accept() would enter this slot again.
        QDialog::accept();
    } catch (...) {
        showCurrentError(nullptr);
    }
}
