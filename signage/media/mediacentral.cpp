/*
 * Keeps the sort and filter controls in step with the node view that the list shows. Choosing a
 * node hands its view to the list, then puts the remembered state back into the controls. A change
 * by the user goes the other way: it is applied to the shown view and then stored in m_states
 * under that view. The sort controls are disconnected while they are being restored, so that
 * restoring is not taken for a choice of the user.
 */
#include "media/mediacentral.h"
#include "shell/errortext.h"

#include "media/mediaactionhandler.h"
#include "media/mediafilter.h"
#include "media/medialist.h"
#include "media/mediatreeitem.h"
#include "shell/clientcontext.h"
#include "shell/sortkeepingpick.h"

#include "pallwick/kit/iactionhandler.h"
#include "pallwick/kit/uiprompt.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/view/inodeview.h"

#include "iexception.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

MediaCentral::MediaCentral(QWidget *parent)
    : QWidget(parent),
      m_sortBy(new QComboBox(this)),
      m_orderBox(new QGroupBox(tr("Sorting Order:"), this)),
      m_ascending(new QRadioButton(tr("Ascending"), m_orderBox)),
      m_descending(new QRadioButton(tr("Descending"), m_orderBox)),
      m_filterBox(new QGroupBox(tr("Filter by:"), this)),
      m_filterEdit(new QLineEdit(m_filterBox)),
      m_list(nullptr),
      m_actionHandler(nullptr)
{
    setObjectName(QStringLiteral("mediaPage"));
    // The empty entry carries no data and yields the empty sort term. It sits at index 0, which is
    // why index > 0 stands for a real entry elsewhere.
    m_sortBy->addItem(QString());
    m_sortBy->addItem(tr("Name"), QStringLiteral("MediaFile"));
    m_ascending->setChecked(true);
    auto *orderRow = new QHBoxLayout(m_orderBox);
    orderRow->addWidget(m_ascending);
    orderRow->addWidget(m_descending);
    auto *filterRow = new QHBoxLayout(m_filterBox);
    filterRow->addWidget(new QLabel(tr("Name:"), m_filterBox));
    filterRow->addWidget(m_filterEdit);
    connect(m_filterEdit, &QLineEdit::editingFinished, this, &MediaCentral::filterByName);

    auto *top = new QHBoxLayout();
    top->addWidget(new QLabel(tr("Sort by:"), this));
    top->addWidget(m_sortBy);
    top->addWidget(m_orderBox);
    top->addWidget(m_filterBox);
    top->addStretch();
    m_sortBy->setEnabled(false);
    m_orderBox->setEnabled(false);
    m_filterBox->setEnabled(false);

    m_list = new MediaList(ClientContext::instance()->session, this);
    m_actionHandler = new MediaActionHandler(this);
    m_list->setActionHandler(m_actionHandler);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(m_list);
    // Connected last: the first addItem already moves the current index from -1 to 0, and
    // sortByChanged would then use m_list while it is still null.
    connectSortControls();
}

MediaCentral::~MediaCentral() = default;

void MediaCentral::connectSortControls()
{
    m_sortByConnection = connect(m_sortBy, &QComboBox::currentIndexChanged, this, &MediaCentral::sortByChanged);
    // clicked, unlike toggled, is not emitted by setChecked and comes from the pressed button
    // alone, so one change of order sorts once.
    m_ascendingConnection = connect(m_ascending, &QRadioButton::clicked, this, &MediaCentral::sortOrderChanged);
    m_descendingConnection = connect(m_descending, &QRadioButton::clicked, this, &MediaCentral::sortOrderChanged);
}

void MediaCentral::disconnectSortControls()
{
    disconnect(m_sortByConnection);
    disconnect(m_ascendingConnection);
    disconnect(m_descendingConnection);
}

MediaCentral::NodeState &MediaCentral::stateOf(const std::shared_ptr<INodeView> &view)
{
    // A view seen for the first time gets a default entry here: no sorting, ascending, empty
    // filter.
    return m_states[view];
}

void MediaCentral::setMediaTreeItem(MediaTreeItem *item)
{
    m_actionHandler->setTreeItem(item);
    const std::shared_ptr<INodeView> view = item ? item->nodeView() : nullptr;
    if (!view) {
        m_sortBy->setEnabled(false);
        m_orderBox->setEnabled(false);
        m_filterBox->setEnabled(false);
        m_list->setNodeView(nullptr);
        return;
    }
    m_sortBy->setEnabled(true);
    m_filterBox->setEnabled(true);
    // Must come before filterByName below, which works on the view it reads back from the list.
    m_list->setNodeView(view);

    const NodeState state = stateOf(view);
    // setCurrentIndex would otherwise run sortByChanged while the order buttons still show the
    // previous node's order. Going from a node sorted descending to one sorted ascending would
    // sort the new one by "MediaFile DESC" and remember that.
    disconnectSortControls();
    m_sortBy->setCurrentIndex(state.sortIndex);
    (state.descending ? m_descending : m_ascending)->setChecked(true);
    m_orderBox->setEnabled(state.sortIndex > 0);
    m_filterEdit->setText(state.filter);
    // setText does not emit editingFinished, so the restored filter has to be applied by hand.
    filterByName();
    connectSortControls();
}

void MediaCentral::sortByChanged(int index)
{
    m_orderBox->setEnabled(index > 0);
    const std::shared_ptr<INodeView> view = m_list->rootNodeView();
    if (!view)
        return;
    try {
        QString term = m_sortBy->itemData(index).toString();
        // The empty entry is stored as ascending whatever the buttons say. Index 1 with Descending
        // checked gives "MediaFile DESC" and stores 1; index 0 gives "" and stores 0.
        const bool descending = !term.isEmpty() && !m_ascending->isChecked();
        if (!term.isEmpty())
            term += m_ascending->isChecked() ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
        // The tiles picked stay the ones picked, on the places they are
        // sorted to: the list's Delete goes on with them.
        sortKeepingPick(m_list, term.toStdString());
        // Stored only after the sort went through; if it throws, the node keeps its earlier
        // choice.
        NodeState &state = stateOf(view);
        state.sortIndex = index;
        state.descending = descending ? 1 : 0;
    } catch (...) {
        showCurrentError(nullptr);
    }
}

void MediaCentral::sortOrderChanged()
{
    sortByChanged(m_sortBy->currentIndex());
}

void MediaCentral::filterByName()
{
    const std::shared_ptr<INodeView> view = m_list->rootNodeView();
    // Without a scope item there is nothing to filter, and the text is not remembered either.
    if (!view || !view->scopeItem())
        return;
    try {
        const QString text = m_filterEdit->text();
        view->scopeItem()->rootScopeItemAttr()->setWhereStr(mediaFilterWhereString(text.toStdString()));
        stateOf(view).filter = text;
    } catch (...) {
        showCurrentError(nullptr);
    }
}
