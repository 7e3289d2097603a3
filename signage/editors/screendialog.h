// ScreenDialog: the base of the layout editors (template and playlist). It
// builds the window around the screen view (name field, resolution, scene
// settings, Ok, Save and Cancel), keeps the selected region and its frame,
// writes the geometry a region proposes and arranges the regions on the
// canvas. What is specific to one editor (region class, saving) the
// subclass supplies through the pure virtual operations.
#pragma once

#include "shell/screenresolution.h"

#include <QDialog>
#include <QGroupBox>
#include <QSize>

#include <memory>

class BorderItem;
class Playlist;
class PlaylistItem;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class ScreenItem;
class ScreenView;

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
/// the editor clears when it closes.
class ScreenDialog : public QDialog {
    Q_OBJECT
public:
    /// Builds the window for `playlist` and writes the signed-in user's
    /// editing rights into the client context. `editorMode` is 1 for the
    /// playlist editor, 0 for the template editor.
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
    std::shared_ptr<Playlist> playlist() const { return m_playlist; }
    QLineEdit *nameEdit() const { return m_nameEdit; }
    QLabel *resolutionLabel() const { return m_resolutionLabel; }
    ScreenItem *selectedRegion() const { return m_selectedRegion; }
    QSize dialogSize() const { return m_dialogSize; }
    int editorMode() const { return m_editorMode; }

    /// Hands a screen format (1 portrait, 2 landscape, 3 custom) to the view.
    void setFormat(int format);
    /// Applies a resolution to the view and writes it and the format into
    /// the playlist.
    void setResolution(const ScreenResolution &resolution);
    /// Shows the playlist's stored format and resolution and sizes the
    /// dialog. Throws IException "Unknown Playlist Format: <text>" for a
    /// format that is none of "Portrait", "Landscape", "Custom" (stored or
    /// translated).
    void showFormat();

    /// Makes every region visible and selectable and gives them rising z
    /// values along the display order (parents below children), the frame
    /// item on top.
    void arrangeScene();

    /// The region in the user data of `item`'s node; null when none.
    static ScreenItem *regionOf(const std::shared_ptr<PlaylistItem> &item);
    /// Clears the region pointers in the user data of `item` and of its
    /// descendants.
    static void clearRegionPointers(const std::shared_ptr<PlaylistItem> &item);

public slots:
    void reject() override;
    virtual void addItemToScene(std::shared_ptr<PlaylistItem> item) = 0;
    virtual bool save() = 0;
    virtual void createScreenItem(std::shared_ptr<PlaylistItem> item, bool recursive) = 0;
    virtual void quick_save() = 0;
    /// Takes the scene's selected region, frames it and connects its
    /// proposed geometry to adjustSelectedItemGeometry.
    virtual void setSelectedItem();
    virtual void moveSelectedItemUp();
    virtual void moveSelectedItemDown();
    void updatePlaylistItemList();
    /// Writes the geometry the selected region proposes, refits its children
    /// and repaints.
    void adjustSelectedItemGeometry(int x, int y, int width, int height);
    /// Spin-box writers of the selected region, clamped into its bounds,
    /// under the locks and the field rights (see the definitions).
    void itemXChange(int value);
    void itemYChange(int value);
    void itemWidthChange(int width);
    void itemHeightChange(int height);

signals:
    void itemSelectionChanged();

protected:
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

private:
    void showGeometry();
    bool mayWriteGeometry(bool fieldWritable) const;

    bool m_resizePending = false;              // resized; rescale on the next left release
    bool m_updatingSpinBoxes = false;          // the spin boxes are filled from the model
    std::shared_ptr<Playlist> m_playlist;      // the edited playlist
    QSize m_dialogSize;                        // the size last applied
    BorderItem *m_borderItem = nullptr;        // the selection frame; owned by the scene
    int m_zCounter = 0;                        // next z value of the arrangement
    QMetaObject::Connection m_regionConnection;// selected region -> adjustSelectedItemGeometry
    ScreenItem *m_selectedRegion = nullptr;    // the region selected in the scene
    int m_editorMode;                          // 1 playlist editor, 0 template editor
    ScreenView *m_screenView;
    QLineEdit *m_nameEdit;
    QLabel *m_resolutionLabel;
    QCheckBox *m_dontScale;
    QGroupBox *m_geometryBox;
    QSpinBox *m_xBox, *m_yBox, *m_widthBox, *m_heightBox;
};
