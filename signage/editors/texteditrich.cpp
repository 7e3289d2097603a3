/*
 * Builds a toolbar around a text edit and keeps the two in step. Clicks on the toolbar become
 * partial character formats that are merged into the selection or the word at the cursor, while
 * the edit's signals flow back to set button states and colour icons. Text enters through setText,
 * as HTML or plain text, and leaves through linkedHtml, which adds links to a copy. Format
 * handlers hang on clicked, which a programmatic setChecked does not emit, so refreshing the
 * buttons from the cursor never reformats the text.
 */
#include "editors/texteditrich.h"

#include "editors/textedit.h"
#include "editors/textedithtml.h"
#include "shell/clientcontext.h"

#include "tessary/runtime/iservicectx.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QInputDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The parent owns the button. An empty key sequence means that the button gets no shortcut.
QToolButton *textButton(QWidget *parent, const QString &text, const QKeySequence &keys)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    if (!keys.isEmpty())
        button->setShortcut(keys);
    return button;
}

// The icon is a resource picked by name and language, for example ":/images/bold_en.png". The
// button is checkable, and Qt flips the state before it emits clicked, so a handler reading
// isChecked() sees the new state.
QToolButton *formatButton(QWidget *parent, const QString &name, const QKeySequence &keys)
{
    auto *button = new QToolButton(parent);
    button->setIcon(QIcon(QStringLiteral(":/images/%1_%2.png").arg(name, MRichTextEdit::iconLanguage())));
    button->setCheckable(true);
    if (!keys.isEmpty())
        button->setShortcut(keys);
    return button;
}

} // namespace

// Reads the user's language from an INI settings file named after the running service, or after a
// fixed application name when there is no client context or service context. Only the exact value
// "de-DE" selects "de"; a missing entry or any other value gives "en", so the icon name always has
// a suffix.
QString MRichTextEdit::iconLanguage()
{
    ClientContext *context = ClientContext::instance();
    const QString application = context && context->serviceCtx
                                    ? QString::fromStdString(context->serviceCtx->serviceName())
                                    : QStringLiteral("VelkarisTQ");
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("VELKARIS"), application);
    return settings.value(QStringLiteral("Language")).toString() == QLatin1String("de-DE") ? QStringLiteral("de")
                                                                                            : QStringLiteral("en");
}

MRichTextEdit::MRichTextEdit(QWidget *parent) : QWidget(parent)
{
    m_edit = new MTextEdit(this);
    QPalette palette = m_edit->palette();
    // All three groups are set so that the text stays white on black when the window loses focus
    // or the widget is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::black);
        palette.setColor(group, QPalette::Text, Qt::white);
    }
    m_edit->setPalette(palette);

    auto *toolbar = new QWidget(this);
    auto *row = new QHBoxLayout(toolbar);
    row->setContentsMargins(0, 0, 0, 0);

    m_undo = textButton(toolbar, tr("Undo"), QKeySequence::Undo);
    m_redo = textButton(toolbar, tr("Redo"), QKeySequence::Redo);
    m_cut = textButton(toolbar, tr("Cut"), QKeySequence::Cut);
    m_copy = textButton(toolbar, tr("Copy"), QKeySequence::Copy);
    m_paste = textButton(toolbar, tr("Paste"), QKeySequence::Paste);
    // The edit reports undo, redo and copy availability only when it changes, so the buttons must
    // start in the state of an empty document without a selection.
    m_undo->setEnabled(false);
    m_redo->setEnabled(false);
    m_cut->setEnabled(false);
    m_copy->setEnabled(false);
    connect(m_undo, &QToolButton::clicked, m_edit, &QTextEdit::undo);
    connect(m_redo, &QToolButton::clicked, m_edit, &QTextEdit::redo);
    connect(m_cut, &QToolButton::clicked, m_edit, &QTextEdit::cut);
    connect(m_copy, &QToolButton::clicked, m_edit, &QTextEdit::copy);
    connect(m_paste, &QToolButton::clicked, m_edit, &QTextEdit::paste);
    connect(m_edit, &QTextEdit::undoAvailable, m_undo, &QToolButton::setEnabled);
    connect(m_edit, &QTextEdit::redoAvailable, m_redo, &QToolButton::setEnabled);
    connect(m_edit, &QTextEdit::copyAvailable, m_cut, &QToolButton::setEnabled);
    connect(m_edit, &QTextEdit::copyAvailable, m_copy, &QToolButton::setEnabled);
    // The clipboard outlives this widget; naming this as receiver lets Qt drop the connection when
    // the widget is destroyed.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &MRichTextEdit::slotClipboardDataChanged);

    m_bold = formatButton(toolbar, QStringLiteral("bold"), QKeySequence(Qt::CTRL | Qt::Key_B));
    m_italic = formatButton(toolbar, QStringLiteral("italic"), QKeySequence(Qt::CTRL | Qt::Key_I));
    m_underline = formatButton(toolbar, QStringLiteral("underline"), QKeySequence(Qt::CTRL | Qt::Key_U));
    m_strikeOut = formatButton(toolbar, QStringLiteral("strikethrough"), QKeySequence());
    connect(m_bold, &QToolButton::clicked, this, &MRichTextEdit::textBold);
    connect(m_italic, &QToolButton::clicked, this, &MRichTextEdit::textItalic);
    connect(m_underline, &QToolButton::clicked, this, &MRichTextEdit::textUnderline);
    connect(m_strikeOut, &QToolButton::clicked, this, &MRichTextEdit::textStrikeout);

    m_fgColor = textButton(toolbar, tr("FG Color"), QKeySequence());
    m_fgColor->setToolTip(tr("Text Color"));
    m_fgColor->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_fgColor, &QToolButton::clicked, this, &MRichTextEdit::textFgColor);
    m_bgColor = textButton(toolbar, tr("BG Color"), QKeySequence());
    m_bgColor->setToolTip(tr("Text Background Color"));
    m_bgColor->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button has two parts: its face emits clicked and opens the colour dialog directly, while
    // the arrow opens the menu with the transparent choice.
    m_bgColor->setPopupMode(QToolButton::MenuButtonPopup);
    auto *bgMenu = new QMenu(m_bgColor);
    connect(bgMenu->addAction(tr("Transparent BG")), &QAction::triggered, this, &MRichTextEdit::textBgTransparent);
    connect(bgMenu->addAction(tr("Pick Color")), &QAction::triggered, this, &MRichTextEdit::textBgColor);
    m_bgColor->setMenu(bgMenu);
    connect(m_bgColor, &QToolButton::clicked, this, &MRichTextEdit::textBgColor);
    // Until the first format change arrives, the icons show the application's default colours, the
    // same ones slotCurrentCharFormatChanged falls back to.
    updateFgColorIcon(QApplication::palette().color(QPalette::WindowText));
    updateBgColorIcon(QApplication::palette().color(QPalette::Window));

    for (QToolButton *button :
         {m_undo, m_redo, m_cut, m_copy, m_paste, m_bold, m_italic, m_underline, m_strikeOut, m_fgColor, m_bgColor})
        row->addWidget(button);
    row->addStretch();

    // Creates an action owned by m_edit and connects it to a slot of this widget. A shortcut works
    // only once its action has been added to a widget, hence the addAction call.
    const auto addEditAction = [this](const QString &text, const QKeySequence &keys, void (MRichTextEdit::*slot)()) {
        auto *action = new QAction(text, m_edit);
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, slot);
        m_edit->addAction(action);
    };
    addEditAction(tr("Remove character formatting"), QKeySequence(QStringLiteral("CTRL+M")),
                  &MRichTextEdit::textRemoveFormat);
    addEditAction(tr("Remove all formatting"), QKeySequence(), &MRichTextEdit::textRemoveAllFormat);
    addEditAction(tr("Edit document source"), QKeySequence(QStringLiteral("CTRL+O")), &MRichTextEdit::textSource);
    addEditAction(tr("Clear all content"), QKeySequence(), &MRichTextEdit::clearSource);

    connect(m_edit, &QTextEdit::currentCharFormatChanged, this, &MRichTextEdit::slotCurrentCharFormatChanged);
    connect(m_edit, &QTextEdit::cursorPositionChanged, this, &MRichTextEdit::slotCursorPositionChanged);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(m_edit);
}

// Links are added to the exported string only; the document being edited keeps its text as typed.
// Links already present are left alone by addLinks.
QString MRichTextEdit::linkedHtml() const
{
    return textedithtml::addLinks(m_edit->toHtml());
}

// Uses the same codes as rewriteSource: 1 is left, 2 is centre, and anything else, such as 0 or 3,
// is right. The edit applies it to the paragraph at the cursor or to those selected, not to the
// whole document.
void MRichTextEdit::setAlignmentCode(int hAlignment)
{
    if (hAlignment == 1)
        m_edit->setAlignment(Qt::AlignLeft);
    else if (hAlignment == 2)
        m_edit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    else
        m_edit->setAlignment(Qt::AlignRight);
}

// Loads text and decides its kind by the first character alone: "<p>Hi</p>" is read as HTML, while
// " <p>Hi</p>" with a leading blank is shown literally. Family and size are set before loading so
// that they are the current format when the content arrives.
void MRichTextEdit::setText(const QString &text, const QString &fontFamily, int hAlignment)
{
    m_edit->setFontFamily(fontFamily);
    m_edit->setFontPointSize(15);
    setAlignmentCode(hAlignment);
    if (text.isEmpty()) {
        setPlainText(text);
        return;
    }
    if (text.startsWith(QLatin1Char('<')))
        setHtml(text);
    else
        setPlainText(text);
    // Loading replaces the paragraphs, so the alignment set above has to be applied again to the
    // one now at the cursor.
    setAlignmentCode(hAlignment);
}

// QTextEdit::clear also discards the undo history, so this cannot be undone.
void MRichTextEdit::clearSource()
{
    m_edit->clear();
}

void MRichTextEdit::setPlainText(const QString &text)
{
    m_edit->setPlainText(text);
}

void MRichTextEdit::setHtml(const QString &text)
{
    m_edit->setHtml(text);
}

// Applies the properties set in format and leaves the others as they were, so making a word bold
// keeps its colour. Without a selection the word under the cursor is used; it is selected only in
// the local cursor copy, so the user's cursor does not move and no selection appears. With
// intoCurrent the edit's current format is merged too, so that text typed next takes it on. Focus
// returns to the edit so that typing can go on after a toolbar click.
void MRichTextEdit::mergeFormatOnWordOrSelection(const QTextCharFormat &format, bool intoCurrent)
{
    QTextCursor cursor = m_edit->textCursor();
    if (!cursor.hasSelection())
        cursor.select(QTextCursor::WordUnderCursor);
    cursor.mergeCharFormat(format);
    if (intoCurrent)
        m_edit->mergeCurrentCharFormat(format);
    m_edit->setFocus(Qt::TabFocusReason);
}

// Since the format is merged, each property to be reset must be set explicitly: weight, underline,
// strike-out, slant and size. Colours, font family and links are not named here and therefore
// stay.
void MRichTextEdit::textRemoveFormat()
{
    QTextCharFormat format;
    format.setFontWeight(QFont::Normal);
    format.setFontUnderline(false);
    format.setFontStrikeOut(false);
    format.setFontItalic(false);
    format.setFontPointSize(40);
    for (QToolButton *button : {m_bold, m_italic, m_underline, m_strikeOut})
        button->setChecked(false);
    mergeFormatOnWordOrSelection(format);
}

void MRichTextEdit::textRemoveAllFormat()
{
    for (QToolButton *button : {m_bold, m_italic, m_underline, m_strikeOut})
        button->setChecked(false);
    // The round trip through plain text drops formatting of parts of the text as well as structure
    // such as tables and lists. It also resets the undo history.
    const QString plain = m_edit->toPlainText();
    m_edit->setPlainText(plain);
}

void MRichTextEdit::textBold()
{
    QTextCharFormat format;
    format.setFontWeight(m_bold->isChecked() ? QFont::Bold : QFont::Normal);
    mergeFormatOnWordOrSelection(format);
}

void MRichTextEdit::textUnderline()
{
    QTextCharFormat format;
    format.setFontUnderline(m_underline->isChecked());
    mergeFormatOnWordOrSelection(format);
}

void MRichTextEdit::textStrikeout()
{
    QTextCharFormat format;
    format.setFontStrikeOut(m_strikeOut->isChecked());
    mergeFormatOnWordOrSelection(format);
}

void MRichTextEdit::textItalic()
{
    QTextCharFormat format;
    format.setFontItalic(m_italic->isChecked());
    mergeFormatOnWordOrSelection(format);
}

void MRichTextEdit::textSize(const QString &points)
{
    const qreal size = points.toDouble();
    if (!(size > 0))
        return;
    QTextCharFormat format;
    format.setFontPointSize(size);
    mergeFormatOnWordOrSelection(format);
}

// Sets or removes a link. The input starts with the address at the cursor, so an existing link can
// be edited. The variable link becomes true only when an address was confirmed; otherwise the
// anchor is cleared together with the colour and underline that mark a link.
void MRichTextEdit::textLink(bool checked)
{
    QTextCharFormat format;
    bool link = false;
    if (checked) {
        bool ok = false;
        const QString url = QInputDialog::getText(this, tr("Create a link"), tr("Link URL:"), QLineEdit::Normal,
                                                  m_edit->currentCharFormat().anchorHref(), &ok);
        if (ok) {
            format.setAnchor(true);
            format.setAnchorHref(url);
            format.setForeground(palette().color(QPalette::Link));
            format.setFontUnderline(true);
            link = true;
        }
    }
    if (!link) {
        format.setAnchor(false);
        format.setForeground(palette().color(QPalette::Text));
        format.setFontUnderline(false);
    }
    mergeFormatOnWordOrSelection(format);
}

void MRichTextEdit::textFgColor()
{
    const QColor colour = QColorDialog::getColor(m_edit->textColor(), this, tr("ColorDialog"));
    // A cancelled colour dialog returns an invalid colour; text and icon then stay unchanged.
    if (!colour.isValid())
        return;
    QTextCharFormat format;
    format.setForeground(QBrush(colour));
    // Colours are merged into the word or selection only, not into the edit's current format.
    mergeFormatOnWordOrSelection(format, /*intoCurrent=*/false);
    updateFgColorIcon(colour);
}

void MRichTextEdit::textBgColor()
{
    const QColor colour = QColorDialog::getColor(m_edit->textBackgroundColor(), this, tr("ColorDialog"));
    if (!colour.isValid())
        return;
    QTextCharFormat format;
    format.setBackground(QBrush(colour));
    mergeFormatOnWordOrSelection(format, /*intoCurrent=*/false);
    updateBgColorIcon(colour);
}

void MRichTextEdit::textBgTransparent()
{
    // Merging cannot take a property away, so a format without a background would leave the old
    // colour in place. A solid brush with alpha 0 overrides it instead.
    const QColor transparent(0, 0, 0, 0);
    QTextCharFormat format;
    format.setBackground(QBrush(transparent, Qt::SolidPattern));
    mergeFormatOnWordOrSelection(format, /*intoCurrent=*/false);
    updateBgColorIcon(transparent);
}

// Shows the colours at the cursor on the two colour buttons. An unset brush has the style NoBrush,
// and the brush from textBgTransparent is not opaque; both fall back to the palette, so the
// background icon then shows the window colour.
void MRichTextEdit::slotCurrentCharFormatChanged(const QTextCharFormat &format)
{
    const QBrush background = format.background();
    updateBgColorIcon(background.style() != Qt::NoBrush && background.isOpaque()
                          ? background.color()
                          : QApplication::palette().color(QPalette::Window));
    const QBrush foreground = format.foreground();
    updateFgColorIcon(foreground.style() != Qt::NoBrush && foreground.isOpaque()
                          ? foreground.color()
                          : QApplication::palette().color(QPalette::WindowText));
}

void MRichTextEdit::slotCursorPositionChanged()
{
    QTextCursor cursor = m_edit->textCursor();
    // A selection may mix formats, so no button is shown as checked; the next click on one then
    // switches its format on for the whole selection.
    if (cursor.hasSelection()) {
        for (QToolButton *button : {m_bold, m_italic, m_underline, m_strikeOut})
            button->setChecked(false);
        return;
    }
    cursor.select(QTextCursor::WordUnderCursor);
    const QTextCharFormat format = cursor.charFormat();
    // A format without a weight counts as normal. Any other weight checks the bold button, so 600
    // does as well as 700.
    const int weight = format.hasProperty(QTextFormat::FontWeight) ? format.fontWeight() : QFont::Normal;
    m_bold->setChecked(weight != QFont::Normal);
    m_italic->setChecked(format.fontItalic());
    m_underline->setChecked(format.fontUnderline());
    m_strikeOut->setChecked(format.fontStrikeOut());
}

void MRichTextEdit::slotClipboardDataChanged()
{
    // Without clipboard data the button keeps its state. Otherwise only text counts: an image
    // alone disables the button.
    if (const QMimeData *data = QApplication::clipboard()->mimeData())
        m_paste->setEnabled(data->hasText());
}

void MRichTextEdit::insertImage()
{
    QSettings settings;
    const QString folder = settings.value(QStringLiteral("general/filedialog-path")).toString();
    const QString file = QFileDialog::getOpenFileName(
        this, tr("Select an image"), folder,
        tr("JPEG (*.jpg);; GIF (*.gif);; PNG (*.png);; BMP (*.bmp);; All (*)"));
    if (file.isEmpty())
        return;
    const QImage image(file);
    // The upper-case file suffix is passed as the format name, so "photo.jpg" gives "JPG".
    MTextEdit::insertInlineImage(m_edit, image, QFileInfo(file).suffix().toUpper());
}

// Lets the user edit the document's HTML, as the edit produces it and without the links linkedHtml
// adds. The call to exec() blocks until the window closes, and its result is not examined, so the
// text is loaded back however the window was closed. The text field belongs to the dialog and must
// be read before dialog goes out of scope.
void MRichTextEdit::textSource()
{
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Document source"));
    dialog.setMinimumWidth(400);
    dialog.setMinimumHeight(600);
    auto *source = new QPlainTextEdit(&dialog);
    source->setPlainText(m_edit->toHtml());
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(source);
    dialog.exec();
    m_edit->setHtml(source->toPlainText());
}

void MRichTextEdit::updateFgColorIcon(const QColor &colour)
{
    m_fgColor->setIcon(colourSquare(colour));
}

void MRichTextEdit::updateBgColorIcon(const QColor &colour)
{
    m_bgColor->setIcon(colourSquare(colour));
}

// A fully transparent colour gives an empty-looking icon, as after textBgTransparent.
QIcon MRichTextEdit::colourSquare(const QColor &colour)
{
    QPixmap square(16, 16);
    square.fill(colour);
    return QIcon(square);
}

// Hands the focus on to the edit, so that focusing this widget lets the user type at once.
void MRichTextEdit::focusInEvent(QFocusEvent *)
{
    m_edit->setFocus(Qt::TabFocusReason);
}
