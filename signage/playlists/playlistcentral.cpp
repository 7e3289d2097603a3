/*
 * Builds the playlist page and turns its controls into a sort term and a where string for the node
 * view the list shows. A change of name or resolution ends in filter(), which reads both controls
 * and sets one combined condition on the view's scope item; a change of sort entry or direction
 * ends in sortByChanged(). Selecting a tile hands its node view to the tree beside the list. While
 * the list has no view, both paths return without sorting or filtering.
 */
#include "playlists/playlistcentral.h"
#include "shell/errortext.h"

#include "playlists/playlistactionhandler.h"
#include "editors/playlisttree.h"
#include "playlists/playlistlist.h"
#include "shell/screenresolution.h"
#include "shell/sortkeepingpick.h"

#include "pallwick/kit/uiprompt.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/view/inodeview.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

// The two group boxes are initialised before the buttons and fields inside them because they are
// passed as their parents; the member order in the class has to keep this. Sharing m_orderBox as
// parent also makes the two radio buttons exclude each other.
PlaylistCentral::PlaylistCentral(QWidget *parent)
    : QWidget(parent),
      m_sortBy(new QComboBox(this)),
      m_orderBox(new QGroupBox(tr("Sorting Order:"), this)),
      m_ascending(new QRadioButton(tr("Ascending"), m_orderBox)),
      m_descending(new QRadioButton(tr("Descending"), m_orderBox)),
      m_filterBox(new QGroupBox(tr("Filter by:"), this)),
      m_nameEdit(new QLineEdit(m_filterBox)),
      m_resolution(new QComboBox(m_filterBox)),
      m_list(nullptr),
      m_tree(nullptr)
{
    setObjectName(QStringLiteral("playlistPage"));
    // Entry 0 is blank and means no sorting. The others carry the untranslated attribute name as
    // item data, so the sort term does not change with the user's language.
    m_sortBy->addItem(QString());
    m_sortBy->addItem(tr("Name"), QStringLiteral("Name"));
    m_sortBy->addItem(tr("Width"), QStringLiteral("Width"));
    m_sortBy->addItem(tr("Height"), QStringLiteral("Height"));
    m_ascending->setChecked(true);
    auto *orderRow = new QHBoxLayout(m_orderBox);
    orderRow->addWidget(m_ascending);
    orderRow->addWidget(m_descending);
    m_orderBox->setEnabled(false);

    m_resolution->addItem(QString());
    // whereString() maps an index back to a preset by position, so the blank entry, the portrait
    // presets and the landscape presets must stay in this order.
    for (const ScreenResolution &r : portraitResolutions)
        m_resolution->addItem(r.label);
    for (const ScreenResolution &r : landscapeResolutions)
        m_resolution->addItem(r.label);
    m_resolution->setMaxVisibleItems(int(portraitResolutions.size() + landscapeResolutions.size()) + 1);
    auto *filterRow = new QHBoxLayout(m_filterBox);
    filterRow->addWidget(new QLabel(tr("Name:"), m_filterBox));
    filterRow->addWidget(m_nameEdit);
    filterRow->addWidget(new QLabel(tr("Resolution:"), m_filterBox));
    filterRow->addWidget(m_resolution);

    auto *top = new QHBoxLayout();
    top->addWidget(new QLabel(tr("Sort by:"), this));
    top->addWidget(m_sortBy);
    top->addWidget(m_orderBox);
    top->addWidget(m_filterBox);
    top->addStretch();
    // The groups give way in a narrow main window instead of widening it.
    m_orderBox->setMinimumWidth(1);
    m_filterBox->setMinimumWidth(1);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    m_list = new PlaylistList(splitter);
    m_tree = new PlaylistTree(PlaylistTree::Preview, splitter);
    splitter->addWidget(m_list);
    splitter->addWidget(m_tree);
    splitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_tree->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(splitter);

    // Connected only after the boxes are filled and the list exists: the first addItem() moves a
    // combo box from index -1 to 0, which would otherwise run the slots while m_list is still
    // null.
    connect(m_sortBy, &QComboBox::currentIndexChanged, this, &PlaylistCentral::sortByChanged);
    connect(m_ascending, &QRadioButton::clicked, this, &PlaylistCentral::sortOrderChanged);
    connect(m_descending, &QRadioButton::clicked, this, &PlaylistCentral::sortOrderChanged);
    // Fires on Return or when the field loses focus, so the list is not filtered again on each
    // keystroke.
    connect(m_nameEdit, &QLineEdit::editingFinished, this, &PlaylistCentral::filter);
    connect(m_resolution, &QComboBox::currentIndexChanged, this, &PlaylistCentral::filterResolutionChanged);
    connect(m_list, &INodeViewList::nodeViewSelected, m_tree, &PlaylistTree::setPlaylist);
    createToolBar();
}

PlaylistCentral::~PlaylistCentral() = default;

void PlaylistCentral::createToolBar()
{
    // Needs m_list, since the handler behind both actions belongs to it.
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("playlistToolBar"));
    m_toolBar->setMovable(false);
    PlaylistActionHandler *handler = m_list->playlistActionHandler();
    connect(m_toolBar->addAction(tr("new Playlist")), &QAction::triggered, handler,
            &PlaylistActionHandler::newObjectSlot);
    connect(m_toolBar->addAction(tr("Publish")), &QAction::triggered, handler, &PlaylistActionHandler::publish);
    m_toolBar->hide();
}

std::string PlaylistCentral::whereString(const QString &name, int resolutionIndex)
{
    std::string where;
    if (!name.isEmpty()) {
        where = "Name ~ \"";
        // Goes byte by byte through the UTF-8 text; bytes of multi-byte characters are never equal
        // to a backslash or quote, so they pass unchanged.
        for (const char c : name.toStdString()) {
            if (c == '\\' || c == '"')
                where += '\\';
            where += c;
        }
        where += '"';
    }
    const int portrait = int(portraitResolutions.size());
    const ScreenResolution *entry = nullptr;
    // With 7 portrait presets, index 9 fails this test and gives landscape entry 9 - 7 - 1 = 1,
    // the second one. Index 0 and the -1 of an empty box match neither branch.
    if (resolutionIndex > 0 && resolutionIndex <= portrait)
        entry = &portraitResolutions[resolutionIndex - 1];
    else if (resolutionIndex > portrait && resolutionIndex - portrait - 1 < int(landscapeResolutions.size()))
        entry = &landscapeResolutions[resolutionIndex - portrait - 1];
    if (entry) {
        if (!where.empty())
            where += " && ";
        where += "Width==" + std::to_string(entry->width) + " && Height==" + std::to_string(entry->height);
    }
    return where;
}

void PlaylistCentral::filter()
{
    const std::shared_ptr<INodeView> view = m_list->rootNodeView();
    if (!view || !view->scopeItem())
        return;
    try {
        view->scopeItem()->rootScopeItemAttr()->setWhereStr(
            whereString(m_nameEdit->text(), m_resolution->currentIndex()));
    } catch (...) {
        showCurrentError(nullptr);
    }
}

void PlaylistCentral::filterResolutionChanged(int)
{
    // The index is not needed: filter() reads both controls, so the name condition stays in force
    // when the resolution changes.
    filter();
}

void PlaylistCentral::sortByChanged(int index)
{
    // Set before the view is looked up, so the order box follows the sort box even when nothing is
    // loaded.
    m_orderBox->setEnabled(m_sortBy->currentIndex() > 0);
    const std::shared_ptr<INodeView> view = m_list->rootNodeView();
    if (!view)
        return;
    try {
        std::string term;
        // Index 2 with Descending checked gives "Width DESC"; index 0 leaves the term empty.
        if (index >= 1) {
            term = m_sortBy->itemData(index).toString().toStdString();
            term += m_ascending->isChecked() ? " ASC" : " DESC";
        }
        // The tile picked stays the one picked, on the place it is sorted
        // to; the item tree beside and the actions go on with it.
        sortKeepingPick(m_list, term);
    } catch (...) {
        showCurrentError(nullptr);
    }
}

void PlaylistCentral::sortOrderChanged()
{
    sortByChanged(m_sortBy->currentIndex());
}
