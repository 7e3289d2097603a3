/*
 * Shows log entries in a table whose query, columns and page size are fixed once by setup(). The
 * scope built there sets the server's order and the field permissions, and the column positions
 * found in it are what resizeEvent() shares the width by. Until setup() has run, those positions
 * are -1 and a resize leaves the column widths alone.
 */
#include "devices/logtable.h"

#include "devices/devicesteps.h"
#include "shell/clientcontext.h"

#include "Log.h"

#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/view/inodeview.h"

#include <QResizeEvent>

LogTable::LogTable(QWidget *parent) : INodeViewTable(parent, /*sortable=*/true)
{
    setSortingEnabled(true);
    sortByColumn(0, Qt::DescendingOrder);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

LogTable::~LogTable() = default;

void LogTable::setup()
{
    ClientContext *context = ClientContext::instance();
    m_entries = LogV::Create(context->serviceCtx);
    m_scope = IScope::Create(context->serviceCtx,
                             queryText(tr("Creation time"), tr("Device key"), tr("Device name")));
    std::shared_ptr<IScopeItem> root = m_scope->rootScopeItem();
    // The order matters with the read limit below: a read starts at the newest entries and stops
    // after 500.
    root->setOrderByStr("validFrom DESC");
    root->setVisibleNodeActions(static_cast<INodeAction>(0));
    root->rootScopeItemAttr()->setFieldPerm("*", IFP_READ);
    root->setReadLimit(kReadLimit);
    const char *terms[6] = {"validFrom", "DeviceKey", "DeviceName", "Status", "Playlist", "Details"};
    for (int i = 0; i < 6; ++i)
        m_columns[i] = root->indexOfTermByName(terms[i]);
    setNodeView(INodeView::Create(m_entries, m_scope));
}

std::string LogTable::queryText(const QString &creationTime, const QString &deviceKey, const QString &deviceName)
{
    const auto caption = [](const QString &text) { return devicesteps::quoted(text.toStdString(), '\''); };
    return "Log(validFrom " + caption(creationTime) + ", DeviceKey " + caption(deviceKey) + ", DeviceName "
           + caption(deviceName) + ", Status, Playlist, Details)";
}

void LogTable::resizeEvent(QResizeEvent *event)
{
    INodeViewTable::resizeEvent(event);
    static const int percent[6] = {10, 10, 15, 10, 15, 40};
    const int width = event->size().width();
    // The division rounds down: at a width of 1005 the columns get 100, 100, 150, 100, 150 and
    // 402, which leaves 3 pixels over.
    for (int i = 0; i < 6; ++i)
        if (m_columns[i] >= 0)
            setColumnWidth(m_columns[i], width * percent[i] / 100);
}
