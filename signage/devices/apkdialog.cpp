/*
 * Shows the stored packages in a table, changes them on the server and notes the picked one for
 * the caller. The constructor builds the widgets and then reads the list into m_packages, which
 * the table shows through a node view and which uploads and deletions change as well. An upload
 * adds its rows first and then saves the list, while a deletion is committed on the server before
 * its row goes. The choice made in accept is meant to be read once exec has returned.
 */
#include "devices/apkdialog.h"
#include "shell/errortext.h"

#include "devices/devicesteps.h"
#include "shell/clientcontext.h"

#include "Apk.h"

#include "pallwick/kit/inodeviewtable.h"
#include "pallwick/kit/uiprompt.h"

#include "tessary/graph/ifileinfo.h"
#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/scope/iscopeitemattr.h"
#include "tessary/view/inodeview.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

ApkDialog::ApkDialog(QWidget *parent) : QDialog(parent)
{
    m_load = new QPushButton(tr("Load Apk..."), this);
    m_load->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_delete = new QPushButton(tr("Delete Apk..."), this);
    m_delete->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_delete->setEnabled(false);

    auto *option = new QGroupBox(tr("Delete playlists on device during update:"), this);
    // Both radio buttons have the group box as parent, which makes them exclusive. Neither starts
    // checked, so the user has to decide: accept refuses to close the dialog until one is.
    m_yes = new QRadioButton(tr("Yes"), option);
    m_no = new QRadioButton(tr("No"), option);
    auto *optionRow = new QHBoxLayout(option);
    optionRow->addWidget(m_yes);
    optionRow->addWidget(m_no);

    m_table = new INodeViewTable(this, /*sortable=*/true);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Ok stays off, like Delete above, until enableButtons finds a picked row; after a failed read
    // that slot is not connected.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);

    auto *buttonColumn = new QVBoxLayout;
    buttonColumn->addWidget(m_load, 0, Qt::AlignTop);
    buttonColumn->addWidget(m_delete, 0, Qt::AlignTop);
    buttonColumn->addStretch();
    auto *row = new QHBoxLayout;
    row->addLayout(buttonColumn);
    row->addStretch();
    row->addWidget(option, 0, Qt::AlignTop);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table, /*stretch=*/1);
    layout->addLayout(row);
    layout->addWidget(m_buttons);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &ApkDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &ApkDialog::reject);
    connect(m_load, &QPushButton::clicked, this, &ApkDialog::loadApkFile);
    connect(m_delete, &QPushButton::clicked, this, &ApkDialog::deleteApkFile);

    readPackages();
    resize(600, 800);
}

ApkDialog::~ApkDialog() = default;

void ApkDialog::readPackages()
{
    ClientContext *context = ClientContext::instance();
    // Created outside the guarded step, so the list exists even when the read fails; uploadFiles
    // and deleteApkFile use it without a null test.
    m_packages = ApkV::Create(context->serviceCtx);
    devicesteps::guarded(this, [&] {
        m_scope = IScope::Create(context->serviceCtx,
                                 "Apk(ApkFile " + devicesteps::quoted(tr("Apk file").toStdString(), '\'') + ")");
        m_scope->rootScopeItem()->rootScopeItemAttr()->setFieldPerm("*", IFP_READ);
        m_scope->rootScopeItem()->setVisibleNodeActions(static_cast<INodeAction>(0));
        context->ensureSessionOpen(*context);
        context->readNode(context->session, m_packages, m_scope);
        m_nodeView = INodeView::Create(m_packages, m_scope);
        m_table->setNodeView(m_nodeView);
        // A Qt view gets a new selection model when a model is set on it, so the connection is
        // made only after setNodeView.
        connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &ApkDialog::enableButtons);
    });
}

bool ApkDialog::deletePlaylists() const
{
    // False stands for No and for no choice at all; accept rules out the second, so after an
    // accepted dialog it means No.
    return m_yes->isChecked();
}

void ApkDialog::enableButtons(const QItemSelection &, const QItemSelection &)
{
    // What the table holds picked, not the range the change reports: when
    // the picked row is deleted, the table picks the next one and reports
    // that change with empty ranges.
    const bool any = m_table->selectionModel()->hasSelection();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(any);
    m_delete->setEnabled(any);
}

bool ApkDialog::uploadFiles(const QStringList &paths)
{
    ClientContext *context = ClientContext::instance();
    return devicesteps::guarded(
        this,
        [&] {
            for (const QString &path : paths) {
                std::shared_ptr<Apk> package = Apk::Create(context->serviceCtx);
                std::shared_ptr<IFileInfo> file = package->getApkFile();
                if (!file) {
                    file = IFileInfo::Create();
                    package->setApkFile(file);
                }
                file->setFilePath(path.toStdString(), /*setName=*/true);
                m_packages->Add(package);
            }
            context->ensureSessionOpen(*context);
            context->saveNodeAndCommit(context->session, m_packages);
        },
        {m_packages});
}

void ApkDialog::loadApkFile()
{
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(tr("Apk file (*.apk)"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    uploadFiles(dialog.selectedFiles());
}

void ApkDialog::deleteApkFile()
{
    if (!askYesNo(this, tr("Delete item"), tr("Do you really want to delete this apk file?")))
        return;
    // Read after the question, so the selection counts as it stands when the user has answered;
    // single selection makes front the only entry.
    const std::vector<std::shared_ptr<INodeView>> views = m_table->selectedNodeViews();
    if (views.empty())
        return;
    ClientContext *context = ClientContext::instance();
    std::shared_ptr<Apk> package = Apk::fromFwNode(views.front()->node());
    devicesteps::guarded(
        this,
        [&] {
            auto scope = IScope::Create(context->serviceCtx, "Apk");
            context->ensureSessionOpen(*context);
            context->deleteNode(context->session, package, scope);
            context->commitSession(context->session);
            // Reached only when the commit did not throw, so a refused deletion leaves the row.
            // indexOf reports a missing entry as the largest uint64_t value, which must not reach
            // Delete.
            const uint64_t index = m_packages->indexOf(package);
            if (index != static_cast<uint64_t>(-1))
                m_packages->Delete(index);
            // The deletion is already committed, so the backup goes too and a later rollback of
            // the list does not start from the old rows.
            m_packages->clearBackup();
        },
        {m_packages});
}

void ApkDialog::accept()
{
    // Exceptions must not leave a slot into Qt's event loop, so they are shown here and the dialog
    // stays open.
    try {
        if (!m_yes->isChecked() && !m_no->isChecked()) {
            showCritical(this, tr("Error"),
                         tr("Choose option ") + QStringLiteral("\"") + tr("Delete playlists during update")
                             + QStringLiteral("\""));
            return;
        }
        const std::vector<std::shared_ptr<INodeView>> views = m_table->selectedNodeViews();
        // Set before QDialog::accept, which ends exec; without a picked row it stays empty, and
        // updateApk then does nothing.
        if (!views.empty())
            m_selected = Apk::fromFwNode(views.front()->node());
        QDialog::accept();
    } catch (...) {
        showCurrentError(this);
    }
}
