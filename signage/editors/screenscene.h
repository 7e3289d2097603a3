// ScreenScene, TemplateScene and PlaylistScene: the scenes of the layout
// editors. They find the selected region, ask before a region's item is
// deleted (the editor's item tree deletes it) and hand a press on a resize
// handle to the selected region.
#pragma once

#include <QGraphicsScene>

#include <memory>
#include <vector>

class Media;
class PlaylistItem;
class QMenu;
class ScreenItem;

/// The common scene. GUI thread only; owned by its editor's view; owns the
/// regions and the frame item added to it.
class ScreenScene : public QGraphicsScene {
    Q_OBJECT
public:
    explicit ScreenScene(QObject *parent = nullptr);

    /// The region of the first selected item; null when nothing is selected
    /// or `scene` is null.
    static ScreenItem *selectedScreenItem(QGraphicsScene *scene);

    /// Asks "Do you really want to delete this item?" and, unless the answer
    /// is No (a closed box counts as No), emits deleteItem with the region's
    /// item. The region stays until the receiver removes it.
    virtual void deleteScreenItem(ScreenItem *region);

signals:
    void deleteItem(std::shared_ptr<PlaylistItem> removeableItem);

protected:
    /// Delete with a selected region asks for its deletion; every key is
    /// dropped (the scene passes none to the items).
    void keyPressEvent(QKeyEvent *event) override;
    /// A press on one of the selected region's handles makes it grab the
    /// mouse, so that the drag reaches it under other regions.
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
};

/// The template editor's scene: its menu holds only "Delete".
class TemplateScene : public ScreenScene {
    Q_OBJECT
public:
    using ScreenScene::ScreenScene;
    /// The menu's target for a right click at `scenePos`: the selected region,
    /// else the topmost item there when it is a selectable region; null for
    /// none.
    ScreenItem *menuTarget(QPointF scenePos) const;

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *event) override;
};

/// The playlist editor's scene: its menu also attaches media to image and
/// video items and detaches it.
class PlaylistScene : public ScreenScene {
    Q_OBJECT
public:
    using ScreenScene::ScreenScene;

    /// The menu's target for a right click at `scenePos`: the selected region,
    /// else the lowest-stacked selectable region there; null for none.
    ScreenItem *menuTarget(QPointF scenePos) const;
    /// The menu for `target` (the caller owns it): "Attach Media" and
    /// "Detach Media" (disabled without media) for image and video regions,
    /// then "Delete", hidden and disabled unless the layout is editable.
    QMenu *createMenu(ScreenItem *target) const;

    /// Lets the user choose a medium of the region's kind and attaches the
    /// first one chosen (attachChosenMedia).
    void attachMedia(ScreenItem *region);
    /// Attaches the first of `chosen` to the region's item: fetches its
    /// picture file when it has no local path; only once the file has one is
    /// the old media detached and the new one attached (a video item then
    /// ends with itself and lasts as long as the video), the picture stored
    /// in the region and mediaCountChanged emitted. A failed fetch shows two
    /// "Error" boxes and leaves the item as it was.
    void attachChosenMedia(ScreenItem *region, const std::vector<std::shared_ptr<Media>> &chosen);
    /// Detaches the media; a video item that ended with itself loses that
    /// link and lasts 15 seconds.
    void detachMedia(ScreenItem *region);

signals:
    void mediaCountChanged();

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *event) override;
    /// The media the user chooses for a region of the class `mediaTypeId`
    /// in the media chooser over the media library; empty when the choice
    /// is cancelled.
    virtual std::vector<std::shared_ptr<Media>> chooseMedia(int64_t mediaTypeId);
};
