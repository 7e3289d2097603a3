#include "devices/eventtable.h"

#include "shell/clientcontext.h"

#include "Event.h"

#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/view/inodeview.h"

#include <QHeaderView>
#include <QStringList>

namespace {

std::string quoted(const QString &text)
{
    return "\"" + text.toStdString() + "\"";
}

} // namespace

EventTable::EventTable(QWidget *parent) : INodeViewTable(parent, /*sortable=*/true)
{
    m_repeatTypeTerm = "CASE WHEN repeatType == 1 THEN " + quoted(tr("Day")) + " WHEN repeatType == 2 THEN " +
                       quoted(tr("Week")) + " WHEN repeatType == 3 THEN " + quoted(tr("Month")) +
                       " WHEN repeatType == 4 THEN " + quoted(tr("Year")) + " ELSE \"Unknown\" END";
}

EventTable::~EventTable() = default;

QString EventTable::weekDaysText(int mask)
{
    const QString names[7] = {tr("Mon."), tr("Tue."), tr("Wed."), tr("Thu."), tr("Fri."), tr("Sat."), tr("Sun.")};
    QStringList parts;
    for (int i = 0; i < 7; ++i) {
        if (mask & (1 << i))
            parts << names[i];
    }
    return parts.join(QStringLiteral(", "));
}

std::string EventTable::scopeString() const
{
    return "Event(startDate '" + tr("Start Date").toStdString() + "', endDate '" + tr("End Date").toStdString() +
           "', startTime '" + tr("Start Time").toStdString() + "', endTime '" + tr("End Time").toStdString() +
           "', " + m_repeatTypeTerm + " '" + tr("Repeat Type").toStdString() + "', repeatFrequency '" +
           tr("Repeat Frequency").toStdString() + "', weekDays '" + tr("Week Days").toStdString() + "')";
}

void EventTable::setEvents(std::shared_ptr<EventV> events)
{
    bindEvents(events, scopeString());
}

void EventTable::bindEvents(const std::shared_ptr<EventV> &events, const std::string &scopeText)
{
    ClientContext *context = ClientContext::instance();
    auto scope = IScope::Create(context->serviceCtx, scopeText);
    std::shared_ptr<IScopeItem> root = scope->rootScopeItem();
    root->rootScopeItemAttr()->setFieldPerm("*", IFP_READ);
    root->setVisibleNodeActions(INA_NONE);
    auto nodeView = INodeView::Create(events, scope);
    nodeView->sortByTerms("startDate, startTime");
    m_scope = scope;
    m_nodeView = nodeView;
    m_weekDaysColumn = root->indexOfTermByName("weekDays");
    setNodeView(nodeView);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    horizontalHeader()->setStretchLastSection(true);
}

QVariant EventTable::data(const std::shared_ptr<INodeView> &nodeView, int column, int role) const
{
    if (column == m_weekDaysColumn && m_weekDaysColumn >= 0 && role == Qt::DisplayRole && nodeView) {
        if (auto event = Event::fromFwNode(nodeView->node()))
            return weekDaysText(event->getWeekDays());
    }
    return IAbstractItemView::data(nodeView, column, role);
}
