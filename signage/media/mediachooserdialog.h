// MediaChooserDialog: picks stored media of one kind (images or videos) from
// the media library for the editors. It shows its own media tree, limited to
// the kind, and its own media page; folders made or deleted in it are passed
// on to the main window's tree.
#pragma once

#include <QDialog>
#include <QModelIndex>

#include <cstdint>
#include <memory>
#include <vector>

class Media;
class MediaCentral;
class MediaDockW;
class QDialogButtonBox;
class QMainWindow;

/// The media chooser. GUI thread only; lives for one exec(). Its tree reads
/// the client context's in-memory root folder (no server read).
class MediaChooserDialog : public QDialog {
    Q_OBJECT
public:
    /// `kind`: Image::TYPE_ID or Video::TYPE_ID; the tree shows only that
    /// kind's nodes. Throws the scope parser's IException when the schema
    /// lacks a media class.
    MediaChooserDialog(int64_t kind, QWidget *parent = nullptr);
    ~MediaChooserDialog() override;

    /// The media selected when the dialog was accepted, in list order;
    /// empty before.
    const std::vector<std::shared_ptr<Media>> &selectedMedia() const { return m_selected; }

    MediaDockW *dock() const { return m_dock; }
    MediaCentral *page() const { return m_page; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }

public slots:
    /// Shows the tree's selected node on the page.
    void setMediaTreeItem();
    /// Accepts: a double click on a tile picks it.
    void listDoubleClicked(const QModelIndex &index);
    /// Ok is enabled while the last press hit a tile.
    void listClickedValid(bool valid);
    /// Takes the media among the list's selected entries (anything else is
    /// left out), then closes the dialog as accepted.
    void accept() override;

private:
    MediaDockW *m_dock;
    MediaCentral *m_page;
    QMainWindow *m_inner; // holds the dock and the page; a child of the dialog through its layout
    QDialogButtonBox *m_buttons;
    std::vector<std::shared_ptr<Media>> m_selected;
};
