/*
 * Puts a media tree and a media page into one dialog and hands back the media picked there. A
 * selection in the tree decides what the page lists, and clicks in the page's list decide whether
 * Ok is enabled. Ok and a double click both end in accept, which turns the selected node views
 * into media objects before the dialog closes. The selection is read only then, so m_selected is
 * not kept up to date while the user is still choosing.
 */
#include "media/mediachooserdialog.h"
#include "shell/errortext.h"

#include "media/mediaactionhandler.h"
#include "media/mediacentral.h"
#include "media/mediadockw.h"
#include "media/medialist.h"
#include "media/mediatree.h"
#include "shell/clientcontext.h"

#include "Image.h"
#include "Media.h"

#include "pallwick/kit/uiprompt.h"
#include "tessary/view/inodeview.h"

#include <QDialogButtonBox>
#include <QMainWindow>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

MediaChooserDialog::MediaChooserDialog(int64_t kind, QWidget *parent)
    : QDialog(parent),
      m_dock(new MediaDockW(kind == Image::TYPE_ID ? MediaTree::ShowImages : MediaTree::ShowVideos, nullptr)),
      m_page(new MediaCentral(nullptr)),
      m_inner(new QMainWindow()),
      m_buttons(new QDialogButtonBox(this))
{
    setObjectName(QStringLiteral("mediaChooser"));
    setWindowTitle(tr("Choose Media"));
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinMaxButtonsHint);
    MediaTree *tree = m_dock->mediaTree();
    tree->buildItems();

    // A QMainWindow is a top-level window by default; this flag lets it sit in the dialog's
    // layout, where it gives the dock widget the host it needs.
    m_inner->setWindowFlags(Qt::Widget);
    m_inner->addDockWidget(Qt::LeftDockWidgetArea, m_dock);
    m_inner->setCentralWidget(m_page);

    // The tree and the list share the page's handler, so an import started from the tree uses the
    // node the page shows.
    tree->setActionHandler(m_page->actionHandler());
    // Connected after buildItems, because the slot needs the Ok button, which is added further
    // down; a selection change while the tree is being filled would find none.
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &MediaChooserDialog::setMediaTreeItem);
    // Folders added or deleted here are passed on to the main window's tree, if there is one, so
    // that both show the same folders.
    if (MediaTree *main = ClientContext::instance()->mediaTree) {
        connect(tree, &MediaTree::folderItemAdded, main, &MediaTree::addFolderItem);
        connect(tree, &MediaTree::folderItemDeleted, main, &MediaTree::deleteFolderItem);
    }
    connect(m_page->mediaList(), &QAbstractItemView::doubleClicked, this, &MediaChooserDialog::listDoubleClicked);
    connect(m_page->mediaList(), &MediaList::clickedValid, this, &MediaChooserDialog::listClickedValid);
    // Ok stands for the tiles picked and goes off with them, as when the
    // name filter hides the tiles picked.
    connect(m_page->mediaList(), &INodeViewList::nodeViewSelected, this, [this] {
        if (m_page->mediaList()->selectedNodeViews().empty())
            m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    });

    QPushButton *ok = m_buttons->addButton(QDialogButtonBox::Ok);
    ok->setText(tr("Ok"));
    m_buttons->addButton(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &MediaChooserDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_dock->toolBar()->setStyleSheet(QStringLiteral("background-color: #DDDDDD;"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_dock->toolBar());
    layout->addWidget(m_inner);
    layout->addWidget(m_buttons);

    resize(1000, 600);
    // Nothing is picked yet; listClickedValid enables the button.
    ok->setEnabled(false);
}

MediaChooserDialog::~MediaChooserDialog() = default;

void MediaChooserDialog::setMediaTreeItem()
{
    try {
        m_page->setMediaTreeItem(m_dock->mediaTree()->selectedItem());
    } catch (...) {
        showCurrentError(nullptr);
    }
    // The list shows another node now, with nothing picked in it; the
    // tiles pressed in the one before are no choice.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
}

void MediaChooserDialog::listClickedValid(bool valid)
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(valid);
}

void MediaChooserDialog::listDoubleClicked(const QModelIndex &)
{
    // The index is not needed, since accept reads the list's selection.
    accept();
}

void MediaChooserDialog::accept()
{
    try {
        // Cleared first, because a failed attempt leaves the dialog open and may have filled part
        // of the list; the next attempt must not add to it.
        m_selected.clear();
        for (const std::shared_ptr<INodeView> &view : m_page->mediaList()->selectedNodeViews()) {
            // Media::fromFwNode takes a media object or a null object of the
            // class Media itself; everything else is left out.
            if (std::shared_ptr<Media> media = view ? Media::fromFwNode(view->node()) : nullptr)
                m_selected.push_back(std::move(media));
        }
    } catch (...) {
        showCurrentError(nullptr);
        return;
    }
    // Reached even when no view gave a media object, so an accepted dialog can have an empty
    // m_selected.
    QDialog::accept();
}
