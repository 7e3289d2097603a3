/*
 * Builds and runs the playlist editing dialog: an item tree on the left, the screen with one
 * region per item and a child list in the centre, property panels on the right. A tree selection
 * runs through newSelectedObject() and arrangeFor() to arrangeChildren(), which settles which
 * regions are visible, selectable and selected. setSelectedItem() reads the selected region back
 * from the scene and fills the panels, whose slots write edits to the region or its item; geometry
 * edits end in refreshSelected(). Item and region are tied by a raw pointer in the item's user
 * data, so that pointer must be cleared before the regions die. The widgets are built first, and
 * takePlaylist() must follow before a method that uses the playlist unchecked, such as
 * showFormat() or setResolution().
 */
#include "editors/screendialog.h"
#include "shell/errortext.h"

#include "editors/playlistitemlist.h"
#include "editors/playlisttree.h"
#include "editors/playlisttreeactionhandler.h"
#include "editors/screenitem.h"
#include "editors/screenscene.h"
#include "editors/screenview.h"
#include "editors/texteditdialog.h"
#include "shell/applicationfont.h"
#include "shell/clientcontext.h"
#include "shell/iconlistdelegate.h"
#include "shell/sectionselect.h"

#include "pallwick/kit/itoast.h"
#include "pallwick/kit/uiprompt.h"

#include "signagemodel.h"

#include "common/ibytebuffer.h"
#include "common/iexception.h"
#include "common/iistream.h"
#include "tessary/graph/fwnode.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/graph/inode.h"
#include "tessary/runtime/isession.h"
#include "tessary/schema/ischema.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/inodeview.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <set>

namespace {

// Names the source in the exception that showFormat() throws.
const char *const kSource = "signage/editors/screendialog";

// False without a session or a signed-in user; the tests run left to right, so neither is
// dereferenced when null. An administrator passes the editing rights whatever the single fields
// allow, see takePlaylist(), fillSelectionPanels() and mayWriteGeometry().
bool signedInAdmin()
{
    ClientContext *context = ClientContext::instance();
    return context->session && context->session->user() && context->session->user()->isAdmin();
}

QSize primaryScreenSize()
{
    // Qt returns null when no screen is attached; the fixed size then keeps the size calculations
    // below away from zero.
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1920, 1080);
}

/// W and H: the largest 16:9 rectangle on the screen, in integers.
QSize largest169(const QSize &screen)
{
    const int w = screen.width(), h = screen.height();
    // Multiplies before dividing, since 16 / 9 alone would be 1 in integers. A screen of 1280 by
    // 1024 gives 1024 * 16 / 9 = 1820, cut to the real width of 1280.
    const int W = std::min(w, std::min(w, h) * 16 / 9);
    // Dividing first rounds the width down to a multiple of 16, so the height can come out a few
    // pixels short: 1280 gives 80 * 9 = 720, but 1366 by 768 gives a width of 1365 and a height of
    // 85 * 9 = 765.
    const int H = std::min(h, (W / 16) * 9);
    return {W, H};
}

} // namespace

// Keeps the view as a plain pointer without taking ownership; the view must exist for as long as
// the box can be resized.
ScreenViewGroupBox::ScreenViewGroupBox(const QString &title, ScreenView *view, QWidget *parent)
    : QGroupBox(title, parent), m_view(view)
{
}

// Passes the new size on to the view, less 50 pixels each way for the frame and title of the box:
// 850 by 650 leaves 800 by 600 for the view.
void ScreenViewGroupBox::resizeEvent(QResizeEvent *event)
{
    event->accept();
    m_view->fitInto(QSize(event->size().width() - 50, event->size().height() - 50));
    QGroupBox::resizeEvent(event);
}

// Nine tenths of the largest 16:9 rectangle, cut to whole pixels: a screen of 1920 by 1080 gives
// 1728 by 972. It serves until showFormat() knows the playlist's format.
QSize ScreenDialog::initialSize(const QSize &screen)
{
    const QSize wh = largest169(screen);
    return {static_cast<int>(wh.width() * 0.9), static_cast<int>(wh.height() * 0.9)};
}

// Dialog size by playlist format: 2 (landscape) takes the wide size, 1 (portrait) the tall one. On
// a screen of 1920 by 1080 the wide size is 1728 by 972 and the tall one 1272 by 972, its width
// being the height plus 300 pixels.
QSize ScreenDialog::formatSize(const QSize &screen, int format, const QSize &resolution)
{
    const QSize wh = largest169(screen);
    const QSize wide(static_cast<int>(wh.width() * 0.9), static_cast<int>(wh.height() * 0.9));
    const QSize tall(static_cast<int>(wh.height() * 0.9 + 300), static_cast<int>(wh.height() * 0.9));
    if (format == 2)
        return wide;
    if (format == 1)
        return tall;
    return resolution.width() < resolution.height() ? wide : tall;
}

ScreenSpinBox::ScreenSpinBox(QWidget *parent) : QSpinBox(parent)
{
    // Queued, because the spin box selects its text after it has set the stepped value and emitted
    // the signal; a direct call would come too early and the text would stay selected.
    connect(this, &QSpinBox::valueChanged, this, &ScreenSpinBox::deselect, Qt::QueuedConnection);
}

void ScreenSpinBox::deselect()
{
    lineEdit()->deselect();
}

DialogTimeEdit::DialogTimeEdit(QWidget *parent) : QTimeEdit(parent)
{
    // Stepping stops at the end of the range instead of starting again at the other end.
    setWrapping(false);
    selectSectionOnClick(this);
}

void DialogTimeEdit::stepBy(int steps)
{
    QDateTimeEdit::stepBy(steps);
}

// Losing the focus is what ends an edit. The signal comes whether or not the text was changed, so
// a receiver must cope with an unchanged text.
void TextItemTextEdit::focusOutEvent(QFocusEvent *)
{
    emit editingFinished();
}

// The delegated constructor builds the widgets first, because takePlaylist() sets up the item list
// and the tree.
ScreenDialog::ScreenDialog(int editorMode, std::shared_ptr<Playlist> playlist, QWidget *parent)
    : ScreenDialog(editorMode, parent)
{
    takePlaylist(std::move(playlist));
}

// Builds the dialog without a playlist. The order of the steps matters: the screen view is made
// before the two side columns, which connect to it, and the tree before the last connection made
// here.
ScreenDialog::ScreenDialog(int editorMode, QWidget *parent) : QDialog(parent), m_editorMode(editorMode)
{
    ClientContext *context = ClientContext::instance();
    // Kept for the life of the dialog, as each new view of the child list is created in this
    // scope.
    m_listScope = IScope::Create(context->serviceCtx, "PlaylistItem");
    m_dialogSize = initialSize(primaryScreenSize());
    // CustomizeWindowHint switches off the default title bar buttons, so the wanted ones have to
    // be named one by one.
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);

    // The dialog's captions and fields are laid out without shaping where
    // their script does not need it (Latin: no kerning or ligatures, which
    // a caption does not miss); scripts that need shaping still get it.
    // Every label is measured for the layout and again when painted, and
    // shaping them took about a tenth of an open. The screen's regions draw
    // with fonts of their own.
    QFont captions = font();
    captions.setStyleStrategy(QFont::PreferNoShaping);
    setFont(captions);
    // Must exist before buildLeftColumn() and buildPropertiesColumn(): the first connects the
    // "Don't scale view" box to it, the second its arrow keys.
    m_screenView = new ScreenView(this);
    m_screenView->setObjectName(QStringLiteral("screenView"));
    auto *mainLayout = new QHBoxLayout;
    resize(m_dialogSize);

    buildLeftColumn(mainLayout);

    auto *centre = new QVBoxLayout;
    auto *screenBox = new ScreenViewGroupBox(tr("Screen"), m_screenView, this);
    screenBox->setObjectName(QStringLiteral("screenBox"));
    auto *screenLayout = new QVBoxLayout(screenBox);
    screenLayout->addWidget(m_screenView, 0, Qt::AlignCenter);
    centre->addWidget(screenBox, 3);
    centre->addWidget(new QLabel(tr("Children in order of display:"), this));
    m_itemList = new PlaylistItemListView(this);
    m_itemList->setObjectName(QStringLiteral("itemList"));
    m_itemList->setActionHandler(new PlaylistItemListHandler(this));
    m_itemList->setAcceptDrops(true);
    m_itemList->setSpacing(3);
    m_itemList->setFixedHeight(150);
    // Tiles of 110 by 80 with 5 pixels around: sized by the delegate, not by
    // a style sheet, which would put the list and its scroll bars under a
    // style of their own, resolved and polished on every open.
    m_itemList->setItemDelegate(new IconListDelegate(this, QSize(120, 90)));
    m_itemList->setFlow(QListView::LeftToRight);
    m_itemList->setWrapping(false);
    // The argument of the signal becomes the state of rebuildScene(), where -2 asks for a full
    // rebuild and other values only for a new arrangement.
    connect(m_itemList, &PlaylistItemListView::itemlistReordered, this, &ScreenDialog::rebuildScene);
    centre->addWidget(m_itemList);
    mainLayout->addLayout(centre, 3);

    buildPropertiesColumn(mainLayout);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("Ok"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("okButton"));
    // A button with the apply role triggers neither accepted nor rejected, so the button box does
    // not end the dialog on Save.
    QPushButton *saveButton = buttons->addButton(tr("Save"), QDialogButtonBox::ApplyRole);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ScreenDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ScreenDialog::reject);
    connect(saveButton, &QPushButton::clicked, this, [this] { quick_save(); });
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(mainLayout);
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->addWidget(buttons);
    outer->addLayout(m_buttonRow);

    // The dialog filters its own events, so eventFilter() sees key presses and mouse buttons
    // before the dialog's normal handlers do.
    installEventFilter(this);
    // Lets the dialog itself take the focus when a bare part of it is clicked, which takes it away
    // from the field last edited.
    setFocusPolicy(Qt::StrongFocus);
    // A second receiver of the signal that buildLeftColumn() connects to newSelectedObject().
    // disconnectSelectedAct() cuts only that other connection, so the child list follows the tree
    // even while the scene does not.
    connect(m_tree, &INodeViewTree::nodeViewSelected, this, &ScreenDialog::displayPlaylistItemList);
}

// Stores the playlist and settles the editing rights. They live in the shared client context, not
// in the dialog, so they stand for the playlist taken last. For a user who is no administrator the
// right to text formats is not set here but by fillSelectionPanels(), for each text item selected.
void ScreenDialog::takePlaylist(std::shared_ptr<Playlist> playlist)
{
    m_playlist = std::move(playlist);
    ClientContext *context = ClientContext::instance();
    if (signedInAdmin()) {
        context->layoutEditable = context->timingEditable = context->textFormatEditable =
            context->structureEditable = true;
    } else if (m_playlist) {
        auto root = m_playlist->getPlaylistItem();
        const bool hasRoot = root && !root->isNull();
        // Without a root item every right read from it is false.
        context->layoutEditable = hasRoot && root->hasXPerm(IFP_WRITE);
        context->timingEditable = hasRoot && root->hasBeginPerm(IFP_WRITE);
        // Read from the playlist's own height field and not from the root item, so the structure
        // can be editable while there is no root item yet.
        context->structureEditable = m_playlist->hasHeightPerm(IFP_WRITE);
    } else {
        context->layoutEditable = context->timingEditable = context->structureEditable = false;
    }
    // InternalMove keeps dragged children within the list; reordering them needs the right to
    // change the layout.
    if (context->layoutEditable) {
        m_itemList->setDragEnabled(true);
        m_itemList->setDragDropMode(QAbstractItemView::InternalMove);
        m_itemList->setDefaultDropAction(Qt::MoveAction);
    }
    m_tree->setStructureEditable(context->structureEditable);
}

// Builds the name field, the resolution label, the scene settings and the tree. The combo boxes
// are filled and preset before they are connected: their slots call rebuildScene(), which uses
// m_tree, and that is made only further down.
void ScreenDialog::buildLeftColumn(QHBoxLayout *mainLayout)
{
    auto *left = new QVBoxLayout;
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(tr("Name:"), this));
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName(QStringLiteral("nameEdit"));
    nameRow->addWidget(m_nameEdit);
    left->addLayout(nameRow);
    left->addSpacing(10);
    auto *resolutionBox = new QGroupBox(tr("Resolution"), this);
    auto *resolutionLayout = new QVBoxLayout(resolutionBox);
    m_resolutionLabel = new QLabel(resolutionBox);
    resolutionLayout->addWidget(m_resolutionLabel);
    left->addWidget(resolutionBox);
    left->addSpacing(10);

    auto *settings = new QGroupBox(tr("Scene Settings"), this);
    auto *settingsLayout = new QGridLayout(settings);
    auto *depths = new QGridLayout;
    depths->addWidget(new QLabel(tr("Show Upwards:"), settings), 0, 0);
    m_upCombo = new QComboBox(settings);
    m_upCombo->setObjectName(QStringLiteral("upCombo"));
    // The index of an entry is the depth arrangeChildren() calculates with, and 3 or more means no
    // limit, so the order of the entries must not change.
    m_upCombo->addItems({tr("Only Parent"), tr("+1 Layer"), tr("+2 Layers"), tr("All Items")});
    // Set before the connection below, so the slot does not run for it: m_upDepth and m_downDepth
    // must start out with the same values as the two combo boxes, 2 and 0.
    m_upCombo->setCurrentIndex(2);
    depths->addWidget(m_upCombo, 0, 1);
    depths->addWidget(new QLabel(tr("Show Downwards:"), settings), 1, 0);
    m_downCombo = new QComboBox(settings);
    m_downCombo->setObjectName(QStringLiteral("downCombo"));
    m_downCombo->addItems({tr("None"), tr("-1 Layer"), tr("-2 Layers"), tr("All Items")});
    m_downCombo->setCurrentIndex(0);
    depths->addWidget(m_downCombo, 1, 1);
    connect(m_upCombo, &QComboBox::currentIndexChanged, this, &ScreenDialog::displayedDepthUpStepChanged);
    connect(m_downCombo, &QComboBox::currentIndexChanged, this, &ScreenDialog::displayedDepthDownStepChanged);
    settingsLayout->addLayout(depths, 0, 0, 2, 4);
    m_siblingsCheck = new QCheckBox(tr("Siblings selectable"), settings);
    m_siblingsCheck->setObjectName(QStringLiteral("siblingsCheck"));
    settingsLayout->addWidget(m_siblingsCheck, 2, 0, 1, 4);
    // Passes the check state as a number, 0 for unchecked and 2 for checked; arrangeChildren()
    // only asks whether it is above 0.
    connect(m_siblingsCheck, &QCheckBox::stateChanged, this, &ScreenDialog::lockedSiblingsChanged);
    m_childrenCheck = new QCheckBox(tr("Children selectable"), settings);
    m_childrenCheck->setObjectName(QStringLiteral("childrenCheck"));
    settingsLayout->addWidget(m_childrenCheck, 3, 0, 1, 4);
    connect(m_childrenCheck, &QCheckBox::stateChanged, this, &ScreenDialog::lockedChildrenChanged);
    m_dontScale = new QCheckBox(tr("Don't scale view"), settings);
    settingsLayout->addWidget(m_dontScale, 4, 0, 1, 4);
    connect(m_dontScale, &QCheckBox::stateChanged, m_screenView, &ScreenView::changeScale);
    left->addWidget(settings);
    left->addSpacing(10);

    m_tree = new PlaylistTree(PlaylistTree::Editor, this);
    m_tree->setObjectName(QStringLiteral("playlistTree"));
    m_tree->header()->setStretchLastSection(true);
    PlaylistTreeActionHandler *handler = m_tree->treeActionHandler();
    // While the tree deletes, its selection can jump from row to row; the scene stops following it
    // until deletingFinished.
    connect(handler, &PlaylistTreeActionHandler::deletingStarted, this, &ScreenDialog::disconnectSelectedAct);
    connect(handler, &PlaylistTreeActionHandler::deletingFinished, this, &ScreenDialog::reconnectSelectedAct);
    connect(handler, &PlaylistTreeActionHandler::updateScene, this, &ScreenDialog::rebuildScene);
    connect(handler, &PlaylistTreeActionHandler::selectNewItem, this, &ScreenDialog::newSelectedObject);
    connect(handler, &PlaylistTreeActionHandler::itemWasAttached, this, &ScreenDialog::testSelection);
    // The handle is kept so that this one connection can be cut and made again while others on the
    // same signal stay.
    m_treeConnection = connect(m_tree, &INodeViewTree::nodeViewSelected, this, &ScreenDialog::newSelectedObject);
    left->addWidget(m_tree, 1);
    mainLayout->addLayout(left, 0);
}

// Builds the right column: a scroll area with the property panels one below the other. Panels that
// depend on the kind of item start hidden or disabled, and the selection brings them up.
void ScreenDialog::buildPropertiesColumn(QHBoxLayout *mainLayout)
{
    auto *properties = new QGroupBox(tr("Item Properties"), this);
    properties->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
    auto *propertiesLayout = new QVBoxLayout(properties);
    propertiesLayout->setSpacing(0);
    propertiesLayout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(properties);
    // Wide enough for the longest German captions of the panels.
    scroll->setFixedWidth(350);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFrameShadow(QFrame::Plain);
    scroll->setBackgroundRole(QPalette::Window);
    // The scroll area may stretch the inner widget to its own height, which the spacer at the end
    // of the column then takes up.
    scroll->setWidgetResizable(true);
    // Made in the dialog, so that it already has the dialog's font when the
    // scroll area takes it: moved in from outside, every panel in it would
    // take the font anew, measuring its fields again and giving each combo
    // box its popup.
    auto *scrollWidget = new QWidget(this);
    scrollWidget->setObjectName(QStringLiteral("scrollWidget"));
    // 15 pixels narrower than the scroll area, which leaves room for a vertical scroll bar.
    scrollWidget->setFixedWidth(335);
    auto *column = new QVBoxLayout(scrollWidget);
    column->setAlignment(Qt::AlignTop);

    // Makes an empty panel. With `grid` it gets a grid layout for its builder to fill, as
    // buildTextPanel() does; without it the builder sets a layout of its own, as
    // buildGeometryPanel() does. A widget takes only one layout, so the flag and the builder must
    // agree.
    auto panel = [scrollWidget](const QString &title, const char *name, bool grid) {
        auto *box = new QGroupBox(title, scrollWidget);
        box->setObjectName(QLatin1String(name));
        QSizePolicy policy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
        // A hidden panel gives up its space, so the panels below it move up.
        policy.setRetainSizeWhenHidden(false);
        box->setSizePolicy(policy);
        if (grid)
            new QGridLayout(box);
        return box;
    };
    m_geometryBox = panel(tr("Item Geometry"), "geometryBox", false);
    // Needs m_geometryBox, which becomes the parent of the fields and takes their layout.
    buildGeometryPanel();
    // There is no selection yet; fillSelectionPanels() enables the panel once an item is selected
    // and the layout may be edited.
    m_geometryBox->setEnabled(false);
    m_timingBox = panel(tr("Timing Properties"), "timingBox", true);
    // The playlist editor shows its timing panel from the start; hiding it
    // here would make it polish and lay out its fields when shown again,
    // before the dialog is.
    if (m_editorMode != 1)
        m_timingBox->hide();
    m_mediaBox = panel(tr("Media Properties"), "mediaBox", false);
    m_mediaBox->hide();
    m_webBox = panel(tr("Web Item Properties"), "webBox", true);
    m_webBox->setEnabled(false);
    m_webBox->hide();
    // Its fields are made when a text item is first selected (ensureTextPanel).
    m_textBox = panel(tr("Text Item Properties"), "textBox", true);
    m_textBox->setEnabled(false);
    m_textBox->hide();
    m_scheduleItemBox = panel(tr("Schedule Item Properties"), "scheduleItemBox", true);
    m_scheduleItemBox->hide();
    m_scheduleBox = panel(tr("Schedule"), "scheduleBox", true);
    m_scheduleBox->hide();

    column->addWidget(m_geometryBox);
    column->addSpacing(10);
    column->addWidget(m_timingBox);
    column->addSpacing(10);
    column->addWidget(m_mediaBox);
    column->addWidget(m_webBox);
    column->addWidget(m_textBox);
    column->addWidget(m_scheduleItemBox);
    column->addWidget(m_scheduleBox);
    // Takes up the height left over, so the panels stay together at the top at their own heights.
    auto *spacer = new QWidget(scrollWidget);
    spacer->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    column->addWidget(spacer, 2);
    column->addStretch();
    // Comes after the layout is in place, as QScrollArea requires for the contents to show. The
    // scroll area owns the widget from here on.
    scroll->setWidget(scrollWidget);
    propertiesLayout->addWidget(scroll);
    mainLayout->addWidget(properties, 0);
}

// Builds the fields for position, size, locks, display order and background colour. The
// connections of the four spin boxes to their change slots are not made here but in
// fillSelectionPanels(), anew for each selected region.
void ScreenDialog::buildGeometryPanel()
{
    auto *geometry = new QGridLayout(m_geometryBox);
    auto spin = [this](int minimum, const char *name) {
        auto *box = new ScreenSpinBox(m_geometryBox);
        box->setRange(minimum, 20000);
        box->setObjectName(QLatin1String(name));
        // A typed value is reported when the entry is finished and not for each digit.
        // fillSelectionPanels() sets this anew for width and height, depending on the size lock.
        box->setKeyboardTracking(false);
        return box;
    };
    m_xBox = spin(0, "xBox");
    m_yBox = spin(0, "yBox");
    // Sizes start at 1, so a region cannot be brought to no width or height from here; positions
    // start at 0.
    m_widthBox = spin(1, "widthBox");
    m_heightBox = spin(1, "heightBox");
    geometry->addWidget(new QLabel(tr("PosX:"), m_geometryBox), 0, 0);
    geometry->addWidget(m_xBox, 0, 1);
    geometry->addWidget(new QLabel(tr("PosY:"), m_geometryBox), 0, 2);
    geometry->addWidget(m_yBox, 0, 3);
    geometry->addWidget(new QLabel(tr("Width:"), m_geometryBox), 1, 0);
    geometry->addWidget(m_widthBox, 1, 1);
    geometry->addWidget(new QLabel(tr("Height:"), m_geometryBox), 1, 2);
    geometry->addWidget(m_heightBox, 1, 3);
    geometry->addWidget(new QLabel(tr("Single Step:"), m_geometryBox), 2, 0, 1, 2);
    m_stepCombo = new QComboBox(m_geometryBox);
    m_stepCombo->setObjectName(QStringLiteral("stepCombo"));
    // The index counts the zeros of the step: singleStepChanged() turns 0, 1 and 2 into 1, 10 and
    // 100.
    m_stepCombo->addItems({QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("100")});
    geometry->addWidget(m_stepCombo, 2, 3);
    connect(m_stepCombo, &QComboBox::currentIndexChanged, this, &ScreenDialog::singleStepChanged);
    m_positionLock = new QCheckBox(tr("Lock Item Position"), m_geometryBox);
    m_positionLock->setObjectName(QStringLiteral("positionLock"));
    geometry->addWidget(m_positionLock, 3, 0, 1, 4);
    // Uses clicked and not a state signal: fillSelectionPanels() sets the box with setChecked(),
    // which does not emit clicked, so showing an item never writes its locks back. The two other
    // locks work the same way.
    connect(m_positionLock, &QCheckBox::clicked, this, &ScreenDialog::setItemPositionLocked);
    m_formatLock = new QCheckBox(tr("Lock Item Format"), m_geometryBox);
    m_formatLock->setObjectName(QStringLiteral("formatLock"));
    geometry->addWidget(m_formatLock, 4, 0, 1, 4);
    connect(m_formatLock, &QCheckBox::clicked, this, &ScreenDialog::setItemFormatLocked);
    m_sizeLock = new QCheckBox(tr("Lock Item Size"), m_geometryBox);
    m_sizeLock->setObjectName(QStringLiteral("sizeLock"));
    geometry->addWidget(m_sizeLock, 5, 0, 1, 4);
    connect(m_sizeLock, &QCheckBox::clicked, this, &ScreenDialog::setItemResizeLocked);
    m_orderTitle = new QLabel(tr("Position in Order of Display: "), m_geometryBox);
    geometry->addWidget(m_orderTitle, 6, 0, 1, 3);
    m_orderLabel = new QLabel(QStringLiteral("0") + tr("  of  ") + QStringLiteral("0"), m_geometryBox);
    m_orderLabel->setObjectName(QStringLiteral("orderLabel"));
    geometry->addWidget(m_orderLabel, 6, 3);
    m_upButton = new QPushButton(tr("Move Up"), m_geometryBox);
    m_upButton->setObjectName(QStringLiteral("moveUpButton"));
    geometry->addWidget(m_upButton, 7, 0, 1, 2);
    connect(m_upButton, &QPushButton::clicked, this, [this] { moveSelectedItemUp(); });
    m_downButton = new QPushButton(tr("Move Down"), m_geometryBox);
    m_downButton->setObjectName(QStringLiteral("moveDownButton"));
    geometry->addWidget(m_downButton, 7, 2, 1, 2);
    connect(m_downButton, &QPushButton::clicked, this, [this] { moveSelectedItemDown(); });
    geometry->addWidget(new QLabel(tr("Item Background Color: "), m_geometryBox), 8, 0, 1, 3);
    m_bgButton = new QToolButton(m_geometryBox);
    m_bgButton->setObjectName(QStringLiteral("bgColorButton"));
    m_bgButton->setText(tr("BG Color"));
    geometry->addWidget(m_bgButton, 8, 3);
    setBgIcon(palette().color(QPalette::WindowText));
    connect(m_bgButton, &QToolButton::clicked, this, &ScreenDialog::itemBgColor);
    // The arrow keys on the screen step the spin boxes, so they share the range, the single step
    // and the checks of the change slots. The up key steps y down, because y grows downwards.
    connect(m_screenView, &ScreenView::keyUpPressed, m_yBox, &QSpinBox::stepDown);
    connect(m_screenView, &ScreenView::keyDownPressed, m_yBox, &QSpinBox::stepUp);
    connect(m_screenView, &ScreenView::keyLeftPressed, m_xBox, &QSpinBox::stepDown);
    connect(m_screenView, &ScreenView::keyRightPressed, m_xBox, &QSpinBox::stepUp);
}

// Builds the text panel on first use. m_textSizeBox doubles as the mark that it has been built, so
// it must start as null.
void ScreenDialog::ensureTextPanel()
{
    if (m_textSizeBox)
        return;
    buildTextPanel();
    // The panel's fields stood right after the geometry panel's.
    placeInTabOrder(m_bgButton,
                    {m_textSizeBox, m_fontCombo, m_hAlignCombo, m_vAlignCombo, m_singleLine, m_openTextEditor});
}

void ScreenDialog::placeInTabOrder(QWidget *previous, std::initializer_list<QWidget *> fields)
{
    for (QWidget *field : fields) {
        // Each call puts a field right after the one before, so the list ends up as one chain
        // behind the first widget. Fields made late would otherwise come at the end of the tab
        // order.
        setTabOrder(previous, field);
        previous = field;
    }
}

// Runs from fillSelectionPanels() when a text item is already selected, so a signal emitted while
// the fields are being filled would write to that item. That is why each combo box is connected
// only after its entries are in.
void ScreenDialog::buildTextPanel()
{
    // The cast holds because the panel was made with a grid layout in buildPropertiesColumn().
    auto *grid = static_cast<QGridLayout *>(m_textBox->layout());
    grid->addWidget(new QLabel(tr("Text Size:"), m_textBox), 0, 0, 1, 2);
    m_textSizeBox = new ScreenSpinBox(m_textBox);
    m_textSizeBox->setObjectName(QStringLiteral("textSizeBox"));
    m_textSizeBox->setRange(0, 5000);
    grid->addWidget(m_textSizeBox, 0, 2, 1, 2);
    connect(m_textSizeBox, &QSpinBox::valueChanged, this, &ScreenDialog::writePixelSize);
    grid->addWidget(new QLabel(tr("Font:"), m_textBox), 1, 0, 1, 2);
    m_fontCombo = new QComboBox(m_textBox);
    m_fontCombo->setObjectName(QStringLiteral("fontCombo"));
    m_fontCombo->setEditable(false);
    // The entries keep the order of applicationFonts, since writeFontFamily() uses the index of
    // the combo box to look up the font there.
    for (const ApplicationFont &font : applicationFonts)
        m_fontCombo->addItem(font.family, font.file);
    grid->addWidget(m_fontCombo, 1, 2, 1, 4);
    // Adding the first entry makes it the current one and emits currentIndexChanged; connected
    // earlier, this slot would replace the font of the selected item with the first in the list.
    connect(m_fontCombo, &QComboBox::currentIndexChanged, this, &ScreenDialog::writeFontFamily);
    m_hAlignLabel = new QLabel(tr("Horizontal Alignment:"), m_textBox);
    grid->addWidget(m_hAlignLabel, 2, 0, 1, 4);
    m_hAlignCombo = new QComboBox(m_textBox);
    m_hAlignCombo->setObjectName(QStringLiteral("hAlignCombo"));
    // The data of each entry is the alignment value stored in the item. fillSelectionPanels()
    // finds the entry by it, and alignmentOf() turns the index back into the same value, so the
    // three must stay in step.
    m_hAlignCombo->addItem(tr("Left"), 1);
    m_hAlignCombo->addItem(tr("Center"), 2);
    m_hAlignCombo->addItem(tr("Right"), 3);
    grid->addWidget(m_hAlignCombo, 2, 4, 1, 2);
    connect(m_hAlignCombo, &QComboBox::currentIndexChanged, this, &ScreenDialog::writeTextHAlignment);
    m_vAlignLabel = new QLabel(tr("Vertical Alignment:"), m_textBox);
    grid->addWidget(m_vAlignLabel, 3, 0, 1, 4);
    m_vAlignCombo = new QComboBox(m_textBox);
    m_vAlignCombo->setObjectName(QStringLiteral("vAlignCombo"));
    m_vAlignCombo->addItem(tr("Top"), 1);
    m_vAlignCombo->addItem(tr("Center"), 2);
    m_vAlignCombo->addItem(tr("Bottom"), 3);
    grid->addWidget(m_vAlignCombo, 3, 4, 1, 2);
    connect(m_vAlignCombo, &QComboBox::currentIndexChanged, this, &ScreenDialog::writeTextVAlignment);
    m_singleLine = new QCheckBox(tr("Single Line"), m_textBox);
    m_singleLine->setObjectName(QStringLiteral("singleLine"));
    grid->addWidget(m_singleLine, 8, 0, 1, 6);
    // Like the locks, connected to clicked, so showing an item's setting does not write it back.
    connect(m_singleLine, &QCheckBox::clicked, this, &ScreenDialog::writeSingleLine);
    m_openTextEditor = new QPushButton(tr("Open TextEditor"), m_textBox);
    m_openTextEditor->setObjectName(QStringLiteral("openTextEditor"));
    grid->addWidget(m_openTextEditor, 9, 0, 1, 6);
    connect(m_openTextEditor, &QPushButton::clicked, this, &ScreenDialog::openTextEditor);
}

ScreenDialog::~ScreenDialog()
{
    if (m_playlist) {
        // The items are shared and can outlive the dialog, while their regions cannot: a pointer
        // left in an item would dangle. An exception must not leave a destructor, so it is caught
        // and logged.
        try {
            clearRegionPointers(m_playlist->getPlaylistItem());
        } catch (...) {
            logCurrentException("ScreenDialog::~ScreenDialog");
        }
    }
}

// Takes the scene apart in a fixed order: first the items forget their regions, then the signals
// are cut and the dialog's pointers dropped, then the view lets go of the scene, and only then is
// it deleted.
void ScreenDialog::releaseScene()
{
    if (m_playlist) {
        try {
            clearRegionPointers(m_playlist->getPlaylistItem());
        } catch (...) {
            logCurrentException("ScreenDialog::releaseScene");
        }
    }
    QGraphicsScene *scene = m_screenView->scene();
    if (!scene)
        return;
    // Deleting the scene can still emit signals, for instance about the selection; none of them
    // may reach the dialog while its regions are dying.
    disconnect(scene, nullptr, this, nullptr);
    disconnect(m_regionConnection);
    // Both point to objects in the scene, which deletes what it holds, so they must not be kept
    // past that.
    m_selectedRegion = nullptr;
    m_borderItem = nullptr;
    m_screenView->setScene(nullptr);
    delete scene;
}

// Reads the region from the item's user data. Null for a missing or null item and for one that has
// no region yet. The pointer does not own the region and is good only while the region lives.
ScreenItem *ScreenDialog::regionOf(const std::shared_ptr<PlaylistItem> &item)
{
    if (!item || item->isNull())
        return nullptr;
    return static_cast<ScreenItem *>(item->userData().toPointer());
}

// Walks the item tree without recursion and empties the user data of each item, after which
// regionOf() returns null for it. The set of ids makes an item that can be reached twice count
// once, and ends the walk if the nesting ever forms a circle.
void ScreenDialog::clearRegionPointers(const std::shared_ptr<PlaylistItem> &root)
{
    if (!root || root->isNull())
        return;
    std::set<int64_t> visited;
    std::vector<std::shared_ptr<PlaylistItem>> stack{root};
    while (!stack.empty()) {
        auto item = stack.back();
        stack.pop_back();
        if (!visited.insert(item->id()).second)
            continue;
        item->setUserData(IVariantEx());
        if (!item->IClassObject::instanceOf(NestedItem::TYPE_ID))
            continue;
        auto children = NestedItem(item->getNode$()).getChildItemV();
        for (size_t i = 0; i < children->size(); ++i)
            stack.push_back(children->at(i));
    }
}

void ScreenDialog::setFormat(int format)
{
    m_screenView->setFormat(format);
}

// Gives the resolution to the view and stores the resulting size and the format name in the
// playlist. The view's format must be set before, because it picks the name and the label; with a
// format other than 1 to 3 the name stays as it is.
void ScreenDialog::setResolution(const ScreenResolution &resolution)
{
    m_screenView->setScreenResolution(resolution);
    // The size is read back from the view, so the playlist stores the size the view works with.
    const QSize size = m_screenView->screenSize();
    m_playlist->setHeight(size.height());
    m_playlist->setWidth(size.width());
    switch (m_screenView->format()) {
    case 1:
        // The stored name is always the English word, independent of the language of the
        // interface; showFormat() reads it again.
        m_playlist->setFormat("Portrait");
        // Portrait is named by its width and landscape by its height, so 1080 by 1920 and 1920 by
        // 1080 both read "1080p".
        m_resolutionLabel->setText(QString::number(resolution.width) + "p (" + resolution.label + ")");
        break;
    case 2:
        m_playlist->setFormat("Landscape");
        m_resolutionLabel->setText(QString::number(resolution.height) + "p (" + resolution.label + ")");
        break;
    case 3:
        m_playlist->setFormat("Custom");
        m_resolutionLabel->setText(resolution.label);
        break;
    default:
        break;
    }
}

// Brings the view, the label and the dialog size in line with the stored playlist. An unknown
// format name throws before anything is changed.
void ScreenDialog::showFormat()
{
    const QString stored = QString::fromStdString(m_playlist->getFormat());
    int format = 0;
    // Accepts the translated word as well as the English one, so a playlist that holds the word in
    // the current interface language can still be opened.
    if (stored == QLatin1String("Portrait") || stored == tr("Portrait"))
        format = 1;
    else if (stored == QLatin1String("Landscape") || stored == tr("Landscape"))
        format = 2;
    else if (stored == QLatin1String("Custom") || stored == tr("Custom"))
        format = 3;
    else
        throw IException(IEX_INTERNAL, kSource, __LINE__, "ScreenDialog::showFormat",
                         "Unknown Playlist Format: " + stored.toStdString());
    setFormat(format);
    const int width = m_playlist->getWidth();
    const int height = m_playlist->getHeight();
    // A custom format needs no table: the label is made from the size itself, such as "800x600".
    if (format == 3) {
        const QString label = QString::number(width) + "x" + QString::number(height);
        m_resolutionLabel->setText(label);
        m_screenView->setScreenResolution({width, height, label});
    } else {
        const std::vector<ScreenResolution> &table = format == 1 ? portraitResolutions : landscapeResolutions;
        const ScreenResolution *preset = nullptr;
        for (const ScreenResolution &r : table) {
            if (r.width == width && r.height == height)
                preset = &r;
        }
        // A size that is in no table leaves the label, the view's resolution and the dialog size
        // as they were; only the format has been set by then.
        if (!preset)
            return;
        m_resolutionLabel->setText(QString::number(format == 1 ? preset->width : preset->height) + "p (" +
                                   preset->label + ")");
        m_screenView->setScreenResolution(*preset);
    }
    m_dialogSize = formatSize(primaryScreenSize(), format, QSize(width, height));
    resize(m_dialogSize);
}

// Makes the regions in the tree visible and selectable and stacks them in display order. The walk
// handles a parent before its children and a child's whole subtree before the next sibling, so z
// values grow from the back to the front.
void ScreenDialog::arrangeScene()
{
    if (!m_playlist)
        return;
    m_zCounter = 0;
    std::set<int64_t> visited;
    std::vector<std::shared_ptr<PlaylistItem>> stack{m_playlist->getPlaylistItem()};
    while (!stack.empty()) {
        auto item = stack.back();
        stack.pop_back();
        // Children may be null, and an item already seen is not stacked a second time.
        if (!item || item->isNull() || !visited.insert(item->id()).second)
            continue;
        if (ScreenItem *region = regionOf(item)) {
            region->setZValue(m_zCounter++);
            region->setVisible(true);
            region->setSelectable(true);
        }
        if (!item->IClassObject::instanceOf(NestedItem::TYPE_ID))
            continue;
        // Display order first, then the children it leaves out, in
        // collection order; pushed in reverse so they pop in order.
        auto children = NestedItem(item->getNode$()).getChildItemV();
        const size_t count = children->size();
        // With three children and a display order of {2, 0}, child 1 is left out and appended,
        // giving {2, 0, 1}. They are pushed as 1, 0, 2 and so taken from the stack as 2, 0, 1.
        std::vector<int> order = ScreenItem::orderedChildIndices(item);
        std::vector<bool> placed(count, false);
        for (int i : order)
            placed[static_cast<size_t>(i)] = true;
        for (size_t i = 0; i < count; ++i) {
            if (!placed[i])
                order.push_back(static_cast<int>(i));
        }
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            stack.push_back(children->at(static_cast<size_t>(*it)));
    }
    // The border takes the highest value, so no region covers it.
    if (m_borderItem)
        m_borderItem->setZValue(m_zCounter++);
}

namespace {

/// Writes the files of a graph by their records alone (name, path, size,
/// signature) while it lives: a record written with its content reads the
/// whole file and waits the sender's pause before it, which for a graph
/// compared on the GUI thread cost a second per file at hand. Each file's
/// own setting comes back at the end.
class RecordsWithoutContent {
public:
    // Switches the file objects of the playlist itself, not copies: while this object lives,
    // writing the graph from anywhere else would leave out the contents too. Keep its lifetime as
    // short as the one serialisation.
    explicit RecordsWithoutContent(const std::shared_ptr<Playlist> &playlist)
    {
        playlist->getNode$()->collectFileInfos(m_files);
        // With the room reserved, push_back() does not allocate in the loop and so cannot fail
        // there. The destructor does not run for a half-built object, and files already switched
        // would stay so.
        m_withContent.reserve(m_files.size());
        for (const std::shared_ptr<IFileInfo> &file : m_files) {
            m_withContent.push_back(file->serializeWithFile());
            file->setSerializeWithFile(false);
        }
    }
    // Runs also when the serialisation throws. The two vectors go in parallel, the setting at an
    // index belonging to the file at the same index.
    ~RecordsWithoutContent()
    {
        for (size_t i = 0; i < m_files.size(); ++i)
            m_files[i]->setSerializeWithFile(m_withContent[i]);
    }
    RecordsWithoutContent(const RecordsWithoutContent &) = delete;
    RecordsWithoutContent &operator=(const RecordsWithoutContent &) = delete;

private:
    std::vector<std::shared_ptr<IFileInfo>> m_files;
    std::vector<bool> m_withContent;
};

/// The graph below `playlist` as bytes, its files by their records; empty
/// without a playlist.
std::string serialised(const std::shared_ptr<Playlist> &playlist)
{
    if (!playlist || playlist->isNull())
        return std::string();
    const std::shared_ptr<IByteBufferStream> stream = IByteBufferStream::Create();
    {
        // The inner block ends the life of this object right after serialize(), so the files have
        // their settings back before the bytes are copied.
        const RecordsWithoutContent records(playlist);
        playlist->serialize(stream);
    }
    const std::shared_ptr<IByteBuffer> &bytes = stream->buffer();
    // Copied with an explicit length, so zero bytes within the data do not cut it short and the
    // comparison covers the whole graph.
    return std::string(reinterpret_cast<const char *>(bytes->data()), bytes->size());
}

} // namespace

// Takes the state that hasChanges() compares with. It must run once the name field and the
// playlist are filled, and again whenever the current state is to count as saved. The whole graph
// is held in memory as bytes.
void ScreenDialog::markUnchanged()
{
    m_unchangedName = m_nameEdit->text();
    m_unchangedGraph = serialised(m_playlist);
}

// Compares the name first, as a changed name spares the serialisation. An edit taken back counts
// as no change if the graph comes out with the same bytes.
bool ScreenDialog::hasChanges() const
{
    return m_nameEdit->text() != m_unchangedName || serialised(m_playlist) != m_unchangedGraph;
}

// The Cancel button ends here, as does Escape in a QDialog. The question is asked only when
// something has changed, and a No keeps the dialog open.
void ScreenDialog::reject()
{
    bool changed = true;
    try {
        changed = hasChanges();
    } catch (const IException &) {
        // A graph that cannot be serialised counts as changed: ask.
    }
    if (changed && !askYesNo(this, tr("Quit"), tr("Do you really want to quit without saving?")))
        return;
    QDialog::reject();
}

// Must run before another region is selected, or the spin boxes would stay connected twice and
// each change would run its slot twice. Cutting an empty or already cut connection does nothing,
// so it may be called at any time.
void ScreenDialog::cutRegionConnections()
{
    disconnect(m_regionConnection);
    disconnect(m_xConnection);
    disconnect(m_yConnection);
    disconnect(m_widthConnection);
    disconnect(m_heightConnection);
}

void ScreenDialog::setBgIcon(const QColor &colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    m_bgButton->setIcon(QIcon(pixmap));
}

QString ScreenDialog::orderText() const
{
    return m_orderLabel->text();
}

void ScreenDialog::setOrderRowVisible(bool visible)
{
    for (QWidget *w : std::initializer_list<QWidget *>{m_orderTitle, m_orderLabel, m_upButton, m_downButton})
        w->setVisible(visible);
}

// Wraps fillSelectionPanels() so that no exception passes into Qt's signal handling. After a
// failure the connections are cut and the region is forgotten, so no later edit can reach an item
// that the panels show only in part.
void ScreenDialog::setSelectedItem()
{
    try {
        fillSelectionPanels();
    } catch (...) {
        // Nothing half-shown stays selected: the panels stand for no item.
        cutRegionConnections();
        m_selectedRegion = nullptr;
        m_selectedId = -1;
        m_geometryBox->setEnabled(false);
        if (m_borderItem)
            m_borderItem->setScreenItem(nullptr);
        showCurrentException(this);
    }
}

// Takes the selection from the scene and shows its item. The order is essential: old connections
// are cut first, then the region changes, then the fields are filled, and only then are the spin
// boxes connected to the slots that write geometry.
void ScreenDialog::fillSelectionPanels()
{
    if (m_selectedRegion)
        cutRegionConnections();
    m_selectedRegion = ScreenScene::selectedScreenItem(m_screenView->scene());
    m_selectedId = -1;
    ClientContext *context = ClientContext::instance();
    auto item = m_selectedRegion ? m_selectedRegion->playlistItem() : nullptr;
    // A region without an item counts as no selection: the panels are emptied, the border lets go
    // of its region, and the signal still goes out so that listeners learn of the empty selection.
    if (!m_selectedRegion || !item) {
        m_selectedRegion = nullptr;
        if (m_borderItem)
            m_borderItem->setScreenItem(nullptr);
        m_geometryBox->setEnabled(false);
        // clear() empties only the shown text; the number last held stays in the spin box.
        for (QSpinBox *box : {m_xBox, m_yBox, m_widthBox, m_heightBox})
            box->clear();
        m_positionLock->setEnabled(false);
        m_positionLock->setChecked(false);
        m_orderLabel->setText(QStringLiteral("0") + tr("  of  ") + QStringLiteral("0"));
        setBgIcon(palette().color(QPalette::WindowText));
        m_textBox->hide();
        updatePlaylistItemList();
        emit itemSelectionChanged();
        return;
    }

    if (item->IClassObject::instanceOf(TextItem::TYPE_ID)) {
        TextItem text(item->getNode$());
        // The right is decided for each text item by its text size field and stands in the shared
        // context until the next text item is selected.
        context->textFormatEditable = signedInAdmin() || text.hasTextSizePerm(IFP_WRITE);
        const bool formats = context->textFormatEditable;
        ensureTextPanel();
        m_textBox->setEnabled(true);
        m_textBox->show();
        // Without the right to formats the alignment fields disappear, while size and single line
        // stay visible but disabled.
        for (QWidget *w : std::initializer_list<QWidget *>{m_hAlignCombo, m_hAlignLabel, m_vAlignCombo, m_vAlignLabel})
            w->setVisible(formats);
        m_textSizeBox->setEnabled(formats);
        m_singleLine->setEnabled(formats);
        // Setting these fields emits their signals, and the write slots run. They write to
        // m_selectedRegion, which is already the new region, so a value shown here cannot end up
        // in the item selected before.
        m_textSizeBox->setValue(text.getTextSize());
        const QString family = QString::fromStdString(text.getFontFamily());
        const int fontIndex = m_fontCombo->findText(family);
        // A font that is not in the list leaves the combo box where it was, and the item keeps its
        // font.
        if (fontIndex >= 0)
            m_fontCombo->setCurrentIndex(fontIndex);
        m_vAlignCombo->setCurrentIndex(m_vAlignCombo->findData(static_cast<int>(text.getVerticalAlignment())));
        m_hAlignCombo->setCurrentIndex(m_hAlignCombo->findData(static_cast<int>(text.getHorizontalAlignment())));
        // Running text is a single line, for which writeSingleLine() fixes the alignment to the
        // left, so the choice is locked.
        m_hAlignCombo->setEnabled(!text.getRunningText());
        m_singleLine->setChecked(text.getRunningText());
    } else {
        m_textBox->hide();
    }

    // Brings the relative values up to date before they are read into the spin boxes on the next
    // line.
    m_selectedRegion->updateRelativeGeometry();
    setSpinboxValues(m_selectedRegion->itemX(), m_selectedRegion->itemY(), m_selectedRegion->itemWidth(),
                     m_selectedRegion->itemHeight());
    // From here on the region reports the end of a mouse action and the spin boxes report changes;
    // each handle is kept for cutRegionConnections().
    m_regionConnection = connect(m_selectedRegion, &ScreenItem::mouseEventFinished, this,
                                 &ScreenDialog::adjustSelectedItemGeometry);
    m_xConnection = connect(m_xBox, &QSpinBox::valueChanged, this, &ScreenDialog::itemXChange);
    m_yConnection = connect(m_yBox, &QSpinBox::valueChanged, this, &ScreenDialog::itemYChange);
    m_widthConnection = connect(m_widthBox, &QSpinBox::valueChanged, this, &ScreenDialog::itemWidthChange);
    m_heightConnection = connect(m_heightBox, &QSpinBox::valueChanged, this, &ScreenDialog::itemHeightChange);

    // Switches the panel as a whole by the right to the layout. The locks below switch single
    // fields, and a field can be used only when both allow it.
    m_geometryBox->setEnabled(context->layoutEditable);
    const bool positionLocked = m_selectedRegion->isPositionLocked();
    const bool sizeLocked = m_selectedRegion->isSizeLocked();
    for (QCheckBox *lock : {m_positionLock, m_formatLock, m_sizeLock})
        lock->setEnabled(true);
    m_positionLock->setChecked(positionLocked);
    m_formatLock->setChecked(m_selectedRegion->isFormatLocked());
    m_sizeLock->setChecked(sizeLocked);
    m_xBox->setEnabled(!positionLocked);
    m_yBox->setEnabled(!positionLocked);
    for (QSpinBox *box : {m_widthBox, m_heightBox}) {
        box->setEnabled(!sizeLocked);
        // With the size unlocked each digit typed takes effect at once: entering 1500 passes
        // through 1, 15 and 150 on the way.
        box->setKeyboardTracking(!sizeLocked);
    }

    auto parent = item->getParentNestedItem();
    // An item without a parent is the root: it stands alone, so it is 1 of 1 and cannot be moved.
    if (!parent || parent->isNull()) {
        m_orderLabel->setText(QStringLiteral("1") + tr("  of  ") + QStringLiteral("1"));
        m_upButton->setEnabled(false);
        m_downButton->setEnabled(false);
    } else {
        NestedItem nested(parent->getNode$());
        auto children = nested.getChildItemV();
        const uint64_t index = children->indexOf(item);
        // Children and links run in parallel, so the child's index finds its link, whose Position
        // counts from 0: position 2 among five children reads "3 of 5". An index not below the
        // size means the item was not found, and position 0 stands in.
        const int position = index < children->size() ? nested.getChildItemAssocV()->at(index)->getPosition() : 0;
        m_orderLabel->setText(QString::number(position + 1) + tr("  of  ") + QString::number(children->size()));
        m_upButton->setEnabled(true);
        m_downButton->setEnabled(true);
    }

    if (m_borderItem)
        m_borderItem->setScreenItem(m_selectedRegion);
    setBgIcon(QColor::fromRgba(item->getBackgroundColor()));
    updatePlaylistItemList();
    emit itemSelectionChanged();
}

// Sets the four boxes together. The flag makes the change slots return at once, so showing a
// geometry is not taken for an edit of it.
void ScreenDialog::setSpinboxValues(int x, int y, int w, int h)
{
    m_updatingSpinBoxes = true;
    m_xBox->setValue(x);
    m_yBox->setValue(y);
    m_widthBox->setValue(w);
    m_heightBox->setValue(h);
    m_updatingSpinBoxes = false;
}

// Turns the index into a power of ten by repeated multiplication: index 2 gives 1 * 10 * 10 = 100.
// An index of 0 or below leaves 1.
void ScreenDialog::singleStepChanged(int index)
{
    int step = 1;
    for (int i = 0; i < index; ++i)
        step *= 10;
    for (QSpinBox *box : {m_xBox, m_yBox, m_widthBox, m_heightBox})
        box->setSingleStep(step);
}

// Stores the position lock in the item and makes the region immovable for the mouse to match. The
// closing call fills the panels anew from the item, which also undoes the enabling of the fields
// if storing has failed.
void ScreenDialog::setItemPositionLocked(bool on)
{
    if (!m_selectedRegion || !m_selectedRegion->playlistItem())
        return;
    try {
        auto item = m_selectedRegion->playlistItem();
        m_xBox->setEnabled(!on);
        m_yBox->setEnabled(!on);
        const int flags = item->getLockFlags();
        // Sets or clears only this one bit, so the size and format locks held in the same number
        // are kept.
        item->setLockFlags(on ? flags | ScreenItem::PositionLock : flags & ~ScreenItem::PositionLock);
        m_selectedRegion->setFlag(QGraphicsItem::ItemIsMovable, !on);
    } catch (...) {
        showCurrentException(this);
    }
    // The panel shows what the item holds, also after a failure.
    setSelectedItem();
}

// Works like setItemPositionLocked() for width and height; the lock itself is enforced by
// itemWidthChange() and itemHeightChange().
void ScreenDialog::setItemResizeLocked(bool on)
{
    if (!m_selectedRegion || !m_selectedRegion->playlistItem())
        return;
    try {
        auto item = m_selectedRegion->playlistItem();
        for (QSpinBox *box : {m_widthBox, m_heightBox}) {
            box->setKeyboardTracking(!on);
            box->setEnabled(!on);
        }
        const int flags = item->getLockFlags();
        item->setLockFlags(on ? flags | ScreenItem::SizeLock : flags & ~ScreenItem::SizeLock);
    } catch (...) {
        showCurrentException(this);
    }
    setSelectedItem();
}

void ScreenDialog::setItemFormatLocked(bool on)
{
    if (!m_selectedRegion || !m_selectedRegion->playlistItem())
        return;
    try {
        auto item = m_selectedRegion->playlistItem();
        const int flags = item->getLockFlags();
        if (on) {
            // The ratio is taken from the current size before the lock is stored, so later changes
            // of size keep the proportions the item has now. Unlocking puts the ratio back to 0.0.
            m_selectedRegion->updateAspectRatio();
            item->setLockFlags(flags | ScreenItem::FormatLock);
        } else {
            m_selectedRegion->setAspectRatio(0.0);
            item->setLockFlags(flags & ~ScreenItem::FormatLock);
        }
    } catch (...) {
        showCurrentException(this);
    }
    setSelectedItem();
}

IToast *ScreenDialog::savedToast(const QString &text)
{
    // One toast per editor: repeated quick saves show it again instead of
    // piling up children until the editor closes.
    auto *toast = findChild<IToast *>(QStringLiteral("savedToast"), Qt::FindDirectChildrenOnly);
    if (!toast) {
        toast = new IToast(this);
        // The name is what findChild() looks for above; if the two differ, each save would add
        // another toast.
        toast->setObjectName(QStringLiteral("savedToast"));
        toast->setAutoFillBackground(true);
        toast->setBackgroundColor(Qt::lightGray);
    }
    toast->setText(text);
    return toast;
}

// Returns an invalid colour when the user cancels. The alpha channel is offered because the item's
// background colour stores one.
QColor ScreenDialog::chooseColor(const QColor &initial)
{
    return QColorDialog::getColor(initial, this, QStringLiteral("ColorDialog"), QColorDialog::ShowAlphaChannel);
}

void ScreenDialog::itemBgColor()
{
    if (!m_selectedRegion || !m_selectedRegion->playlistItem())
        return;
    const QColor colour = chooseColor(QColor::fromRgba(m_selectedRegion->playlistItem()->getBackgroundColor()));
    // The selection is tested again, because the colour dialog runs an event loop in which the
    // region may have gone. An invalid colour means the choice was cancelled.
    if (!colour.isValid() || !m_selectedRegion || !m_selectedRegion->playlistItem())
        return;
    setBgIcon(colour);
    m_selectedRegion->playlistItem()->setBackgroundColor(colour.rgba());
    m_selectedRegion->update();
}

namespace {

/// The selected region's item as a text item; empty for any other.
std::shared_ptr<TextItem> selectedText(ScreenItem *region)
{
    if (!region || !region->playlistItem() || !region->playlistItem()->IClassObject::instanceOf(TextItem::TYPE_ID))
        return nullptr;
    // A new facade over the same node, so what is set through it is set in the item itself.
    return std::make_shared<TextItem>(region->playlistItem()->getNode$());
}

// Turns the index of an alignment combo box into the stored value: 0, 1 and 2 give 1, 2 and 3. Any
// other index, such as the -1 of an empty choice, gives 1.
short alignmentOf(int index)
{
    return index == 1 ? 2 : index == 2 ? 3 : 1;
}

} // namespace

void ScreenDialog::writePixelSize(int value)
{
    if (auto text = selectedText(m_selectedRegion))
        text->setTextSize(value);
}

void ScreenDialog::writeFontFamily(int index)
{
    auto text = selectedText(m_selectedRegion);
    // An empty choice has index -1; the test also keeps the lookup inside the font table.
    if (!text || index < 0 || static_cast<size_t>(index) >= applicationFonts.size())
        return;
    text->setFontFamily(applicationFonts[static_cast<size_t>(index)].family.toStdString());
}

void ScreenDialog::writeTextHAlignment(int index)
{
    if (auto text = selectedText(m_selectedRegion))
        text->setHorizontalAlignment(alignmentOf(index));
}

void ScreenDialog::writeTextVAlignment(int index)
{
    if (auto text = selectedText(m_selectedRegion))
        text->setVerticalAlignment(alignmentOf(index));
}

void ScreenDialog::writeSingleLine(bool singleLine)
{
    auto text = selectedText(m_selectedRegion);
    if (!text)
        return;
    text->setRunningText(singleLine);
    if (singleLine) {
        // Moving to the first entry runs writeTextHAlignment(), which stores left alignment in the
        // item. Switching single line off again only unlocks the field and does not bring the
        // earlier alignment back.
        m_hAlignCombo->setCurrentIndex(0);
        m_hAlignCombo->setEnabled(false);
    } else {
        m_hAlignCombo->setEnabled(true);
    }
}

void ScreenDialog::openTextEditor()
{
    auto text = selectedText(m_selectedRegion);
    if (!text)
        return;
    TextEditDialog dialog;
    // The flags are passed along because setParent() with a parent alone clears them, and the
    // dialog would become a plain child inside this window.
    dialog.setParent(this, dialog.windowFlags());
    dialog.setText(text->getSourceText(), QString::fromStdString(text->getFontFamily()),
                   text->getHorizontalAlignment());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Looked up again, as the selection may have changed while the dialog ran its event loop.
    text = selectedText(m_selectedRegion);
    if (!text)
        return;
    const std::string source = dialog.html();
    // Two forms are stored: the text with its style adjusted, and the source exactly as the editor
    // gave it. The next opening reads the source, so the adjustment is not applied on top of
    // itself.
    text->setText(TextEditDialog::fixStyle(source));
    text->setSourceText(source);
}

// Empties the list first, so an item without children, or no selection, leaves an empty list and
// not the children shown before.
void ScreenDialog::updatePlaylistItemList()
{
    m_itemList->setNodeView(nullptr);
    if (!m_selectedRegion || !m_selectedRegion->playlistItem())
        return;
    auto item = m_selectedRegion->playlistItem();
    if (item->IClassObject::instanceOf(NestedItem::TYPE_ID))
        showChildren(item);
}

void ScreenDialog::showChildren(const std::shared_ptr<PlaylistItem> &nested)
{
    auto children = NestedItem(nested->getNode$()).getChildItemV();
    auto view = INodeView::Create(children, m_listScope);
    // Sorted by the Position of the link to the parent, because the order within the collection
    // need not be the display order.
    view->sortByTerms("parentAssoc.Position ASC");
    m_itemList->setNodeView(view);
}

// A row of the tree stands either for an item or for a collection of items. An item of another
// kind than sequence or parallel empties the list; a row that is neither leaves it as it was.
void ScreenDialog::displayPlaylistItemList(std::shared_ptr<INodeView> nodeview)
{
    if (!nodeview)
        return;
    try {
        auto item = PlaylistItem::fromFwNode(nodeview->node());
        if (item && !item->isNull()) {
            m_itemList->setNodeView(nullptr);
            if (item->IClassObject::instanceOf(SequenceItem::TYPE_ID) ||
                item->IClassObject::instanceOf(ParallelItem::TYPE_ID))
                showChildren(item);
            return;
        }
        auto collection = IClassObjectV::fromFwNode(nodeview->node());
        // Only a collection of playlist items can be shown; the type is checked before the list is
        // cleared.
        if (collection && collection->clazz() && collection->clazz()->typeId() == PlaylistItem::TYPE_ID) {
            m_itemList->setNodeView(nullptr);
            auto view = INodeView::Create(collection, m_listScope);
            view->sortByTerms("parentAssoc.Position ASC");
            m_itemList->setNodeView(view);
        }
    } catch (...) {
        showCurrentError(this);
    }
}

// Swaps the selected item with its neighbour `step` places on in the display order, then has the
// scene arranged anew from the tree's selection, which renews the z values. The root has no
// siblings and is not moved.
void ScreenDialog::moveSelected(int step)
{
    if (!m_selectedRegion || !m_selectedRegion->playlistItem())
        return;
    auto item = m_selectedRegion->playlistItem();
    auto parentItem = item->getParentNestedItem();
    if (parentItem && !parentItem->isNull()) {
        auto parent = std::make_shared<NestedItem>(parentItem->getNode$());
        // The neighbour is found by its Position: the values must be the
        // places 0..n-1 for that.
        PlaylistItemListView::normalizePositions(parent);
        auto children = parent->getChildItemV();
        auto links = parent->getChildItemAssocV();
        const uint64_t a = children->indexOf(item);
        const int n = static_cast<int>(links->size());
        if (a < children->size()) {
            const int p = links->at(a)->getPosition();
            const int target = p + step;
            // At either end of the order there is no neighbour, and the positions stay as they
            // are.
            if (target >= 0 && target < n) {
                const std::vector<int> order = PlaylistItemListView::visitOrder(parent);
                // Turns a place in the display order into an index in the collection. With three
                // children, an item at place 1 and a step of +1, the target is 2: the child found
                // at place 2 gets position 1, the item gets 2, and the label reads "3 of 3".
                const int g = order[static_cast<size_t>(target)];
                links->at(static_cast<size_t>(g))->setPosition(static_cast<short>(p));
                links->at(a)->setPosition(static_cast<short>(target));
                m_orderLabel->setText(QString::number(target + 1) + tr("  of  ") + QString::number(n));
            }
        }
    }
    const auto selected = m_tree->selectedNodeViews();
    if (!selected.empty())
        newSelectedObject(selected.front());
}

void ScreenDialog::moveSelectedItemUp()
{
    // Up means later in the display order: arrangeChildren() gives later children higher z values,
    // so the item moves in front of its neighbour.
    moveSelected(+1);
}

void ScreenDialog::moveSelectedItemDown()
{
    moveSelected(-1);
}

void ScreenDialog::disconnectSelectedAct()
{
    disconnect(m_treeConnection);
}

void ScreenDialog::reconnectSelectedAct()
{
    // Cut first, so that a call without a preceding disconnectSelectedAct() does not leave two
    // connections behind.
    disconnect(m_treeConnection);
    m_treeConnection = connect(m_tree, &INodeViewTree::nodeViewSelected, this, &ScreenDialog::newSelectedObject);
}

// The index is the depth itself. Passing -1 keeps the regions and only arranges them anew.
void ScreenDialog::displayedDepthUpStepChanged(int index)
{
    m_upDepth = index;
    rebuildScene(-1);
}

void ScreenDialog::displayedDepthDownStepChanged(int index)
{
    m_downDepth = index;
    rebuildScene(-1);
}

void ScreenDialog::lockedSiblingsChanged(int state)
{
    m_siblingsSelectable = state;
    try {
        rebuildScene(-1);
    } catch (...) {
        showCurrentException(this);
    }
}

void ScreenDialog::lockedChildrenChanged(int state)
{
    m_childrenSelectable = state;
    try {
        rebuildScene(-1);
    } catch (...) {
        showCurrentException(this);
    }
}

// Shows an item just attached to the tree: opens the current row, selects the new one and arranges
// the scene. The last call is made directly, so it does not depend on the tree's selection signal
// being connected.
void ScreenDialog::testSelection(std::shared_ptr<INodeView> nodeview)
{
    if (!nodeview)
        return;
    m_tree->expand(m_tree->currentIndex());
    // The row's node is a framework node, not a facade: the tree looks the
    // row up through a facade over it.
    m_tree->selectNode(INode::fromFwNode(nodeview->node()), QItemSelectionModel::Select);
    newSelectedObject(nodeview);
}

// Creates the region of an item the first time it is needed; the second lookup finds it through
// the item's user data. The result can still be null, and the callers test for that.
ScreenItem *ScreenDialog::ensureRegion(const std::shared_ptr<PlaylistItem> &item)
{
    ScreenItem *region = regionOf(item);
    if (!region) {
        createScreenItem(item, false);
        region = regionOf(item);
    }
    return region;
}

// Hides the regions of a whole tree and makes them unselectable, creating those not yet there.
// Used when no item is selected.
void ScreenDialog::hideTree(const std::shared_ptr<PlaylistItem> &root)
{
    std::set<int64_t> visited;
    std::vector<std::shared_ptr<PlaylistItem>> stack{root};
    while (!stack.empty()) {
        auto item = stack.back();
        stack.pop_back();
        if (!item || item->isNull() || !visited.insert(item->id()).second)
            continue;
        if (ScreenItem *region = ensureRegion(item)) {
            region->setSelectable(false);
            region->setVisible(false);
        }
        if (!item->IClassObject::instanceOf(NestedItem::TYPE_ID))
            continue;
        auto children = NestedItem(item->getNode$()).getChildItemV();
        // Counts down without the unsigned index passing below zero; an empty collection runs no
        // round. Pushed in reverse, the children are handled in collection order.
        for (size_t i = children->size(); i-- > 0;)
            stack.push_back(children->at(i));
    }
}

// A null view goes on as a null item, which makes arrangeFor() hide the tree.
void ScreenDialog::newSelectedObject(std::shared_ptr<INodeView> nodeview)
{
    try {
        arrangeFor(nodeview ? PlaylistItem::fromFwNode(nodeview->node()) : nullptr);
    } catch (...) {
        showCurrentError(this);
    }
}

// Arranges the scene around the selected item: numbers the regions from the back to the front
// starting at 0, treats the root here and leaves the levels below to arrangeChildren(). Without an
// item the regions and the border are hidden.
void ScreenDialog::arrangeFor(const std::shared_ptr<PlaylistItem> &item)
{
    m_zCounter = 0;
    auto root = m_playlist ? m_playlist->getPlaylistItem() : nullptr;
    const bool hasRoot = root && !root->isNull();
    if (!item || item->isNull()) {
        m_selectedId = 0;
        if (hasRoot) {
            hideTree(root);
            if (m_borderItem)
                m_borderItem->setScreenItem(regionOf(root));
        } else if (m_borderItem) {
            m_borderItem->setScreenItem(nullptr);
        }
        if (m_borderItem)
            m_borderItem->hide();
        m_screenView->viewport()->update();
        return;
    }
    const int64_t id = item->id();
    m_selectedId = id;
    ensureRegion(item);
    const int level = PlaylistTree::itemLevel(item);
    if (hasRoot) {
        ScreenItem *rootRegion = ensureRegion(root);
        if (level > 0) {
            if (rootRegion) {
                // The root lies `level` steps above the selection. It is shown to its direct
                // children in any case, otherwise only when the upward depth reaches it: at level
                // 3 a depth of 2 hides it, and the entry for all items shows it.
                rootRegion->setVisible(level == 1 || m_upDepth >= level || m_upDepth >= 3);
                rootRegion->setSelectable(false);
                rootRegion->setSelected(false);
                rootRegion->setZValue(m_zCounter++);
            }
            arrangeChildren(1, level, id, root, rootRegion);
        } else {
            if (rootRegion) {
                rootRegion->setVisible(true);
                rootRegion->setSelectable(true);
                rootRegion->setSelected(true);
                rootRegion->setZValue(m_zCounter++);
                if (m_borderItem)
                    m_borderItem->setScreenItem(rootRegion);
            }
            // The root itself is selected, so its level is 0 and the levels below fall under the
            // downward depth.
            arrangeChildren(1, 0, id, root, rootRegion);
        }
    }
    if (m_borderItem) {
        // The counter now stands one above the last region, so the border lies over them all.
        m_borderItem->setZValue(m_zCounter);
        m_borderItem->show();
    }
    m_screenView->viewport()->update();
}

// Settles the regions of the children of `nested`, which stand at `level`, and goes down the whole
// subtree, also through hidden items, so each has its region and z value. `region` is the parent's
// region and must be settled already, as its state is passed on to the children.
void ScreenDialog::arrangeChildren(int level, int selectedLevel, int64_t id, const std::shared_ptr<PlaylistItem> &nested,
                                   ScreenItem *region)
{
    if (!nested || nested->isNull() || !nested->IClassObject::instanceOf(NestedItem::TYPE_ID))
        return;
    auto children = NestedItem(nested->getNode$()).getChildItemV();
    if (children->size() == 0)
        return;
    // The index of the child through which the selected item is reached, negative when there is
    // none here. It is compared with collection indices and not with places in the display order.
    const int path = PlaylistTree::childIndexOnPath(nested, id, level - 1, selectedLevel);
    const bool parallel = nested->IClassObject::instanceOf(ParallelItem::TYPE_ID);
    const bool parentVisible = region && region->isVisible();
    const bool parentSelectable = region && region->isSelectable();
    const bool all = m_upDepth >= 3;
    const bool allDown = m_downDepth >= 3;
    const std::vector<int> order = PlaylistItemListView::visitOrder(nested);
    for (size_t k = 0; k < order.size(); ++k) {
        const int index = order[k];
        auto child = children->at(static_cast<size_t>(index));
        ScreenItem *childRegion = ensureRegion(child);
        const bool isSelected = child->id() == id;
        bool visible = false;
        bool selectable = false;
        if (parallel) {
            // Above the selected level the upward depth decides. With the selection at level 3 and
            // a depth of 1, level 2 passes since 2 + 1 >= 3, and level 1 does not. A depth of 0
            // shows only the child on the path.
            if (level < selectedLevel) {
                visible = (all && parentVisible) || (m_upDepth == 0 && index == path) ||
                          (level + m_upDepth >= selectedLevel && (parentVisible || path >= 0));
            } else {
                // From the selected level down the downward depth decides, and a hidden parent
                // hides its children. With the selection at level 1 and a depth of 1, level 2 is
                // shown since 2 - 1 <= 1, and level 3 is not.
                visible = parentVisible && (allDown || level - m_downDepth <= selectedLevel);
                // Three ways to be selectable: on a level the path runs through when siblings may
                // be selected, as the selected item itself, or below a selectable parent when
                // children may be selected.
                selectable = (path >= 0 && m_siblingsSelectable > 0) || isSelected ||
                             (parentSelectable && m_childrenSelectable > 0);
            }
        } else {
            // A sequence plays its children one after another, so only one is shown: the child on
            // the path, or the first in display order when the path does not lead through here.
            const bool candidate = (path == -1 && k == 0) || (path >= 0 && index == path);
            const bool levelOk = level < selectedLevel ? (all || level + m_upDepth >= selectedLevel)
                                                       : (allDown || level - m_downDepth <= selectedLevel);
            if (parentVisible && candidate && levelOk) {
                visible = true;
                selectable = (parentSelectable && m_childrenSelectable > 0) || isSelected;
            }
        }
        if (childRegion) {
            // Set before setSelected() below, because a graphics item can be selected only while
            // it is selectable and visible.
            childRegion->setSelectable(selectable);
            childRegion->setVisible(visible);
            childRegion->setZValue(m_zCounter++);
        }
        if (child->IClassObject::instanceOf(NestedItem::TYPE_ID))
            arrangeChildren(level + 1, selectedLevel, id, child, childRegion);
        // Comes after the recursion, so whatever answers the scene's selection signal finds the
        // subtree of the item already arranged.
        if (isSelected && childRegion) {
            childRegion->setSelected(true);
            if (m_borderItem)
                m_borderItem->setScreenItem(childRegion);
        }
    }
}

// With -2 the scene is emptied and filled anew from the item tree; other values keep the regions
// and only apply the tree's selection again. Without a selected row there is then nothing to do.
void ScreenDialog::rebuildScene(int state)
{
    const auto selected = m_tree->selectedNodeViews();
    if (state == -2) {
        QGraphicsScene *scene = m_screenView->scene();
        auto root = m_playlist ? m_playlist->getPlaylistItem() : nullptr;
        if (scene) {
            // The selected region may be one of the removed ones: let go of
            // it before the scene deletes them.
            if (m_selectedRegion)
                cutRegionConnections();
            m_selectedRegion = nullptr;
            if (m_borderItem)
                m_borderItem->setScreenItem(nullptr);
            std::set<int64_t> visited;
            std::vector<std::shared_ptr<PlaylistItem>> stack{root};
            while (!stack.empty()) {
                auto item = stack.back();
                stack.pop_back();
                if (!item || item->isNull() || !visited.insert(item->id()).second)
                    continue;
                // removeItem() hands the region back, so the clear() below does not delete it and
                // the pointer in the item's user data stays valid. The test for the scene passes
                // over regions that left together with their parent.
                if (ScreenItem *region = regionOf(item); region && region->scene() == scene)
                    scene->removeItem(region);
                if (!item->IClassObject::instanceOf(NestedItem::TYPE_ID))
                    continue;
                auto children = NestedItem(item->getNode$()).getChildItemV();
                for (size_t i = 0; i < children->size(); ++i)
                    stack.push_back(children->at(i));
            }
            // Taken out for the same reason: the dialog keeps the border item and puts it into the
            // refilled scene.
            if (m_borderItem && m_borderItem->scene() == scene)
                scene->removeItem(m_borderItem);
            {
                // Keeps the scene from announcing changes while it is half empty;
                // setSelectedItem() below is called directly to catch up.
                const QSignalBlocker blocker(scene);
                scene->clear();
            }
            if (root && !root->isNull())
                addItemToScene(root);
            if (m_borderItem)
                scene->addItem(m_borderItem);
            m_screenView->viewport()->update();
            setSelectedItem();
        }
        m_selectedId = -1;
        // Applies the tree's selection to the rebuilt regions, which all start without one.
        if (!selected.empty() && selected.front() && selected.front()->node())
            newSelectedObject(selected.front());
        return;
    }
    if (selected.empty())
        return;
    m_selectedId = state;
    newSelectedObject(selected.front());
}

// Shows what the region really holds after an edit, which can differ from what was typed. The spin
// boxes are still connected here, so without the flag each setValue() would start another edit.
void ScreenDialog::showGeometry()
{
    if (!m_selectedRegion)
        return;
    m_updatingSpinBoxes = true;
    m_xBox->setValue(m_selectedRegion->itemX());
    m_yBox->setValue(m_selectedRegion->itemY());
    m_widthBox->setValue(m_selectedRegion->itemWidth());
    m_heightBox->setValue(m_selectedRegion->itemHeight());
    m_updatingSpinBoxes = false;
}

// Has each direct child region fitted to its parent after the parent's geometry has changed.
void ScreenDialog::refitChildren(ScreenItem *region)
{
    if (!region || !region->playlistItem())
        return;
    for (ScreenItem *child : region->childScreenItems())
        PlaylistTree::fitChildToParent(region, child);
}

// The common end of the geometry edits. The relative values are brought up to date first, because
// the fitting of the children and the spin boxes build on them; the border is set again so that it
// takes the new outline.
void ScreenDialog::refreshSelected()
{
    if (!m_selectedRegion)
        return;
    m_selectedRegion->updateRelativeGeometry();
    refitChildren(m_selectedRegion);
    m_selectedRegion->update();
    if (m_borderItem) {
        m_borderItem->setScreenItem(m_selectedRegion);
        m_borderItem->update();
    }
    showGeometry();
}

// Takes over the geometry at the end of a mouse action on the region. It is connected only while
// that region is selected.
void ScreenDialog::adjustSelectedItemGeometry(int x, int y, int width, int height)
{
    if (!m_selectedRegion || !m_selectedRegion->playlistItem())
        return;
    // Comes before the first value changes, as in the spin box slots: a graphics scene has to
    // learn of a change of bounds beforehand.
    m_selectedRegion->prepareGeometryUpdate();
    m_selectedRegion->setItemX(x);
    m_selectedRegion->setItemY(y);
    m_selectedRegion->setWidth(width);
    m_selectedRegion->setHeight(height);
    refreshSelected();
}

bool ScreenDialog::mayWriteGeometry(bool fieldWritable) const
{
    return fieldWritable || signedInAdmin();
}

// Moves the selected region when the x box changes. The lock is tested here as well, because the
// arrow keys on the screen call the step slots of the box directly, and those work on a disabled
// box too.
void ScreenDialog::itemXChange(int value)
{
    ScreenItem *r = m_selectedRegion;
    if (m_updatingSpinBoxes || !r || !r->playlistItem() || r->isPositionLocked() ||
        !mayWriteGeometry(r->playlistItem()->hasXPerm(IFP_WRITE)))
        return;
    r->prepareGeometryUpdate();
    r->moveToX(value);
    refreshSelected();
}

void ScreenDialog::itemYChange(int value)
{
    ScreenItem *r = m_selectedRegion;
    if (m_updatingSpinBoxes || !r || !r->playlistItem() || r->isPositionLocked() ||
        !mayWriteGeometry(r->playlistItem()->hasYPerm(IFP_WRITE)))
        return;
    r->prepareGeometryUpdate();
    r->moveToY(value);
    refreshSelected();
}

// Applies a new width and, with the format locked, lets the height follow the ratio of width to
// height.
void ScreenDialog::itemWidthChange(int width)
{
    ScreenItem *r = m_selectedRegion;
    if (m_updatingSpinBoxes || !r || !r->playlistItem() || r->isSizeLocked() ||
        !mayWriteGeometry(r->playlistItem()->hasWidthPerm(IFP_WRITE)))
        return;
    r->prepareGeometryUpdate();
    r->resizeToWidth(width);
    if (r->keepsAspectRatio()) {
        const double ratio = r->aspectRatio();
        const int quotient = static_cast<int>(r->itemWidth() / ratio);
        r->resizeToHeight(quotient);
        // The region may not take the wanted height; the width then follows what it did take. With
        // a ratio of 2.0 a width of 1000 asks for a height of 500; if the region stops at 400, the
        // width goes back to 800.
        if (r->itemHeight() != quotient)
            r->setWidth(static_cast<int>(r->itemHeight() * ratio));
    }
    refreshSelected();
}

// The mirror of itemWidthChange(): the width follows the height. With a ratio of 2.0 a height of
// 300 asks for a width of 600; if the region stops at 500, the height goes back to 250.
void ScreenDialog::itemHeightChange(int height)
{
    ScreenItem *r = m_selectedRegion;
    if (m_updatingSpinBoxes || !r || !r->playlistItem() || r->isSizeLocked() ||
        !mayWriteGeometry(r->playlistItem()->hasHeightPerm(IFP_WRITE)))
        return;
    r->prepareGeometryUpdate();
    r->resizeToHeight(height);
    if (r->keepsAspectRatio()) {
        const double ratio = r->aspectRatio();
        const int product = static_cast<int>(r->itemHeight() * ratio);
        r->resizeToWidth(product);
        if (r->itemWidth() != product)
            r->setHeight(static_cast<int>(r->itemWidth() / ratio));
    }
    refreshSelected();
}

// Watches only the dialog itself. It swallows the Enter keys and puts off the rescaling of the
// view while the left button is held after a resize, so that dragging the window's edge does not
// rescale it at each step.
bool ScreenDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Without this QDialog would press its default button, and finishing an entry in a
            // field with Enter could close the dialog.
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return true;
        } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::NonClientAreaMouseButtonPress) {
            // resizeEvent() has set the mark; a press of the left button after it starts the
            // deferral, in the client area or on the window frame.
            if (m_resizePending && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                m_screenView->setRescaleDeferred(true);
        } else if (event->type() == QEvent::MouseButtonRelease ||
                   event->type() == QEvent::NonClientAreaMouseButtonRelease) {
            // The release ends the deferral and rescales once. A release with nothing deferred
            // only takes back the mark.
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_screenView->isRescaleDeferred())
                m_screenView->applyDeferredRescale();
            else
                m_resizePending = false;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ScreenDialog::resizeEvent(QResizeEvent *event)
{
    event->accept();
    // Read by eventFilter() at the next press of a mouse button.
    m_resizePending = true;
    QDialog::resizeEvent(event);
}
