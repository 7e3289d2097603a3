/*
 * Lets the user pick one template from the node view shared with the template page, loading it
 * first when it does not exist yet. While the dialog is open it hides the node actions on the
 * shared scope item and keeps the former value for putting back. Ok and a double click both lead
 * to accept, which takes the template from the list's selection; accept, reject and the destructor
 * each restore the actions.
 */
#include "templates/templatechooserdialog.h"
#include "shell/errortext.h"

#include "templates/templatelist.h"
#include "shell/clientcontext.h"

#include "Template.h"

#include "pallwick/kit/uiprompt.h"
#include "common/iexception.h"
#include "tessary/view/inodeview.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

TemplateChooserDialog::TemplateChooserDialog(QWidget *parent)
    : QDialog(parent), m_list(new TemplateList(this)), m_buttons(new QDialogButtonBox(this))
{
    setObjectName(QStringLiteral("templateChooser"));
    ClientContext *context = ClientContext::instance();
    m_selected = Template::CreateRef(context->serviceCtx);
    setWindowTitle(tr("Choose Template"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    // Makes a double click emit doubleClicked instead of opening the editor, and suppresses the
    // context menu.
    m_list->setChooserMode(true);
    m_list->setNodeView(context->templateNodeView);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // load() creates the shared view and binds it to this list itself, so the setNodeView call
    // above matters only when the view already existed.
    if (!context->templateNodeView) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            m_list->load();
            QApplication::restoreOverrideCursor();
        } catch (const IException &e) {
            // Restored before the message box opens, so that the box does not appear under the
            // wait cursor.
            QApplication::restoreOverrideCursor();
            showCritical(nullptr, tr("Error"), QString::fromStdString(e.whatAll()));
        }
    }
    // Tested again rather than in an else branch, because the load just above may have created the
    // view. After a failed read there is still none and nothing to hide.
    if (context->templateNodeView) {
        if (auto item = context->templateNodeView->scopeItem()) {
            // Save before hiding: afterwards the item would report INA_NONE and the former actions
            // would be lost.
            m_savedNodeActions = item->visibleNodeActions();
            item->setVisibleNodeActions(INA_NONE);
            m_hiddenItem = item;
        }
    }
    connect(m_list, &QAbstractItemView::doubleClicked, this, &TemplateChooserDialog::listDoubleClicked);
    connect(m_list, &TemplateList::clickedValid, this, &TemplateChooserDialog::listClickedValid);

    QPushButton *ok = m_buttons->addButton(QDialogButtonBox::Ok);
    ok->setText(tr("Ok"));
    m_buttons->addButton(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &TemplateChooserDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &TemplateChooserDialog::reject);
    layout->addWidget(m_buttons);

    resize(750, 500);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint | Qt::CustomizeWindowHint |
                   Qt::WindowCloseButtonHint);
    // No press has hit a template yet; listClickedValid turns Ok on.
    ok->setEnabled(false);
}

TemplateChooserDialog::~TemplateChooserDialog()
{
    restoreNodeActions();
}

void TemplateChooserDialog::restoreNodeActions()
{
    // Held weakly: the scope item may be gone with the context already.
    if (auto item = m_hiddenItem.lock())
        item->setVisibleNodeActions(m_savedNodeActions);
    // Makes further calls do nothing. The destructor runs after accept or reject has restored
    // already, and a second restore would overwrite whatever was set on the shared item in
    // between.
    m_hiddenItem.reset();
}

// Goes by the list's selection, not by the state of Ok, which follows the last press. The early
// returns leave the dialog open with m_selected unchanged and the node actions still hidden; they
// come back only on the path that closes it.
void TemplateChooserDialog::accept()
{
    try {
        const auto views = m_list->selectedNodeViews();
        if (views.empty() || !views.front()) {
            showInformation(nullptr, tr("Format"), tr("Please choose a format"));
            return;
        }
        auto chosen = Template::fromFwNode(views.front()->node());
        if (!chosen) {
            showInformation(nullptr, tr("Format"), tr("Please choose a format"));
            return;
        }
        m_selected = chosen;
    } catch (...) {
        showCurrentError(nullptr);
        return;
    }
    restoreNodeActions();
    QDialog::accept();
}

// Cancel, the Escape key and the window's close button all arrive here, as QDialog turns the
// latter two into reject().
void TemplateChooserDialog::reject()
{
    restoreNodeActions();
    QDialog::reject();
}

void TemplateChooserDialog::listDoubleClicked(const QModelIndex &)
{
    accept();
}

void TemplateChooserDialog::listClickedValid(bool valid)
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(valid);
}
