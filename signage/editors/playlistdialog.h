// PlaylistDialog: the playlist editor, a layout editor over one playlist. It
// adds to the editor base the panels of the playlist item kinds (timing,
// media, web, schedule item, schedule), keeps the derived durations of the
// nesting items current (playlisttiming.h), saves the playlist with a
// thumbnail and JPEG copies of its pictures scaled to their regions, and
// previews it as a QML document in Qt Quick.
#pragma once

#include "editors/screendialog.h"

#include <QString>

#include <cstdint>
#include <memory>

class IDateTime;
class INodeView;
class NestedItem;
class Playlist;
class PlaylistScene;
class PlaylistScreenItem;
class QButtonGroup;
class QRadioButton;
class Schedule;
class WebAddOn;

/// The playlist editor. GUI thread only; run modally by its opener, which
/// deletes it. Every server call (picture fetches, saves, the lock) is
/// synchronous on the GUI thread.
class PlaylistDialog : public ScreenDialog {
    Q_OBJECT
    Q_PROPERTY(QString playlistPath READ getPlaylistPath)
public:
    /// Edits `playlist`; `libraryCopy` is the library's copy of it, brought
    /// up to date by each save, empty for a new playlist. Derives the
    /// durations of the whole tree once and builds every region; a picture
    /// that cannot be fetched is shown in an "Error" box and its region
    /// stays without picture.
    PlaylistDialog(std::shared_ptr<Playlist> playlist, std::shared_ptr<Playlist> libraryCopy,
                   QWidget *parent = nullptr);
    /// The editor's window without a playlist: nothing in it is read from
    /// one, so that it can be made while the playlist is read. openPlaylist
    /// hands it the playlist, once, before it is shown.
    explicit PlaylistDialog(QWidget *parent);
    /// Edits `playlist` with the library's copy `libraryCopy`, as the first
    /// constructor does; called once, on a window from the second.
    void openPlaylist(std::shared_ptr<Playlist> playlist, std::shared_ptr<Playlist> libraryCopy);
    ~PlaylistDialog() override;

    /// The library's copy: for a new playlist empty until the first
    /// successful save, then a clone of the stored one.
    std::shared_ptr<Playlist> libraryCopy() const { return m_libraryCopy; }
    /// The last written preview document, with "/" separators only; empty
    /// before the first preview.
    QString getPlaylistPath() const { return m_playlistPath; }
    PlaylistScene *playlistScene() const { return m_scene; }
    /// The path the last save wrote the thumbnail to; empty before.
    QString thumbnailPath() const { return m_thumbnailPath; }

    /// Builds the region of `item` (not added to the scene), registers it in
    /// the item's user data and in its parent region, and loads the picture
    /// of attached media, fetching it first when it has no local path.
    PlaylistScreenItem *createRegionItem(const std::shared_ptr<PlaylistItem> &item, bool visible, bool selectable);
    /// Refreshes the scaled copies of every image item (see the definition);
    /// IExceptions of the graph pass to the caller.
    void updateScaledCopies();
    /// Derives, children first, every nesting item in derived mode that has
    /// no end reference and at least one child. No parent is re-derived.
    void deriveDurationsOnOpen(const std::shared_ptr<PlaylistItem> &item);
    /// The selected schedule item's duration from the active-item choice.
    void updateActiveItemDuration();
    /// Switches off what does not play at `moment` below `root` (an item of
    /// a copy of the edited playlist) and derives its nesting items again,
    /// children first, so a nesting item lasts as long as what still plays.
    void simulateAt(const std::shared_ptr<PlaylistItem> &root, const IDateTime &moment);
    void refreshEndsAfter();
    void refreshScheduleEndsAfter();
    void refreshEndReference();

    /// Whether the preview must ask for a moment: some item has a schedule
    /// with events, or a child of a schedule item has no schedule of its own.
    static bool usesSchedules(const std::shared_ptr<Playlist> &playlist);
    /// The preview window's size for a playlist of `width` x `height` on a
    /// screen `screenHeight` high, less a title bar of `titleBar`.
    static QSize previewSize(int screenHeight, int width, int height, int titleBar);
    /// The nine item components the preview copies beside its document.
    static const char *const kComponents[9];

public slots:
    /// Saves; closes as accepted only when the save succeeded.
    void accept() override;
    void addItemToScene(std::shared_ptr<PlaylistItem> item) override;
    /// Stores the name, the scaled copies, a 150 x 150 thumbnail of the view
    /// ("Playlist.png") and the playlist through the save-and-commit call,
    /// then brings the library copy up to date. An empty name fails with
    /// "Missing playlist name" before anything is written. Any failure: the
    /// session is rolled back, "Error" shows the text ("Connection to server
    /// was lost, please try again." for a lost connection), the playlist
    /// keeps its edits so that a later save stores everything; false.
    bool save() override;
    void createScreenItem(std::shared_ptr<PlaylistItem> item, bool recursive) override;
    /// Saves; the first save of a never stored playlist also takes its write
    /// lock (a failing lock is shown, the toast still follows); then
    /// "Playlist was saved successfully.".
    void quick_save() override;
    /// Writes the preview document "Playlist.qml" and its components into
    /// the temporary directory and plays it in a modal window; asks for the
    /// moment first when the playlist uses schedules and simulates it on a
    /// clone. Failures are shown under "Error".
    void play();
    void setSelectedItem() override;
    void fillModeChanged();
    void mediaCountChanged();
    void moveSelectedItemUp() override;
    void moveSelectedItemDown() override;
    void durationDependanceChanged();
    void beginDependanceChanged();
    /// Fills the panels for the selected region's item.
    void adjustGUItoItem();
    void repeatCountChanged(int value);
    /// Re-derives one nesting item; a changed duration climbs to its parent.
    void updateDurationFromReference(std::shared_ptr<PlaylistItem> nodeItem);
    /// Re-derives the parent of `nodeItem`.
    void checkParentsDuration(std::shared_ptr<PlaylistItem> nodeItem);
    void updateDurationDisplay();
    void display_item_indefinitely(int state);
    void repeat_item_indefinitely(int state);
    void updateDurationAfterAttachment(std::shared_ptr<INodeView> nodeview);
    void updateDurationAfterDeletion(std::shared_ptr<NestedItem> parentItem);
    void show_web_properties();
    void websiteScaleChanged(int scale);
    void attachMedia();
    void writeHttpsLink();
    void writeData();
    void addonIndexChanged(int index);
    /// Attaches the add-on the user chooses; nothing chosen changes nothing.
    void selectWebAddon();
    void detachWebAddon();
    void writeActiveItemID(int index);
    /// Edits the selected item's schedule (for a child of a schedule item
    /// the one of its link) on a copy; attached only when accepted.
    void openScheduleDialog();

protected:
    /// Runs the schedule dialog on `schedule`; true when accepted.
    virtual bool editSchedule(const std::shared_ptr<Schedule> &schedule);
    /// Runs the add-on chooser; the chosen add-on, null when cancelled or
    /// nothing was chosen.
    virtual std::shared_ptr<WebAddOn> chooseWebAddOn();
    /// Asks for the moment to simulate; false when cancelled.
    virtual bool chooseMoment(IDateTime *moment);
    /// Runs the sized preview window modally.
    virtual void runPreview(QDialog *window);

private:
    /// Make the media, schedule item and web panels' fields unless they are
    /// made. Each panel is hidden until an item of its kind is selected,
    /// and an editor opened and closed without one never shows it: the
    /// media panel is made at the first selection of any item (which sets
    /// its field), the others when an item of their kind is first
    /// selected. The panels' own slots need no call: only their fields
    /// raise them.
    void ensureMediaPanel();
    void ensureScheduleItemPanel();
    void ensureWebPanel();
    void buildMediaPanel();
    void buildTimingPanel();
    /// The timing panel's parts that follow the timing right: its
    /// separators, or the begin field hidden.
    void applyTimingRights();
    void buildScheduleItemPanel();
    void buildWebPanel();
    /// The tab stop before `widget`.
    static QWidget *tabStopBefore(QWidget *widget);
    void clearPanels();
    /// The attached media field for `item`: its media's file name, else
    /// "None".
    void showAttachedMedia(const std::shared_ptr<PlaylistItem> &item);
    /// What durationDependanceChanged does; throws what the item's writes
    /// throw.
    void applyDurationDependance();
    /// The end row and "Display indefinitely" of image, text and web items.
    void showFixedEndRow(const std::shared_ptr<PlaylistItem> &item);
    void setEndReferenceVisible(bool visible);
    void setRepeatControls(int repeatCount);
    std::shared_ptr<PlaylistItem> selectedItem() const;
    int groupOwner() const;
    /// The edited playlist's items in visiting order (a stack; the last
    /// child of a nesting item next).
    std::vector<std::shared_ptr<PlaylistItem>> stackOrder() const;

    QPushButton *m_playButton = nullptr;
    QLabel *m_playLabel = nullptr;
    QString m_playlistPath;                    // the preview document, "/" separators
    bool m_fillingActiveList = false;          // the active-item list is rebuilt
    bool m_adjusting = false;                  // adjustGUItoItem fills the panels
    std::shared_ptr<Playlist> m_libraryCopy;   // the library's copy; empty until saved for a new playlist
    QString m_thumbnailPath;                   // last thumbnail written
    PlaylistScene *m_scene = nullptr;          // owned by the view
    QButtonGroup *m_fillGroup = nullptr;
    QRadioButton *m_fitRadio = nullptr, *m_stretchRadio = nullptr, *m_cropRadio = nullptr;
    QPushButton *m_setScheduleButton = nullptr;
    QCheckBox *m_displayIndefinitely = nullptr, *m_repeatIndefinitely = nullptr;
    ScreenSpinBox *m_repeatBox = nullptr;
    QLabel *m_repeatLabel = nullptr;
    QPushButton *m_endSelectButton = nullptr;
    QLabel *m_endsWithLabel = nullptr, *m_endRefLabel = nullptr, *m_endRefTitle = nullptr;
    QComboBox *m_endChoice = nullptr;
    QRadioButton *m_fixedDuration = nullptr, *m_syncDuration = nullptr;
    QButtonGroup *m_endGroup = nullptr;
    QPushButton *m_beginSelectButton = nullptr;
    QLabel *m_beginRefTitle = nullptr, *m_beginRefLabel = nullptr;
    QRadioButton *m_fixedBegin = nullptr, *m_syncBegin = nullptr;
    QButtonGroup *m_beginGroup = nullptr;
    QComboBox *m_activeItemList = nullptr;
    QLabel *m_activeItemLabel = nullptr;
    QLabel *m_scheduleEndsAfter = nullptr;
    QLabel *m_durationLabel = nullptr;
    DialogTimeEdit *m_durationEdit = nullptr;
    QLabel *m_endsAfter = nullptr;
    QLabel *m_beginsAfterLabel = nullptr;
    DialogTimeEdit *m_beginEdit = nullptr;
    QMetaObject::Connection m_beginConnection, m_timeConnection, m_durationConnection;
    QLineEdit *m_attachedMedia = nullptr;
    QPushButton *m_attachMediaButton = nullptr;
    QLineEdit *m_linkEdit = nullptr, *m_addonName = nullptr;
    ScreenSpinBox *m_scaleBox = nullptr;
    QPushButton *m_selectAddonButton = nullptr, *m_detachAddonButton = nullptr, *m_webToggle = nullptr;
    QWidget *m_dataPanel = nullptr;
    QTextEdit *m_dataEdit = nullptr;
};
