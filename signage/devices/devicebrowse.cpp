/*
 * Lists the devices in a read-only table and collects the ones the user picks. The constructor
 * does all the loading: a scope fixes the columns and children, the session is opened, the devices
 * are read once, and a node view joins collection and scope for the table. OK turns the selected
 * rows into devices in m_selected, which the caller fetches afterwards; an empty selection or an
 * error keeps the dialog open.
 */
#include "devices/devicebrowse.h"
#include "shell/errortext.h"

#include "devices/devicesteps.h"

#include "shell/clientcontext.h"

#include "Device.h"

#include "pallwick/kit/inodeviewtable.h"
#include "pallwick/kit/uiprompt.h"

#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/view/inodeview.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DeviceBrowse::DeviceBrowse(QWidget *parent) : QDialog(parent)
{
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    m_buttons->button(QDialogButtonBox::Ok)->setText(tr("Ok"));
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);

    ClientContext *context = ClientContext::instance();
    // The translated caption goes through quoted() because a translation may contain an
    // apostrophe, which would otherwise end the caption early and break the query.
    m_scope = IScope::Create(context->serviceCtx, "Device(Key " + devicesteps::quoted(tr("Key").toStdString(), '\'') +
                                                      ",Name){Playlist, Platform}");
    m_devices = DeviceV::Create(context->serviceCtx);
    // Must come before the read, which takes context->session as its argument.
    context->ensureSessionOpen(*context);
    context->readNode(context->session, m_devices, m_scope);

    m_nodeView = INodeView::Create(m_devices, m_scope);
    if (std::shared_ptr<IScopeItem> item = m_scope->findScopeItemByPath("Device"))
        item->rootScopeItemAttr()->setFieldPerm("*", IFP_READ);

    m_table = new INodeViewTable(m_nodeView, this, /*sortable=*/true);
    m_table->setBrowseMode(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSortingEnabled(true);
    m_table->resizeColumnsToContents();
    m_table->setColumnWidth(0, 200);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Select at least one device to publish on:"), this));
    layout->addWidget(m_table);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &DeviceBrowse::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &DeviceBrowse::reject);

    // Created here, not in accept(), so that selectedDevices() gives an empty collection rather
    // than a null pointer after a cancel.
    m_selected = DeviceV::Create(context->serviceCtx);
    resize(600, 800);
}

DeviceBrowse::~DeviceBrowse() = default;

void DeviceBrowse::accept()
{
    try {
        const std::vector<std::shared_ptr<INodeView>> views = m_table->selectedNodeViews();
        if (views.empty()) {
            showCritical(this, tr("Error"), tr("No device selected!"));
            return;
        }
        for (const std::shared_ptr<INodeView> &view : views)
            m_selected->Add(Device::fromFwNode(view->node()));
        // Closes the dialog last: when collecting a device throws, this is skipped and the error
        // is shown over the open dialog.
        QDialog::accept();
    } catch (...) {
        showCurrentError(this);
    }
}

void DeviceBrowse::reject()
{
    QDialog::reject();
    m_table->deleteLater();
}
