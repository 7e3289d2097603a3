/*
 * Wraps the rich-text editor widget in a dialog: stored source goes in through setText, which
 * rewrites it before loading, and comes out as linked HTML or, after fixStyle, as display text.
 */
#include "editors/texteditdialog.h"

#include "editors/textedithtml.h"
#include "editors/texteditrich.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPushButton>

TextEditDialog::TextEditDialog() : QDialog(nullptr)
{
    setWindowTitle(tr("Text Editor"));
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setMinimumSize(400, 400);
    m_editor = new MRichTextEdit(this);
    m_buttons = new QDialogButtonBox(this);
    m_buttons->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
    m_buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    // The button roles decide which signal fires: Save ends exec() as accepted, Cancel as
    // rejected. Neither stores anything here; the caller reads html().
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QGridLayout(this);
    layout->addWidget(m_editor, 0, 0);
    layout->addWidget(m_buttons, 1, 0);
}

void TextEditDialog::setText(const std::string &source, const QString &fontFamily, int hAlignment)
{
    // Font and alignment written inside the source are rewritten first, because HTML being loaded
    // brings its own formatting with it.
    const std::string text = textedithtml::rewriteSource(source, fontFamily, hAlignment);
    m_editor->setText(QString::fromStdString(text), fontFamily, hAlignment);
}

std::string TextEditDialog::html() const
{
    return m_editor->linkedHtml().toStdString();
}

std::string TextEditDialog::fixStyle(const std::string &html)
{
    return textedithtml::fixStyle(html);
}
