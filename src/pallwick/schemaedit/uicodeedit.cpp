#include "pallwick/schemaedit/uicodeedit.h"

#include "pallwick/uimain.h"
#include "pallwick/kit/uiprompt.h"

#include "tessary/schema/fwclass.h"
#include "tessary/schema/fwsyncentries.h"
#include "tessary/schema/fwsyncentry.h"

#include <QCloseEvent>

UICodeEdit::UICodeEdit(FwClass *clazz, QWidget *parent) : QTextEdit(parent), m_class(clazz)
{
    setWindowTitle(QString::fromStdString(clazz->name()));
    setAcceptRichText(false);
    setPlainText(QString::fromStdString(clazz->code()));
    // Connected only now, so filling the editor is no change.
    connect(this, &QTextEdit::textChanged, this, &UICodeEdit::setChanged);
}

void UICodeEdit::setChanged()
{
    m_changed = true;
    setWindowTitle(tr("*%1").arg(QString::fromStdString(m_class->name())));
}

void UICodeEdit::closeEvent(QCloseEvent *event)
{
    if (!m_changed) {
        event->accept();
        return;
    }
    try {
        FwSyncEntries entries;
        FwClass *oldCopy = m_class->cloneLocal();
        FwClass *newCopy = m_class->cloneLocal();
        newCopy->setCode(toPlainText().toStdString());
        entries.add(new FwSyncEntry(oldCopy, newCopy, 'U', 1));
        // The server call applies the stored entry to the service's schema,
        // so the class holds the new code afterwards.
        saveSchemaEntries(&entries);
    } catch (...) {
        // The text would be lost with the window: it stays open instead.
        showCurrentException(this);
        event->ignore();
        return;
    }
    m_changed = false;
    event->accept();
}
