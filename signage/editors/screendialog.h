// ScreenDialog: the base of the layout editors (template and playlist). It
// builds the window around the screen view (name field, resolution, scene
// settings and item tree on the left, the canvas and the child list in the
// centre, the property panels on the right, Ok, Save and Cancel), keeps the
// selection in the tree, the regions shown on the canvas and the panels
// consistent, writes the geometry a region proposes and the properties the
// panels change into the in-memory items. What is specific to one editor
// (region class, saving) the subclass supplies through the pure virtual
// operations.
#pragma once

#include "shell/screenresolution.h"

#include <QDialog>
#include <QGroupBox>
#include <QSize>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimeEdit>

#include <cstdint>
#include <initializer_list>
#include <memory>

class BorderItem;
class INodeView;
class IToast;
class IScope;
class Playlist;
class PlaylistItem;
class PlaylistItemListView;
class PlaylistTree;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QHBoxLayout;
class QToolButton;
class ScreenItem;
class ScreenView;

/// A spin box that shows every new value unselected.
class ScreenSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit ScreenSpinBox(QWidget *parent = nullptr);
public slots:
    /// Removes the text selection of the line edit.
    void deselect();
};

/// A time edit that does not wrap around.
class DialogTimeEdit : public QTimeEdit {
    Q_OBJECT
public:
    explicit DialogTimeEdit(QWidget *parent = nullptr);
    void stepBy(int steps) override;
};

/// A text edit that reports losing the focus as editingFinished.
class TextItemTextEdit : public QTextEdit {
    Q_OBJECT
public:
    using QTextEdit::QTextEdit;
signals:
    void editingFinished();

protected:
    void focusOutEvent(QFocusEvent *event) override;
};

/// The group box that holds the screen view and fits it into its own size
/// less 50 pixels in each direction on every resize.
class ScreenViewGroupBox : public QGroupBox {
    Q_OBJECT
public:
    ScreenViewGroupBox(const QString &title, ScreenView *view, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ScreenView *m_view; // the held view; a child of this box
};

/// The layout editor base. GUI thread only; run modally by its opener, which
/// deletes it. The scene (set on screenView() by the subclass) owns the
/// regions; the item nodes point to their regions in their user data, which
/// the editor clears when it closes. The tree selection drives the canvas
/// arrangement (newSelectedObject), which selects a region, which the scene
/// reports to setSelectedItem, which fills the panels.
class ScreenDialog : public QDialog {
    Q_OBJECT
public:
    /// Builds the window for `playlist` and takes it (takePlaylist).
    /// `editorMode` is 1 for the playlist editor, 0 for the template editor.
    ScreenDialog(int editorMode, std::shared_ptr<Playlist> playlist, QWidget *parent = nullptr);
    ~ScreenDialog() override;

    /// The dialog size for a primary screen of `screen`: nine tenths of the
    /// largest 16:9 rectangle that fits on it.
    static QSize initialSize(const QSize &screen);
    /// The size showFormat gives for `format` (1 portrait, 2 landscape,
    /// 3 custom) of a `resolution` on a primary screen of `screen`.
    static QSize formatSize(const QSize &screen, int format, const QSize &resolution);

    BorderItem *borderItem() const { return m_borderItem; }
    void setBorderItem(BorderItem *item) { m_borderItem = item; }
    ScreenView *screenView() const { return m_screenView; }
    PlaylistTree *playlistTree() const { return m_tree; }
    PlaylistItemListView *itemList() const { return m_itemList; }
    std::shared_ptr<Playlist> playlist() const { return m_playlist; }
    QLineEdit *nameEdit() const { return m_nameEdit; }
    QLabel *resolutionLabel() const { return m_resolutionLabel; }
    ScreenItem *selectedRegion() const { return m_selectedRegion; }
    QSize dialogSize() const { return m_dialogSize; }
    int editorMode() const { return m_editorMode; }
    /// The id of the item the canvas is arranged for; 0 none, -1 after a
    /// region selection or a rebuild.
    int64_t selectedId() const { return m_selectedId; }
    int upDepth() const { return m_upDepth; }
    int downDepth() const { return m_downDepth; }
    /// The order label's text ("<place>  of  <count>").
    QString orderText() const;
    /// Shows or hides the display-order row ("Position in Order of
    /// Display: ", its label, "Move Up", "Move Down").
    void setOrderRowVisible(bool visible);
    /// The row below the panels that holds the Ok, Save and Cancel box.
    QHBoxLayout *buttonRow() const { return m_buttonRow; }
    /// The panels the playlist editor fills (grid layouts except media).
    QGroupBox *timingBox() const { return m_timingBox; }
    QGroupBox *mediaBox() const { return m_mediaBox; }
    QGroupBox *webBox() const { return m_webBox; }
    QGroupBox *textBox() const { return m_textBox; }
    QGroupBox *scheduleItemBox() const { return m_scheduleItemBox; }
    QGroupBox *scheduleBox() const { return m_scheduleBox; }
    QGroupBox *geometryBox() const { return m_geometryBox; }

    /// Hands a screen format (1 portrait, 2 landscape, 3 custom) to the view.
    void setFormat(int format);
    /// Applies a resolution to the view and writes it and the format into
    /// the tree's playlist, which becomes the edited one.
    void setResolution(const ScreenResolution &resolution);
    /// Shows the playlist's stored format and resolution and sizes the
    /// dialog. Throws IException "Unknown Playlist Format: <text>" for a
    /// format that is none of "Portrait", "Landscape", "Custom" (stored or
    /// translated).
    void showFormat();

    /// The arrangement before any tree selection: every region visible and
    /// selectable with rising z values along the display order (parents
    /// below children), the frame item on top.
    void arrangeScene();
    /// Arranges the canvas for `item` (see newSelectedObject); an empty item
    /// hides every region and the frame.
    void arrangeFor(const std::shared_ptr<PlaylistItem> &item);

    /// The region in the user data of `item`'s node; null when none.
    static ScreenItem *regionOf(const std::shared_ptr<PlaylistItem> &item);
    /// Clears the region pointers in the user data of `item` and of its
    /// descendants.
    static void clearRegionPointers(const std::shared_ptr<PlaylistItem> &item);

    /// Whether the name field or the edited playlist's graph differ from
    /// what they were when the editor opened or was last saved.
    bool hasChanges() const;

public slots:
    /// Asks "Do you really want to quit without saving?" when something
    /// changed; closes unless the answer is No.
    void reject() override;
    virtual void addItemToScene(std::shared_ptr<PlaylistItem> item) = 0;
    virtual bool save() = 0;
    virtual void createScreenItem(std::shared_ptr<PlaylistItem> item, bool recursive) = 0;
    virtual void quick_save() = 0;
    /// Takes the scene's selected region, frames it, fills the panels from
    /// its item and connects its proposed geometry and the spin boxes. When
    /// that fails, no region stays selected and "Error" shows why.
    virtual void setSelectedItem();
    /// One place later (Up) or earlier (Down) in the display order of the
    /// selected item's siblings; renumbers them 0..n-1 first when they are
    /// not; then the canvas is arranged again.
    virtual void moveSelectedItemUp();
    virtual void moveSelectedItemDown();
    void singleStepChanged(int index);
    void displayedDepthUpStepChanged(int index);
    void displayedDepthDownStepChanged(int index);
    void setSpinboxValues(int x, int y, int w, int h);
    void setItemPositionLocked(bool position_locked);
    void setItemResizeLocked(bool resize_locked);
    void setItemFormatLocked(bool format_locked);
    void lockedSiblingsChanged(int state);
    void lockedChildrenChanged(int state);
    /// Arranges the canvas for the node of a tree row.
    void newSelectedObject(std::shared_ptr<INodeView> nodeview);
    /// -2 rebuilds the scene from the model, then re-arranges it; any other
    /// value re-arranges it for the tree's current row.
    void rebuildScene(int state);
    /// Shows a tree row's children in the child list (sequence and parallel
    /// items, or a child collection).
    void displayPlaylistItemList(std::shared_ptr<INodeView> nodeview);
    /// Shows the selected region's children in the child list.
    void updatePlaylistItemList();
    void disconnectSelectedAct();
    void reconnectSelectedAct();
    /// Spin-box writers of the selected region, clamped into its bounds,
    /// under the locks and the field rights (see the definitions).
    void itemXChange(int value);
    void itemYChange(int value);
    void itemWidthChange(int width);
    void itemHeightChange(int height);
    /// Writes the geometry the selected region proposes, refits its children
    /// and repaints.
    void adjustSelectedItemGeometry(int x, int y, int width, int height);
    /// Expands the tree's current row, selects the row's node and arranges
    /// the canvas for it.
    void testSelection(std::shared_ptr<INodeView> nodeview);
    void itemBgColor();
    void writePixelSize(int value);
    void writeFontFamily(int index);
    void writeTextHAlignment(int index);
    void writeTextVAlignment(int index);
    void openTextEditor();
    void writeSingleLine(bool singleLine);

signals:
    void itemSelectionChanged();

protected:
    /// Builds the window without a playlist, nothing in it read from one:
    /// the subclass hands it the playlist with takePlaylist before it is
    /// shown (so that the widgets can be made while the playlist is read).
    ScreenDialog(int editorMode, QWidget *parent);
    /// Takes `playlist` as the edited one, once, and writes the signed-in
    /// user's editing rights into the client context: all for an
    /// administrator, else read from the playlist's root item (all false
    /// without one) and the playlist; then lets the item list reorder by
    /// dragging and the item tree offer New and Delete as those rights say.
    void takePlaylist(std::shared_ptr<Playlist> playlist);
    /// Puts `fields` into the tab order one after the other, right after
    /// `previous`: where they stood when a panel made on first use would
    /// have been made with the editor.
    static void placeInTabOrder(QWidget *previous, std::initializer_list<QWidget *> fields);
    /// Takes the name field and the edited playlist's graph as they are now
    /// as the unchanged state: subclasses call it when they finished opening
    /// and after every successful save.
    void markUnchanged();
    /// Clears the items' region pointers, cuts the scene's connections to
    /// the editor and deletes the scene with its regions. Subclass
    /// destructors call it while the editor is still whole.
    void releaseScene();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    /// Places and sizes the children of `region` again from their relative
    /// geometry, recursively.
    void refitChildren(ScreenItem *region);
    /// Refreshes the selected region and the frame and shows the stored
    /// geometry in the spin boxes.
    void refreshSelected();
    /// The colour dialog behind itemBgColor; a test replaces it.
    virtual QColor chooseColor(const QColor &initial);
    /// The editor's toast "savedToast" holding `text`: made on the first
    /// quick save, the same one on every later one.
    IToast *savedToast(const QString &text);

private:
    void buildLeftColumn(QHBoxLayout *mainLayout);
    void buildPropertiesColumn(QHBoxLayout *mainLayout);
    void buildGeometryPanel();
    /// Makes the text panel's fields unless made, in their place in the
    /// tab order.
    void ensureTextPanel();
    void buildTextPanel();
    void showGeometry();
    bool mayWriteGeometry(bool fieldWritable) const;
    void cutRegionConnections();
    /// What setSelectedItem does; throws what the item's reads throw.
    void fillSelectionPanels();
    void setBgIcon(const QColor &colour);
    /// Arranges the children of `nested` at `level` for the selected item
    /// `id` at `selectedLevel`; `region` is the nested item's region.
    void arrangeChildren(int level, int selectedLevel, int64_t id, const std::shared_ptr<PlaylistItem> &nested,
                         ScreenItem *region);
    /// Hides the regions of `item` and its descendants, creating missing
    /// ones.
    void hideTree(const std::shared_ptr<PlaylistItem> &item);
    ScreenItem *ensureRegion(const std::shared_ptr<PlaylistItem> &item);
    void showChildren(const std::shared_ptr<PlaylistItem> &nested);
    void moveSelected(int step);

    bool m_resizePending = false;              // resized; rescale on the next left release
    bool m_updatingSpinBoxes = false;          // the spin boxes are filled from the model
    int m_downDepth = 0;                       // levels shown below the selection; 3 all
    int m_upDepth = 3;                         // levels shown above the selection; 3 all
    int m_siblingsSelectable = 0;              // check state 0 or 2
    int m_childrenSelectable = 0;              // check state 0 or 2
    std::shared_ptr<Playlist> m_playlist;      // the edited playlist
    std::string m_unchangedGraph;              // the playlist's graph serialised at markUnchanged
    QString m_unchangedName;                   // the name field's text at markUnchanged
    QSize m_dialogSize;                        // the size last applied
    BorderItem *m_borderItem = nullptr;        // the selection frame; owned by the scene
    int m_zCounter = 0;                        // next z value of the arrangement
    QMetaObject::Connection m_regionConnection;// selected region -> adjustSelectedItemGeometry
    QMetaObject::Connection m_treeConnection;  // tree nodeViewSelected -> newSelectedObject
    QMetaObject::Connection m_xConnection, m_yConnection, m_widthConnection, m_heightConnection;
    ScreenItem *m_selectedRegion = nullptr;    // the region selected in the scene
    int64_t m_selectedId = 0;                  // the item the canvas is arranged for
    int m_editorMode;                          // 1 playlist editor, 0 template editor
    std::shared_ptr<IScope> m_listScope;       // "PlaylistItem", for the child list
    ScreenView *m_screenView;
    PlaylistTree *m_tree = nullptr;
    PlaylistItemListView *m_itemList = nullptr;
    QLineEdit *m_nameEdit;
    QLabel *m_resolutionLabel;
    QComboBox *m_upCombo = nullptr, *m_downCombo = nullptr;
    QCheckBox *m_siblingsCheck = nullptr, *m_childrenCheck = nullptr;
    QCheckBox *m_dontScale;
    QGroupBox *m_geometryBox;
    QGroupBox *m_timingBox = nullptr, *m_mediaBox = nullptr, *m_webBox = nullptr, *m_textBox = nullptr;
    QGroupBox *m_scheduleItemBox = nullptr, *m_scheduleBox = nullptr;
    ScreenSpinBox *m_xBox, *m_yBox, *m_widthBox, *m_heightBox;
    QComboBox *m_stepCombo = nullptr;
    QCheckBox *m_positionLock = nullptr, *m_formatLock = nullptr, *m_sizeLock = nullptr;
    QLabel *m_orderTitle = nullptr;
    QLabel *m_orderLabel = nullptr;
    QHBoxLayout *m_buttonRow = nullptr;
    QPushButton *m_upButton = nullptr, *m_downButton = nullptr;
    QToolButton *m_bgButton = nullptr;
    ScreenSpinBox *m_textSizeBox = nullptr;
    QComboBox *m_fontCombo = nullptr, *m_hAlignCombo = nullptr, *m_vAlignCombo = nullptr;
    QLabel *m_hAlignLabel = nullptr, *m_vAlignLabel = nullptr;
    QCheckBox *m_singleLine = nullptr;
    QPushButton *m_openTextEditor = nullptr;
};
