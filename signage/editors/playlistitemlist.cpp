/*
 * Turns the order of the rows on screen into the Position values that link a nested item to its
 * children. After a drop the base class moves the row, then the rows are read back from the view,
 * renumbered by renumberRows and announced through signals. normalizePositions starts from the
 * model instead and closes gaps or repeats in the stored values along visitOrder.
 */
#include "editors/playlistitemlist.h"

#include "editors/screendialog.h"
#include "editors/screenitem.h"

#include "signagemodel.h"

#include "pallwick/kit/uiprompt.h"
#include "tessary/view/inodeview.h"

#include <QDropEvent>

PlaylistItemListView::PlaylistItemListView(QWidget *parent) : INodeViewList(parent, /*sortable=*/false) {}

// Indices from orderedChildIndices that are out of range or come twice are dropped, and children
// it never names are appended. With four children and an order of 2, 0, 2, 7 the result is 2, 0,
// 1, 3, so each entry can index the collection unchecked. A null or non-nesting parent gives an
// empty list.
std::vector<int> PlaylistItemListView::visitOrder(const std::shared_ptr<PlaylistItem> &parent)
{
    if (!parent || parent->isNull() || !parent->IClassObject::instanceOf(NestedItem::TYPE_ID))
        return {};
    const size_t count = NestedItem(parent->getNode$()).getChildItemV()->size();
    std::vector<int> order = ScreenItem::orderedChildIndices(parent);
    std::vector<bool> placed(count, false);
    std::vector<int> visit;
    visit.reserve(count);
    for (int i : order) {
        if (i >= 0 && static_cast<size_t>(i) < count && !placed[static_cast<size_t>(i)]) {
            placed[static_cast<size_t>(i)] = true;
            visit.push_back(i);
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (!placed[i])
            visit.push_back(static_cast<int>(i));
    }
    return visit;
}

bool PlaylistItemListView::normalizePositions(const std::shared_ptr<NestedItem> &parent)
{
    if (!parent || parent->isNull())
        return false;
    auto links = parent->getChildItemAssocV();
    const std::vector<int> order = visitOrder(parent);
    bool changed = false;
    for (size_t k = 0; k < order.size(); ++k) {
        auto link = links->at(static_cast<size_t>(order[k]));
        // k is the new Position, order[k] the place in the collection: for the order 2, 0, 1 the
        // link at index 2 gets Position 0. Equal values stay unwritten.
        if (link->getPosition() != static_cast<short>(k)) {
            link->setPosition(static_cast<short>(k));
            changed = true;
        }
    }
    return changed;
}

PlaylistItemListView::Renumbering
PlaylistItemListView::renumberRows(const std::vector<std::shared_ptr<PlaylistItem>> &rows)
{
    Renumbering result;
    int counter = 0;
    for (const auto &child : rows) {
        if (!child || child->isNull())
            continue;
        auto parentItem = child->getParentNestedItem();
        if (!parentItem || parentItem->isNull()) {
            // A row of the root item's list: there is no order to keep.
            ++counter;
            continue;
        }
        NestedItem parent(parentItem->getNode$());
        auto children = parent.getChildItemV();
        const uint64_t index = children->indexOf(child);
        if (index >= children->size()) {
            ++counter;
            continue;
        }
        auto link = parent.getChildItemAssocV()->at(index);
        if (link->getPosition() != counter) {
            link->setPosition(static_cast<short>(counter));
            result.changed = true;
            // deriveSequence takes the end reference from the last Position. With Positions 0, 1,
            // 2, swapping the first two rows sets only changed; filling slot 2 with another child
            // also sets sequence.
            if (counter == static_cast<int>(children->size()) - 1 &&
                parentItem->IClassObject::instanceOf(SequenceItem::TYPE_ID))
                result.sequence = std::make_shared<NestedItem>(parentItem->getNode$());
        }
        ++counter;
    }
    return result;
}

void PlaylistItemListView::dropEvent(QDropEvent *event)
{
    try {
        // Must come first, because applyRowOrder reads the rows as they stand after the move.
        INodeViewList::dropEvent(event);
    } catch (...) {
        showCurrentException(this);
        return;
    }
    applyRowOrder();
}

void PlaylistItemListView::applyRowOrder()
{
    try {
        auto root = rootNodeView();
        if (!root)
            return;
        std::vector<std::shared_ptr<PlaylistItem>> rows;
        for (size_t i = 0; i < root->subNodeViewCount(); ++i) {
            auto row = root->subNodeView(i);
            if (auto item = row ? PlaylistItem::fromFwNode(row->node()) : nullptr)
                rows.push_back(item);
        }
        const Renumbering result = renumberRows(rows);
        if (result.sequence)
            emit updateTiming(result.sequence);
        if (result.changed)
            emit itemlistReordered(-1);
    } catch (...) {
        showCurrentException(this);
    }
}

PlaylistItemListHandler::PlaylistItemListHandler(ScreenDialog *editor) : IActionHandler(editor), m_editor(editor) {}
