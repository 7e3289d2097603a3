/*
 * Lists the schema changes recorded on the server and exports the ticked ones to a file.
 * loadSyncEntries reads them through the administration session and passes them to setSyncEntries,
 * which keeps a copy in m_entries and builds one table row for each. accept asks for a file name,
 * collects copies of the ticked entries and writes them with writeExchangeFile. The link between
 * table and data is the position alone: row i stands for entry i.
 */
#include "pallwick/admin/uisyncentriesdialog.h"

#include "pallwick/admin/uiadmincommands.h"
#include "pallwick/kit/uicellwidgets.h"
#include "pallwick/admin/uiexchangefile.h"
#include "pallwick/uimain.h"
#include "pallwick/kit/uiprompt.h"
#include "pallwick/kit/uiservercalls.h"

#include "tessary/runtime/fwservicectx.h"
#include "tessary/runtime/fwsession.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservertaskprivate.h"
#include "tessary/runtime/svrinterface.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include "iexception.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The display text of an action; empty for an unknown one.
QString actionName(char action)
{
    switch (action) {
    case 'N':
        return QStringLiteral("NEW");
    case 'U':
        return QStringLiteral("UPDATE");
    case 'D':
        return QStringLiteral("DELETE");
    case 'M':
        return QStringLiteral("MOVE");
    default:
        return QString();
    }
}

} // namespace

UISyncEntriesDialog::UISyncEntriesDialog(QWidget *parent)
    : QDialog(parent), m_entries(std::make_unique<FwSyncEntries>())
{
    auto *layout = new QVBoxLayout(this);
    m_table = new QTableWidget(0, 7, this);
    m_table->setStyleSheet(QStringLiteral("QHeaderView::section { background-color:#F0F0F0 }"));
    m_table->verticalHeader()->hide();
    m_table->setHorizontalHeaderLabels({QStringLiteral("Ckeck"), QStringLiteral("Sync entry ID"),
                                        QStringLiteral("Action"), QStringLiteral("Type"), QStringLiteral("Name"),
                                        QStringLiteral("UpdateTS"), QStringLiteral("System schema version")});
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_table);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &UISyncEntriesDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &UISyncEntriesDialog::reject);
}

UISyncEntriesDialog::~UISyncEntriesDialog() = default;

void UISyncEntriesDialog::loadSyncEntries()
{
    // Emptied before the server is asked, so a call that throws leaves an empty table and not the
    // entries of an earlier load.
    m_entries->clear();
    m_table->setRowCount(0);
    UIMain *ui = UIMain::instance();
    IServerTask task;
    // Comes first because the service context below is taken from the task, not from the session.
    UIServerCalls::bindTask(task, ui->adminSession());
    // The cast gives null for a missing context as well as for one of another class; both end in
    // the exception below.
    auto *ctx = dynamic_cast<FwServiceCtx *>(task.p()->serviceCtx());
    if (!ctx || !ctx->svrInterface())
        throw IException(IEX_INTERNAL, "src/pallwick/uisyncentriesdialog", __LINE__,
                         "UISyncEntriesDialog::loadSyncEntries", "No server interface is bound to the service context");
    // Read into a local list, so the dialog's own list is replaced only after the server call has
    // returned.
    FwSyncEntries read;
    ctx->svrInterface()->readSyncEntries_i(&task, std::dynamic_pointer_cast<FwSession>(ui->adminSession()), read);
    setSyncEntries(read);
}

void UISyncEntriesDialog::setSyncEntries(const FwSyncEntries &entries)
{
    *m_entries = entries;
    m_table->clearContents();
    m_table->setRowCount(0);
    // Rows are added in the order of the entries, and accept uses the row number as the entry's
    // index. Sorting the table or leaving out a row here would export the wrong entries.
    for (int i = 0; i < m_entries->syncEntryCount(); ++i) {
        const FwSyncEntry *entry = m_entries->syncEntry(i);
        m_table->insertRow(i);
        // A new check box is unticked, so nothing is exported unless the person picks it. accept
        // finds the box again through cellCheckBox.
        setCellWidgetCentered(m_table, i, 0, new QCheckBox);
        m_table->setItem(i, 1, new QTableWidgetItem(QString::number(entry->syncEntryID())));
        const QString action = actionName(entry->action());
        // An unknown action is reported but does not drop the entry: the row stays, with an empty
        // action cell, and can still be ticked.
        if (action.isEmpty())
            showCritical(this, QStringLiteral("Error"),
                         QStringLiteral("Unknown action") + QChar::fromLatin1(entry->action()));
        else
            m_table->setItem(i, 2, new QTableWidgetItem(action));
        m_table->setItem(i, 3, new QTableWidgetItem(QString::fromStdString(typeName(entry->fwType()))));
        m_table->setItem(i, 4, new QTableWidgetItem(QString::fromStdString(entry->objectName())));
        m_table->setItem(i, 5,
                         new QTableWidgetItem(QString::fromStdString(entry->updateTS().toString(IDateTime::localFormat))));
        m_table->setItem(i, 6, new QTableWidgetItem(QString::number(entry->systemSchemaVersion())));
    }
    m_table->resizeColumnsToContents();
    // Has to follow resizeColumnsToContents, because the header's length is the sum of the column
    // widths: columns of 600 pixels in all give a dialog 650 wide.
    resize(m_table->horizontalHeader()->length() + 50, 800);
}

std::string UISyncEntriesDialog::typeName(int kind)
{
    switch (kind) {
    case IST_PACKAGE:
        return "Package";
    case IST_CLASS:
        return "Class";
    case IST_FIELD:
        return "Field";
    case IST_ASSOCIATION:
        return "Association";
    case IST_GENERALIZATION:
        return "Generalization";
    case IST_GROUP:
        return "Group";
    case IST_USER:
        return "User";
    case IST_GROUPUSER:
        return "Group-User";
    case IST_SCHEDTASK:
        return "Scheduled Task";
    default:
        // Each row with an unknown type opens its own box; the empty name then leaves the type
        // cell blank while the row is kept.
        showCritical(nullptr, QStringLiteral("Error"),
                     QStringLiteral("Unknown framework type ") + QString::number(kind));
        return std::string();
    }
}

void UISyncEntriesDialog::accept()
{
    try {
        const QString file = UIAdminDialogs::instance().saveFileName(this, QStringLiteral("Export schema changes"),
                                                                     QDir::homePath());
        // An empty name means that no file was chosen; the dialog stays open with its ticks.
        if (file.isEmpty())
            return;
        setCursor(Qt::WaitCursor);
        // The inner handler shows a failure while collecting or writing, after which the dialog
        // closes as accepted just as after a success. A failure in asking for the file name
        // reaches the outer handler instead, and the dialog stays open.
        try {
            FwSyncEntries checked;
            for (int row = 0; row < m_table->rowCount(); ++row) {
                QCheckBox *box = cellCheckBox(m_table, row, 0);
                // The export list gets copies of its own, so m_entries keeps its entries whatever
                // becomes of the list. A row without a check box counts as not ticked.
                if (box && box->checkState() == Qt::Checked)
                    checked.add(new FwSyncEntry(*m_entries->syncEntry(row)));
            }
            IServerTask task;
            UIServerCalls::bindTask(task, UIMain::instance()->adminSession());
            // Called even when no row is ticked, then with an empty list.
            writeExchangeFile(file.toStdString(), task, checked, /*trailingZeros=*/3);
            showInformation(this, QStringLiteral("Export"), tr("Scheme successfully exported"));
        } catch (...) {
            showCurrentException(this);
        }
        // Reached after success and failure alike, since the inner handler lets nothing through
        // unless showing the error itself throws.
        unsetCursor();
        QDialog::accept();
    } catch (...) {
        // Harmless when the failure came before the wait cursor was set, as unsetCursor then has
        // nothing to take back.
        unsetCursor();
        showCurrentException(this);
    }
}

void UISyncEntriesDialog::reject()
{
    QDialog::reject();
}
