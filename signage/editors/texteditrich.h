// MRichTextEdit: the rich-text editor widget, a row of formatting buttons
// above the image-aware text edit.
#pragma once

#include <QTextCharFormat>
#include <QWidget>

class MTextEdit;
class QToolButton;

/// The editor of a text item's rich text: undo, redo, clipboard, bold,
/// italic, underline, strike-out, text and background colour above an
/// MTextEdit (black base, white text). GUI thread only; owned by its parent.
class MRichTextEdit : public QWidget {
    Q_OBJECT
public:
    explicit MRichTextEdit(QWidget *parent = nullptr);

    /// The edit's HTML with links around e-mail addresses and URLs that are
    /// not links yet.
    QString linkedHtml() const;
    MTextEdit *textEdit() const { return m_edit; }

    QToolButton *boldButton() const { return m_bold; }
    QToolButton *italicButton() const { return m_italic; }
    QToolButton *underlineButton() const { return m_underline; }
    QToolButton *strikeOutButton() const { return m_strikeOut; }
    QToolButton *pasteButton() const { return m_paste; }

    /// The language part of the format icons' names: "de" when the user
    /// setting "Language" is exactly "de-DE", else "en".
    static QString iconLanguage();

public slots:
    /// Loads `text` with `fontFamily` at 15 points and the alignment
    /// `hAlignment` (1 left, 2 centred, any other right): HTML when the text
    /// starts with "<", else plain text.
    void setText(const QString &text, const QString &fontFamily, int hAlignment);
    void clearSource();
    void setPlainText(const QString &text);
    void setHtml(const QString &text);
    void textRemoveFormat();
    void textRemoveAllFormat();
    void textBold();
    void textUnderline();
    void textStrikeout();
    void textItalic();
    void textSize(const QString &points);
    void textLink(bool checked);
    void textFgColor();
    void textBgColor();
    void textBgTransparent();
    void slotCurrentCharFormatChanged(const QTextCharFormat &format);
    void slotCursorPositionChanged();
    void slotClipboardDataChanged();
    void insertImage();
    void textSource();

    void updateFgColorIcon(const QColor &colour);
    void updateBgColorIcon(const QColor &colour);

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    void mergeFormatOnWordOrSelection(const QTextCharFormat &format, bool intoCurrent = true);
    void setAlignmentCode(int hAlignment);
    static QIcon colourSquare(const QColor &colour);

    MTextEdit *m_edit;
    QToolButton *m_undo;
    QToolButton *m_redo;
    QToolButton *m_cut;
    QToolButton *m_copy;
    QToolButton *m_paste;
    QToolButton *m_bold;
    QToolButton *m_italic;
    QToolButton *m_underline;
    QToolButton *m_strikeOut;
    QToolButton *m_fgColor;
    QToolButton *m_bgColor;
};
