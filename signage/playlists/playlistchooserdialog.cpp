/*
 * Lets the user pick one playlist from the node view the playlist page also shows. The constructor
 * binds the list to that view, loading it if there is none, then saves the scope item's node
 * actions and hides them. Accepting a pick, rejecting and destroying all go through
 * restoreNodeActions(), where a flag makes only the first call count. Presses on the list switch
 * the Ok button, while accept() reads the selection itself.
 */
#include "playlists/playlistchooserdialog.h"
#include "shell/errortext.h"

#include "playlists/playlistlist.h"
#include "shell/clientcontext.h"

#include "pallwick/kit/uiprompt.h"
#include "tessary/view/inodeview.h"

#include "Playlist.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

/// The shared node view's scope item; null before the first load.
std::shared_ptr<IScopeItem> sharedScopeItem()
{
    const std::shared_ptr<INodeView> &view = ClientContext::instance()->playlistNodeView;
    return view ? view->scopeItem() : nullptr;
}

} // namespace

PlaylistChooserDialog::PlaylistChooserDialog(QWidget *parent)
    : QDialog(parent), m_list(nullptr), m_buttons(new QDialogButtonBox(this))
{
    ClientContext *context = ClientContext::instance();
    setObjectName(QStringLiteral("playlistChooser"));
    try {
        // If this throws, m_selected stays a null pointer and the dialog is still built.
        m_selected = Playlist::CreateRef(context->serviceCtx);
    } catch (...) {
        showCurrentError(nullptr);
    }
    setWindowTitle(tr("Choose Playlist"));
    auto *layout = new QVBoxLayout(this);
    m_list = new PlaylistList(this);
    layout->addWidget(m_list);
    m_list->setNodeView(context->playlistNodeView);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setChooserMode(true);
    if (!context->playlistNodeView) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // load() shows a failed read itself and returns, so the cursor is restored then too.
        m_list->load();
        QApplication::restoreOverrideCursor();
    }
    // Has to follow load(), which creates the scope item with New and Delete visible. Without a
    // scope item the flag stays false and nothing is restored later.
    if (const std::shared_ptr<IScopeItem> item = sharedScopeItem()) {
        m_savedNodeActions = item->visibleNodeActions();
        item->setVisibleNodeActions(INA_NONE);
        m_actionsHidden = true;
    }
    connect(m_list, &PlaylistList::clickedValid, this, &PlaylistChooserDialog::listClickedValid);

    m_buttons->addButton(QDialogButtonBox::Ok)->setText(tr("Ok"));
    m_buttons->addButton(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &PlaylistChooserDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &PlaylistChooserDialog::reject);
    layout->addWidget(m_buttons);

    resize(600, 400);
    // Done before the dialog is shown, because changing the flags of a visible window hides it.
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint | Qt::CustomizeWindowHint |
                   Qt::WindowCloseButtonHint);
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
}

PlaylistChooserDialog::~PlaylistChooserDialog()
{
    restoreNodeActions();
}

void PlaylistChooserDialog::restoreNodeActions()
{
    if (!m_actionsHidden)
        return;
    // Cleared first, so the destructor does nothing after accept() or reject() has restored the
    // actions.
    m_actionsHidden = false;
    if (const std::shared_ptr<IScopeItem> item = sharedScopeItem())
        item->setVisibleNodeActions(m_savedNodeActions);
}

void PlaylistChooserDialog::listClickedValid(bool b_valid)
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(b_valid);
}

void PlaylistChooserDialog::accept()
{
    try {
        const std::vector<std::shared_ptr<INodeView>> views = m_list->selectedNodeViews();
        std::shared_ptr<Playlist> chosen = views.empty() || !views.front() ? nullptr
                                                                           : Playlist::fromFwNode(views.front()->node());
        // Ok follows the last mouse press, not the selection, so an empty selection is still
        // handled here.
        if (!chosen) {
            showInformation(nullptr, tr("Playlist"), tr("Please choose a playlist"));
            return;
        }
        m_selected = std::move(chosen);
        restoreNodeActions();
    } catch (...) {
        showCurrentError(nullptr);
        return;
    }
    QDialog::accept();
}

void PlaylistChooserDialog::reject()
{
    // Escape and the window's close button also arrive here through QDialog.
    restoreNodeActions();
    QDialog::reject();
}
