// MTextEdit: the text edit of the rich-text editor, which embeds pasted,
// dropped and inserted pictures into the document as Base64 data URLs.
#pragma once

#include <QTextEdit>

class QImage;

/// A QTextEdit that keeps pictures inside its HTML: each one becomes an image
/// whose name is a data URL holding the encoded picture, so the stored text
/// needs no separate file. Return inserts a plain line break; Backspace on
/// the only character keeps the font family, size and alignment. GUI thread
/// only; owned by its parent.
class MTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit MTextEdit(QWidget *parent = nullptr);

    /// Embeds `image` at `edit`'s cursor, encoded in the image format
    /// `format` ("JPG", "PNG", ...), with the picture's own size. An image
    /// that cannot be encoded is embedded without data.
    static void insertInlineImage(QTextEdit *edit, const QImage &image, const QString &format);

    /// `base64` with a line break after the character at index 0 and after
    /// every further 80 characters: the layout of an embedded picture's data.
    static QString wrapBase64(const QByteArray &base64);

    /// The MIME formats a picture is embedded from, in the order checked.
    static const QStringList &imageFormats();

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;
    void keyPressEvent(QKeyEvent *event) override;
};
