/*
 * Shows the context menu of the platform table and renames one platform. A rename works with two
 * objects: the platform shown in the table and a copy read under the write lock. The new name goes
 * into the copy, the copy is saved, and only then is it merged into the shown platform. The lock
 * is held while the name dialog is open and is released by ID, so the release does not depend on
 * the copy.
 */
#include "devices/platformtable.h"
#include "shell/errortext.h"

#include "devices/platformactionhandler.h"
#include "devices/platformcentral.h"
#include "shell/clientcontext.h"

#include "Platform.h"

#include "pallwick/kit/uiprompt.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/inodeview.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

PlatformTable::PlatformTable(QWidget *parent) : INodeViewTable(parent, /*sortable=*/true)
{
    m_handler = new PlatformActionHandler(this);
    setActionHandler(m_handler);
    m_renameAction = new QAction(tr("Rename platform..."), this);
    connect(m_renameAction, &QAction::triggered, this, &PlatformTable::renamePlatform);
}

PlatformTable::~PlatformTable() = default;

void PlatformTable::contextMenuEvent(QContextMenuEvent *event)
{
    // Whole rows are selected only while the menu is open. The reset at the end stands outside the
    // try block, so it also runs when building the menu throws.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    try {
        std::unique_ptr<QMenu> menu(m_handler->createMenu());
        menu->addSeparator();
        // The menu does not take ownership of this action; it belongs to the table and is used
        // again by the next menu.
        menu->addAction(m_renameAction);
        // Several selected rows enable the entry too; renamePlatform() then answers with a
        // warning.
        m_renameAction->setEnabled(!selectedNodeViews().empty());
        menu->exec(event->globalPos());
    } catch (...) {
        showCurrentError(this);
    }
    setSelectionBehavior(QAbstractItemView::SelectItems);
}

void PlatformTable::renamePlatform()
{
    const std::vector<std::shared_ptr<INodeView>> selected = selectedNodeViews();
    if (selected.size() != 1) {
        showWarning(nullptr, tr("Warning"), tr("Please select just one platform"));
        return;
    }
    ClientContext *context = ClientContext::instance();
    setCursor(Qt::WaitCursor);
    std::shared_ptr<Platform> shown = Platform::fromFwNode(selected.front()->node());
    if (!shown || shown->isNull()) {
        unsetCursor();
        showWarning(nullptr, tr("Warning"), tr("No platform was selected!"));
        return;
    }
    const int64_t id = shown->id();
    std::shared_ptr<Platform> copy;
    // Lock and read: nothing is changed yet, so a failure only needs the
    // lock released.
    bool locked = false;
    try {
        context->ensureSessionOpen(*context);
        locked = context->lockObject(context->session, id, LockWrite);
        if (locked) {
            copy = Platform::CreateRef(context->serviceCtx);
            // For ID 42 the scope starts with Platform[ID == 42] and also brings the playlist
            // links, playlists, schedules and events.
            context->readNode(context->session, copy,
                              IScope::Create(context->serviceCtx, "Platform[ID == " + std::to_string(id) +
                                                                      "]{PlaylistAssoc{Playlist,Schedule{Event}}}"));
        }
    } catch (...) {
        // The text comes from the exception being handled, so it is taken before the further
        // server calls. Only when no lock was obtained is the server asked whether the platform is
        // gone.
        QString text = PlatformCentral::errorText();
        unsetCursor();
        if (locked)
            PlatformCentral::unlockQuietly(id);
        else if (PlatformCentral::platformGone(id))
            text = tr("Platform does not exist on the server. Please restart the software.");
        showCritical(nullptr, tr("Error"), text);
        return;
    }
    unsetCursor();
    // A refused lock can also come back as false instead of an exception. Nothing is held then, so
    // nothing is released.
    if (!locked) {
        showWarning(this, tr("Warning"), tr("Platform name is currently being edited by a different user."));
        return;
    }
    if (copy->isNull()) {
        showCritical(nullptr, tr("Error"), tr("Platform does not exist on the server. Please restart the software."));
        PlatformCentral::unlockQuietly(id);
        return;
    }

    try {
        QDialog dialog(this);
        dialog.setObjectName(QStringLiteral("renamePlatformDialog"));
        auto *edit = new QLineEdit(QString::fromStdString(shown->getName()), &dialog);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        buttons->button(QDialogButtonBox::Ok)->setText(tr("Ok"));
        buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
        connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(edit);
        layout->addWidget(buttons);
        if (dialog.exec() == QDialog::Accepted) {
            copy->setName(edit->text().toStdString());
            // Saved before the merge: a failed save leaves the shown
            // platform as the server holds it.
            try {
                // The name dialog may have been open for a long time, so the session is checked
                // again before the save.
                context->ensureSessionOpen(*context);
                context->saveNodeAndCommit(context->session, copy);
                shown->synchronize(copy, nullptr);
            } catch (...) {
                const QString text = PlatformCentral::errorText();
                PlatformCentral::rollbackQuietly({shown});
                showCritical(nullptr, tr("Error"), text);
            }
        }
    } catch (...) {
        showCurrentError(nullptr);
    }
    // Reached after Ok, Cancel and a failed save alike, because the handlers above do not return.
    PlatformCentral::unlockQuietly(id);

    setCursor(Qt::WaitCursor);
    try {
        // Runs after Cancel as well; icons already in memory are skipped. A failure here is only
        // logged, since the rename is already over.
        PlatformCentral::downloadIcons(shown);
    } catch (...) {
        logCurrentException("starting the icon downloads of a renamed platform");
    }
    unsetCursor();
}
