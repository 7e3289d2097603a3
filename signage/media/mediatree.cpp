/*
 * Shows the root media folder and its direct child folders, with a node for each shown media kind
 * under the root and under each folder, and creates and deletes folders. load() reads the root
 * folder into the client context and calls buildItems(), which makes the scopes and then the items
 * from that in-memory graph; addFolderItem() needs those scopes as well. A new or deleted folder
 * is stored first, and only then do the tree item and the signal to other trees follow. The
 * selection decides which context menu action is offered.
 */
#include "media/mediatree.h"
#include "shell/errortext.h"

#include "media/mediatreeitem.h"
#include "shell/clientcontext.h"
#include "shell/transferfilerunnable.h"

#include "Folder.h"
#include "Image.h"
#include "Media.h"
#include "Video.h"
#include "parentFolder_childFolder.h"

#include "pallwick/kit/iactionhandler.h"
#include "pallwick/kit/uiprompt.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/view/inodeview.h"

#include "iexception.h"

#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Covers the root's own media and one level of child folders with theirs, which is as deep as the
// tree goes.
const char *const kRootScope = "Folder[name==\"root\"]{Media, childFolder{Media}}";
const char *const kVideoScope = "Media(*) Media- Image- PDF-";
const char *const kImageScope = "Media(*) Media- Video- PDF-";
// Starts at the link between root and folder, because deleteSelectedFolder hands deleteNode the
// link and not the folder.
const char *const kFolderDeleteScope = "Folder::childFolderAssoc{Folder{Media}}";

/// Sets up the root item of a media node scope: New and Delete offered and
/// permitted, tiles captioned by the media file, and the kind's attribute
/// named for the tiles.
void prepareMediaScope(const std::shared_ptr<IScope> &scope, const char *className, const QString &kindName)
{
    const std::shared_ptr<IScopeItem> root = scope->rootScopeItem();
    root->setVisibleNodeActions(static_cast<INodeAction>(INA_NEW | INA_DELETE));
    root->setNodePerm(static_cast<INodePerm>(INP_NEW | INP_DELETE));
    // A negative index means the scope has no such term; the standard term then stays as it was.
    const int term = root->indexOfTermByName("MediaFile");
    if (term >= 0)
        root->setStandardTerm(term);
    if (const std::shared_ptr<IScopeItemAttr> attr = root->findScopeItemAttrByClassName(className))
        attr->setName(kindName.toStdString());
}

/// Logs a failed rollback: the failure being reported matters more.
void rollbackQuietly(ClientContext &context)
{
    // Called from catch blocks, so an IException from the rollback must not leave here and replace
    // the error about to be shown.
    try {
        context.rollbackSession(context.session);
    } catch (const IException &) {
        logCurrentException("MediaTree: rollbackSession");
    }
}

/// Stores the deletion sent by a write call: commits unless the write call
/// committed by itself, so a failure leaves nothing stored behind a graph
/// that still holds the folder.
void commitUnlessDone(ClientContext &context)
{
    const std::optional<bool> committed = context.writeCallCommits(context.session);
    // No answer counts as not committed, so the commit is skipped only on a definite true.
    if (!committed.value_or(false))
        context.commitSession(context.session);
}

} // namespace

MediaTree::MediaTree(int mode, QWidget *parent)
    : QTreeWidget(parent),
      m_mode(mode),
      m_newMediaAction(new QAction(tr("new Media..."), this)),
      m_newFolderAction(new QAction(tr("new Folder..."), this)),
      m_delFolderAction(new QAction(tr("delete Folder..."), this)),
      m_contextMenu(new QMenu(this)),
      m_folderIcon(QStringLiteral(":/images/folder.png")),
      m_videoIcon(QStringLiteral(":/images/video.png")),
      m_imageIcon(QStringLiteral(":/images/image.png"))
{
    setObjectName(QStringLiteral("mediaTree"));
    setHeaderLabel(QString());
    connect(m_newMediaAction, &QAction::triggered, this, &MediaTree::newMedia);
    connect(m_newFolderAction, &QAction::triggered, this, &MediaTree::newFolder);
    connect(m_delFolderAction, &QAction::triggered, this, &MediaTree::delFolder);
    m_contextMenu->addAction(m_newMediaAction);
    m_contextMenu->addAction(m_newFolderAction);
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(m_delFolderAction);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    // Called once by hand, since no selection signal has come yet: the menu starts with "new
    // Folder..." alone.
    enableActions();
    connect(this, &QTreeWidget::itemSelectionChanged, this, &MediaTree::enableActions);
    setHeaderLabel(tr("Media"));
}

MediaTree::~MediaTree() = default;

// Replaces the context's root folder with a freshly read one, then rebuilds the tree and starts
// the thumbnail transfers. When the root can't be found, the tree is left empty and an error is
// shown.
void MediaTree::load()
{
    ClientContext *context = ClientContext::instance();
    context->ensureSessionOpen(*context);
    // Only a reference at first; readNode fills it, and if it is still null afterwards there was
    // no root folder to read.
    context->rootFolder = Folder::CreateRef(context->serviceCtx);
    const std::shared_ptr<Folder> root = context->rootFolder;
    context->readNode(context->session, root, IScope::Create(context->serviceCtx, kRootScope));
    if (root->isNull()) {
        clear();
        showCritical(nullptr, tr("Error"), tr("The root media folder could not be read. Please contact support."));
        return;
    }
    buildItems();
    // Thumbnails arrive in the background: the root's media first, then
    // folder by folder. They start once the items are made, so that the
    // pool's threads do not take the processor the tree is built on.
    std::vector<std::shared_ptr<IFileInfo>> icons;
    const auto addIcons = [&icons](const std::shared_ptr<Folder> &folder) {
        const std::shared_ptr<MediaV> media = folder->getMediaV();
        for (size_t i = 0; i < media->size(); ++i)
            icons.push_back(media->at(i)->getIcon());
    };
    addIcons(root);
    const std::shared_ptr<FolderV> folders = root->getChildFolderV();
    for (size_t i = 0; i < folders->size(); ++i)
        addIcons(folders->at(i));
    TransferFileRunnable::startAll(icons);
}

// Works from the context's rootFolder and doesn't call readNode, so a second tree can be built
// from what load() has read. The scopes are made before the test for a root, so they are ready
// even when the tree stays empty.
void MediaTree::buildItems()
{
    ClientContext *context = ClientContext::instance();
    clear();
    m_videoScope = IScope::Create(context->serviceCtx, kVideoScope);
    prepareMediaScope(m_videoScope, "Video", tr("Video"));
    m_imageScope = IScope::Create(context->serviceCtx, kImageScope);
    prepareMediaScope(m_imageScope, "Image", tr("Image"));
    const std::shared_ptr<Folder> root = context->rootFolder;
    if (!root || root->isNull())
        return;
    // The root's media nodes go to the top level, beside the folders; the root itself has no item.
    addMediaItems(root, invisibleRootItem());
    const std::shared_ptr<FolderV> folders = root->getChildFolderV();
    for (size_t i = 0; i < folders->size(); ++i)
        addFolderItem(folders->at(i));
}

// Adds one item for each kind whose bit is set in m_mode: with both bits a folder gets "Videos"
// and "Images", with ShowImages alone just "Images". The scopes must exist, so buildItems has to
// have run.
void MediaTree::addMediaItems(const std::shared_ptr<Folder> &folder, QTreeWidgetItem *parent)
{
    // Scope and icon are references to members of the tree; the table lives only for this call.
    struct Node {
        int bit;
        const std::shared_ptr<IScope> &scope;
        int64_t kind;
        QString text;
        const QIcon &icon;
    };
    const Node nodes[] = {
        {ShowVideos, m_videoScope, Video::TYPE_ID, tr("Videos"), m_videoIcon},
        {ShowImages, m_imageScope, Image::TYPE_ID, tr("Images"), m_imageIcon},
    };
    for (const Node &node : nodes) {
        if (!(m_mode & node.bit))
            continue;
        auto *item = new MediaTreeItem();
        item->setNodeView(INodeView::Create(folder->getMediaV(), node.scope));
        // The media items carry their folder too, so a folder alone doesn't identify a folder
        // item; the kind does.
        item->setFolder(folder);
        item->setKind(node.kind);
        item->setText(0, node.text);
        item->setIcon(0, node.icon);
        parent->addChild(item);
    }
}

// Adds the folder at the top level with its media nodes below it. It changes the tree only, so
// other trees can call it for a folder created elsewhere.
MediaTreeItem *MediaTree::addFolderItem(std::shared_ptr<Folder> folder)
{
    auto *item = new MediaTreeItem();
    item->setFolder(folder);
    item->setKind(Folder::TYPE_ID);
    item->setText(0, QString::fromStdString(folder->getName()));
    item->setIcon(0, m_folderIcon);
    addTopLevelItem(item);
    addMediaItems(folder, item);
    return item;
}

void MediaTree::deleteFolderItem(std::shared_ptr<Folder> folder)
{
    // folderItem gives null for a folder this tree doesn't show, and deleting null does nothing.
    // The media nodes below the item go with it.
    delete folderItem(folder);
}

MediaTreeItem *MediaTree::folderItem(const std::shared_ptr<Folder> &folder) const
{
    // A folder deleted in memory has no id left to compare.
    if (!folder || folder->isNull())
        return nullptr;
    const int64_t id = folder->id();
    for (int i = 0; i < topLevelItemCount(); ++i) {
        auto *item = dynamic_cast<MediaTreeItem *>(topLevelItem(i));
        const std::shared_ptr<Folder> candidate = item ? item->folder() : nullptr;
        // The kind test is needed because the root's "Videos" and "Images" items are also at the
        // top level and carry the root folder. Folders are compared by id, so two objects for one
        // stored folder match.
        if (item && item->kind() == Folder::TYPE_ID && candidate && !candidate->isNull() && candidate->id() == id)
            return item;
    }
    return nullptr;
}

MediaTreeItem *MediaTree::selectedItem() const
{
    const QList<QTreeWidgetItem *> items = selectedItems();
    return items.isEmpty() ? nullptr : dynamic_cast<MediaTreeItem *>(items.first());
}

QSize MediaTree::sizeHint() const
{
    // A width of -1 means that no preferred size was set, and Qt's own hint is used.
    return m_preferredSize.width() != -1 ? m_preferredSize : QTreeWidget::sizeHint();
}

// Offers exactly one of the three actions: "new Folder..." with nothing selected, the new-media
// action on a media node, "delete Folder..." on a folder.
void MediaTree::enableActions()
{
    const MediaTreeItem *item = selectedItem();
    const bool none = !item;
    const bool media = item && item->isMediaNode();
    const bool folder = item && !media;
    m_newFolderAction->setEnabled(none);
    m_newFolderAction->setVisible(none);
    m_newMediaAction->setEnabled(media);
    m_newMediaAction->setVisible(media);
    if (media)
        m_newMediaAction->setText(item->kind() == Video::TYPE_ID ? tr("New Video") : tr("New Image"));
    m_delFolderAction->setEnabled(folder);
    m_delFolderAction->setVisible(folder);
}

void MediaTree::newMedia()
{
    try {
        // Without an action handler the command does nothing.
        if (m_actionHandler)
            m_actionHandler->newObject(nullptr, -1);
    } catch (...) {
        showCurrentError(nullptr);
    }
}

void MediaTree::newFolder()
{
    try {
        // A user in no group cannot own a folder: say so before asking.
        ClientContext::instance()->ownerGroupId();
        QDialog dialog;
        dialog.setObjectName(QStringLiteral("folderNameDialog"));
        auto *edit = new QLineEdit(&dialog);
        auto *buttons = new QDialogButtonBox(&dialog);
        buttons->addButton(QDialogButtonBox::Ok)->setText(tr("Ok"));
        buttons->addButton(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
        connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        auto *row = new QHBoxLayout();
        row->addWidget(new QLabel(tr("Folder Name:"), &dialog));
        row->addWidget(edit);
        auto *layout = new QVBoxLayout(&dialog);
        layout->addLayout(row);
        layout->addWidget(buttons);
        if (dialog.exec() != QDialog::Accepted)
            return;
        // createFolder reports an IException itself and returns null; the catch below is for what
        // it lets through.
        createFolder(edit->text());
    } catch (...) {
        showCurrentError(nullptr);
    }
}

// Attaches a new folder to the root in memory, stores it, then shows and selects it. Returns null
// after an IException, once the attachment is undone and the error shown.
MediaTreeItem *MediaTree::createFolder(const QString &name)
{
    ClientContext *context = ClientContext::instance();
    std::shared_ptr<parentFolder_childFolderV_F> links;
    std::shared_ptr<parentFolder_childFolder_F> link;
    try {
        // The owner group comes first: without one nothing changes.
        const int group = context->ownerGroupId();
        const std::shared_ptr<Folder> root = context->rootFolder;
        const auto folder = Folder::Create(context->serviceCtx);
        links = root->getChildFolderAssocV();
        link = links->Attach(folder);
        folder->setName(name.toStdString());
        folder->setGroupOwnerId(group);
        link->setGroupOwnerId(group);
        context->ensureSessionOpen(*context);
        // Saves the link, which joins the root to the new folder, so that both are stored in one
        // commit.
        context->saveNodeAndCommit(context->session, link);

        MediaTreeItem *item = addFolderItem(folder);
        // The old selection goes first, so that the new folder ends up as the only selected item.
        clearSelection();
        item->setSelected(true);
        setCurrentItem(item);
        emit folderItemAdded(folder);
        return item;
    } catch (const IException &) {
        const QString text = currentErrorText();
        // link is still null when the owner group is missing or attaching failed; then there is
        // nothing to undo.
        if (link) {
            // Nothing of the folder is stored: undo the attachment, so that
            // no later save of the root's folders stores it.
            rollbackQuietly(*context);
            try {
                const uint64_t index = links->indexOf(link);
                // An index at or beyond the size means that the link is not in the collection.
                if (index < links->size())
                    links->Detach(index);
            } catch (const IException &) {
                logCurrentException("MediaTree::createFolder: detach");
            }
        }
        showCritical(nullptr, tr("Error"), text);
        return nullptr;
    }
}

void MediaTree::delFolder()
{
    try {
        if (!askYesNo(nullptr, tr("Delete folder"),
                      tr("Do you really want to delete this folder? All medias within this folder will be also "
                         "deleted")))
            return;
        deleteSelectedFolder();
    } catch (...) {
        showCurrentError(nullptr);
    }
}

// Deletes the selected folder from storage, the tree and the in-memory graph, in that order.
// Returns false without a message when no folder is selected or its link isn't found, and false
// after showing the error when storing fails.
bool MediaTree::deleteSelectedFolder()
{
    MediaTreeItem *item = selectedItem();
    if (!item || item->kind() != Folder::TYPE_ID || !item->folder())
        return false;
    // This copy keeps the folder alive after its item is deleted; the signal and the search below
    // still use it.
    const std::shared_ptr<Folder> folder = item->folder();
    ClientContext *context = ClientContext::instance();
    const std::shared_ptr<Folder> root = context->rootFolder;
    if (!root)
        return false;
    try {
        const std::shared_ptr<IScope> scope = IScope::Create(context->serviceCtx, kFolderDeleteScope);
        const std::shared_ptr<parentFolder_childFolderV_F> links = root->getChildFolderAssocV();
        std::shared_ptr<parentFolder_childFolder_F> link;
        // The link has to be looked up, as the item knows only its folder. The loop ends at the
        // first link whose folder has the same id.
        for (size_t i = 0; i < links->size() && !link; ++i) {
            const std::shared_ptr<parentFolder_childFolder_F> candidate = links->at(i);
            const std::shared_ptr<Folder> target = candidate->getFolder();
            if (target && target->id() == folder->id())
                link = candidate;
        }
        if (!link)
            return false;
        context->ensureSessionOpen(*context);
        context->deleteNode(context->session, link, scope);
        commitUnlessDone(*context);
    } catch (const IException &) {
        const QString text = currentErrorText();
        // Nothing in the tree or the graph has changed yet, so after the rollback the folder is
        // still shown.
        rollbackQuietly(*context);
        showCritical(nullptr, tr("Error"), text);
        return false;
    }

    delete item;
    // Must come before the deletion in memory: receivers find their own item by the folder's id,
    // which is gone after that.
    emit folderItemDeleted(folder);
    try {
        const std::shared_ptr<FolderV> folders = root->getChildFolderV();
        for (size_t i = 0; i < folders->size(); ++i) {
            if (folders->at(i)->id() == folder->id()) {
                // Deleting shifts the later entries, so the loop stops here; an id occurs once.
                folders->Delete(i);
                break;
            }
        }
    } catch (const IException &) {
        // The stored deletion is already done, so an error here is shown but the result is still
        // true.
        showCurrentError(nullptr);
    }
    return true;
}

void MediaTree::contextMenuEvent(QContextMenuEvent *event)
{
    m_contextMenu->popup(event->globalPos());
}

void MediaTree::mousePressEvent(QMouseEvent *event)
{
    // Qt keeps the selection when empty space is pressed. Clearing it first makes such a press
    // select nothing, which is the state in which the menu offers "new Folder..."; a press on an
    // item selects it again in the base class.
    clearSelection();
    QTreeWidget::mousePressEvent(event);
}
