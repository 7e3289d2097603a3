/*
 * Shows a schedule's events by binding them to a translated scope and a sorted node view. The
 * constructor prepares the repeat-type term, scopeString puts it among the columns, and bindEvents
 * builds scope and view from that text. The week-day column carries the raw mask, which data
 * replaces with day names when a cell is displayed.
 */
#include "devices/eventtable.h"

#include "devices/devicesteps.h"

#include "shell/clientcontext.h"

#include "Event.h"

#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/view/inodeview.h"

#include <QHeaderView>
#include <QStringList>

namespace {

/// A translated text as a literal of the query language: a value in double
/// quotes, a caption in single quotes, escaped whatever the text holds.
std::string quoted(const QString &text, char quote = '"')
{
    return devicesteps::quoted(text.toStdString(), quote);
}

std::string caption(const QString &text)
{
    return quoted(text, '\'');
}

} // namespace

EventTable::EventTable(QWidget *parent) : INodeViewTable(parent, /*sortable=*/true)
{
    // The query language turns the number into a name, so data needs no case for this column. The
    // names are translated once, at construction; a value outside 1 to 4 reads "Unknown".
    m_repeatTypeTerm = "CASE WHEN repeatType == 1 THEN " + quoted(tr("Day")) + " WHEN repeatType == 2 THEN " +
                       quoted(tr("Week")) + " WHEN repeatType == 3 THEN " + quoted(tr("Month")) +
                       " WHEN repeatType == 4 THEN " + quoted(tr("Year")) + " ELSE \"Unknown\" END";
}

EventTable::~EventTable() = default;

QString EventTable::weekDaysText(int mask)
{
    const QString names[7] = {tr("Mon."), tr("Tue."), tr("Wed."), tr("Thu."), tr("Fri."), tr("Sat."), tr("Sun.")};
    QStringList parts;
    // A mask of 5 gives "Mon., Wed."; bits above 6 are ignored.
    for (int i = 0; i < 7; ++i) {
        if (mask & (1 << i))
            parts << names[i];
    }
    return parts.join(QStringLiteral(", "));
}

std::string EventTable::scopeString() const
{
    return "Event(startDate " + caption(tr("Start Date")) + ", endDate " + caption(tr("End Date")) +
           ", startTime " + caption(tr("Start Time")) + ", endTime " + caption(tr("End Time")) + ", " +
           m_repeatTypeTerm + " " + caption(tr("Repeat Type")) + ", repeatFrequency " +
           caption(tr("Repeat Frequency")) + ", weekDays " + caption(tr("Week Days")) + ")";
}

void EventTable::setEvents(std::shared_ptr<EventV> events)
{
    // scopeString is virtual, so a subclass can change the columns and keep this binding.
    bindEvents(events, scopeString());
}

void EventTable::bindEvents(const std::shared_ptr<EventV> &events, const std::string &scopeText)
{
    ClientContext *context = ClientContext::instance();
    auto scope = IScope::Create(context->serviceCtx, scopeText);
    std::shared_ptr<IScopeItem> root = scope->rootScopeItem();
    // Read permission on every field and no node actions keep the rows read-only.
    root->rootScopeItemAttr()->setFieldPerm("*", IFP_READ);
    root->setVisibleNodeActions(INA_NONE);
    auto nodeView = INodeView::Create(events, scope);
    nodeView->sortByTerms("startDate, startTime");
    m_scope = scope;
    m_nodeView = nodeView;
    // Looked up by name, since a subclass's scope may place the column elsewhere, and before
    // setNodeView, because data compares against it.
    m_weekDaysColumn = root->indexOfTermByName("weekDays");
    setNodeView(nodeView);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    horizontalHeader()->setStretchLastSection(true);
}

QVariant EventTable::data(const std::shared_ptr<INodeView> &nodeView, int column, int role) const
{
    // Other roles, and nodes that are not an Event, fall through to the base class.
    if (column == m_weekDaysColumn && m_weekDaysColumn >= 0 && role == Qt::DisplayRole && nodeView) {
        if (auto event = Event::fromFwNode(nodeView->node()))
            return weekDaysText(event->getWeekDays());
    }
    return IAbstractItemView::data(nodeView, column, role);
}
