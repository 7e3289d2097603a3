/*
 * Keeps pictures inside the text document and adjusts two keys. A paste or drop that holds a
 * picture goes from insertFromMimeData to insertInlineImage, which encodes it, wraps the Base64
 * text and inserts it as an image name at the cursor. Other content and other keys take
 * QTextEdit's own path.
 */
#include "editors/textedit.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

#include <cstdlib>

MTextEdit::MTextEdit(QWidget *parent) : QTextEdit(parent) {}

const QStringList &MTextEdit::imageFormats()
{
    static const QStringList formats = {
        QStringLiteral("image/bmp"), QStringLiteral("image/jpeg"), QStringLiteral("image/jpg"),
        QStringLiteral("image/gif"), QStringLiteral("image/png"),  QStringLiteral("image/pbm"),
        QStringLiteral("image/pgm"), QStringLiteral("image/ppm"),  QStringLiteral("image/tiff"),
        QStringLiteral("image/xbm"), QStringLiteral("image/xpm")};
    return formats;
}

QString MTextEdit::wrapBase64(const QByteArray &base64)
{
    QString text;
    // Room for the characters and one break per 80 started: 161 characters get three breaks, after
    // indexes 0, 80 and 160.
    text.reserve(base64.size() + base64.size() / 80 + 2);
    for (qsizetype i = 0; i < base64.size(); ++i) {
        text += QLatin1Char(base64[i]);
        if (i % 80 == 0)
            text += QLatin1Char('\n');
    }
    return text;
}

void MTextEdit::insertInlineImage(QTextEdit *edit, const QImage &image, const QString &format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format.toLocal8Bit());
    writer.write(image); // a picture that cannot be written stays without data
    buffer.close();

    // For the format "JPG" and the random number 4711 the name starts with
    // "data:image/4711.JPG;base64,".
    const QString name = QStringLiteral("data:image/%1;base64,%2")
                             .arg(QStringLiteral("%1.%2").arg(std::rand()).arg(format),
                                  wrapBase64(bytes.toBase64()));
    QTextImageFormat imageFormat;
    imageFormat.setName(name);
    imageFormat.setWidth(image.width());
    imageFormat.setHeight(image.height());
    edit->textCursor().insertImage(imageFormat);
}

bool MTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

QMimeData *MTextEdit::createMimeDataFromSelection() const
{
    return QTextEdit::createMimeDataFromSelection();
}

void MTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (source->hasImage()) {
        // The match only decides whether to embed; the picture itself comes from imageData(). If
        // no listed format is offered, the base class handles the data.
        for (const QString &format : source->formats()) {
            if (!imageFormats().contains(format))
                continue;
            // Every pasted picture is stored as JPEG, whatever its source.
            insertInlineImage(this, qvariant_cast<QImage>(source->imageData()), QStringLiteral("JPG"));
            return;
        }
    }
    QTextEdit::insertFromMimeData(source);
}

void MTextEdit::keyPressEvent(QKeyEvent *event)
{
    // insertText replaces a selection and turns the line feed into a new block. The keypad's Enter
    // is a different key code and goes to the base class.
    if (event->key() == Qt::Key_Return) {
        textCursor().insertText(QStringLiteral("\n"));
        return;
    }
    // The formats are read before the base class removes the last character and set again
    // afterwards, so the next typed text looks the same. Two empty paragraphs also count as one
    // character here, the line feed between them.
    if (event->key() == Qt::Key_Backspace && document()->toPlainText().size() == 1) {
        const QString family = fontFamily();
        const qreal size = fontPointSize();
        const Qt::Alignment align = alignment();
        QTextEdit::keyPressEvent(event);
        setFontFamily(family);
        setFontPointSize(size);
        setAlignment(align);
        return;
    }
    QTextEdit::keyPressEvent(event);
}
