// PlaylistTreeActionHandler: the action handler of the item tree. It creates
// items of seven kinds with their default geometry, timing, colour and text
// settings (as the playlist's root item or as the last child of a nested
// item) and deletes an item with everything below it, in the in-memory graph;
// the layout editor listens to its signals to rebuild and re-arrange the
// canvas and to recompute timings.
#pragma once

#include "pallwick/kit/iactionhandler.h"

#include <memory>

class INodeView;
class IScope;
class NestedItem;
class Playlist;
class PlaylistItem;
class PlaylistItemV;
class PlaylistTree;

/// GUI thread only; owned by its tree.
class PlaylistTreeActionHandler : public IActionHandler {
    Q_OBJECT
public:
    explicit PlaylistTreeActionHandler(PlaylistTree *tree);

    /// The deletion scope: from an item down through every level of
    /// children, what belongs to the items alone.
    static const char *deletionScope();

    /// Creates an item of the class `typeId` at the place of the first node
    /// view (see createItem); `parent` is not used.
    void newObject(const std::shared_ptr<FwNode> &parent, int typeId) override;
    /// Asks "Do you really want to delete this item?" and, unless answered
    /// Cancel, removes the item (`node` itself for npos, else its element
    /// `index`).
    void delObject(const std::shared_ptr<FwNode> &node, size_t index) override;

    /// Creates an item of `typeId` at the place of the row `row`: the last
    /// child of the nested item the row shows, or the playlist's root item
    /// for the empty root entry. A schedule item below a schedule item at any
    /// depth is refused with the "Info:" box. Emits itemWasAttached with the
    /// new row (or the root entry). Returns the new item; empty when nothing
    /// was made.
    std::shared_ptr<PlaylistItem> createItem(const std::shared_ptr<INodeView> &row, int typeId);

    /// The quadrant origin (index 0 top left, 1 top right, 2 bottom left, 3
    /// bottom right) least used by `parent`'s children other than
    /// `exclude`; ties go to the first.
    static int leastUsedQuadrant(const std::shared_ptr<NestedItem> &parent, const std::shared_ptr<PlaylistItem> &exclude);
    /// Writes a new item's geometry, timing and kind defaults; `parent` is
    /// empty for a root item, `playlist` gives the root item's size.
    static void applyDefaults(const std::shared_ptr<PlaylistItem> &item, const std::shared_ptr<NestedItem> &parent,
                              const std::shared_ptr<Playlist> &playlist);

public slots:
    /// Removes an item with its subtree from the graph and its regions from
    /// the scene's bookkeeping; the siblings after it move up one display
    /// place once the deletion succeeded. A failure is shown in an "Error"
    /// box; updateScene(-2) follows in every case where the item was found.
    void removeItemFromTree(std::shared_ptr<PlaylistItem> removeableItem);
    /// Marks an item and everything below it deleted.
    void removeChildrenFromTree(std::shared_ptr<PlaylistItem> removeableItem);
    /// Detaches the regions of an item and of all items below it: each is
    /// deselected, loses its item and leaves its parent region's list; the
    /// items' region pointers are cleared. The regions stay in the scene.
    void deleteScreenItem(std::shared_ptr<PlaylistItem> playlistItem);

signals:
    void deletingStarted();
    void deletingFinished();
    void updateScene(int);
    void selectNewItem(std::shared_ptr<INodeView> nodeview);
    void itemWasAttached(std::shared_ptr<INodeView> nodeview);
    void updateTimingOfItem(std::shared_ptr<NestedItem> item);

protected:
    /// Deletes element `index` of `children` with its tree under `scope`;
    /// throws what the graph throws.
    virtual void deleteChildTree(const std::shared_ptr<PlaylistItemV> &children, size_t index,
                                 const std::shared_ptr<IScope> &scope);

private:
    PlaylistTree *m_tree; // the owning tree
};
