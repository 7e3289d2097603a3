// PlaylistTree: the item tree of one playlist (root item, and below each
// nested item its children, each row with its kind's picture), in preview
// mode beside the library pages and in editor mode as the structure view of
// the layout editors, where its action handler adds and deletes items. It
// also gives the layout editor three walks over the item tree: an item's
// level, the child through which an item is reached, and the refitting of a
// child region after its parent changed.
#pragma once

#include "pallwick/kit/inodeviewtree.h"

#include <cstdint>
#include <memory>

class IScope;
class NestedItem;
class Playlist;
class PlaylistItem;
class PlaylistTreeActionHandler;
class ScreenItem;

/// GUI thread only. Owns its action handler (a Qt child) and its scope,
/// which is built once and kept for every playlist shown.
class PlaylistTree : public INodeViewTree {
    Q_OBJECT
public:
    enum Mode : int { Preview = 0, Editor = 1 };

    /// Builds the scope (see the definition) for `mode`; reads the client
    /// context's structureEditable once. An IException is shown in an
    /// "Error" box; the tree then holds what was built so far.
    explicit PlaylistTree(int mode, QWidget *parent = nullptr);
    ~PlaylistTree() override;

    /// The scope text of the item rows: each item shows its id, a media item
    /// with media "id (file)".
    static const char *scopeText();

    int mode() const { return m_mode; }
    std::shared_ptr<IScope> scope() const { return m_scope; }
    PlaylistTreeActionHandler *treeActionHandler() const { return m_handler; }

    /// Lets the tree's menu offer New and Delete on the items (in the
    /// editor only) when `editable`, else neither; the tree's own scope
    /// takes them from the client context's structure right when it is made.
    void setStructureEditable(bool editable);
    /// Binds the tree to a playlist already in memory.
    void setPlaylistNode(std::shared_ptr<Playlist> playlist);
    std::shared_ptr<Playlist> playlistNode() const { return m_playlist; }

    QSize sizeHint() const override;
    /// The kind's picture (23 x 23) for the decoration role; every other
    /// role as the kit answers.
    QVariant data(const std::shared_ptr<INodeView> &nodeView, int column, int role) const override;
    /// Siblings by object id: stored ones ascending, then new ones (negative
    /// ids) in creation order.
    bool lessThan(const std::shared_ptr<INodeView> &left, int leftColumn, const std::shared_ptr<INodeView> &right,
                  int rightColumn) const override;

    /// The row order of two sibling ids (see lessThan).
    static bool idLessThan(int64_t left, int64_t right);
    /// 0 for an item without parent nested item, else its parent's plus 1.
    static int itemLevel(const std::shared_ptr<PlaylistItem> &item);
    /// The index, among `item`'s children in collection order, of the child
    /// whose subtree holds the item `id` at `targetDepth` (the children lie
    /// at `depth` + 1); -1 when none, when `item` is not nested or when
    /// `depth` is not below `targetDepth`.
    static int childIndexOnPath(const std::shared_ptr<PlaylistItem> &item, int64_t id, int depth, int targetDepth);
    /// Places `child` again inside `parent`'s item from its relative
    /// geometry (halves rounded away from zero, never left of or above the
    /// parent, never smaller than 1), then its own child regions, depth
    /// first.
    static void fitChildToParent(ScreenItem *parent, ScreenItem *child);
    /// The picture resource of an item's kind; "_scheduled" for a scheduled
    /// item of a kind that has that variant; empty for an unknown kind.
    static QString kindPicture(const std::shared_ptr<PlaylistItem> &item);

public slots:
    /// Shows the playlist of a list row, reading its item tree from the
    /// server when its root item is not in memory (merged into the row's
    /// playlist). A row that is no playlist empties the tree. Failures end
    /// in an "Error" box with the cursor restored.
    void setPlaylist(std::shared_ptr<INodeView> nodeview);
    /// Repaints the selected row and fits column 0.
    void updateTree();
    void resizeColumn(const QModelIndex &index);

private:
    void buildScope();

    int m_mode;                                  // 0 preview, 1 editor
    std::shared_ptr<Playlist> m_playlist;        // the bound playlist; empty until bound
    std::shared_ptr<IScope> m_scope;             // the rows' scope, kept across playlists
    PlaylistTreeActionHandler *m_handler;        // owned as a Qt child
};
