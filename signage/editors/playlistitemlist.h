// PlaylistItemListView: the list below the layout editor's canvas that shows
// the children of the selected nested item in display order and lets the
// user reorder them by dragging. The display order is the Position of each
// child's association to its parent; this file also holds the rewriting of
// those values after a drag and before a one-place move.
#pragma once

#include "pallwick/kit/iactionhandler.h"
#include "pallwick/kit/inodeviewlist.h"

#include <memory>
#include <vector>

class NestedItem;
class PlaylistItem;
class ScreenDialog;

/// GUI thread only; a child of its editor.
class PlaylistItemListView : public INodeViewList {
    Q_OBJECT
public:
    explicit PlaylistItemListView(QWidget *parent = nullptr);

    /// What renumbering the rows found.
    struct Renumbering {
        bool changed = false;                 ///< some Position was rewritten
        std::shared_ptr<NestedItem> sequence; ///< set when a sequence's last child changed
    };
    /// Gives the rows' items, in their order, the Positions 0, 1, 2... among
    /// their parent's children. Rows of items without a parent nested item
    /// (the root item's list) change nothing.
    static Renumbering renumberRows(const std::vector<std::shared_ptr<PlaylistItem>> &rows);
    /// Gives `parent`'s children the Positions 0..n-1 in their display order
    /// (children the order leaves out follow in collection order) when they
    /// are not those numbers already. Returns whether anything changed.
    static bool normalizePositions(const std::shared_ptr<NestedItem> &parent);
    /// The display order of `parent`'s children, then those it leaves out, in
    /// collection order: every index once.
    static std::vector<int> visitOrder(const std::shared_ptr<PlaylistItem> &parent);

signals:
    void itemlistReordered(int state);
    void updateTiming(std::shared_ptr<PlaylistItem> item);

protected:
    void dropEvent(QDropEvent *event) override;

public:
    /// The rows' renumbering after a drop, with the signals it calls for:
    /// updateTiming for a sequence whose last child changed, then
    /// itemlistReordered(-1) when anything changed. A failure is shown in an
    /// "Error" box; nothing is thrown.
    void applyRowOrder();
};

/// The list's action handler: keeps its editor, adds nothing.
class PlaylistItemListHandler : public IActionHandler {
    Q_OBJECT
public:
    explicit PlaylistItemListHandler(ScreenDialog *editor);
    ScreenDialog *editor() const { return m_editor; }

private:
    ScreenDialog *m_editor; // the editor; outlives the handler
};
