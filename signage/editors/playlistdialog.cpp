/*
 * Extends the screen editor to playlists: it shows the item tree as regions on a canvas and edits
 * the selected item's timing, media, schedule and web settings. A selection runs through
 * setSelectedItem into adjustGUItoItem, which fills the panels; the panels' slots write straight
 * into the item in memory. A changed length climbs the tree, with checkParentsDuration and
 * updateDurationFromReference calling each other. m_adjusting and m_fillingActiveList mark the
 * filling of widgets, so slots that also fire on program changes do not write back. save and play
 * both refresh the scaled pictures before they use the tree.
 */
#include "editors/playlistdialog.h"
#include "shell/errortext.h"

#include "editors/playlistitemlist.h"
#include "editors/playlisttiming.h"
#include "editors/playlisttree.h"
#include "editors/playlisttreeactionhandler.h"
#include "editors/qmlplaylistwriter.h"
#include "editors/screenitem.h"
#include "editors/screenscene.h"
#include "editors/screenview.h"
#include "devices/scheduledialog.h"
#include "devices/webaddondialog.h"
#include "shell/clientcontext.h"

#include "pallwick/kit/itoast.h"
#include "pallwick/kit/uiprompt.h"

#include "signagemodel.h"

#include "common/iexception.h"
#include "common/ilogger.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/ilocktype.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/view/inodeview.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QQmlContext>
#include <QQuickView>
#include <QRadioButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

using namespace playlisttiming;

namespace {

const char *const kSource = "signage/editors/playlistdialog";

// An invalid ITime, which stands for an indefinite length here, becomes a null QTime and not
// midnight, so the two remain distinguishable.
QTime toQTime(const ITime &t)
{
    return t.isValid() ? QTime(t.hour(), t.minute(), t.second(), t.millisecond()) : QTime();
}

// The value is capped at kLastMsec because QTime yields an invalid time, and so an empty text,
// beyond the end of a day. 90500 ms reads 00:01:30:500. Callers deal with negative values, which
// mean no end, before they come here.
QString timeText(int64_t ms)
{
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::min(ms, kLastMsec))).toString("hh:mm:ss:zzz");
}

QWidget *separator(QWidget *parent, const char *name)
{
    auto *line = new QWidget(parent);
    line->setObjectName(QLatin1String(name));
    line->setFixedHeight(2);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Filled from its palette: a style sheet would put the line, and the
    // editor's polish and paint with it, through the style-sheet style.
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(0xc0, 0xc0, 0xc0));
    line->setPalette(palette);
    // A plain child widget does not paint its own Window colour unless auto fill is on; without
    // this the line would be invisible.
    line->setAutoFillBackground(true);
    return line;
}

// Folds three cases into a null pointer: no item, an item that cannot carry media, and a media
// wrapper without an object. Callers therefore need to test the pointer alone.
std::shared_ptr<Media> mediaOf(const std::shared_ptr<PlaylistItem> &item)
{
    if (!item || !isKind(*item, MediaItem::TYPE_ID))
        return nullptr;
    auto media = MediaItem(item->getNode$()).getMedia();
    if (!media || media->isNull())
        return nullptr;
    return media;
}

// Unlike mediaOf this checks neither the pointer nor the kind, so the caller must pass a media
// item; updateScaledCopies has filtered for images by then.
std::shared_ptr<Media> scaledCopyOf(const std::shared_ptr<PlaylistItem> &item)
{
    auto copy = MediaItem(item->getNode$()).getMediaScaled();
    if (!copy || copy->isNull())
        return nullptr;
    return copy;
}

// Hands the widget back with its own type, so that making, naming and storing it fit in one
// expression.
template <class T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

// The files play copies out of the resources next to the written playlist. The bound is fixed, so
// it has to change with the list: a larger one would leave null pointers for the copy loop.
const char *const PlaylistDialog::kComponents[9] = {
    "EmptyItem.qml",    "ImageItem.qml",    "ParallelItem.qml", "PlaylistItem.qml", "ScheduleItem.qml",
    "SequenceItem.qml", "TextItem.qml",     "VideoItem.qml",    "WebItem.qml",
};

// Delegates first, so the scene, the timing panel and the connections exist before openPlaylist
// puts a playlist into them.
PlaylistDialog::PlaylistDialog(std::shared_ptr<Playlist> playlist, std::shared_ptr<Playlist> libraryCopy,
                               QWidget *parent)
    : PlaylistDialog(parent)
{
    openPlaylist(std::move(playlist), std::move(libraryCopy));
}

// Builds an editor without a playlist. The 1 given to the base is the editor mode that
// updateDurationDisplay asks for. The scene has to be in place before anything is connected to it,
// and openPlaylist later adds the border and the regions to this same scene.
PlaylistDialog::PlaylistDialog(QWidget *parent) : ScreenDialog(1, parent)
{
    m_scene = new PlaylistScene(screenView());
    screenView()->setScene(m_scene);
    PlaylistTreeActionHandler *handler = playlistTree()->treeActionHandler();
    connect(m_scene, &PlaylistScene::mediaCountChanged, this, &PlaylistDialog::mediaCountChanged);
    connect(m_scene, &PlaylistScene::mediaCountChanged, playlistTree(), &PlaylistTree::updateTree);
    connect(m_scene, &QGraphicsScene::selectionChanged, this, &PlaylistDialog::setSelectedItem);
    connect(m_scene, &ScreenScene::deleteItem, handler, &PlaylistTreeActionHandler::removeItemFromTree);
    // Attaching, deleting and reference changes all end in updateDurationFromReference, so a
    // nesting item whose length depends on its children is derived again whichever way the tree
    // was changed.
    connect(handler, &PlaylistTreeActionHandler::itemWasAttached, this,
            &PlaylistDialog::updateDurationAfterAttachment);
    connect(handler, &PlaylistTreeActionHandler::updateTimingOfItem, this,
            &PlaylistDialog::updateDurationAfterDeletion);
    connect(itemList(), &PlaylistItemListView::updateTiming, this, &PlaylistDialog::updateDurationFromReference);

    // The media and schedule item panels are made when first needed
    // (ensureMediaPanel, ensureScheduleItemPanel).
    buildTimingPanel();
    m_setScheduleButton = named(new QPushButton(tr("Set Schedule"), scheduleBox()), "setScheduleButton");
    // The cast is unchecked: the base must give this box a grid layout. The same holds for the
    // timing, schedule item and web boxes below.
    static_cast<QGridLayout *>(scheduleBox()->layout())->addWidget(m_setScheduleButton, 0, 0);
    connect(m_setScheduleButton, &QPushButton::clicked, this, &PlaylistDialog::openScheduleDialog);
    // So is the web panel (ensureWebPanel).

    m_playButton = named(new QPushButton(tr("Play..."), this), "playButton");
    connect(m_playButton, &QPushButton::clicked, this, &PlaylistDialog::play);
    // The three go in front of what the base already put in the row: Play at the left edge, then a
    // stretching gap, then the label.
    buttonRow()->insertWidget(0, m_playButton);
    buttonRow()->insertSpacerItem(1, new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_playLabel = new QLabel(this);
    buttonRow()->insertWidget(2, m_playLabel);
}

// Takes the playlist over and shows it. The order matters: the rights settle the timing rows
// first, missing derived lengths are filled in before the regions are made from the items, and the
// border enters the scene before them. markUnchanged comes last, so what opening itself did to the
// items is not taken for an edit by the user. A playlist without a root item opens with just the
// border.
void PlaylistDialog::openPlaylist(std::shared_ptr<Playlist> playlist, std::shared_ptr<Playlist> libraryCopy)
{
    takePlaylist(std::move(playlist));
    m_libraryCopy = std::move(libraryCopy);
    applyTimingRights();
    try {
        showFormat();
    } catch (...) {
        showCurrentError(this);
    }
    playlistTree()->setPlaylistNode(this->playlist());
    auto root = this->playlist() ? this->playlist()->getPlaylistItem() : nullptr;
    if (root && !root->isNull())
        deriveDurationsOnOpen(root);
    if (this->playlist())
        nameEdit()->setText(QString::fromStdString(this->playlist()->getName()));
    auto *border = new BorderItem;
    setBorderItem(border);
    m_scene->addItem(border);
    if (root && !root->isNull())
        createScreenItem(root, true);
    arrangeScene();
    markUnchanged();
}

// The selection's connections are cut before the scene is released, so a time change sent while
// regions are torn down no longer reaches this dialog.
PlaylistDialog::~PlaylistDialog()
{
    disconnect(m_beginConnection);
    disconnect(m_timeConnection);
    disconnect(m_durationConnection);
    releaseScene();
}

// Called through ensureMediaPanel when the first item is selected. The panel starts hidden and
// disabled, and adjustGUItoItem shows it for images and videos.
void PlaylistDialog::buildMediaPanel()
{
    auto *layout = new QVBoxLayout(mediaBox());
    auto *attached = new QGroupBox(tr("Attached Media:"), mediaBox());
    auto *attachedLayout = new QHBoxLayout(attached);
    m_attachedMedia = named(new QLineEdit(tr("None"), attached), "attachedMediaField");
    m_attachedMedia->setReadOnly(true);
    m_attachedMedia->setAlignment(Qt::AlignLeft);
    attachedLayout->addWidget(m_attachedMedia);
    m_attachMediaButton = named(new QPushButton(tr("Attach Media"), attached), "attachMediaButton");
    m_attachMediaButton->setMinimumWidth(100); // wider when its caption needs it
    attachedLayout->addWidget(m_attachMediaButton, 1);
    connect(m_attachMediaButton, &QPushButton::pressed, this, &PlaylistDialog::attachMedia);
    layout->addWidget(attached);

    auto *fill = new QGroupBox(tr("Fillmode:"), mediaBox());
    // Two rows: the three captions side by side do not fit the column in
    // every language.
    auto *fillLayout = new QGridLayout(fill);
    m_fillGroup = new QButtonGroup(this);
    m_fillGroup->setExclusive(true);
    m_fitRadio = named(new QRadioButton(tr("Fit"), fill), "fitRadio");
    m_stretchRadio = named(new QRadioButton(tr("Stretch"), fill), "stretchRadio");
    m_cropRadio = named(new QRadioButton(tr("Crop"), fill), "cropRadio");
    int place = 0;
    for (QRadioButton *radio : {m_fitRadio, m_stretchRadio, m_cropRadio}) {
        m_fillGroup->addButton(radio);
        // Fills the grid row by row with two columns: Fit at 0,0, Stretch at 0,1 and Crop at 1,0.
        fillLayout->addWidget(radio, place / 2, place % 2);
        ++place;
        // It has to be clicked and not toggled: adjustGUItoItem checks a radio with setChecked,
        // which sends no clicked, so showing an item does not write its fill mode back.
        connect(radio, &QRadioButton::clicked, this, &PlaylistDialog::fillModeChanged);
    }
    layout->addWidget(fill);
    mediaBox()->setEnabled(false);
    mediaBox()->hide();
}

// Lays the timing widgets out on a grid ten columns wide. Rows 3 and 10 stay free here because
// applyTimingRights puts the separators there. The widgets for synchronizing start hidden, and
// adjustGUItoItem shows those that fit the selected item.
void PlaylistDialog::buildTimingPanel()
{
    QGroupBox *box = timingBox();
    auto *grid = static_cast<QGridLayout *>(box->layout());
    auto time = [box](const char *name) {
        auto *edit = named(new DialogTimeEdit(box), name);
        edit->setDisplayFormat(QStringLiteral("hh:mm:ss:zzz"));
        // With tracking on, timeChanged comes with each typed digit, so the region follows while
        // the user types.
        edit->setKeyboardTracking(true);
        return edit;
    };
    m_beginsAfterLabel = named(new QLabel(tr("Begins after:"), box), "beginsAfterLabel");
    grid->addWidget(m_beginsAfterLabel, 0, 0, 1, 5);
    m_beginEdit = time("beginEdit");
    grid->addWidget(m_beginEdit, 0, 5, 1, 5);
    m_fixedBegin = named(new QRadioButton(tr("Fixed Begin"), box), "fixedBeginRadio");
    m_fixedBegin->setChecked(true);
    m_syncBegin = named(new QRadioButton(tr("Synchronized"), box), "syncBeginRadio");
    grid->addWidget(m_fixedBegin, 1, 0, 1, 5);
    grid->addWidget(m_syncBegin, 1, 5, 1, 5);
    m_beginGroup = new QButtonGroup(this);
    m_beginGroup->addButton(m_fixedBegin);
    m_beginGroup->addButton(m_syncBegin);
    m_beginRefTitle = named(new QLabel(tr("Synchronized with item:"), box), "beginRefTitle");
    m_beginRefLabel = named(new QLabel(tr("None"), box), "beginRefLabel");
    m_beginSelectButton = named(new QPushButton(tr("Select Item"), box), "beginSelectButton");
    grid->addWidget(m_beginRefTitle, 2, 0, 1, 5);
    grid->addWidget(m_beginRefLabel, 2, 5, 1, 2);
    grid->addWidget(m_beginSelectButton, 2, 7, 1, 3);
    m_durationLabel = named(new QLabel(tr("Duration:"), box), "durationLabel");
    m_durationEdit = time("durationEdit");
    grid->addWidget(m_durationLabel, 4, 0, 1, 5);
    grid->addWidget(m_durationEdit, 4, 5, 1, 5);
    grid->addWidget(new QLabel(tr("Ends after:"), box), 5, 0, 1, 5);
    m_endsAfter = named(new QLabel(QStringLiteral("00:00:00:000"), box), "endsAfterValue");
    grid->addWidget(m_endsAfter, 5, 5, 1, 5);
    m_fixedDuration = named(new QRadioButton(tr("Fixed Duration"), box), "fixedDurationRadio");
    m_fixedDuration->setChecked(true);
    m_syncDuration = named(new QRadioButton(tr("Synchronized"), box), "syncDurationRadio");
    grid->addWidget(m_fixedDuration, 6, 0, 1, 5);
    grid->addWidget(m_syncDuration, 6, 5, 1, 5);
    m_endGroup = new QButtonGroup(this);
    m_endGroup->addButton(m_fixedDuration);
    m_endGroup->addButton(m_syncDuration);
    m_endsWithLabel = named(new QLabel(tr("Ends with:"), box), "endsWithLabel");
    m_endChoice = named(new QComboBox(box), "endChoice");
    grid->addWidget(m_endsWithLabel, 7, 0, 1, 4);
    grid->addWidget(m_endChoice, 7, 4, 1, 6);
    m_endRefTitle = named(new QLabel(tr("Synchronized with Item: "), box), "endRefTitle");
    m_endRefLabel = named(new QLabel(tr("None"), box), "endRefLabel");
    grid->addWidget(m_endRefTitle, 8, 0, 1, 8);
    grid->addWidget(m_endRefLabel, 8, 8, 1, 2);
    m_endSelectButton = named(new QPushButton(tr("Select Item"), box), "endSelectButton");
    grid->addWidget(m_endSelectButton, 9, 0, 1, 3);
    m_repeatLabel = named(new QLabel(tr("Repeat Count:"), box), "repeatLabel");
    m_repeatBox = named(new ScreenSpinBox(box), "repeatBox");
    m_repeatBox->setRange(0, 10000);
    grid->addWidget(m_repeatLabel, 11, 0, 1, 4);
    grid->addWidget(m_repeatBox, 11, 6, 1, 4);
    m_displayIndefinitely = named(new QCheckBox(tr("Display indefinitely"), box), "displayIndefinitely");
    m_repeatIndefinitely = named(new QCheckBox(tr("Repeat indefinitely"), box), "repeatIndefinitely");
    grid->addWidget(m_displayIndefinitely, 12, 0, 1, 10);
    grid->addWidget(m_repeatIndefinitely, 13, 0, 1, 10);

    connect(m_fixedBegin, &QRadioButton::clicked, this, &PlaylistDialog::beginDependanceChanged);
    connect(m_syncBegin, &QRadioButton::clicked, this, &PlaylistDialog::beginDependanceChanged);
    connect(m_fixedDuration, &QRadioButton::clicked, this, &PlaylistDialog::durationDependanceChanged);
    connect(m_syncDuration, &QRadioButton::clicked, this, &PlaylistDialog::durationDependanceChanged);
    // These three signals also fire when the program sets the value, unlike clicked above. Their
    // slots therefore return while m_adjusting is set.
    connect(m_repeatBox, &QSpinBox::valueChanged, this, &PlaylistDialog::repeatCountChanged);
    connect(m_displayIndefinitely, &QCheckBox::stateChanged, this, &PlaylistDialog::display_item_indefinitely);
    connect(m_repeatIndefinitely, &QCheckBox::stateChanged, this, &PlaylistDialog::repeat_item_indefinitely);

    for (QWidget *w : std::initializer_list<QWidget *>{m_fixedBegin, m_syncBegin, m_beginSelectButton,
                                                       m_endSelectButton, m_endsWithLabel, m_endChoice,
                                                       m_endRefTitle, m_endRefLabel, m_beginRefTitle,
                                                       m_beginRefLabel})
        w->hide();
    // The box is not hidden in the playlist editor: it shows with the dialog.
    box->setEnabled(false);
}

// Runs on opening and not in the constructor. With the timing right the separators fill the free
// rows 3 and 10; without it the begin row disappears, and its edit stops reporting half-typed
// values.
void PlaylistDialog::applyTimingRights()
{
    auto *grid = static_cast<QGridLayout *>(timingBox()->layout());
    if (ClientContext::instance()->timingEditable) {
        grid->addWidget(separator(timingBox(), "timingSeparator"), 3, 0, 1, 10);
        grid->addWidget(separator(timingBox(), "timingSeparator"), 10, 0, 1, 10);
    } else {
        m_beginsAfterLabel->hide();
        m_beginEdit->hide();
        m_beginEdit->setKeyboardTracking(false);
    }
}

void PlaylistDialog::buildScheduleItemPanel()
{
    auto *grid = static_cast<QGridLayout *>(scheduleItemBox()->layout());
    m_activeItemList = named(new QComboBox(scheduleItemBox()), "activeItemList");
    // "Inactive" takes row 0, so child i of the schedule item stands in row i + 1.
    // writeActiveItemID and updateActiveItemDuration count on this shift.
    m_activeItemList->addItem(QIcon(), tr("Inactive"), QVariant());
    // Connected after the first entry is added, because adding to an empty combo box makes that
    // entry current and would call the slot.
    connect(m_activeItemList, &QComboBox::currentIndexChanged, this, &PlaylistDialog::writeActiveItemID);
    grid->addWidget(new QLabel(tr("Schedule Item ends after: "), scheduleItemBox()), 0, 0, 1, 3);
    m_scheduleEndsAfter = named(new QLabel(QStringLiteral("00:00:00:000"), scheduleItemBox()), "scheduleEndsAfter");
    grid->addWidget(m_scheduleEndsAfter, 0, 3, 1, 3);
    m_activeItemLabel = new QLabel(tr("With Active Item: "), scheduleItemBox());
    grid->addWidget(m_activeItemLabel, 1, 0, 1, 3);
    grid->addWidget(m_activeItemList, 1, 3, 1, 3);
}

// Walks the focus chain backwards to the nearest widget that Tab can reach. The chain is a ring,
// so the walk ends at the latest where it began, and then the widget itself is the answer.
QWidget *PlaylistDialog::tabStopBefore(QWidget *widget)
{
    QWidget *previous = widget->previousInFocusChain();
    while (previous != widget && !(previous->focusPolicy() & Qt::TabFocus))
        previous = previous->previousInFocusChain();
    return previous;
}

// The attached-media field doubles as the mark that the panel exists; its pointer is null until
// then. The tab stop in front of the begin edit is looked up before the new widgets are made and
// take their place in the chain. Code that may run earlier, such as clearPanels, has to test the
// pointer.
void PlaylistDialog::ensureMediaPanel()
{
    if (m_attachedMedia)
        return;
    // The panel stood before the timing panel.
    QWidget *previous = tabStopBefore(m_beginEdit);
    buildMediaPanel();
    placeInTabOrder(previous, {m_attachedMedia, m_attachMediaButton, m_fitRadio, m_stretchRadio, m_cropRadio});
}

// Same pattern as the media panel, with the combo box as the mark. The button for the schedule was
// made in the constructor, so it is there to take the position from.
void PlaylistDialog::ensureScheduleItemPanel()
{
    if (m_activeItemList)
        return;
    // The panel stood between the timing panel and the schedule button.
    QWidget *previous = tabStopBefore(m_setScheduleButton);
    buildScheduleItemPanel();
    placeInTabOrder(previous, {m_activeItemList});
}

void PlaylistDialog::ensureWebPanel()
{
    if (m_linkEdit)
        return;
    buildWebPanel();
    // After the schedule button, before Play.
    placeInTabOrder(m_setScheduleButton, {m_linkEdit, m_addonName, m_selectAddonButton, m_detachAddonButton,
                                          m_scaleBox, m_webToggle, m_dataEdit});
}

// Builds the web item's panel with the data part folded away. The text field and the scale box
// report program changes as well, so whoever fills them has to block their signals; the link is
// written when editing ends, and setText does not trigger that.
void PlaylistDialog::buildWebPanel()
{
    QGroupBox *box = webBox();
    auto *grid = static_cast<QGridLayout *>(box->layout());
    grid->addWidget(new QLabel(tr("Website Link:"), box), 0, 0, 1, 4);
    m_linkEdit = named(new QLineEdit(box), "linkEdit");
    grid->addWidget(m_linkEdit, 1, 0, 1, 4);
    grid->addWidget(separator(box, "webSeparator"), 2, 0, 1, 4);
    grid->addWidget(new QLabel(tr("WebAddon:"), box), 3, 0, 1, 1);
    m_addonName = named(new QLineEdit(box), "addonName");
    m_addonName->setReadOnly(true);
    grid->addWidget(m_addonName, 3, 1, 1, 3);
    m_selectAddonButton = named(new QPushButton(tr("Select WebAddOn"), box), "selectAddonButton");
    m_detachAddonButton = named(new QPushButton(tr("Detach WebAddOn"), box), "detachAddonButton");
    grid->addWidget(m_selectAddonButton, 4, 0, 1, 2);
    grid->addWidget(m_detachAddonButton, 4, 2, 1, 2);
    grid->addWidget(separator(box, "webSeparator"), 5, 0, 1, 4);
    grid->addWidget(new QLabel(tr("Viewport Scale:"), box), 6, 0, 1, 2);
    m_scaleBox = named(new ScreenSpinBox(box), "scaleBox");
    // The upper bound also keeps the value within a short, to which websiteScaleChanged casts it.
    m_scaleBox->setRange(1, 1000);
    grid->addWidget(m_scaleBox, 6, 2, 1, 2);
    grid->addWidget(new QLabel(tr("Website Settings:"), box), 7, 0, 1, 2);
    m_webToggle = named(new QPushButton(QString(QChar(0x2B73)), box), "webToggle");
    m_webToggle->setFixedSize(15, 15);
    grid->addWidget(m_webToggle, 7, 2, 1, 1);
    m_dataPanel = named(new QWidget(box), "webDataPanel");
    auto *dataGrid = new QGridLayout(m_dataPanel);
    dataGrid->addWidget(new QLabel(tr("Data:"), m_dataPanel), 0, 0, 1, 1);
    m_dataEdit = named(new QTextEdit(m_dataPanel), "dataEdit");
    dataGrid->addWidget(m_dataEdit, 1, 0, 1, 3);
    grid->addWidget(m_dataPanel, 8, 0, 1, 4);
    m_dataPanel->hide();
    connect(m_selectAddonButton, &QPushButton::clicked, this, &PlaylistDialog::selectWebAddon);
    connect(m_detachAddonButton, &QPushButton::clicked, this, &PlaylistDialog::detachWebAddon);
    connect(m_webToggle, &QPushButton::pressed, this, &PlaylistDialog::show_web_properties);
    connect(m_linkEdit, &QLineEdit::editingFinished, this, &PlaylistDialog::writeHttpsLink);
    connect(m_dataEdit, &QTextEdit::textChanged, this, &PlaylistDialog::writeData);
    connect(m_scaleBox, &QSpinBox::valueChanged, this, &PlaylistDialog::websiteScaleChanged);
}

// Gives null when no region is selected and when the region's item is missing or holds no object,
// so one pointer test is enough for the slots. A non-null result also proves that selectedRegion
// is non-null.
std::shared_ptr<PlaylistItem> PlaylistDialog::selectedItem() const
{
    ScreenItem *region = selectedRegion();
    if (!region)
        return nullptr;
    auto item = region->playlistItem();
    if (!item || item->isNull())
        return nullptr;
    return item;
}

// Links made by this dialog, such as end references, schedules and add-on links, get this id, so
// they belong to the same group as the playlist. Without a playlist it is 0.
int PlaylistDialog::groupOwner() const
{
    return playlist() ? playlist()->groupOwnerId() : 0;
}

// ---------------------------------------------------------------- regions

void PlaylistDialog::addItemToScene(std::shared_ptr<PlaylistItem> item)
{
    // Puts regions that already exist into the scene, parents before children. An item without a
    // region is passed over, but its children are still visited.
    if (!item || item->isNull())
        return;
    if (ScreenItem *region = regionOf(item))
        m_scene->addItem(region);
    for (const auto &child : childrenOf(*item))
        addItemToScene(child);
}

void PlaylistDialog::createScreenItem(std::shared_ptr<PlaylistItem> item, bool recursive)
{
    // The region of a parent is made before those of its children, because createRegionItem asks
    // for the parent's region to hang the new one under. Regions made this way start hidden and
    // not selectable; arrangeScene decides afterwards what is shown.
    if (!item || item->isNull())
        return;
    m_scene->addItem(createRegionItem(item, false, false));
    if (!recursive)
        return;
    for (const auto &child : childrenOf(*item))
        createScreenItem(child, true);
}

// Makes the region of one item with its icon, flags and picture, and ties the two together. The
// caller puts the returned region into the scene.
PlaylistScreenItem *PlaylistDialog::createRegionItem(const std::shared_ptr<PlaylistItem> &item, bool visible,
                                                     bool selectable)
{
    struct Kind {
        int64_t typeId;
        const char *icon;
    };
    static const Kind kinds[] = {
        {ImageItem::TYPE_ID, ":/images/image.png"},       {VideoItem::TYPE_ID, ":/images/video.png"},
        {ParallelItem::TYPE_ID, ":/images/parallel.png"}, {SequenceItem::TYPE_ID, ":/images/sequence.png"},
        {TextItem::TYPE_ID, ":/images/text.png"},         {ScheduleItem::TYPE_ID, ":/images/schedule.png"},
    };
    // Web is the starting value, not a table entry: an item that matches none of the six kinds in
    // the table gets the web icon and type. The first match ends the search.
    Kind kind{WebItem::TYPE_ID, ":/images/web.png"};
    for (const Kind &k : kinds) {
        if (isKind(*item, k.typeId)) {
            kind = k;
            break;
        }
    }
    ScreenItem *parentRegion = nullptr;
    if (auto parent = parentOf(*item))
        parentRegion = regionOf(parent);
    auto *region = new PlaylistScreenItem(item, ScreenItem::kindIcon(kind.icon), kind.typeId, nullptr, parentRegion);
    region->setVisible(visible);
    // Without this flag Qt does not tell the item about position changes through itemChange.
    region->setFlag(QGraphicsItem::ItemSendsGeometryChanges, true);
    region->setSelectable(selectable);
    // Moving needs both a selectable region and an item whose position is not locked.
    region->setFlag(QGraphicsItem::ItemIsMovable, selectable && !(item->getLockFlags() & ScreenItem::PositionLock));

    if (auto media = mediaOf(item)) {
        // A video file is no picture, so its full-size icon stands in for it; other media show
        // their own file.
        std::shared_ptr<IFileInfo> file =
            kind.typeId == VideoItem::TYPE_ID ? media->getIconFullRes() : media->getMediaFile();
        // An empty path means there is no local file yet, so it is fetched now. If that fails the
        // error is shown and the region is still made, just without a picture, because the path is
        // tested again below.
        if (file && file->filePath().empty()) {
            ClientContext *context = ClientContext::instance();
            try {
                context->ensureSessionOpen(*context);
                context->transferFile(context->session, file, std::string(), false);
            } catch (...) {
                showCurrentError(this);
            }
        }
        if (file && !file->filePath().empty())
            region->setMediaPixmap(PlaylistScreenItem::picture(
                file->filePath(), file->signature(), QSize(playlist()->getWidth(), playlist()->getHeight())));
    }

    // The item carries a plain pointer to its region and does not own it, so the pointer must not
    // be used once the region is gone.
    item->setUserData(IVariantEx(static_cast<const void *>(region)));
    if (parentRegion)
        parentRegion->addChildItem(region);
    return region;
}

// ---------------------------------------------------------------- selection and panels

void PlaylistDialog::setSelectedItem()
{
    // The old connections go first. Otherwise loading the new item's times into the edits would
    // send timeChanged to the region selected before and overwrite its times.
    disconnect(m_beginConnection);
    disconnect(m_timeConnection);
    disconnect(m_durationConnection);
    ScreenDialog::setSelectedItem();
    ScreenItem *region = selectedRegion();
    try {
        if (region && selectedItem()) {
            // The panels are filled before the edits are connected to the region, so the filling
            // is not taken for an edit. From then on the edits write to the region, and the
            // region's timeChanged updates the parents.
            adjustGUItoItem();
            refreshEndsAfter();
            m_durationConnection = connect(m_durationEdit, &QTimeEdit::timeChanged, region, &ScreenItem::setDuration);
            m_beginConnection = connect(m_beginEdit, &QTimeEdit::timeChanged, region, &ScreenItem::setBegin);
            m_timeConnection = connect(region, &ScreenItem::timeChanged, this, &PlaylistDialog::checkParentsDuration);
            return;
        }
    } catch (...) {
        showCurrentException(this);
    }
    // Reached without a selected item and also after an error, so the panels never keep showing a
    // half-filled item.
    clearPanels();
}

// Puts the panels into the state for no selection: the timing box stays visible but disabled and
// the others are hidden. m_adjusting keeps the check box and repeat slots quiet meanwhile. The
// media and web fields are tested first because those panels may not have been built yet.
void PlaylistDialog::clearPanels()
{
    m_adjusting = true;
    timingBox()->show();
    timingBox()->setEnabled(false);
    scheduleItemBox()->hide();
    scheduleBox()->hide();
    for (QGroupBox *box : {textBox(), webBox(), mediaBox()}) {
        box->setEnabled(false);
        box->hide();
    }
    m_durationEdit->setTime(QTime(0, 0));
    m_beginEdit->setTime(QTime(0, 0));
    m_endsAfter->setText(QStringLiteral("00:00:00:000"));
    setEndReferenceVisible(false);
    m_endsWithLabel->hide();
    m_endChoice->hide();
    m_endSelectButton->hide();
    if (m_attachedMedia)
        m_attachedMedia->setText(tr("None"));
    m_repeatLabel->hide();
    m_repeatBox->hide();
    m_displayIndefinitely->hide();
    m_repeatIndefinitely->hide();
    if (m_linkEdit) {
        m_linkEdit->clear();
        m_dataEdit->clear();
        m_addonName->clear();
    }
    m_adjusting = false;
}

void PlaylistDialog::setEndReferenceVisible(bool visible)
{
    m_endRefTitle->setVisible(visible);
    m_endRefLabel->setVisible(visible);
}

// A negative count stands for endless repetition; the count row then makes way for the checked
// box. The count itself is not loaded here, the caller does that. Call it with m_adjusting set,
// since setChecked fires repeat_item_indefinitely, which would otherwise write to the item.
void PlaylistDialog::setRepeatControls(int repeatCount)
{
    const bool timing = ClientContext::instance()->timingEditable;
    if (repeatCount < 0) {
        m_repeatBox->setEnabled(false);
        m_repeatBox->hide();
        m_repeatLabel->hide();
        m_repeatIndefinitely->setChecked(true);
    } else {
        m_repeatBox->setEnabled(timing);
        m_repeatBox->setVisible(timing);
        m_repeatLabel->setVisible(timing);
        m_repeatIndefinitely->setChecked(false);
    }
}

// Sets the timing rows of images, web and text items, which have no repetition and no synchronized
// end. An invalid duration means shown without end: the box is checked and the edit disappears.
// With a valid one the edit is shown whatever the timing right is.
void PlaylistDialog::showFixedEndRow(const std::shared_ptr<PlaylistItem> &item)
{
    const bool timing = ClientContext::instance()->timingEditable;
    m_repeatLabel->hide();
    m_repeatBox->hide();
    setEndReferenceVisible(false);
    for (QWidget *w : std::initializer_list<QWidget *>{m_endsWithLabel, m_endChoice, m_fixedDuration, m_syncDuration})
        w->hide();
    m_displayIndefinitely->setVisible(timing);
    m_repeatIndefinitely->hide();
    if (item->getDuration().isValid()) {
        m_displayIndefinitely->setChecked(false);
        m_durationEdit->setEnabled(true);
        m_durationEdit->show();
        m_durationLabel->show();
    } else {
        m_displayIndefinitely->setChecked(true);
        m_durationEdit->setEnabled(false);
        m_durationEdit->hide();
        m_durationLabel->setVisible(timing);
    }
}

// Loads the selected item into the panels and shows the ones its kind needs. The common part comes
// first: times, end reference, begin reference, attached media and the order row. Then one branch
// per kind sets the boxes, and the last part chooses between the schedule item panel and the
// normal timing box. m_adjusting is set throughout, so the slots that test it do not store what is
// only being displayed.
void PlaylistDialog::adjustGUItoItem()
{
    ClientContext *context = ClientContext::instance();
    const bool timing = context->timingEditable;
    auto item = selectedItem();
    if (!item) {
        clearPanels();
        m_repeatLabel->setVisible(timing);
        m_repeatBox->setVisible(timing);
        return;
    }
    // Has to precede the rest, since showAttachedMedia and the fill radios below use the panel's
    // widgets without testing them.
    ensureMediaPanel();
    m_adjusting = true;
    updateDurationDisplay();
    refreshEndReference();
    timingBox()->setEnabled(true);

    const bool beginRef = item->getBeginSyncRef() && !item->getBeginSyncRef()->isNull();
    (beginRef ? m_syncBegin : m_fixedBegin)->setChecked(true);
    m_beginRefTitle->setVisible(beginRef);
    m_beginSelectButton->setVisible(beginRef);
    m_beginRefLabel->setVisible(beginRef);

    showAttachedMedia(item);
    auto parent = parentOf(*item);
    // Moving up or down is offered inside a parent other than a schedule item; the root has no
    // parent and so no order row.
    setOrderRowVisible(parent && !isKind(*parent, ScheduleItem::TYPE_ID));

    // The counterpart of fillModeChanged: 2 checks Stretch, 3 checks Crop, and 1 or an unexpected
    // value checks Fit.
    auto checkFill = [this](const std::shared_ptr<PlaylistItem> &media) {
        const short mode = MediaItem(media->getNode$()).getFillMode();
        (mode == 2 ? m_stretchRadio : mode == 3 ? m_cropRadio : m_fitRadio)->setChecked(true);
    };
    if (isKind(*item, ImageItem::TYPE_ID)) {
        m_cropRadio->show();
        for (QGroupBox *box : {textBox(), webBox()}) {
            box->setEnabled(false);
            box->hide();
        }
        mediaBox()->setEnabled(true);
        mediaBox()->show();
        checkFill(item);
        showFixedEndRow(item);
    } else if (isKind(*item, WebItem::TYPE_ID)) {
        for (QGroupBox *box : {textBox(), mediaBox()}) {
            box->setEnabled(false);
            box->hide();
        }
        ensureWebPanel();
        webBox()->setEnabled(true);
        webBox()->show();
        WebItem web(item->getNode$());
        m_linkEdit->setText(QString::fromStdString(web.getLink()));
        {
            // setPlainText sends textChanged, and writeData would store the text straight back
            // into the item.
            const QSignalBlocker block(m_dataEdit);
            m_dataEdit->setPlainText(QString::fromStdString(web.getData()));
        }
        auto addon = web.getWebAddOn();
        // A web item shows either a link or an add-on. While an add-on is attached the link can be
        // read but not edited.
        if (!addon || addon->isNull()) {
            m_linkEdit->setEnabled(true);
            m_addonName->clear();
        } else {
            auto file = addon->getFile();
            m_addonName->setText(file ? QString::fromStdString(file->fileName()) : QString());
            m_linkEdit->setEnabled(false);
        }
        {
            const QSignalBlocker block(m_scaleBox);
            m_scaleBox->setValue(web.getScale());
        }
        showFixedEndRow(item);
    } else if (isKind(*item, TextItem::TYPE_ID)) {
        for (QGroupBox *box : {mediaBox(), webBox()}) {
            box->setEnabled(false);
            box->hide();
        }
        // The text panel itself is filled by the base's selection.
        showFixedEndRow(item);
    } else if (isKind(*item, VideoItem::TYPE_ID)) {
        m_cropRadio->hide();
        for (QGroupBox *box : {textBox(), webBox()}) {
            box->setEnabled(false);
            box->hide();
        }
        mediaBox()->setEnabled(true);
        mediaBox()->show();
        checkFill(item);
        // An endless count of -1 is not loaded: the box starts at 0 and would show a count the
        // item does not have. setRepeatControls below hides the box in that case.
        if (item->getRepeatCount() >= 0) {
            const QSignalBlocker block(m_repeatBox);
            m_repeatBox->setValue(item->getRepeatCount());
        }
        m_endChoice->clear();
        m_endChoice->addItem(tr("Attached Video"));
        for (QRadioButton *radio : {m_fixedDuration, m_syncDuration}) {
            radio->setEnabled(true);
            radio->setVisible(timing);
        }
        m_durationEdit->show();
        m_durationLabel->show();
        m_endSelectButton->hide();
        setEndReferenceVisible(false);
        // For a video the end reference alone decides: with one, the length follows the attached
        // video and the edit is locked; without one, the length is typed in.
        if (!endReferenceOf(*item)) {
            m_fixedDuration->setChecked(true);
            m_endsWithLabel->hide();
            m_endChoice->hide();
            m_durationEdit->setEnabled(true);
        } else {
            m_syncDuration->setChecked(true);
            m_durationEdit->setEnabled(false);
            m_endsWithLabel->setVisible(timing);
            m_endChoice->setVisible(timing);
        }
        m_repeatIndefinitely->setVisible(timing);
        m_displayIndefinitely->hide();
        setRepeatControls(item->getRepeatCount());
    } else if (isNesting(*item)) {
        for (QGroupBox *box : {textBox(), mediaBox(), webBox()}) {
            box->setEnabled(false);
            box->hide();
        }
        for (QRadioButton *radio : {m_fixedDuration, m_syncDuration}) {
            radio->setEnabled(true);
            radio->setVisible(timing);
        }
        // Nesting items go by their duration mode: 0 is a fixed length, anything else is shown as
        // synchronized with the edit locked. The button for selecting an item appears in mode 3
        // alone.
        if (item->getDurationMode() != 0) {
            m_endSelectButton->setVisible(item->getDurationMode() == 3);
            m_syncDuration->setChecked(true);
            m_endsWithLabel->setVisible(timing);
            m_endChoice->setVisible(timing);
            setEndReferenceVisible(true);
            m_durationEdit->setEnabled(false);
        } else {
            m_fixedDuration->setChecked(true);
            m_endSelectButton->hide();
            m_endsWithLabel->hide();
            m_endChoice->hide();
            setEndReferenceVisible(false);
            m_durationEdit->setEnabled(true);
        }
        m_repeatLabel->setVisible(timing);
        m_repeatBox->setVisible(timing);
        if (item->getRepeatCount() >= 0) {
            const QSignalBlocker block(m_repeatBox);
            m_repeatBox->setValue(item->getRepeatCount());
        }
        m_endChoice->clear();
        if (isKind(*item, ParallelItem::TYPE_ID))
            m_endChoice->addItem(tr("Last active Child"));
        else if (isKind(*item, SequenceItem::TYPE_ID))
            m_endChoice->addItem(tr("Last Child"));
        if (isKind(*item, ScheduleItem::TYPE_ID)) {
            m_displayIndefinitely->hide();
            m_repeatIndefinitely->hide();
        } else {
            m_repeatIndefinitely->setVisible(timing);
            m_displayIndefinitely->hide();
            setRepeatControls(item->getRepeatCount());
        }
    }

    if (isKind(*item, ScheduleItem::TYPE_ID)) {
        ensureScheduleItemPanel();
        // Clearing, refilling and setting the row all send currentIndexChanged. The flag makes
        // writeActiveItemID ignore them, otherwise passing over "Inactive" would detach the stored
        // active item.
        m_fillingActiveList = true;
        m_activeItemList->clear();
        m_activeItemList->addItem(QIcon(), tr("Inactive"), QVariant());
        const auto children = childrenOf(*item);
        auto active = endReferenceOf(*item);
        int current = 0;
        for (size_t i = 0; i < children.size(); ++i) {
            const auto &child = children[i];
            QString word;
            if (isKind(*child, ImageItem::TYPE_ID))
                word = tr("Image ");
            else if (isKind(*child, VideoItem::TYPE_ID))
                word = tr("Video ");
            else if (isKind(*child, ParallelItem::TYPE_ID))
                word = tr("Parallel ");
            else if (isKind(*child, SequenceItem::TYPE_ID))
                word = tr("Sequence ");
            else if (isKind(*child, TextItem::TYPE_ID))
                word = tr("Text ");
            else
                word = tr("Web ");
            m_activeItemList->addItem(QIcon(), word + QString::number(child->id()), QVariant());
            // Children are compared by id. If the second child is the active one, i is 1 and row 2
            // becomes current, because "Inactive" holds row 0. In a mode other than 4 the list
            // stays on "Inactive".
            if (item->getDurationMode() == 4 && active && active->id() == child->id())
                current = static_cast<int>(i) + 1;
        }
        m_activeItemList->setCurrentIndex(current);
        m_fillingActiveList = false;
        refreshScheduleEndsAfter();
        // A schedule item's length comes from its active child, so its own panel takes the place
        // of the timing box and of the schedule button.
        timingBox()->hide();
        scheduleItemBox()->show();
        scheduleBox()->hide();
    } else {
        timingBox()->show();
        scheduleItemBox()->hide();
        scheduleBox()->setVisible(context->layoutEditable);
    }
    m_adjusting = false;
}

void PlaylistDialog::beginDependanceChanged()
{
    const bool fixed = m_fixedBegin->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{m_beginSelectButton, m_beginRefTitle, m_beginRefLabel})
        w->setVisible(!fixed);
    m_beginEdit->setEnabled(fixed);
}

void PlaylistDialog::fillModeChanged()
{
    try {
        auto item = selectedItem();
        if (!item || !isKind(*item, MediaItem::TYPE_ID))
            return;
        // Stores 1 for Fit, 2 for Stretch and 3 for Crop, the numbers updateScaledCopies goes by
        // when it sizes the pictures.
        const short mode = m_fitRadio->isChecked() ? 1 : m_stretchRadio->isChecked() ? 2 : 3;
        MediaItem(item->getNode$()).setFillMode(mode);
    } catch (...) {
        showCurrentException(this);
    }
    m_scene->update();
}

void PlaylistDialog::attachMedia()
{
    auto item = selectedItem();
    if (item && isKind(*item, MediaItem::TYPE_ID))
        m_scene->attachMedia(selectedRegion());
}

void PlaylistDialog::showAttachedMedia(const std::shared_ptr<PlaylistItem> &item)
{
    m_attachedMedia->setText(tr("None"));
    if (auto media = mediaOf(item)) {
        if (auto file = media->getMediaFile())
            m_attachedMedia->setText(QString::fromStdString(file->fileName()));
    }
}

void PlaylistDialog::mediaCountChanged()
{
    // An attached or removed video may change the item's length and end reference, so both are
    // loaded again; for other media the field with the file name is enough.
    auto item = selectedItem();
    if (!item)
        return;
    // A detach (or an attach that found no file) leaves the item without
    // media: the field must not go on naming the detached file.
    if (m_attachedMedia && isKind(*item, MediaItem::TYPE_ID))
        showAttachedMedia(item);
    if (isKind(*item, VideoItem::TYPE_ID)) {
        updateDurationDisplay();
        refreshEndReference();
    }
}

// ---------------------------------------------------------------- timing

void PlaylistDialog::updateDurationFromReference(std::shared_ptr<PlaylistItem> item)
{
    // Derives the length of a nesting item from its children and passes a change on to its parent.
    // A parallel or sequence item does this in mode 2, a schedule item in mode 4; others keep
    // their length. Say a sequence stood at 20 s and its children now give 30 s: 30 s is stored,
    // and checkParentsDuration calls this method for the parent, and so on up the tree.
    if (!item || item->isNull())
        return;
    if (isNesting(*item)) {
        const bool parallel = isKind(*item, ParallelItem::TYPE_ID);
        const bool sequence = isKind(*item, SequenceItem::TYPE_ID);
        const int mode = item->getDurationMode();
        if ((parallel || sequence) && mode == 2) {
            if (childrenOf(*item).empty()) {
                item->setDurationMode(2);
                item->setDuration(ITime(0, 0, 0, 0));
            } else {
                const Derived d = parallel ? deriveParallel(*item, false) : deriveSequence(*item);
                if (d.index >= 0) {
                    auto child = childrenOf(*item)[static_cast<size_t>(d.index)];
                    auto ref = endReferenceOf(*item);
                    // The link is replaced only when another child now decides the end, so an
                    // unchanged result leaves the reference as it was.
                    if (!ref || ref->id() != child->id())
                        linkEndReference(*item, child, groupOwner());
                    const ITime duration = timeOf(d.ms, item.get());
                    // Compared in milliseconds. An equal length is neither stored nor passed on,
                    // and this ends the climb before the root.
                    if (msOf(duration) != msOf(item->getDuration())) {
                        item->setDuration(duration);
                        checkParentsDuration(item);
                    }
                }
            }
        } else if (isKind(*item, ScheduleItem::TYPE_ID) && mode == 4) {
            auto active = endReferenceOf(*item);
            // Without an active child the schedule item lasts 0 ms, and its parents are told so.
            if (!active) {
                item->setDuration(ITime(0, 0, 0, 0));
                checkParentsDuration(item);
                return;
            }
            item->setDuration(timeOf(scheduleItemMs(active), item.get()));
            checkParentsDuration(item);
        }
    }
    // The selected item may be another one than the item handled here, for example one of its
    // ancestors, so the labels are refreshed whichever was derived.
    if (selectedRegion()) {
        refreshEndReference();
        refreshEndsAfter();
    }
}

void PlaylistDialog::checkParentsDuration(std::shared_ptr<PlaylistItem> item)
{
    // Call this after an item's own length, repetition or position has changed. The parent is
    // derived again and calls back here when its length changes, so the recursion ends at the root
    // or at a parent that is unaffected. The end label is refreshed if the item is the selected
    // one.
    if (!item || item->isNull())
        return;
    if (auto parent = parentOf(*item))
        updateDurationFromReference(parent);
    auto selected = selectedItem();
    if (selected && selected->id() == item->id())
        refreshEndsAfter();
}

void PlaylistDialog::updateDurationAfterAttachment(std::shared_ptr<INodeView> nodeview)
{
    if (!nodeview)
        return;
    auto item = PlaylistItem::fromFwNode(nodeview->node());
    if (!item || item->isNull())
        return;
    // The attached item's own length stands; what it adds to has to be derived, so the work starts
    // at its parent.
    if (auto parent = parentOf(*item))
        updateDurationFromReference(parent);
}

void PlaylistDialog::updateDurationAfterDeletion(std::shared_ptr<NestedItem> parentItem)
{
    if (!parentItem || parentItem->isNull())
        return;
    // The deleted item can no longer name its parent, so the signal brings the parent. The wrapper
    // made here stands for the same node, and changes reach the real item.
    updateDurationFromReference(std::make_shared<PlaylistItem>(parentItem->getNode$()));
}

// Fills in derived lengths that were stored without an end reference. Children are handled before
// their parent, so a parent adds up finished values and no climb through checkParentsDuration is
// needed. Items in another mode, with a reference already, or without children keep what was
// stored.
void PlaylistDialog::deriveDurationsOnOpen(const std::shared_ptr<PlaylistItem> &item)
{
    if (!item || item->isNull() || !isNesting(*item))
        return;
    const auto children = childrenOf(*item);
    for (const auto &child : children)
        deriveDurationsOnOpen(child);
    if (item->getDurationMode() != 2 || endReferenceOf(*item) || children.empty())
        return;
    const Derived d = isKind(*item, ParallelItem::TYPE_ID) ? deriveParallel(*item, true) : deriveSequence(*item);
    if (d.index < 0)
        return;
    linkEndReference(*item, children[static_cast<size_t>(d.index)], groupOwner());
    const ITime duration = timeOf(d.ms, item.get());
    if (msOf(duration) != msOf(item->getDuration()))
        item->setDuration(duration);
}

// Catches here because this runs as a slot, and an exception must not pass through Qt's signal
// delivery. updateDurationDisplay calls it directly as well.
void PlaylistDialog::durationDependanceChanged()
{
    try {
        applyDurationDependance();
    } catch (...) {
        showCurrentException(this);
    }
}

// Applies the choice between a fixed and a synchronized length, first to the widgets, then to the
// item. Parallel and sequence items switch between mode 0 and mode 2; a video keeps its mode and
// goes by whether it has an end reference. For other kinds nothing is stored. The closing display
// update shows whatever length came out.
void PlaylistDialog::applyDurationDependance()
{
    const bool timing = ClientContext::instance()->timingEditable;
    auto item = selectedItem();
    const bool fixed = m_fixedDuration->isChecked();
    const bool video = item && isKind(*item, VideoItem::TYPE_ID);
    const bool derivable = item && (isKind(*item, SequenceItem::TYPE_ID) || isKind(*item, ParallelItem::TYPE_ID));
    if (fixed) {
        m_endSelectButton->hide();
        m_endsWithLabel->hide();
        setEndReferenceVisible(false);
        m_endChoice->hide();
        m_durationEdit->setEnabled(true);
    } else if (derivable || video) {
        setEndReferenceVisible(derivable);
        m_endChoice->setVisible(timing);
        m_endsWithLabel->setVisible(timing);
        m_durationEdit->setEnabled(false);
    }
    if (!item)
        return;
    ScreenItem *region = selectedRegion();
    if (fixed && derivable) {
        item->setDurationMode(0);
        detachEndReference(*item);
        // The derived length goes with its reference, so the item starts again from a fixed 30 s.
        // A video, in the branch below, keeps the length it had.
        region->setDuration(QTime(0, 0, 30, 0));
    } else if (fixed && video) {
        detachEndReference(*item);
    } else if (!fixed && derivable) {
        item->setDurationMode(2);
        updateDurationFromReference(item);
    } else if (!fixed && video) {
        if (auto media = mediaOf(item)) {
            // A video ends with its own media, so the reference points to the item itself. Without
            // media no link is made, and updateDurationDisplay, finding none, sets the radio back
            // to Fixed as long as the item has a valid duration.
            linkEndReference(*item, item, groupOwner());
            const ITime length = timeOf(videoItemMs(media->getDuration()), item.get());
            region->setDuration(toQTime(length));
        }
    }
    updateDurationDisplay();
}

void PlaylistDialog::display_item_indefinitely(int state)
{
    if (m_adjusting)
        return;
    const bool timing = ClientContext::instance()->timingEditable;
    if (state) {
        m_durationEdit->hide();
        m_durationEdit->setEnabled(false);
        m_durationLabel->setVisible(timing);
    } else {
        m_durationEdit->setEnabled(true);
        m_durationEdit->show();
        m_durationLabel->show();
    }
    auto item = selectedItem();
    if (!item)
        return;
    // An invalid ITime marks the item as shown without end. Clearing the box cannot bring the
    // earlier length back, so the item gets 15 s to start from.
    item->setDuration(state ? ITime() : ITime(0, 0, 15, 0));
    updateDurationDisplay();
    checkParentsDuration(item);
}

void PlaylistDialog::repeatCountChanged(int value)
{
    auto item = selectedItem();
    // The value box also fires while adjustGUItoItem fills the panels; without this test,
    // displaying an item could change it. A real change makes the item longer or shorter, so the
    // parents follow.
    if (!item || m_adjusting)
        return;
    item->setRepeatCount(value);
    checkParentsDuration(item);
}

// Stores -1 for endless repetition and 0 when the box is cleared, then lets display and parents
// follow. While the panels are being filled it returns at once, since setRepeatControls changes
// the box too.
void PlaylistDialog::repeat_item_indefinitely(int state)
{
    if (m_adjusting)
        return;
    auto item = selectedItem();
    if (!item)
        return;
    const bool timing = ClientContext::instance()->timingEditable;
    if (state) {
        m_repeatBox->setEnabled(false);
        m_repeatLabel->hide();
        m_repeatBox->hide();
        item->setRepeatCount(-1);
    } else {
        m_repeatBox->setEnabled(timing);
        m_repeatLabel->setVisible(timing);
        m_repeatBox->setVisible(timing);
        item->setRepeatCount(0);
    }
    updateDurationDisplay();
    checkParentsDuration(item);
}

// Loads the times of the selected region into the edits without writing them back. Schedule items
// are left out because they have their own panel, and so is any editor mode other than the
// playlist's.
void PlaylistDialog::updateDurationDisplay()
{
    if (editorMode() != 1)
        return;
    ScreenItem *region = selectedRegion();
    auto item = selectedItem();
    if (!region || !item || isKind(*item, ScheduleItem::TYPE_ID))
        return;
    const bool timing = ClientContext::instance()->timingEditable;
    // The region shows an indefinite (null) duration as 00:00: ask the item.
    const QTime duration = region->duration();
    if (!item->getDuration().isValid()) {
        m_durationEdit->hide();
        m_durationLabel->setVisible(timing);
    } else {
        m_durationEdit->show();
        m_durationLabel->show();
        {
            // Loading the edits is not an edit of the item.
            const QSignalBlocker blockDuration(m_durationEdit);
            const QSignalBlocker blockBegin(m_beginEdit);
            m_durationEdit->setTime(duration);
            m_beginEdit->setTime(region->begin().isValid() ? region->begin() : QTime(0, 0));
        }
        if (isKind(*item, VideoItem::TYPE_ID)) {
            const bool wasFixed = m_fixedDuration->isChecked();
            const bool fixed = !endReferenceOf(*item);
            // Attaching or removing media can change whether a video has an end reference, so the
            // radio may be out of step. Setting it and calling durationDependanceChanged leads
            // back here once more; by then radio and reference agree and the recursion stops.
            if (fixed != wasFixed) {
                (fixed ? m_fixedDuration : m_syncDuration)->setChecked(true);
                durationDependanceChanged();
            }
        }
    }
    refreshEndsAfter();
}

// Shows when the selected item ends. An item without end and a negative result of endMs both give
// the words; 75000 ms gives 00:01:15:000.
void PlaylistDialog::refreshEndsAfter()
{
    auto item = selectedItem();
    if (!item)
        return;
    if (isIndefinite(*item)) {
        m_endsAfter->setText(tr("Displayed indefinitely"));
        return;
    }
    const int64_t end = endMs(*item);
    m_endsAfter->setText(end < 0 ? tr("Displayed indefinitely") : timeText(end));
}

void PlaylistDialog::refreshScheduleEndsAfter()
{
    if (!m_scheduleEndsAfter)
        return; // filled when the panel is made
    auto item = selectedItem();
    if (!item || !isKind(*item, ScheduleItem::TYPE_ID)) {
        m_scheduleEndsAfter->setText(QStringLiteral("00:00:00:000"));
        return;
    }
    // Here the label shows the item's own duration, not an end computed with endMs. msOf is
    // negative for an invalid duration.
    const int64_t ms = msOf(item->getDuration());
    m_scheduleEndsAfter->setText(ms < 0 ? tr("Displayed indefinitely") : timeText(ms));
}

void PlaylistDialog::refreshEndReference()
{
    auto item = selectedItem();
    auto ref = item ? endReferenceOf(*item) : nullptr;
    m_endRefLabel->setText(ref ? QString::number(ref->id()) : tr("None"));
}

void PlaylistDialog::writeActiveItemID(int index)
{
    // Ignores the signals sent while the list is being filled and the -1 that a cleared list
    // reports.
    if (m_fillingActiveList || index < 0)
        return;
    try {
        auto item = selectedItem();
        if (!item || !isKind(*item, ScheduleItem::TYPE_ID))
            return;
        const auto children = childrenOf(*item);
        if (index == 0) {
            detachEndReference(*item);
        } else {
            // Row n means child n - 1. The children are read afresh, so a row left over from a
            // longer list is refused and not used as an index.
            if (static_cast<size_t>(index - 1) >= children.size())
                return;
            linkEndReference(*item, children[static_cast<size_t>(index - 1)], groupOwner());
        }
        updateActiveItemDuration();
    } catch (...) {
        showCurrentException(this);
    }
}

void PlaylistDialog::updateActiveItemDuration()
{
    auto item = selectedItem();
    if (!item || !isKind(*item, ScheduleItem::TYPE_ID))
        return;
    const auto children = childrenOf(*item);
    const int i = m_activeItemList->currentIndex();
    // The test is > and not >=, because the list has one row more than there are children: with
    // three children rows 0 to 3 are valid. Row 0, "Inactive", gives a length of 0 ms.
    if (i < 0 || static_cast<size_t>(i) > children.size())
        return;
    const int64_t ms = i == 0 ? 0 : scheduleItemMs(children[static_cast<size_t>(i - 1)]);
    item->setDuration(timeOf(ms, item.get()));
    checkParentsDuration(item);
    refreshScheduleEndsAfter();
}

// ---------------------------------------------------------------- moving, schedules, web

void PlaylistDialog::moveSelectedItemUp()
{
    if (!selectedRegion())
        return;
    // The move arranges the canvas for the tree's row, which may select
    // another region than the moved one (picked on the canvas): the timing
    // follows the item that moved.
    auto item = selectedItem();
    ScreenDialog::moveSelectedItemUp();
    auto parent = item ? parentOf(*item) : nullptr;
    // Order matters to a sequence in mode 2, where the last child sets the end. Other parents need
    // no new derivation after a move. The parent is read after the move, when the new order
    // stands.
    if (parent && isKind(*parent, SequenceItem::TYPE_ID) && parent->getDurationMode() == 2)
        checkParentsDuration(item);
}

void PlaylistDialog::moveSelectedItemDown()
{
    if (!selectedRegion())
        return;
    auto item = selectedItem();
    ScreenDialog::moveSelectedItemDown();
    auto parent = item ? parentOf(*item) : nullptr;
    // As for moving up: the item remembered before the move is used, not the selection after it.
    if (parent && isKind(*parent, SequenceItem::TYPE_ID) && parent->getDurationMode() == 2)
        checkParentsDuration(item);
}

bool PlaylistDialog::editSchedule(const std::shared_ptr<Schedule> &schedule)
{
    ScheduleDialog dialog(schedule, nullptr);
    return dialog.exec() == QDialog::Accepted;
}

// Edits the schedule that applies to the selected item. For a child of a schedule item it sits on
// the link between parent and child; for any other item it hangs on the item itself. Both cases
// end in the same pair, the link and the present schedule, and the rest is shared.
void PlaylistDialog::openScheduleDialog()
{
    auto item = selectedItem();
    if (!item)
        return;
    try {
        std::shared_ptr<IAssocObject> link;
        std::shared_ptr<Schedule> present;
        auto parent = parentOf(*item);
        if (parent && isKind(*parent, ScheduleItem::TYPE_ID)) {
            NestedItem nested(parent->getNode$());
            auto children = nested.getChildItemV();
            const uint64_t index = children->indexOf(item);
            // An item that is not among the children gives an index at or past the size, and there
            // is then no link to edit.
            if (index >= children->size())
                return;
            auto childLink = nested.getChildItemAssocV()->at(index);
            auto assoc = childLink->getItemScheduleAssoc();
            present = childLink->getItemSchedule();
            link = assoc;
        } else {
            auto assoc = item->getScheduleAssoc();
            present = item->getSchedule();
            link = assoc;
        }
        // The dialog works on a copy, or on a new schedule if there is none, so cancelling leaves
        // the item as it was.
        std::shared_ptr<Schedule> edited = present && !present->isNull()
                                               ? present->clone()
                                               : Schedule::Create(ClientContext::instance()->serviceCtx);
        if (!editSchedule(edited))
            return;
        // The old schedule is detached before the edited copy takes its place on the link. The
        // group owner is set recursively so that it covers what hangs below the link as well.
        if (present && !present->isNull())
            link->Detach();
        link->Attach(edited, nullptr);
        link->setGroupOwnerIdRecursive(groupOwner(), nullptr);
    } catch (...) {
        showCurrentError(this);
    }
}

// Opens the add-on list in mode 1, which is for choosing. Null means cancelled or nothing picked.
std::shared_ptr<WebAddOn> PlaylistDialog::chooseWebAddOn()
{
    WebAddOnDialog dialog(this, 1);
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    return dialog.selectedWebAddOn();
}

void PlaylistDialog::selectWebAddon()
{
    auto addon = chooseWebAddOn();
    if (!addon || addon->isNull())
        return;
    // The selection is asked for after the modal dialog has closed, so the add-on goes to the item
    // selected now, and only if that is a web item.
    auto item = selectedItem();
    if (!item || !isKind(*item, WebItem::TYPE_ID))
        return;
    try {
        WebItem web(item->getNode$());
        auto present = web.getWebAddOn();
        // The present add-on is released first, so the item holds one at a time. The link then
        // takes the playlist's group owner, while the add-on keeps its own.
        if (present && !present->isNull())
            web.getWebAddOnAssoc()->Detach();
        auto link = web.getWebAddOnAssoc();
        link->Attach(addon, nullptr);
        link->setGroupOwnerId(groupOwner());
        auto file = addon->getFile();
        m_addonName->setText(file ? QString::fromStdString(file->fileName()) : QString());
        m_linkEdit->setEnabled(false);
    } catch (...) {
        showCurrentError(this);
    }
}

// Works without an attached add-on too: the name is cleared and the link made editable again in
// either case.
void PlaylistDialog::detachWebAddon()
{
    auto item = selectedItem();
    if (!item || !isKind(*item, WebItem::TYPE_ID))
        return;
    WebItem web(item->getNode$());
    auto present = web.getWebAddOn();
    if (present && !present->isNull())
        web.getWebAddOnAssoc()->Detach();
    m_addonName->clear();
    m_linkEdit->setEnabled(true);
}

void PlaylistDialog::addonIndexChanged(int index)
{
    ensureWebPanel();
    m_linkEdit->setVisible(index == 0);
    m_linkEdit->setEnabled(index == 0);
}

void PlaylistDialog::show_web_properties()
{
    // isHidden tells whether the panel itself was folded away; isVisible would also be false
    // whenever a parent is hidden.
    if (!m_dataPanel->isHidden()) {
        m_dataPanel->hide();
        m_webToggle->setText(QString(QChar(0x2B73)));
    } else {
        m_dataPanel->show();
        m_webToggle->setText(QString(QChar(0x2B71)));
    }
}

void PlaylistDialog::websiteScaleChanged(int scale)
{
    auto item = selectedItem();
    if (item && isKind(*item, WebItem::TYPE_ID))
        WebItem(item->getNode$()).setScale(static_cast<short>(scale));
}

void PlaylistDialog::writeHttpsLink()
{
    auto item = selectedItem();
    if (item && isKind(*item, WebItem::TYPE_ID))
        WebItem(item->getNode$()).setLink(m_linkEdit->text().toStdString());
}

void PlaylistDialog::writeData()
{
    auto item = selectedItem();
    if (item && isKind(*item, WebItem::TYPE_ID))
        WebItem(item->getNode$()).setData(m_dataEdit->toPlainText().toStdString());
}

// ---------------------------------------------------------------- saving

std::vector<std::shared_ptr<PlaylistItem>> PlaylistDialog::stackOrder() const
{
    // Lists the items depth first with the last child ahead of its siblings, and a parent ahead of
    // its children. For a root with children A and B, where A has a child A1, the order is root,
    // B, A, A1. Without a playlist or a root the list is empty.
    std::vector<std::shared_ptr<PlaylistItem>> order;
    if (!playlist())
        return order;
    std::vector<std::shared_ptr<PlaylistItem>> stack;
    auto root = playlist()->getPlaylistItem();
    if (root && !root->isNull())
        stack.push_back(root);
    while (!stack.empty()) {
        auto item = stack.back();
        stack.pop_back();
        order.push_back(item);
        for (const auto &child : childrenOf(*item))
            stack.push_back(child);
    }
    return order;
}

// Gives each image item a picture fitted to its region, so that a large original need not be used
// for a small area. A copy is reused while it came from the same media and its size still fits;
// otherwise a new file is written to the temporary directory. Where scaling is not needed or
// fails, the copy refers to the media's own file. An item that lost its media loses the copy too.
// save and play call this before they use the tree.
void PlaylistDialog::updateScaledCopies()
{
    ClientContext *context = ClientContext::instance();
    const std::string dir = context->serviceCtx->tmpDir();
    for (const auto &item : stackOrder()) {
        if (!isKind(*item, ImageItem::TYPE_ID))
            continue;
        MediaItem mediaItem(item->getNode$());
        auto media = mediaOf(item);
        auto copy = scaledCopyOf(item);
        if (!media) {
            if (copy)
                copy->Delete();
            continue;
        }
        const int mediaW = media->getWidth(), mediaH = media->getHeight();
        const int regionW = item->getWidth(), regionH = item->getHeight();
        std::shared_ptr<IFileInfo> mediaFile = media->getMediaFile();
        const std::string mediaPath = mediaFile ? mediaFile->filePath() : std::string();
        // Sizes of 0 or below give no ratio: such a picture is not scaled.
        const bool sizesUsable = mediaW > 0 && mediaH > 0 && regionW > 0 && regionH > 0;
        const float mediaAspect = sizesUsable ? static_cast<float>(mediaW) / static_cast<float>(mediaH) : 0.f;
        const float regionAspect = sizesUsable ? static_cast<float>(regionW) / static_cast<float>(regionH) : 0.f;
        const int fillMode = mediaItem.getFillMode();
        // Fit scales down as soon as one side of the region is smaller than the media; the other
        // modes need both sides smaller, since the picture has to cover the region. Media of
        // 1920x1080 in a region of 960x1080 is scaled for Fit but not for Crop.
        const bool larger = sizesUsable && (fillMode == 1 ? (regionW < mediaW || regionH < mediaH)
                                                          : (regionW < mediaW && regionH < mediaH));
        if (!sizesUsable)
            CM_LOG(ILOG_WARNING, "scaled copy of " << mediaPath << ": media " << mediaW << "x" << mediaH
                                                   << " or region " << regionW << "x" << regionH
                                                   << " has no size; the copy refers to the media's file");

        bool current = false;
        // The copy's user data holds the id of the media it was made from, written at the end of
        // this loop. A copy without that mark, or with another id, counts as outdated whatever its
        // size.
        if (copy && !copy->userData().isEmpty() && copy->userData().toInt64() != 0 &&
            copy->userData().toInt64() == media->id()) {
            const int copyW = copy->getWidth(), copyH = copy->getHeight();
            if (larger && fillMode == 1)
                current = mediaAspect >= regionAspect ? regionW - copyW <= 1 : std::abs(regionH - copyH) <= 1;
            else if (larger)
                current = mediaAspect >= regionAspect ? std::abs(regionH - copyH) <= 1 : std::abs(regionW - copyW) <= 1;
            else
                current = copyW == mediaW && copyH == mediaH;
        }
        if (current)
            continue;

        if (!copy) {
            auto image = Image::Create(context->serviceCtx);
            auto link = mediaItem.getMediaScaledAssoc();
            link->Attach(image, nullptr);
            link->setGroupOwnerId(groupOwner());
            image->setGroupOwnerId(groupOwner());
            // Fetched back through the item, so the code below works on the copy as the item now
            // holds it.
            copy = scaledCopyOf(item);
        }
        const std::string fileName = mediaFile ? mediaFile->fileName() : std::string();
        // QImage::save picks the format by the suffix, so the .jpg decides it. completeBaseName
        // drops the last suffix alone: a.b.png becomes a.b.jpg.
        const std::string name = QFileInfo(QString::fromStdString(fileName)).completeBaseName().toStdString() + ".jpg";
        std::string path = IFileInfo::getNextFreeFilePath(context->serviceCtx, name, dir);
        bool written = false;
        if (larger) {
            QSize box(regionW, regionH);
            // Fit scales into the region; the other modes need a box that covers it. Media of
            // 1600x900 in a region of 400x400 has the larger ratio, so the height stays 400 and
            // the width becomes 711. With Fit the same picture comes out at 400x225.
            if (fillMode != 1)
                box = mediaAspect < regionAspect
                          ? QSize(regionW, static_cast<int>(static_cast<float>(regionW) / mediaAspect))
                          : QSize(static_cast<int>(static_cast<float>(regionH) * mediaAspect), regionH);
            const QImage source(QString::fromStdString(mediaPath));
            if (source.isNull()) {
                CM_LOG(ILOG_WARNING, "scaled copy: cannot load the picture " << mediaPath
                                                                            << "; the copy refers to the media's file");
            } else {
                const QImage scaled = source.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                if (scaled.save(QString::fromStdString(path))) {
                    copy->setWidth(scaled.width());
                    copy->setHeight(scaled.height());
                    written = true;
                } else {
                    CM_LOG(ILOG_WARNING, "scaled copy: cannot write " << path << " of " << mediaPath
                                                                     << "; the copy refers to the media's file");
                }
            }
        }
        // Taken when no scaling was needed, the picture could not be loaded or the file could not
        // be written. Size and path then both come from the media, so they still belong together.
        if (!written) {
            path = mediaPath;
            copy->setWidth(mediaW);
            copy->setHeight(mediaH);
        }
        auto info = IFileInfo::Create();
        info->setFilePath(path, false);
        info->setFileName(name);
        copy->setMediaFile(info);
        // Written last, when file and size are in place, so an exception on the way leaves no
        // fresh mark and the copy is made again next time.
        copy->setUserData(IVariantEx(static_cast<long long>(media->id())));
    }
}

// Stores the playlist with its name, scaled pictures and thumbnail in one commit. All of it runs
// inside the try, so an empty name takes the same error path as a failed save: cursor restored,
// session rolled back, error shown, false returned. The playlist in the editor keeps the user's
// changes, so the save can be repeated.
bool PlaylistDialog::save()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ClientContext *context = ClientContext::instance();
    try {
        const QString name = nameEdit()->text();
        if (name.isEmpty())
            throw IException(IEX_INTERNAL, kSource, __LINE__, "PlaylistDialog::save",
                             tr("Missing playlist name").toStdString());
        playlist()->setName(name.toStdString());
        updateScaledCopies();

        // A size of -1 by -1 makes grab take the whole view. The picture is then fitted into
        // 150x150 with its ratio kept: a view of 900x600 gives 150x100.
        const QPixmap thumbnail = screenView()->grab(QRect(QPoint(0, 0), QSize(-1, -1)))
                                      .scaled(150, 150, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        std::shared_ptr<IFileInfo> icon = playlist()->getIcon();
        if (!icon) {
            icon = IFileInfo::Create();
            playlist()->setIcon(icon);
        }
        const std::string dir = context->serviceCtx->tmpDir();
        const std::string path = IFileInfo::getNextFreeFilePath(context->serviceCtx, "Playlist.png", dir);
        m_thumbnailPath = QString::fromStdString(path);
        if (!thumbnail.save(m_thumbnailPath))
            throw IException(IEX_FILE, kSource, __LINE__, "PlaylistDialog::save",
                             "cannot write the thumbnail " + path);
        icon->setFilePath(path, false);
        icon->setFileName("Playlist.png");
        icon->loadFileIntoMemory();

        context->ensureSessionOpen(*context);
        context->saveNodeAndCommit(context->session, playlist());
        // The opener's copy is brought up to date after the commit, so it never shows a state the
        // server refused. Without one, a clone of what was just saved takes that role.
        if (m_libraryCopy)
            m_libraryCopy->synchronize(playlist(), nullptr);
        else
            m_libraryCopy = playlist()->clone();
        markUnchanged();
        QApplication::restoreOverrideCursor();
        // Loads the panels again, so they show the item as it stands after the save.
        adjustGUItoItem();
        return true;
    } catch (...) {
        QApplication::restoreOverrideCursor();
        try {
            if (context->session)
                context->rollbackSession(context->session);
        } catch (...) {
            // The save-and-commit call rolled back already; a failing second
            // rollback changes nothing.
        }
        bool lost = false;
        try {
            // Throws the save's exception once more just to learn its type; the handler of the
            // rollback above has ended, so it is the current one again. A lost connection gets a
            // text of its own, and other errors are shown by showCurrentError, which also works on
            // the current exception.
            throw;
        } catch (const IException &e) {
            lost = e.type() == IEX_CONNECTION;
        } catch (...) {
        }
        if (lost)
            showCritical(this, tr("Error"), tr("Connection to server was lost, please try again."));
        else
            showCurrentError(this);
        return false;
    }
}

// The dialog closes after a successful save; otherwise it stays open with the user's changes.
void PlaylistDialog::accept()
{
    if (save())
        ScreenDialog::accept();
}

void PlaylistDialog::quick_save()
{
    // A negative id marks a playlist that was never stored. The lock needs the id the save
    // assigns, so it is taken afterwards and for such a playlist alone. If locking fails the error
    // is shown, but the playlist is saved and the message still appears.
    const int64_t idBefore = playlist()->id();
    if (!save())
        return;
    if (idBefore < 0) {
        ClientContext *context = ClientContext::instance();
        try {
            context->lockObject(context->session, playlist()->id(), LockWrite);
        } catch (...) {
            showCurrentError(this);
        }
    }
    savedToast(tr("Playlist was saved successfully."))->show();
}

// ---------------------------------------------------------------- preview

bool PlaylistDialog::usesSchedules(const std::shared_ptr<Playlist> &playlist)
{
    // Tells play whether the preview depends on a moment in time. One hit is enough: an item whose
    // schedule has at least one event, or a child of a schedule item that has no schedule of its
    // own on the item. An attached schedule without events does not count by itself.
    if (!playlist)
        return false;
    std::vector<std::shared_ptr<PlaylistItem>> stack;
    auto root = playlist->getPlaylistItem();
    if (root && !root->isNull())
        stack.push_back(root);
    while (!stack.empty()) {
        auto item = stack.back();
        stack.pop_back();
        auto schedule = item->getSchedule();
        const bool hasSchedule = schedule && !schedule->isNull();
        if (hasSchedule && schedule->getEventV()->size() > 0)
            return true;
        if (!hasSchedule) {
            auto parent = parentOf(*item);
            if (parent && isKind(*parent, ScheduleItem::TYPE_ID))
                return true;
        }
        for (const auto &child : childrenOf(*item))
            stack.push_back(child);
    }
    return false;
}

// Sizes the window from 85 % of the screen height and the playlist's ratio. On a screen 1000 high,
// side is 850: a playlist of 1920x1080 gives a height of 478 and a width of 850 less the title
// bar, and 1080x1920 gives a width of 478 and a height of 850 less the title bar. A width or
// height of 0 or below gives an invalid size, since it would leave no ratio.
QSize PlaylistDialog::previewSize(int screenHeight, int width, int height, int titleBar)
{
    if (width <= 0 || height <= 0)
        return {};
    const int side = static_cast<int>(screenHeight * 0.85);
    if (width < height) {
        const int w = static_cast<int>(static_cast<double>(width) / height * side);
        return {w, side - titleBar};
    }
    const int h = static_cast<int>(static_cast<double>(height) / width * side);
    return {side - titleBar, h};
}

// Applies the schedules of one moment to the tree and derives the lengths anew. It overwrites
// durations in the items it is given, so play passes a clone and not the playlist being edited.
void PlaylistDialog::simulateAt(const std::shared_ptr<PlaylistItem> &root, const IDateTime &moment)
{
    playlisttiming::applySchedulesAt(root, moment);
    // Switched-off children change what their parents last: every nesting
    // item is derived again, children first.
    std::vector<std::shared_ptr<PlaylistItem>> order;
    std::vector<std::shared_ptr<PlaylistItem>> stack{root};
    while (!stack.empty()) {
        auto item = stack.back();
        stack.pop_back();
        if (!item || item->isNull() || !isNesting(*item))
            continue;
        order.push_back(item);
        for (const auto &child : childrenOf(*item))
            stack.push_back(child);
    }
    // The list has parents ahead of their children, so going through it backwards handles a child
    // first: root and sequence are listed in that order and derived as sequence, then root.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        updateDurationFromReference(*it);
}

// Cancelling returns false and leaves the caller's moment untouched.
bool PlaylistDialog::chooseMoment(IDateTime *moment)
{
    DateTimeDialog dialog(nullptr);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *moment = dialog.dateTime();
    return true;
}

void PlaylistDialog::runPreview(QDialog *window)
{
    window->exec();
}

// Writes the playlist as QML into the temporary directory and shows it in a modal window. Nothing
// is saved to the server. With schedules the user picks a moment first, and a cancelled choice
// ends the preview. Each way out resets the wait cursor.
void PlaylistDialog::play()
{
    setCursor(Qt::WaitCursor);
    ClientContext *context = ClientContext::instance();
    try {
        const std::string dir = context->serviceCtx->tmpDir();
        // Joined without a separator, here and for the components below, so tmpDir() has to end
        // with one.
        const std::string path = dir + "Playlist.qml";
        updateScaledCopies();
        QmlPlaylistWriter writer(context->session);
        if (!usesSchedules(playlist())) {
            writer.write(playlist(), path);
        } else {
            // The simulation changes durations, so it gets a clone; the edited playlist keeps its
            // own.
            auto clone = playlist()->clone();
            auto root = clone->getPlaylistItem();
            if (!root || root->isNull()) {
                unsetCursor();
                return;
            }
            IDateTime moment;
            if (!chooseMoment(&moment)) {
                unsetCursor();
                return;
            }
            simulateAt(root, moment);
            writer.write(clone, path);
        }
        m_playlistPath = QDir::fromNativeSeparators(QString::fromStdString(path));

        // The components always replace what stands in the directory, so a
        // stale or planted file never runs.
        const QString target = QString::fromStdString(dir);
        for (const char *component : kComponents) {
            const QString to = target + QLatin1String(component);
            // QFile::copy does not overwrite an existing file, so the old one has to go first.
            QFile::remove(to);
            if (QFile::copy(QStringLiteral(":/src/qml/") + QLatin1String(component), to))
                QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }

        auto *view = new QQuickView;
        // Set before setSource, because main.qml is evaluated while loading and its bindings must
        // already find this name. The dialog has to outlive the view that refers to it.
        view->rootContext()->setContextProperty(QStringLiteral("playlist_dlg"), this);
        view->setColor(QColor(64, 66, 68));
        view->setSource(QUrl(QStringLiteral("qrc:/src/qml/main.qml")));
        auto *window = new QDialog;
        window->setObjectName(QStringLiteral("previewWindow"));
        const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
        const int titleBar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
        window->resize(previewSize(screenHeight, playlist()->getWidth(), playlist()->getHeight(), titleBar));
        // The container takes over the view and belongs to the window, so deleting the window at
        // the end takes the view along.
        QWidget *container = QWidget::createWindowContainer(view, window);
        container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto *layout = new QVBoxLayout(window);
        layout->addWidget(container);
        // Reset before the window opens, since runPreview does not return until the user closes
        // it.
        unsetCursor();
        runPreview(window);
        window->deleteLater();
    } catch (...) {
        unsetCursor();
        showCurrentError(this);
    }
}
