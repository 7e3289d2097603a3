/*
 * Creates and deletes playlist items in the in-memory graph and reports the changes to the layout
 * editor through signals. Creation runs from newObject to createItem, which makes the item, links
 * it below its parent or playlist, has applyDefaults fill it in and emits itemWasAttached.
 * Deletion runs from delObject to removeItemFromTree, which detaches the canvas regions first,
 * then deletes the graph nodes, renumbers the siblings and emits the refresh signals. Both paths
 * take the current playlist from the owning tree. Items are compared by id, because one item can
 * be reached through several wrapper objects.
 */
#include "editors/playlisttreeactionhandler.h"
#include "shell/errortext.h"

#include "editors/playlisttree.h"
#include "editors/screenitem.h"
#include "shell/applicationfont.h"
#include "shell/clientcontext.h"

#include "pallwick/kit/uiprompt.h"

#include "signagemodel.h"

#include "common/iexception.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/inodeview.h"

#include <array>
#include <set>

namespace {

// What deleting an item takes with it: its children at every depth with
// their links, scaled copies, synchronisation links and schedules, and the
// links to media and web add-ons, which the server requires gone before
// the item; the media and web add-ons themselves stay.
const char *const kDeletionScope =
    "PlaylistItem{MediaItem::MediaAssoc, MediaItem::MediaScaled, WebItem::WebAddOnAssoc, BeginSyncRefAssoc, "
    "EndSyncRefAssoc, Schedule{Event}, NestedItem::ChildItemAssoc*{PlaylistItem{MediaItem::MediaAssoc, "
    "MediaItem::MediaScaled, WebItem::WebAddOnAssoc, BeginSyncRefAssoc, EndSyncRefAssoc, Schedule{Event}}, "
    "ItemSchedule{Event}}}";

// An empty pointer or a null item is of no kind, so callers can pass on whatever a getter
// returned.
bool isKind(const std::shared_ptr<PlaylistItem> &item, int64_t typeId)
{
    return item && !item->isNull() && item->IClassObject::instanceOf(typeId);
}

std::shared_ptr<NestedItem> asNested(const std::shared_ptr<PlaylistItem> &item)
{
    if (!isKind(item, NestedItem::TYPE_ID))
        return nullptr;
    // The new wrapper stands on the item's own node: what is read or written through it concerns
    // the same item, though the pointers differ.
    return std::make_shared<NestedItem>(item->getNode$());
}

/// Whether `item` or an item above it is a schedule item.
bool insideScheduleItem(std::shared_ptr<PlaylistItem> item)
{
    // A parent chain that loops back would keep the walk going forever; an id met twice fails the
    // insert and ends it with false.
    std::set<int64_t> seen;
    while (item && !item->isNull() && seen.insert(item->id()).second) {
        if (isKind(item, ScheduleItem::TYPE_ID))
            return true;
        item = item->getParentNestedItem();
    }
    return false;
}

// The new item is linked to nothing yet; createItem does that. A type id outside the seven kinds
// gives an empty pointer, on which createItem stops.
std::shared_ptr<PlaylistItem> createOfKind(int typeId)
{
    auto ctx = ClientContext::instance()->serviceCtx;
    switch (typeId) {
    case SequenceItem::TYPE_ID:
        return SequenceItem::Create(ctx);
    case ParallelItem::TYPE_ID:
        return ParallelItem::Create(ctx);
    case VideoItem::TYPE_ID:
        return VideoItem::Create(ctx);
    case ImageItem::TYPE_ID:
        return ImageItem::Create(ctx);
    case WebItem::TYPE_ID:
        return WebItem::Create(ctx);
    case TextItem::TYPE_ID:
        return TextItem::Create(ctx);
    case ScheduleItem::TYPE_ID:
        return ScheduleItem::Create(ctx);
    default:
        return nullptr;
    }
}

// A missing or null end-sync reference counts as not pointing at the item `id`.
bool endFollows(const std::shared_ptr<PlaylistItem> &parent, int64_t id)
{
    auto end = parent->getEndSyncRef();
    return end && !end->isNull() && end->id() == id;
}

/// The node of the item `id` in the item tree below `root`: the node the
/// tree holds, which outlives the links a removal cuts. Empty when absent.
std::shared_ptr<NestedItem> findNested(const std::shared_ptr<PlaylistItem> &root, int64_t id)
{
    std::set<int64_t> visited;
    std::vector<std::shared_ptr<PlaylistItem>> stack{root};
    while (!stack.empty()) {
        // Copied, not referenced, because pop_back destroys the element on the stack.
        auto item = stack.back();
        stack.pop_back();
        auto nested = asNested(item);
        // Items that are not nested are dropped here, so the id of an image or text item gives an
        // empty result even when the tree holds it. The visited set keeps a link back up the tree
        // from looping.
        if (!nested || !visited.insert(item->id()).second)
            continue;
        if (item->id() == id)
            return nested;
        auto children = nested->getChildItemV();
        for (size_t i = 0; i < children->size(); ++i)
            stack.push_back(children->at(i));
    }
    return nullptr;
}

} // namespace

PlaylistTreeActionHandler::PlaylistTreeActionHandler(PlaylistTree *tree) : IActionHandler(tree), m_tree(tree) {}

const char *PlaylistTreeActionHandler::deletionScope()
{
    return kDeletionScope;
}

void PlaylistTreeActionHandler::newObject(const std::shared_ptr<FwNode> &, int typeId)
{
    // Just the first node view decides the place; without one there is nowhere to put an item.
    const auto views = nodeViews();
    if (views.empty() || !views.front())
        return;
    createItem(views.front(), typeId);
}

int PlaylistTreeActionHandler::leastUsedQuadrant(const std::shared_ptr<NestedItem> &parent,
                                                 const std::shared_ptr<PlaylistItem> &exclude)
{
    const int x = parent->getX(), y = parent->getY();
    // Integer halves: a parent of 1920 x 1080 at (0, 0) gives 960 x 540 and the origins (0, 0),
    // (960, 0), (0, 540) and (960, 540). An odd width of 1921 also gives 960.
    const int hw = parent->getWidth() / 2, hh = parent->getHeight() / 2;
    const std::array<std::pair<int, int>, 4> origins{{{x, y}, {x + hw, y}, {x, y + hh}, {x + hw, y + hh}}};
    std::array<int, 4> counts{};
    auto children = parent->getChildItemV();
    for (size_t i = 0; i < children->size(); ++i) {
        auto child = children->at(i);
        // createItem links the new item before its defaults are written, so the item is already
        // among the children and must not count itself.
        if (exclude && child->id() == exclude->id())
            continue;
        // A child counts for a quadrant when size and origin both match exactly; one that was
        // moved or resized occupies none.
        if (child->getWidth() != hw || child->getHeight() != hh)
            continue;
        for (size_t q = 0; q < origins.size(); ++q) {
            if (child->getX() == origins[q].first && child->getY() == origins[q].second) {
                ++counts[q];
                break;
            }
        }
    }
    int best = 0;
    for (int q = 1; q < 4; ++q) {
        // Strictly less keeps the earlier quadrant on a tie: counts of 1, 1, 0, 0 give 2, and four
        // equal counts give 0.
        if (counts[static_cast<size_t>(q)] < counts[static_cast<size_t>(best)])
            best = q;
    }
    return best;
}

void PlaylistTreeActionHandler::applyDefaults(const std::shared_ptr<PlaylistItem> &item,
                                              const std::shared_ptr<NestedItem> &parent,
                                              const std::shared_ptr<Playlist> &playlist)
{
    // Geometry is kept in playlist coordinates: a child's x and y include its parent's, which is
    // why QmlPlaylistWriter subtracts them again. A root item starts at the origin and covers the
    // playlist.
    if (!parent) {
        item->setX(0);
        item->setY(0);
        item->setWidth(playlist ? playlist->getWidth() : 0);
        item->setHeight(playlist ? playlist->getHeight() : 0);
    } else if (isKind(parent, ParallelItem::TYPE_ID)) {
        const int hw = parent->getWidth() / 2, hh = parent->getHeight() / 2;
        const int q = leastUsedQuadrant(parent, item);
        // The remainder picks the column and the quotient the row: in a 1920 x 1080 parent at (0,
        // 0), q = 2 gives (0, 540) and q = 3 gives (960, 540).
        item->setX(parent->getX() + (q % 2 ? hw : 0));
        item->setY(parent->getY() + (q / 2 ? hh : 0));
        item->setWidth(hw);
        item->setHeight(hh);
    } else {
        item->setX(parent->getX());
        item->setY(parent->getY());
        item->setWidth(parent->getWidth());
        item->setHeight(parent->getHeight());
    }

    // A root item has no parent and so counts as outside a sequence: a root image gets the
    // default-constructed duration, an image in a sequence the fixed one.
    const bool inSequence = parent && isKind(parent, SequenceItem::TYPE_ID);
    const ITime zero(0, 0, 0, 0);
    const ITime fifteen(0, 0, 15, 0);
    item->setBegin(zero);
    if (isKind(item, ImageItem::TYPE_ID)) {
        item->setDuration(inSequence ? fifteen : ITime());
        item->setRepeatCount(0);
        // The fill mode belongs to MediaItem, so it is set through a second wrapper on the same
        // node. QmlPlaylistWriter turns this 3 into PreserveAspectCrop, and the 2 given to videos
        // below into Stretch.
        MediaItem(item->getNode$()).setFillMode(3);
    } else if (isKind(item, TextItem::TYPE_ID)) {
        item->setDuration(inSequence ? fifteen : ITime());
        item->setRepeatCount(0);
        TextItem text(item->getNode$());
        text.setTextSize(40);
        text.setRunningText(false);
        // Calling front() on an empty font list is undefined, so the family stays empty in that
        // case.
        text.setFontFamily(applicationFonts.empty() ? std::string() : applicationFonts.front().family.toStdString());
        // QmlPlaylistWriter writes the value 1 as left here and as top for the vertical alignment.
        text.setHorizontalAlignment(1);
        text.setVerticalAlignment(1);
    } else if (isKind(item, VideoItem::TYPE_ID)) {
        item->setDuration(fifteen);
        item->setRepeatCount(inSequence ? 0 : -1);
        MediaItem(item->getNode$()).setFillMode(2);
    } else if (isKind(item, WebItem::TYPE_ID)) {
        item->setDuration(ITime());
        item->setRepeatCount(0);
        WebItem(item->getNode$()).setScale(100);
    } else if (isKind(item, SequenceItem::TYPE_ID)) {
        item->setDuration(zero);
        item->setRepeatCount(-1);
        // The mode matters on deletion: for a sequence or parallel parent, removeItemFromTree cuts
        // the end reference only in mode 2.
        item->setDurationMode(2);
    } else if (isKind(item, ParallelItem::TYPE_ID)) {
        item->setDuration(zero);
        item->setRepeatCount(0);
        item->setDurationMode(2);
    } else if (isKind(item, ScheduleItem::TYPE_ID)) {
        item->setDuration(zero);
        item->setRepeatCount(0);
        item->setDurationMode(4);
    }
    item->setAspectRatio(0.0f);
    item->setBackgroundColor(0xFF000000u);
}

std::shared_ptr<PlaylistItem> PlaylistTreeActionHandler::createItem(const std::shared_ptr<INodeView> &row, int typeId)
{
    if (!row)
        return nullptr;
    // Must be counted before anything is attached, since the comparison at the end finds the new
    // row by the growth.
    const size_t rowsBefore = row->subNodeViewCount();
    std::shared_ptr<NestedItem> parent;
    // Without a collapsed node the row is the empty root entry, and the item becomes the
    // playlist's root. Otherwise the row must show a nested item, the kind that can hold children.
    // These checks stand before createOfKind, so a refusal here creates no item.
    if (row->collapsedNode()) {
        parent = asNested(PlaylistItem::fromFwNode(row->node()));
        if (!parent)
            return nullptr;
        // The walk starts at the parent itself, so a direct schedule parent is found as well as
        // one further up.
        if (typeId == ScheduleItem::TYPE_ID && insideScheduleItem(parent)) {
            showInformation(nullptr, tr("Info:"), tr("You can't add a ScheduleItem to another ScheduleItem"));
            return nullptr;
        }
    }
    auto item = createOfKind(typeId);
    if (!item)
        return nullptr;

    std::shared_ptr<Playlist> playlist = m_tree ? m_tree->playlistNode() : nullptr;
    if (parent) {
        auto links = parent->getChildItemAssocV();
        auto link = links->Attach(item);
        const int owner = parent->groupOwnerId();
        // The link is an object of its own and needs the group owner just as the item does.
        link->setGroupOwnerId(owner);
        item->setGroupOwnerId(owner);
        // The index exists only once the item is attached; the first child gets position 0.
        const uint64_t index = parent->getChildItemV()->indexOf(item);
        link->setPosition(static_cast<short>(index));
    } else {
        if (!playlist)
            return nullptr;
        auto link = playlist->getPlaylistItemAssoc();
        link->Attach(item, nullptr);
        const int owner = playlist->groupOwnerId();
        link->setGroupOwnerId(owner);
        item->setGroupOwnerId(owner);
    }
    // Written before itemWasAttached is emitted, so that its receivers find the item with geometry
    // and timing in place.
    applyDefaults(item, parent, playlist);

    // With 3 rows before and 4 now, the new one is subNodeView(3). When no row was added below,
    // the row passed in is reported instead.
    if (row->subNodeViewCount() > rowsBefore)
        emit itemWasAttached(row->subNodeView(rowsBefore));
    else
        emit itemWasAttached(row);
    return item;
}

void PlaylistTreeActionHandler::delObject(const std::shared_ptr<FwNode> &node, size_t index)
{
    if (!askYesNo(nullptr, tr("Delete item"), tr("Do you really want to delete this item?")))
        return;
    std::shared_ptr<PlaylistItem> item;
    // For npos `node` is the item itself, otherwise a collection. An index past its end leaves
    // `item` empty, and nothing is removed.
    if (index == npos) {
        item = PlaylistItem::fromFwNode(node);
    } else if (auto items = PlaylistItemV::fromFwNode(node)) {
        if (index < items->size())
            item = items->at(index);
    }
    if (item)
        removeItemFromTree(item);
}

void PlaylistTreeActionHandler::removeItemFromTree(std::shared_ptr<PlaylistItem> item)
{
    if (!item || item->isNull())
        return;
    auto scope = IScope::Create(ClientContext::instance()->serviceCtx, kDeletionScope);
    auto parentItem = item->getParentNestedItem();
    auto parent = asNested(parentItem);
    // The parent as the item tree holds it: the node reached through the
    // child's link goes with the child.
    if (parent && m_tree && m_tree->playlistNode()) {
        if (auto held = findNested(m_tree->playlistNode()->getPlaylistItem(), parent->id()))
            parent = held;
    }
    // A root item has no sibling positions to close up and no parent timing to recompute. The
    // scene refresh stands outside the try, so it also follows a failure.
    if (!parent) {
        try {
            emit deletingStarted();
            deleteScreenItem(item);
            item->DeleteTree(scope);
            emit deletingFinished();
        } catch (...) {
            showCurrentError(nullptr);
        }
        emit updateScene(-2);
        return;
    }

    auto children = parent->getChildItemV();
    auto links = parent->getChildItemAssocV();
    size_t index = 0;
    bool found = false;
    // The index found here is used on `links` too, so the code relies on both collections running
    // in the same order.
    for (; index < children->size(); ++index) {
        if (children->at(index)->id() == item->id()) {
            found = true;
            break;
        }
    }
    if (!found)
        return;
    // Read before the deletion, because the link goes with the child.
    const short position = links->at(index)->getPosition();

    // A sequence is recomputed whichever child goes. A schedule item is recomputed when its end
    // reference points at the child, whatever its duration mode; another parent needs mode 2 as
    // well.
    bool timing = isKind(parent, SequenceItem::TYPE_ID);
    bool detachEnd = false;
    if (isKind(parent, ScheduleItem::TYPE_ID)) {
        if (endFollows(parent, item->id()))
            timing = detachEnd = true;
    } else if (parent->getDurationMode() == 2 && endFollows(parent, item->id())) {
        detachEnd = true;
    }

    bool deleted = false;
    try {
        emit deletingStarted();
        // The walk finds the regions through the items' user data, so it has to run while the
        // subtree still exists.
        deleteScreenItem(item);
        // Cut first, so that the parent no longer refers to the child when the child is deleted.
        if (detachEnd)
            parent->getEndSyncRefAssoc()->Detach();
        // Below a schedule item the schedule hangs on the link between parent and child, elsewhere
        // on the item itself. Either must be fetched before deleteChildTree takes link and item
        // away.
        if (isKind(parent, ScheduleItem::TYPE_ID)) {
            auto schedule = links->at(index)->getItemSchedule();
            if (schedule && !schedule->isNull())
                schedule->DeleteTree(nullptr);
        } else {
            auto schedule = item->getSchedule();
            if (schedule && !schedule->isNull())
                schedule->DeleteTree(nullptr);
        }
        deleteChildTree(children, index, scope);
        // Set directly after the deletion, so that a receiver of deletingFinished that throws does
        // not stop the renumbering.
        deleted = true;
        emit deletingFinished();
    } catch (...) {
        showCurrentError(nullptr);
    }
    // Only a removal that happened closes the gap in the display order: a
    // failed one leaves the child at its place.
    if (deleted) {
        // Positions 0, 1, 2, 3 with 1 removed leave 0, 2, 3, which become 0, 1, 2. Comparing
        // positions instead of indexes makes the result independent of the collection order.
        for (size_t i = 0; i < links->size(); ++i) {
            auto link = links->at(i);
            if (link->getPosition() > position)
                link->setPosition(static_cast<short>(link->getPosition() - 1));
        }
    }
    // Sent after the positions are closed up, so the timing is worked out on the new order, and
    // before the scene refresh.
    if (timing || detachEnd)
        emit updateTimingOfItem(parent);
    emit updateScene(-2);
}

void PlaylistTreeActionHandler::deleteChildTree(const std::shared_ptr<PlaylistItemV> &children, size_t index,
                                                const std::shared_ptr<IScope> &scope)
{
    children->DeleteTree(index, scope);
}

void PlaylistTreeActionHandler::removeChildrenFromTree(std::shared_ptr<PlaylistItem> item)
{
    if (!item || item->isNull())
        return;
    if (auto nested = asNested(item)) {
        // Works on the first child until none is left: detaching link 0 shrinks the collection, so
        // an advancing index would skip children. Each child's own subtree is done before its link
        // is cut, and the item itself is deleted last.
        while (nested->getChildItemV()->size() > 0) {
            removeChildrenFromTree(nested->getChildItemV()->at(0));
            nested->getChildItemAssocV()->Detach(0);
        }
    }
    item->Delete();
}

void PlaylistTreeActionHandler::deleteScreenItem(std::shared_ptr<PlaylistItem> item)
{
    // Depth first, children before their parent; a node reached twice (a
    // link back up the tree) is handled once.
    std::set<int64_t> visited;
    // Each item is stacked twice: with false to push its children, then with true to be handled
    // once they are done. A sequence S with children A and B is handled as A, B, S.
    std::vector<std::pair<std::shared_ptr<PlaylistItem>, bool>> stack{{item, false}};
    while (!stack.empty()) {
        // Plain auto copies the pair; a reference would dangle after pop_back.
        auto [current, childrenDone] = stack.back();
        stack.pop_back();
        if (!current || current->isNull())
            continue;
        if (!childrenDone) {
            if (!visited.insert(current->id()).second)
                continue;
            stack.push_back({current, true});
            if (auto nested = asNested(current)) {
                auto children = nested->getChildItemV();
                // Pushed from the last to the first, so that the first child lies on top and is
                // handled first.
                for (size_t i = children->size(); i-- > 0;)
                    stack.push_back({children->at(i), false});
            }
            continue;
        }
        // The user data holds a bare pointer to the item's region, or nothing when the item has
        // none on the canvas.
        if (auto *region = static_cast<ScreenItem *>(current->userData().toPointer())) {
            region->setSelected(false);
            region->setPlaylistItem(nullptr);
            if (ScreenItem *parentRegion = region->parentScreenItem())
                parentRegion->removeChildItem(region);
        }
        // Clears the bare pointer, so that no later lookup through the item reaches a region that
        // has been detached from it.
        current->setUserData(IVariantEx());
    }
}
