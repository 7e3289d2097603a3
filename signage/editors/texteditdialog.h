// TextEditDialog: the window "Text Editor" in which a text item's text is
// edited as rich text.
#pragma once

#include <QDialog>

#include <string>

class MRichTextEdit;
class QDialogButtonBox;

/// The rich-text editor's window: an MRichTextEdit above Save and Cancel.
/// The caller loads the stored source with setText, runs the dialog and on
/// Save stores html() as the item's source and fixStyle(html()) as its
/// display text. GUI thread only; a top-level window owned by its caller.
class TextEditDialog : public QDialog {
    Q_OBJECT
public:
    TextEditDialog();

    /// Loads the stored HTML `source` (UTF-8) with the item's font family and
    /// horizontal alignment (1 left, 2 centre, any other right); the source's
    /// alignment attribute and body font are rewritten to them first.
    void setText(const std::string &source, const QString &fontFamily, int hAlignment);
    /// The editor's HTML with links added, as UTF-8. Never cut short: an
    /// embedded picture is kept whole, whatever its size.
    std::string html() const;
    /// The simplified HTML of `html` (see textedithtml::fixStyle).
    static std::string fixStyle(const std::string &html);

    MRichTextEdit *editor() const { return m_editor; }
    QDialogButtonBox *buttons() const { return m_buttons; }

private:
    MRichTextEdit *m_editor;
    QDialogButtonBox *m_buttons;
};
