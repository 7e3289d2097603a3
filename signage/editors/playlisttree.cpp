/*
 * Shows a playlist as a tree of its items, with a picture for each known kind and siblings ordered
 * by id. The constructor builds the scope that says which nodes appear and what may be done with
 * them; setPlaylist then reads the playlist's content if its root item is not loaded yet, and
 * setPlaylistNode joins playlist and scope into the node view on display. Without a scope the tree
 * stays empty. The static helpers at the end work without the tree: they find an item's depth or
 * its branch, and refit nested screen regions when their parent changes.
 */
#include "editors/playlisttree.h"
#include "shell/errortext.h"

#include "editors/playlisttreeactionhandler.h"
#include "editors/screenitem.h"
#include "shell/clientcontext.h"

#include "pallwick/kit/uiprompt.h"

#include "signagemodel.h"

#include "common/iexception.h"
#include "tessary/graph/fwclassobject.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/schema/ischema.h"
#include "tessary/view/fwnodeview.h"
#include "tessary/view/inodeview.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QPixmapCache>

#include <optional>
#include <set>

namespace {

/// The term of an item row: its id, for a media item with media the id and
/// the media's file in parentheses.
#define VK_ROW_TERM \
    "CASE WHEN MediaItem::Media.isNull() THEN ID ELSE CONCAT(ID,\" (\",MediaItem::Media.MediaFile,')') END"

/// The rows' scope: the playlist, its root item and, to any depth, the
/// children of nested items, the abstract kinds and the media inactive.
const char *const kTreeScope = "Playlist(ID){PlaylistItem(" VK_ROW_TERM
                               ") PlaylistItem- MediaItem- NestedItem- PDFItem- {MediaItem::Media-, "
                               "NestedItem::ChildItem*(" VK_ROW_TERM
                               ") PlaylistItem- MediaItem- NestedItem- PDFItem- {MediaItem::Media-}}}";
#undef VK_ROW_TERM

/// The id of the playlist item `node` holds; none when it holds no item or
/// an empty one.
std::optional<int64_t> itemId(const FwNode *node)
{
    // The cast gives null for a null node as well as for a node of another type, so one test
    // covers both.
    const auto *object = dynamic_cast<const FwClassObject *>(node);
    if (!object || object->isNull() || !object->instanceOf(PlaylistItem::TYPE_ID))
        return std::nullopt;
    return object->id();
}

/// What the tree reads of a playlist the first time it shows it.
const char *const kReadScope =
    "Playlist::PlaylistItemAssoc{PlaylistItem{MediaItem::Media, MediaItem::MediaScaled, WebItem::WebAddOn, "
    "BeginSyncRef, EndSyncRef, Schedule{Event}, NestedItem::ChildItemAssoc*{PlaylistItem{MediaItem::Media, "
    "MediaItem::MediaScaled, WebItem::WebAddOn, BeginSyncRef, EndSyncRef, Schedule{Event}}, ItemSchedule{Event}}}}";

int nearest(double v)
{
    // The cast cuts toward zero, so the half is added away from zero: 2.5 becomes 3 and -2.5
    // becomes -3.
    return static_cast<int>(v >= 0 ? v + 0.5 : v - 0.5);
}

/// Restores the cursor of a wait however the scope is left.
struct WaitCursor {
    // Qt keeps override cursors on a stack, so each one set needs exactly one restore. The
    // destructor does this even when a read throws.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time, hence no copying.
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// The item below `item` of the scope whose role is `role`: the scope's
// items found by the roles its text names (a look-up by path would parse a
// scope of its own for each path).
std::shared_ptr<IScopeItem> below(const std::shared_ptr<IScopeItem> &item, const char *role)
{
    // Looks only at the direct sub-items. A null item skips the loop and gives null, which lets
    // callers chain look-ups and test just the last result.
    for (int i = 0; item && i < item->subScopeItemCount(); ++i) {
        if (std::shared_ptr<IScopeItem> sub = item->subScopeItem(i); sub->derivedName() == role)
            return sub;
    }
    return nullptr;
}

} // namespace

PlaylistTree::PlaylistTree(int mode, QWidget *parent)
    : INodeViewTree(parent, /*sortable=*/true), m_mode(mode), m_handler(new PlaylistTreeActionHandler(this))
{
    setActionHandler(m_handler);
    // A failure is shown and construction goes on. m_scope then stays unset, and setPlaylistNode
    // and setStructureEditable both cope with that.
    try {
        buildScope();
    } catch (...) {
        showCurrentError(nullptr);
    }
    // Opening or closing a branch changes which rows are visible and so how wide the column has to
    // be.
    connect(this, &QTreeView::expanded, this, &PlaylistTree::resizeColumn);
    connect(this, &QTreeView::collapsed, this, &PlaylistTree::resizeColumn);
    setSelectionMode(QAbstractItemView::SingleSelection);
    sortByColumn(0, Qt::AscendingOrder);
    setSortingEnabled(true);
}

PlaylistTree::~PlaylistTree() = default;

const char *PlaylistTree::scopeText()
{
    return kTreeScope;
}

void PlaylistTree::buildScope()
{
    ClientContext *context = ClientContext::instance();
    auto scope = IScope::Create(context->serviceCtx, scopeText());
    const std::shared_ptr<IScopeItem> root = scope->rootScopeItem();
    const std::shared_ptr<IScopeItem> items = below(root, "PlaylistItem");
    const std::shared_ptr<IScopeItem> children = below(items, "ChildItem");
    if (root)
        root->setVisibleNodeActions(INA_NONE);
    const bool editor = m_mode == Editor;
    struct Kind {
        const char *className;
        const char *name;
    };
    const Kind kinds[] = {
        {"SequenceItem", QT_TR_NOOP("Sequence")}, {"ParallelItem", QT_TR_NOOP("Parallel")},
        {"VideoItem", QT_TR_NOOP("Video")},       {"ImageItem", QT_TR_NOOP("Image")},
        {"WebItem", QT_TR_NOOP("Web")},           {"TextItem", QT_TR_NOOP("Text")},
        {"ScheduleItem", QT_TR_NOOP("Schedule")},
    };
    // The root item and the nested children are separate scope items, so permissions and names
    // have to be set on both to look alike at every depth.
    for (const std::shared_ptr<IScopeItem> &item : {items, children}) {
        if (!item)
            continue;
        // This grants the permission only; whether the actions are offered is decided in
        // setStructureEditable, which can withdraw them without touching the permission.
        if (editor)
            item->setNodePerm(static_cast<INodePerm>(INP_NEW | INP_DELETE));
        if (auto attr = item->rootScopeItemAttr())
            attr->setFieldPerm("*", IFP_READ);
        // The class name is the look-up key and stays untranslated. QT_TR_NOOP only marks the
        // shown name for translation, and tr fetches the translated text here, at run time.
        for (const Kind &kind : kinds) {
            if (auto attr = item->findScopeItemAttrByClassName(kind.className))
                attr->setName(tr(kind.name).toStdString());
        }
        if (auto media = below(item, "Media")) {
            if (auto attr = media->rootScopeItemAttr())
                attr->setFieldPerm("*", IFP_READ);
        }
    }
    if (children)
        children->setCollapsed(true);
    // The tree's header: the scope's name, else the class "Playlist".
    scope->setName((editor ? tr("Playlist") : tr("Content")).toStdString());
    // Must be assigned before the next call, since setStructureEditable returns at once while
    // m_scope is null.
    m_scope = scope;
    setStructureEditable(context->structureEditable);
}

void PlaylistTree::setStructureEditable(bool editable)
{
    if (!m_scope)
        return;
    // Both conditions are needed: in any mode other than Editor the actions stay hidden, whatever
    // the caller passes.
    const bool structure = m_mode == Editor && editable;
    const std::shared_ptr<IScopeItem> items = below(m_scope->rootScopeItem(), "PlaylistItem");
    for (const std::shared_ptr<IScopeItem> &item : {items, below(items, "ChildItem")}) {
        if (item)
            item->setVisibleNodeActions(structure ? static_cast<INodeAction>(INA_NEW | INA_DELETE) : INA_NONE);
    }
}

void PlaylistTree::setPlaylist(std::shared_ptr<INodeView> nodeview)
{
    try {
        auto playlist = nodeview ? Playlist::fromFwNode(nodeview->node()) : nullptr;
        if (!playlist) {
            setNodeView(nullptr);
            return;
        }
        auto root = playlist->getPlaylistItem();
        // A root item already in memory means the content was read before, or built locally, and
        // no further read takes place. Changes held in those objects are therefore not overwritten
        // by showing the playlist again.
        if (!root || root->isNull()) {
            // Lives only in this block, so the normal cursor is back before the view is built.
            WaitCursor wait;
            ClientContext *context = ClientContext::instance();
            auto readScope = IScope::Create(context->serviceCtx, kReadScope);
            context->ensureSessionOpen(*context);
            // The session has to be open by now. If opening or reading throws, setPlaylistNode is
            // not reached and the tree keeps showing what it showed before.
            context->readNode(context->session, playlist->getPlaylistItemAssoc(), readScope);
        }
        setPlaylistNode(playlist);
    } catch (...) {
        showCurrentError(nullptr);
    }
}

void PlaylistTree::setPlaylistNode(std::shared_ptr<Playlist> playlist)
{
    m_playlist = std::move(playlist);
    if (!m_playlist || !m_scope) {
        setNodeView(nullptr);
        return;
    }
    setNodeView(INodeView::Create(m_playlist, m_scope));
}

QSize PlaylistTree::sizeHint() const
{
    // Only the width is a real wish; returning the present height asks for no change in that
    // direction.
    if (m_mode == Preview)
        return {70, height()};
    return QAbstractScrollArea::sizeHint();
}

// Picks the resource path by the item's exact class, so a subclass of a listed kind gets no
// picture. An image item whose schedule has events gives ":/images/image_scheduled.png"; a
// schedule without events adds no suffix. An empty string means there is no picture for the item.
QString PlaylistTree::kindPicture(const std::shared_ptr<PlaylistItem> &item)
{
    if (!item || item->isNull())
        return {};
    QString suffix;
    if (auto schedule = item->getSchedule(); schedule && !schedule->isNull() && schedule->getEventV()->size() > 0)
        suffix = QStringLiteral("_scheduled");
    struct Kind {
        int64_t typeId;
        const char *name;
    };
    const Kind kinds[] = {
        {ParallelItem::TYPE_ID, "parallel"}, {ImageItem::TYPE_ID, "image"}, {TextItem::TYPE_ID, "text"},
        {VideoItem::TYPE_ID, "video"},       {WebItem::TYPE_ID, "web"},     {SequenceItem::TYPE_ID, "sequence"},
    };
    IClass *clazz = item->instanceClass();
    const int64_t typeId = clazz ? clazz->typeId() : 0;
    // Handled ahead of the table because a schedule item has a single picture: the suffix is never
    // added to it.
    if (typeId == ScheduleItem::TYPE_ID)
        return QStringLiteral(":/images/schedule.png");
    for (const Kind &kind : kinds) {
        if (kind.typeId == typeId)
            return QStringLiteral(":/images/") + QLatin1String(kind.name) + suffix + QStringLiteral(".png");
    }
    return {};
}

QVariant PlaylistTree::data(const std::shared_ptr<INodeView> &nodeView, int column, int role) const
{
    if (role != Qt::DecorationRole || !nodeView)
        return IAbstractItemView::data(nodeView, column, role);
    auto item = PlaylistItem::fromFwNode(nodeView->node());
    if (!item || item->isNull())
        return IAbstractItemView::data(nodeView, column, role);
    const QString picture = kindPicture(item);
    // An item of an unlisted kind gets an empty pixmap, not the base class's decoration, which is
    // left to nodes that are no items.
    if (picture.isEmpty())
        return QPixmap();
    // Each row's size and paint ask for its picture: one scaled copy per kind.
    const QString key = picture + QStringLiteral("@tree");
    QPixmap scaled;
    // A miss is normal at any time, as QPixmapCache may drop entries when it is full; the copy is
    // then scaled again. The "@tree" in the key keeps this small version apart from an entry
    // stored under the plain path.
    if (!QPixmapCache::find(key, &scaled)) {
        scaled = QPixmap(picture).scaled(23, 23, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPixmapCache::insert(key, scaled);
    }
    return scaled;
}

// Positive ids come first in rising order, negative ones after them by falling value: 3, 8, -1,
// -2.
bool PlaylistTree::idLessThan(int64_t a, int64_t b)
{
    if (a < 0 && b < 0)
        return a > b;
    if (a < 0 && b > 0)
        return false;
    if (a > 0 && b < 0)
        return true;
    return a < b;
}

bool PlaylistTree::lessThan(const std::shared_ptr<INodeView> &left, int leftColumn,
                            const std::shared_ptr<INodeView> &right, int rightColumn) const
{
    // The id order applies to siblings only, and whatever the column. Ids are compared as numbers,
    // so 9 comes before 10. Rows under different parents, or without an item id, go to the base
    // class.
    if (left && right && left->parent() == right->parent()) {
        // Read straight from the nodes: a sort compares each row many times.
        const std::optional<int64_t> a = itemId(left->node().get());
        const std::optional<int64_t> b = itemId(right->node().get());
        if (a && b)
            return idLessThan(*a, *b);
    }
    return IAbstractItemView::lessThan(left, leftColumn, right, rightColumn);
}

// Refreshes just the selected row, by naming it as both corners of the changed range, and then
// refits the column because the row's content may have become wider or narrower. Nothing happens
// without a selection.
void PlaylistTree::updateTree()
{
    const auto selected = selectedNodeViews();
    if (selected.empty())
        return;
    auto *view = dynamic_cast<FwNodeView *>(selected.front().get());
    if (!view)
        return;
    const int row = static_cast<int>(selected.front()->position());
    dataChangedEvent(view, row, 0, view, row, 0);
    resizeColumnToContents(0);
}

void PlaylistTree::resizeColumn(const QModelIndex &index)
{
    resizeColumnToContents(index.column());
}

// Counts the steps up to the root item: 0 for the root itself, 1 for its children. The ids already
// met stop the walk if the parents form a ring; for A below B below A it ends with 2 instead of
// running on.
int PlaylistTree::itemLevel(const std::shared_ptr<PlaylistItem> &item)
{
    int level = 0;
    std::set<int64_t> seen;
    auto current = item;
    while (current && !current->isNull() && seen.insert(current->id()).second) {
        auto parent = current->getParentNestedItem();
        if (!parent || parent->isNull())
            break;
        ++level;
        current = parent;
    }
    return level;
}

// Finds which direct child of item leads to the item with this id at exactly targetDepth, and
// returns that child's index rather than the index of the match. If the root at depth 0 has
// children A and B, and B holds ids 7 and 9, asking for 9 at depth 2 gives 1, the place of B. The
// depth test ends the recursion even if a child list loops.
int PlaylistTree::childIndexOnPath(const std::shared_ptr<PlaylistItem> &item, int64_t id, int depth, int targetDepth)
{
    if (!item || item->isNull() || !item->IClassObject::instanceOf(NestedItem::TYPE_ID) || depth >= targetDepth)
        return -1;
    auto children = NestedItem(item->getNode$()).getChildItemV();
    const int count = static_cast<int>(children->size());
    for (int i = 0; i < count; ++i) {
        auto child = children->at(static_cast<size_t>(i));
        // Ids are compared on the target level alone; the same id higher up is passed over.
        if (targetDepth == depth + 1) {
            if (child->id() == id)
                return i;
        } else if (childIndexOnPath(child, id, depth + 1, targetDepth) >= 0) {
            return i;
        }
    }
    return -1;
}

// Places child inside parent from its stored fractions, then does the same for everything below
// it. With the parent at x 100 and 400 wide, a relative x of 0.25 and width of 0.5 give x 200 and
// width 200. A region is handled before its children, because they are measured against its new
// geometry.
void PlaylistTree::fitChildToParent(ScreenItem *parent, ScreenItem *child)
{
    if (!parent || !child || !child->playlistItem() || !parent->playlistItem())
        return;
    // Depth first with an explicit stack: a region never lists itself below
    // itself, but a damaged child list must not loop.
    std::set<ScreenItem *> visited;
    std::vector<std::pair<ScreenItem *, ScreenItem *>> stack{{parent, child}};
    while (!stack.empty()) {
        auto [p, c] = stack.back();
        stack.pop_back();
        // Only c needs checking: p is either the parent tested on entry or a region that passed
        // this test earlier.
        if (!c || !c->playlistItem() || !visited.insert(c).second)
            continue;
        const double px = p->itemX(), py = p->itemY(), pw = p->itemWidth(), ph = p->itemHeight();
        // Position and size fractions are both read before the setters run, so moving the region
        // cannot alter the values used for it.
        const QPointF rel = c->relativePos();
        const auto relSize = c->relativeSize(); // (height, width)
        c->prepareGeometryUpdate();
        // A negative relative position is held at the parent's left or top edge; the right and
        // bottom edges are not limited here.
        c->setItemX(std::max(static_cast<int>(px), nearest(px + rel.x() * pw)));
        c->setItemY(std::max(static_cast<int>(py), nearest(py + rel.y() * ph)));
        // Keeps a region from vanishing: 0.001 of a width of 400 rounds to 0 and becomes 1.
        c->setWidth(std::max(1, nearest(pw * relSize.second)));
        c->setHeight(std::max(1, nearest(ph * relSize.first)));
        const QList<ScreenItem *> grandChildren = c->childScreenItems();
        // Pushed in reverse so that the stack hands them out in list order.
        for (auto it = grandChildren.rbegin(); it != grandChildren.rend(); ++it)
            stack.push_back({c, *it});
    }
}
