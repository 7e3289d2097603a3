/*
 * Shows the device log page by page behind a filter of device name and time range. load turns the
 * filter row into a condition on the table's scope and starts again at the first page; forward and
 * backwards then move through the same result by changing the fetch direction. All three go
 * through read, which does the server round trip, and afterwards set the Newer and Older buttons
 * from what came back. The table needs its scope first; without it they do nothing.
 */
#include "devices/logcentral.h"
#include "shell/errortext.h"

#include "devices/devicesteps.h"
#include "devices/logtable.h"
#include "shell/clientcontext.h"
#include "shell/progresssynctask.h"

#include "Device.h"
#include "Log.h"

#include "pallwick/kit/uiprompt.h"

#include "common/iexception.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

constexpr const char *kSource = "signage/devices/logcentral";

// The mask's literals alone: the field was left empty.
bool isEmptyField(const QString &text)
{
    // QLineEdit leaves the unfilled positions of its mask out of text(), so the separators remain.
    // A half-filled field such as "12.03. ::" does not match and goes on to dateLiteral.
    return text == QLatin1String(".. ::");
}

// `text` ("dd.MM.yyyy hh:mm:ss") as a date-time literal of the query language.
std::string dateLiteral(const QString &text)
{
    // The mask lets digits be missing and does not know the calendar, so partial input and dates
    // such as 31.02.2024 are caught here. "05.03.2024 14:30:00" becomes D"2024-03-05 14:30:00".
    const QDateTime moment = QDateTime::fromString(text, QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    if (!moment.isValid())
        throw IException(IEX_INTERNAL, kSource, __LINE__, "LogCentral::load",
                         QCoreApplication::translate("LogCentral", "Date is not valid: ").toStdString()
                             + text.toStdString());
    return "D\"" + moment.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString() + "\"";
}

} // namespace

LogCentral::LogCentral(QWidget *parent) : QWidget(parent), m_toolBar(new QToolBar(this))
{
    m_toolBar->setObjectName(QStringLiteral("logToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->hide();

    auto *frame = new QFrame(this);
    // The filter row may be clipped rather than widen the main window.
    frame->setMinimumWidth(1);
    auto *row = new QHBoxLayout(frame);
    m_reset = new QPushButton(tr("Reset filter"), frame);
    m_devices = new QComboBox(frame);
    // The blank first entry stands for no device filter; resetFilter relies on it being index 0.
    m_devices->addItem(QString());
    m_from = new QLineEdit(frame);
    m_to = new QLineEdit(frame);
    for (QLineEdit *edit : {m_from, m_to}) {
        edit->setInputMask(QStringLiteral("00.00.0000 00:00:00"));
        edit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    m_load = new QPushButton(tr("Load"), frame);
    m_newer = new QPushButton(tr("Newer"), frame);
    m_older = new QPushButton(tr("Older"), frame);
    row->addWidget(m_reset);
    row->addWidget(m_devices);
    row->addWidget(m_from);
    row->addWidget(m_to);
    row->addWidget(m_load);
    row->addWidget(m_newer);
    row->addWidget(m_older);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_table = new LogTable(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    layout->addWidget(m_table);

    m_task = std::make_unique<ProgressSyncTask>(tr("Loading log entries..."), this);
    m_task->setProgressBarHidden(true);

    connect(m_reset, &QPushButton::clicked, this, &LogCentral::resetFilter);
    connect(m_load, &QPushButton::clicked, this, &LogCentral::load);
    // Older pages forward through the result, Newer pages backwards.
    connect(m_older, &QPushButton::clicked, this, &LogCentral::forward);
    connect(m_newer, &QPushButton::clicked, this, &LogCentral::backwards);
}

LogCentral::~LogCentral() = default;

// Builds the condition from the parts that are filled in; with none it is empty. Throws when a
// date field is filled but is no valid date.
std::string LogCentral::filterText(const QString &deviceName, const QString &from, const QString &to)
{
    std::string device;
    if (!deviceName.isEmpty())
        device = "DeviceName == " + devicesteps::quoted(deviceName.toStdString());
    std::string dates;
    if (!isEmptyField(from) || !isEmptyField(to)) {
        // An open side gets a far bound, so one filled field is enough: with only a start, entries
        // up to the end of 9999 match.
        const std::string lower = isEmptyField(from) ? "D\"2001-01-01 00:00:00.000\"" : dateLiteral(from);
        const std::string upper = isEmptyField(to) ? "D\"9999-12-31 23:59:59.000\"" : dateLiteral(to);
        dates = lower + " <= validFrom && validFrom <= " + upper;
    }
    if (!device.empty() && !dates.empty())
        return device + " && " + dates;
    // At most one part is filled here, so joining them gives that part or an empty text.
    return device + dates;
}

void LogCentral::loadDeviceNames()
{
    ClientContext *context = ClientContext::instance();
    if (!context->deviceV)
        return;
    // Appends behind the blank entry without clearing the list, so a second call would list the
    // names twice.
    for (uint64_t i = 0; i < context->deviceV->size(); ++i)
        m_devices->addItem(QString::fromStdString(context->deviceV->at(i)->getName()));
}

void LogCentral::resetFilter()
{
    // Changes the input fields alone; the shown entries stay until the next load.
    m_devices->setCurrentIndex(0);
    m_from->clear();
    m_to->clear();
}

bool LogCentral::read()
{
    ClientContext *context = ClientContext::instance();
    // The table is disabled while its entries are being replaced. The outcome is kept in `ok` so
    // that the table is enabled again after a failed read too.
    m_table->setEnabled(false);
    const bool ok = devicesteps::guarded(this, [&] {
        context->ensureSessionOpen(*m_task);
        m_task->readNode(context->session, m_table->entries(), m_table->scope());
    });
    m_table->setEnabled(true);
    return ok;
}

void LogCentral::load()
{
    if (!m_table->scope())
        return; // not set up yet: the main window sets the table up first
    std::string filter;
    try {
        filter = filterText(m_devices->currentText(), m_from->text(), m_to->text());
        // Set even when empty, so it replaces the condition of the previous load. If a date is
        // refused, this line is not reached and the old condition stays.
        m_table->scope()->rootScopeItem()->rootScopeItemAttr()->setWhereStr(filter);
    } catch (...) {
        showCurrentError(this);
        return;
    }
    // A new filter makes the old position meaningless, so reading restarts at the first page,
    // which has nothing newer before it.
    m_table->entries()->setFetchOffset(0);
    m_table->entries()->setFetchDirection(IFetchDirection::Forward);
    m_newer->setEnabled(false);
    if (!read())
        return;
    // A full page is taken as a sign that more follow. If the result ends exactly at the limit,
    // Older stays enabled and the next page is empty.
    m_older->setEnabled(m_table->entries()->size() >= static_cast<uint64_t>(LogTable::kReadLimit));
}

void LogCentral::forward()
{
    if (!m_table->scope())
        return;
    m_table->entries()->setFetchDirection(IFetchDirection::Forward);
    // After a failed read both buttons keep their state.
    if (!read())
        return;
    if (m_table->entries()->size() < static_cast<uint64_t>(LogTable::kReadLimit))
        m_older->setEnabled(false);
    m_newer->setEnabled(true);
}

void LogCentral::backwards()
{
    if (!m_table->scope())
        return;
    m_table->entries()->setFetchDirection(IFetchDirection::Backwards);
    if (!read())
        return;
    // An offset of no more than one page means that the first page is reached.
    if (m_table->entries()->fetchOffset() <= static_cast<uint64_t>(LogTable::kReadLimit))
        m_newer->setEnabled(false);
    // This page was reached by going back, so there is an older one to return to.
    m_older->setEnabled(true);
}

void LogCentral::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs each time the page is shown, so coming back to it starts at the first page with the
    // filter as it stands.
    load();
}
