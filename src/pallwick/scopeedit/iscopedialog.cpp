/*
 * Puts a scope editor over a clone of the caller's list, so edits gather in the clone until the OK
 * button reaches accept, which synchronizes them into the source and only then lets QDialog close.
 * The private object, a Qt child, holds both lists for as long as the dialog exists.
 */
#include "pallwick/scopeedit/iscopedialog.h"
#include "pallwick/scopeedit/iscopedialog_p.h"

#include "pallwick/kit/uiprompt.h"
#include "pallwick/scopeedit/uiscopeedit.h"
#include "tessary/scope/fwscopev.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QVBoxLayout>

IScopeDialogPrivate::IScopeDialogPrivate(IScopeDialog *dialog) : QObject(dialog), dialog(dialog) {}

IScopeDialog::IScopeDialog(const std::shared_ptr<IScopeV> &scopes, QWidget *parent)
    : QDialog(parent), d(new IScopeDialogPrivate(this))
{
    d->source = scopes;
    // A null list gives the editor an empty one to work on, and accept then has no source to merge
    // into.
    d->copy = scopes ? scopes->clone() : std::make_shared<FwScopeV>();
    d->scopeWidget = new UIScopeWidget(d->copy, this);
    d->buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(d->buttons, &QDialogButtonBox::accepted, this, &IScopeDialog::accept);
    connect(d->buttons, &QDialogButtonBox::rejected, this, &IScopeDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(d->scopeWidget);
    layout->addWidget(d->buttons);
    setWindowIcon(d->scopeWidget->windowIcon());
    // The editor's title names its scope type; the dialog shows it.
    connect(d->scopeWidget, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
    installEventFilter(this);
}

IScopeDialog::~IScopeDialog() = default;

void IScopeDialog::accept()
{
    try {
        auto source = std::dynamic_pointer_cast<FwScopeV>(d->source);
        if (source)
            source->synchronize(std::dynamic_pointer_cast<FwScopeV>(d->copy));
    } catch (...) {
        showCurrentException(this);
        return;
    }
    QDialog::accept();
}

void IScopeDialog::reject()
{
    QDialog::reject();
}

bool IScopeDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The dialog filters its own events, so a Return or Enter that a child leaves unhandled stops
    // here, before QDialog can click its default button.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
