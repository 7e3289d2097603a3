/*
 * Edits a template's layout as a tree of regions, one for each playlist item, and saves it
 * together with a picture of the view. The constructor gives the view its scene first, then builds
 * the regions from the root item downwards and adds the frame item. Selection changes in the scene
 * update the dialog, and a confirmed deletion goes to the item tree. save() works on the edited
 * template and touches the listed one only after the commit, so a failed save leaves the listed
 * one as it was.
 */
#include "editors/templatedialog.h"
#include "shell/errortext.h"

#include "editors/playlisttree.h"
#include "editors/playlisttreeactionhandler.h"
#include "editors/screenscene.h"
#include "editors/screenview.h"
#include "shell/clientcontext.h"

#include "pallwick/kit/itoast.h"
#include "pallwick/kit/uiprompt.h"

#include "ImageItem.h"
#include "NestedItem.h"
#include "ParallelItem.h"
#include "Playlist.h"
#include "PlaylistItem.h"
#include "ScheduleItem.h"
#include "SequenceItem.h"
#include "Template.h"
#include "TextItem.h"
#include "VideoItem.h"
#include "WebItem.h"

#include "common/iexception.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/scope/iscope.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

namespace {
const char *const kSource = "signage/editors/templatedialog";
}

void TemplateScreenItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QRectF r = boundingRect();
    // The background goes first because the frame and the icon are drawn over it.
    fillBackground(painter, r);
    drawFrame(painter, innerRect());
    drawKindIcon(painter, r);
}

// The base class is initialised before the members, so `edited` is still filled when its playlist
// is read and is moved from only afterwards.
TemplateDialog::TemplateDialog(std::shared_ptr<Template> edited, std::shared_ptr<Template> saved, QWidget *parent)
    : ScreenDialog(0, edited ? edited->getPlaylist() : nullptr, parent), m_editedTemplate(std::move(edited)),
      m_savedTemplate(std::move(saved))
{
    m_scene = new TemplateScene(screenView());
    screenView()->setScene(m_scene);
    connect(m_scene, &QGraphicsScene::selectionChanged, this, &ScreenDialog::setSelectedItem);
    connect(m_scene, &QGraphicsScene::selectionChanged, this, &ScreenDialog::updatePlaylistItemList);
    connect(m_scene, &ScreenScene::deleteItem, playlistTree()->treeActionHandler(),
            &PlaylistTreeActionHandler::removeItemFromTree);
    nameEdit()->setText(QString::fromStdString(m_editedTemplate->getName()));
    playlistTree()->setPlaylistNode(playlist());
    try {
        showFormat();
    } catch (...) {
        showCurrentError(this);
    }
    // The root comes first and recursion adds the rest, so a parent's region exists by the time
    // its children look it up.
    createScreenItem(playlist()->getPlaylistItem(), true);
    auto *border = new BorderItem;
    setBorderItem(border);
    m_scene->addItem(border);
    arrangeScene();
    // Comes last, so that the name and regions filled in above belong to the unchanged state.
    markUnchanged();
}

TemplateDialog::~TemplateDialog()
{
    // Runs in this destructor's body, while the template pointers are still alive; they are gone
    // by the time the base destructor runs.
    releaseScene();
}

// Adds regions that already exist and creates none. An item without a region is skipped, but its
// children are still visited.
void TemplateDialog::addItemToScene(std::shared_ptr<PlaylistItem> item)
{
    if (!item || item->isNull())
        return;
    if (ScreenItem *region = regionOf(item))
        m_scene->addItem(region);
    if (!item->IClassObject::instanceOf(NestedItem::TYPE_ID))
        return;
    auto children = NestedItem(item->getNode$()).getChildItemV();
    for (size_t i = 0; i < children->size(); ++i)
        addItemToScene(children->at(i));
}

void TemplateDialog::createScreenItem(std::shared_ptr<PlaylistItem> item, bool recursive)
{
    if (!item || item->isNull())
        return;
    ScreenItem *parentRegion = nullptr;
    auto root = playlist()->getPlaylistItem();
    // The root item has no parent region, so the lookup is left out for it. For other items
    // parentRegion stays null when no parent is found.
    if (!root || root->isNull() || item->id() != root->id()) {
        if (auto parent = item->getParentNestedItem(); parent && !parent->isNull())
            parentRegion = regionOf(parent);
    }
    struct Kind {
        int64_t typeId;
        const char *icon;
    };
    static const Kind kinds[] = {
        {ImageItem::TYPE_ID, ":/images/image.png"},       {ParallelItem::TYPE_ID, ":/images/parallel.png"},
        {SequenceItem::TYPE_ID, ":/images/sequence.png"}, {VideoItem::TYPE_ID, ":/images/video.png"},
        {TextItem::TYPE_ID, ":/images/text.png"},         {ScheduleItem::TYPE_ID, ":/images/schedule.png"},
    };
    // The default for an item that matches no entry of the table: it gets the web icon and
    // WebItem's type id. In the loop the first match wins, so the table's order decides if an item
    // is an instance of several types.
    Kind kind{WebItem::TYPE_ID, ":/images/web.png"};
    for (const Kind &k : kinds) {
        if (item->IClassObject::instanceOf(k.typeId)) {
            kind = k;
            break;
        }
    }
    auto *region = new TemplateScreenItem(item, ScreenItem::kindIcon(kind.icon), kind.typeId, nullptr, parentRegion);
    // A new region starts hidden and can be neither moved nor selected. The geometry flag makes Qt
    // report position changes to the region's itemChange.
    region->setVisible(false);
    region->setFlag(QGraphicsItem::ItemSendsGeometryChanges, true);
    region->setFlag(QGraphicsItem::ItemIsMovable, false);
    region->setSelectable(false);
    // The item gets a plain pointer to its region, which carries no ownership; the scene owns the
    // region.
    item->setUserData(IVariantEx(static_cast<const void *>(region)));
    if (parentRegion)
        parentRegion->addChildItem(region);
    m_scene->addItem(region);
    // Without `recursive` just this one region is made, even for a nested item.
    if (!recursive || !item->IClassObject::instanceOf(NestedItem::TYPE_ID))
        return;
    auto children = NestedItem(item->getNode$()).getChildItemV();
    for (size_t i = 0; i < children->size(); ++i)
        createScreenItem(children->at(i), true);
}

bool TemplateDialog::save()
{
    setCursor(Qt::WaitCursor);
    bool sent = false;
    ClientContext *context = ClientContext::instance();
    try {
        const QString name = nameEdit()->text();
        if (name.isEmpty())
            throw IException(IEX_INTERNAL, kSource, __LINE__, "TemplateDialog::save",
                             tr("Missing template name").toStdString());
        m_editedTemplate->setName(name.toStdString());

        // The thumbnail: the whole view, fitted into 150 x 150.
        const QPixmap thumbnail = screenView()->grab(QRect(QPoint(0, 0), QSize(-1, -1)))
                                      .scaled(150, 150, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const std::string dir = context->serviceCtx->tmpDir();
        const std::string path = IFileInfo::getNextFreeFilePath(context->serviceCtx, "Template.png", dir);
        m_thumbnailPath = QString::fromStdString(path);
        if (!thumbnail.save(m_thumbnailPath))
            throw IException(IEX_FILE, kSource, __LINE__, "TemplateDialog::save",
                             "cannot write the thumbnail " + path);
        std::shared_ptr<IFileInfo> icon = m_editedTemplate->getIcon();
        // An icon the template already has is reused and gets the new file; one is created only
        // when there is none.
        if (!icon) {
            icon = IFileInfo::Create();
            m_editedTemplate->setIcon(icon);
        }
        icon->setFilePath(path, false);
        // The name is set apart from the path, so it is the same whatever free path was picked.
        icon->setFileName("Template.png");
        icon->loadFileIntoMemory();

        context->ensureSessionOpen(*context);
        // Marks that the session is open. A missing name, a thumbnail that cannot be written or a
        // failure to open the session happens earlier and so causes no rollback.
        sent = true;
        // The editor holds no lock: another client may have deleted the
        // template meanwhile. The server takes changes to rows it no longer
        // has without a word, so the save would be reported as done while
        // nothing of it is stored.
        if (m_editedTemplate->id() > 0) {
            // A new template has no positive id yet and skips this check. For id 42 the scope
            // reads "Template[ID==42]", and a null result means that the row is gone.
            auto stored = Template::CreateRef(context->serviceCtx);
            context->readNode(context->session, stored,
                              IScope::Create(context->serviceCtx,
                                             "Template[ID==" + std::to_string(m_editedTemplate->id()) + "]"));
            if (stored->isNull())
                throw IException(IEX_INTERNAL, kSource, __LINE__, "TemplateDialog::save",
                                 tr("Template does not exist on the server. Please restart the software.")
                                     .toStdString());
        }
        context->saveNodeAndCommit(context->session, m_editedTemplate);
        // The listed template is updated in place, so whoever holds it sees the new state. A new
        // template is cloned instead, which keeps later edits in this dialog out of the listed one
        // until the next save.
        if (m_savedTemplate)
            m_savedTemplate->synchronize(m_editedTemplate, nullptr);
        else
            m_savedTemplate = m_editedTemplate->clone();
        markUnchanged();
        unsetCursor();
        return true;
    } catch (...) {
        if (sent) {
            try {
                context->rollbackSession(context->session);
            } catch (...) {
                // The save-and-commit call rolled back already; a failing
                // second rollback changes nothing.
            }
        }
        // The wait cursor is removed before the error box opens, so it does not stay while the
        // user reads.
        unsetCursor();
        // Once the inner handler has ended, the save's own exception is the current one again, so
        // the box shows that error and not one from the rollback.
        showCurrentError(this);
        return false;
    }
}

void TemplateDialog::accept()
{
    if (save())
        ScreenDialog::accept();
}

void TemplateDialog::quick_save()
{
    if (!save())
        return;
    // Reached only on success; after a failure save() has already shown its error.
    savedToast(tr("Template was saved successfully."))->show();
}
