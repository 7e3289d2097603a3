// The rich-text editor: the simplification of its HTML into a text item's
// display text, the links it adds, the rewrite of a stored source, and the
// image-aware text edit's embedding of pictures and keys.
#include "editors/textedit.h"
#include "editors/textedithtml.h"
#include "editors/texteditdialog.h"
#include "editors/texteditrich.h"

#include "../rig/clientsignin.h"
#include "signagemodel.h"

#include "common/iexception.h"
#include "tessary/runtime/iapplication.h"
#include "tessary/runtime/iservertask.h"
#include "tessary/runtime/iservicectx.h"
#include "tessary/runtime/isession.h"
#include "tessary/scope/iscope.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QToolButton>

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

/// Bytes one request to the service's listener may carry (file content
/// aside), set in this process's copy of the rig's configuration before the
/// server is bound.
constexpr uint64_t kRequestLimit = 4u << 20;

// Puts the request limit at the head of the service's configuration before the tests run. It reads
// the present file, then writes it back with the limit line in front, so the other settings stay
// as they were.
class RequestLimitEnvironment : public ::testing::Environment {
public:
    // GoogleTest runs this ahead of the first test, and so before a test can sign in and bind the
    // server.
    void SetUp() override
    {
        std::ostringstream config;
        // The whole file must be in memory before the next statement, because opening it with
        // trunc empties it.
        config << std::ifstream(rig::configFile()).rdbuf();
        // Writes 4u << 20, which is 4194304, as a decimal number. The temporary stream closes at
        // the end of the statement, so the file is complete when SetUp returns.
        std::ofstream(rig::configFile(), std::ios::trunc)
            << "MAX_REQUEST_BYTES = " << kRequestLimit << "\n" << config.str();
    }
};

// The variable exists only so that the registration runs during static initialisation, ahead of
// main. GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment *const g_requestLimit =
    ::testing::AddGlobalTestEnvironment(new RequestLimitEnvironment);

/// The listener port in this process's copy of the rig's configuration; 0
/// when it has none.
int listenerPort()
{
    std::ostringstream config;
    config << std::ifstream(rig::configFile()).rdbuf();
    std::smatch match;
    // The match keeps iterators into this string, so it needs a named copy that lives as long as
    // the match is used.
    const std::string text = config.str();
    // Takes the first entry written with exactly one blank on each side of the equals sign.
    if (!std::regex_search(text, match, std::regex("SERVERPORT = ([0-9]+)")))
        return 0;
    return std::stoi(match[1].str());
}

// The image formats embedded in `edit`'s document, in order.
std::vector<QTextImageFormat> embeddedImages(const QTextEdit &edit)
{
    std::vector<QTextImageFormat> images;
    // Walks the blocks and, in each, its fragments, so the result follows document order. It holds
    // one entry per image fragment, and is empty for a document without pictures.
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                images.push_back(it.fragment().charFormat().toImageFormat());
    return images;
}

// Presses and releases `key` (with `text`) on `widget`, as a keyboard does.
void typeKey(QWidget *widget, int key, const QString &text = QString())
{
    // sendEvent delivers straight to the widget and returns when the event has been handled, so
    // the widget needs no focus and the caller can check the result at once.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

void typeText(QWidget *widget, const QString &text)
{
    // Qt's codes for Latin letters are those of the capitals, so 'x' is sent as the key X, while
    // the text keeps the case as typed.
    for (QChar c : text)
        typeKey(widget, c.toUpper().unicode(), QString(c));
}

// Lets a test drive the edit's protected paste and key handling.
class OpenTextEdit : public MTextEdit {
public:
    using MTextEdit::insertFromMimeData;
};

} // namespace

// Pins the exact output of fixStyle, down to the blank left after a colour. Flags become nested
// elements, colours stay on a span around them, and a span with neither is replaced by its
// children.
TEST(TextEditFixStyle, SimplifiesSpansAndParagraphs)
{
    struct Case {
        const char *name, *input, *expected;
    };
    // Style values are compared whole: two separate text-decoration entries give both u and s, but
    // "underline line-through" in one entry gives neither, and 700 is bold where 600 is not.
    // Paragraphs lose their tags and are joined by a break, so "a" and "b" become "a<br/>b". The
    // first gets none, and an empty paragraph adds its own break to the joining one, which makes
    // two. An unclosed br ends the parsing, and what was read up to there is kept.
    const Case cases[] = {
        {"four flags nest b i u s and the bare span goes",
         "<body><span style=\"font-weight:700; font-style:italic; text-decoration:underline; "
         "text-decoration:line-through\">x</span></body>",
         "<body><b><i><u><s>x</s></u></i></b></body>"},
        {"a colour keeps the span around the b element",
         "<body><span style=\"font-weight:700; color:#ff0000;\">x</span></body>",
         "<body><span style=\"color:#ff0000; \"><b>x</b></span></body>"},
        {"blanks around a colour's name and value go",
         "<body><span style=\" color : red \">x</span></body>",
         "<body><span style=\"color:red; \">x</span></body>"},
        {"colour and background", "<body><span style=\"background-color:#00ff00; color:blue\">x</span></body>",
         "<body><span style=\"color:blue; background-color:#00ff00;\">x</span></body>"},
        {"a transparent background alone is dropped",
         "<body><span style=\"background-color:transparent;\">x</span></body>", "<body>x</body>"},
        {"weight 600 is not bold", "<body><span style=\"font-weight:600;\">x</span></body>", "<body>x</body>"},
        {"underline with line-through gives neither",
         "<body><span style=\"text-decoration: underline line-through;\">x</span></body>", "<body>x</body>"},
        {"a value with a colon is dropped",
         "<body><span style=\"color:url(http://x);\">x</span></body>", "<body>x</body>"},
        {"font size and family alone: the span becomes its text",
         "<body><span style=\"font-size:15pt; font-family:'Roboto';\">x</span></body>", "<body>x</body>"},
        {"every child of a bold span moves, in order",
         "<body><span style=\"font-weight:700;\">a<i>b</i>c</span></body>", "<body><b>a<i>b</i>c</b></body>"},
        {"every child of a bare span stays, in order",
         "<body><span>a<br />b<i>c</i></span></body>", "<body>a<br/>b<i>c</i></body>"},
        {"a span inside a removed span is still simplified",
         "<body><span>a<span style=\"color:red;\">b</span>c</span></body>",
         "<body>a<span style=\"color:red; \">b</span>c</body>"},
        {"a bare span inside a bold span",
         "<body><span style=\"font-weight:700;\"><span>x</span>y</span></body>", "<body><b>xy</b></body>"},
        {"a span without text gets a blank", "<body><span style=\"color:red;\"></span></body>",
         "<body><span style=\"color:red; \"> </span></body>"},
        {"second paragraph gets a line break before it",
         "<body><p>Hello</p><p><span style=\"font-weight:700; color:#ff0000;\">World</span></p></body>",
         "<body>Hello<br/><span style=\"color:#ff0000; \"><b>World</b></span></body>"},
        {"an empty paragraph after another gives two breaks", "<body><p>a</p><p><br /></p></body>",
         "<body>a<br/><br/></body>"},
        {"head and body style go",
         "<html><head><style>p {}</style></head><body style=\"font-size:15pt;\"><p>t</p></body></html>",
         "<html><body>t</body></html>"},
        {"malformed input keeps what was read", "<body><p>a</p><p>b<br></p></body>", "<body>a<br/>b<br/></body>"},
        {"empty input", "", ""},
        {"text left at the top goes into a body", "<span>x</span>", "<body>x</body>"},
        {"paragraphs at the top go into one body", "<p>a</p><p>b</p>", "<body>a<br/>b</body>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextEditDialog::fixStyle(c.input), c.expected);
    }
}

TEST(TextEditFixStyle, KeepsQtEditorHtmlWellFormed)
{
    // The editor's own HTML: paragraphs with a line break each, styled spans.
    MRichTextEdit editor;
    editor.setText(QStringLiteral("<p>one <b>two</b></p><p><i>three</i> <u>four</u></p>"), QStringLiteral("Roboto"), 1);
    // toHtml writes a complete document with a head, a style block and inline styles, which is far
    // more than the short inputs of the table above contain.
    const std::string fixed = TextEditDialog::fixStyle(editor.textEdit()->toHtml().toStdString());
    pugi::xml_document doc;
    // The parse result converts to false for mismatched or unclosed tags, and also for output
    // without an element, so an empty result would not pass.
    EXPECT_TRUE(doc.load_string(fixed.c_str())) << fixed;
}

TEST(TextEditLinks, AddsEachLinkOnce)
{
    MRichTextEdit editor;
    editor.setText(QStringLiteral("write to ann@example.com or see http://example.org/x now"), QStringLiteral("Roboto"),
                   1);
    // The plain text holds a mail address and a URL, and both have to come out as links. The mail
    // address gets the mailto: prefix, the URL is used as it stands.
    const QString once = editor.linkedHtml();
    EXPECT_EQ(once.count(QStringLiteral("href=\"mailto:ann@example.com\"")), 1) << once.toStdString();
    EXPECT_EQ(once.count(QStringLiteral("href=\"http://example.org/x\"")), 1) << once.toStdString();

    // The stored source loaded again: its links are links of the editor now.
    editor.setHtml(once);
    // Running the links through again must not wrap them a second time, so each target still
    // occurs once. Without that, every load and save of a text would nest its links deeper.
    const QString twice = editor.linkedHtml();
    EXPECT_EQ(twice.count(QStringLiteral("href=\"mailto:ann@example.com\"")), 1) << twice.toStdString();
    EXPECT_EQ(twice.count(QStringLiteral("href=\"http://example.org/x\"")), 1) << twice.toStdString();

    struct Case {
        const char *name, *input, *expected;
    };
    // An address is picked up after a blank or directly after a tag. Text within an open link is
    // left alone, even when a span lies in between, and linking starts again after the closing
    // tag. If that tag is missing, the rest of the input is passed through unchanged.
    const Case cases[] = {
        {"address after a blank", "<p>x a@b.de</p>", "<p>x <a href=\"mailto:a@b.de\">a@b.de</a></p>"},
        {"url after a tag and span", "<p><span style=\"c\">ftp://h/p</span></p>",
         "<p><span style=\"c\"><a href=\"ftp://h/p\">ftp://h/p</a></span></p>"},
        {"inside a link nothing changes",
         "<p><a href=\"http://h\"><span style=\"u\">http://h</span></a> b@c.de</p>",
         "<p><a href=\"http://h\"><span style=\"u\">http://h</span></a> <a href=\"mailto:b@c.de\">b@c.de</a></p>"},
        {"an unclosed link keeps the rest", "<p><a href=\"x\"> http://h", "<p><a href=\"x\"> http://h"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textedithtml::addLinks(QString::fromUtf8(c.input)).toStdString(), c.expected);
    }
}

TEST(TextEditSource, RewritesAlignmentAndFontBeforeLoading)
{
    struct Case {
        const char *name, *source;
        int alignment;
        const char *expected;
    };
    // The alignment number maps 1 to left and 2 to centre; another value, such as 7, gives right.
    // The font is replaced from the body tag on, in the body's own style and in the paragraphs
    // after it, so a source without a body keeps "Old". The last row ends right after "align=",
    // where no value is left to replace, and comes back as it was.
    const Case cases[] = {
        {"every align attribute to left", "<p align=\"center\">a</p><p align=\"center\">b</p>", 1,
         "<p align=\"left\">a</p><p align=\"left\">b</p>"},
        {"centre", "<p align=\"right\">a</p>", 2, "<p align=\"center\">a</p>"},
        {"any other value is right", "<p align=\"left\">a</p>", 7, "<p align=\"right\">a</p>"},
        {"body font replaced after the body tag",
         "<body style=\" font-family:'Old';\">\n<p style=\" font-family:'Old';\">x</p>", 1,
         "<body style=\" font-family:'New';\">\n<p style=\" font-family:'New';\">x</p>"},
        {"no body tag end: font kept", "<p style=\" font-family:'Old';\">x</p>", 1,
         "<p style=\" font-family:'Old';\">x</p>"},
        {"align too near the end", "x align=", 1, "x align="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All rows pass "New" as the font, so a row that still shows "Old" proves that the font
        // was left alone.
        EXPECT_EQ(textedithtml::rewriteSource(c.source, QStringLiteral("New"), c.alignment), c.expected);
    }
}

TEST(TextEditImages, WrapsBase64AfterFirstAndEvery80Characters)
{
    // 161 is 1 + 80 + 80: a break falls after the first character and then after each full group
    // of 80, so this length also ends in a break.
    const QByteArray encoded(161, 'A');
    const QString wrapped = MTextEdit::wrapBase64(encoded);
    const QString expected = QStringLiteral("A\n") + QString(80, u'A') + u'\n' + QString(80, u'A') + u'\n';
    EXPECT_EQ(wrapped, expected);
    // Empty input gives no break at all.
    EXPECT_EQ(MTextEdit::wrapBase64(QByteArray()), QString());
}

TEST(TextEditImages, PastedPicturesAreStoredAsJpeg)
{
    QImage transparent(6, 4, QImage::Format_ARGB32);
    // Fully transparent, although JPEG has no alpha channel: the picture must still be embedded at
    // its full size.
    transparent.fill(QColor(255, 0, 0, 0));
    QByteArray png;
    {
        // The block closes the buffer before the bytes are used below.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        transparent.save(&buffer, "PNG");
    }

    struct Case {
        const char *name;
        QStringList formats;
        bool embedded;
    };
    // The bytes are PNG data in all three rows, so only the format's name decides. The second row
    // shows that an unlisted format in front does not stop the search.
    const Case cases[] = {
        {"png", {QStringLiteral("image/png")}, true},
        {"png after an unlisted format", {QStringLiteral("image/x-other"), QStringLiteral("image/png")}, true},
        {"only unlisted formats", {QStringLiteral("image/x-other")}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenTextEdit edit;
        QMimeData data;
        data.setImageData(transparent);
        // The picture is offered as image data and also as raw bytes under each listed format.
        for (const QString &format : c.formats)
            data.setData(format, png);
        edit.insertFromMimeData(&data);
        const std::vector<QTextImageFormat> images = embeddedImages(edit);
        if (!c.embedded) {
            // Qt's own handling may still insert a picture here, so the check is only that none
            // was embedded as base64 data.
            for (const QTextImageFormat &image : images)
                EXPECT_FALSE(image.name().contains(QStringLiteral(";base64,")));
            continue;
        }
        ASSERT_EQ(images.size(), 1u);
        const QString name = images[0].name();
        // The name consists of digits with the ending .JPG, followed by the payload. The payload
        // contains line breaks, which the dot matches only with this option.
        static const QRegularExpression form(QStringLiteral("^data:image/\\d+\\.JPG;base64,(.*)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = form.match(name);
        ASSERT_TRUE(match.hasMatch()) << name.left(60).toStdString();
        // Takes out the wrapping breaks before decoding. The removal works on a copy, so the
        // captured payload used further down still has them.
        const QByteArray bytes = QByteArray::fromBase64(match.captured(1).remove(u'\n').toLatin1());
        // Guards the two index operations that follow.
        ASSERT_GE(bytes.size(), 3);
        EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF); // JPEG start of image
        EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xD8);
        // The image format carries the original 6x4 size.
        EXPECT_EQ(images[0].width(), 6);
        EXPECT_EQ(images[0].height(), 4);
        // The whole picture reaches the stored HTML, encoded as embedded.
        TextEditDialog dialog;
        // setDocument does not take ownership. The clone gets the dialog as its parent and is
        // deleted with it, and the first edit keeps its own document.
        dialog.editor()->textEdit()->setDocument(edit.document()->clone(&dialog));
        const std::string html = dialog.html();
        // Searches for the payload with its line breaks, so the HTML must hold it character for
        // character.
        EXPECT_NE(html.find(match.captured(1).toStdString()), std::string::npos);
    }
}

TEST(TextEditKeys, ReturnAndBackspace)
{
    MTextEdit edit;
    edit.setFontFamily(QStringLiteral("Roboto"));
    edit.setFontPointSize(15);
    edit.setAlignment(Qt::AlignRight);
    typeText(&edit, QStringLiteral("x"));
    // Deletes the only character. The family, size and alignment set above must survive the
    // document becoming empty, so that the next typing looks the same.
    typeKey(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.toPlainText(), QString());
    EXPECT_EQ(edit.fontFamily(), QStringLiteral("Roboto"));
    EXPECT_EQ(edit.fontPointSize(), 15);
    EXPECT_EQ(edit.alignment(), Qt::AlignRight);

    typeText(&edit, QStringLiteral("ab"));
    // Return starts one new paragraph, which toPlainText shows as a single line break; a doubled
    // one would give "ab\n\nc".
    typeKey(&edit, Qt::Key_Return, QStringLiteral("\r"));
    typeText(&edit, QStringLiteral("c"));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("ab\nc"));
}

TEST(TextEditDialogTest, LoadsWithFontAlignmentAndButtons)
{
    TextEditDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Text Editor"));
    EXPECT_EQ(dialog.minimumSize(), QSize(400, 400));
    // 2 asks for centred text, the same numbering as in rewriteSource.
    dialog.setText("plain words", QStringLiteral("Roboto"), 2);
    MTextEdit *edit = dialog.editor()->textEdit();
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("plain words"));
    EXPECT_EQ(edit->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    // No size was passed, so 15 points is what the editor sets by itself.
    EXPECT_EQ(edit->fontPointSize(), 15);

    // Bold on the word under the cursor, then the toolbar follows the cursor.
    edit->moveCursor(QTextCursor::End);
    // Nothing is selected, so the button acts on the word at the cursor: "words" turns bold and
    // "plain" does not.
    dialog.editor()->boldButton()->click();
    const std::string fixed = TextEditDialog::fixStyle(dialog.html());
    EXPECT_NE(fixed.find("<b>words</b>"), std::string::npos) << fixed;
    edit->moveCursor(QTextCursor::End);
    EXPECT_TRUE(dialog.editor()->boldButton()->isChecked());
    // The cursor is now in "plain", so the button has to go back without being clicked.
    edit->moveCursor(QTextCursor::Start);
    EXPECT_FALSE(dialog.editor()->boldButton()->isChecked());
}

// An embedded picture makes the text long; it is stored whole, never cut.
TEST(TextEditStore, LongTextWithPictureIsStoredWhole)
{
    rig::ClientSignIn admin("admin");
    ClientContext &context = admin.context();

    // Noise hardly compresses. A plain picture would shrink to little as PNG and the text would
    // stay below the length this test needs.
    QImage noise(200, 200, QImage::Format_RGB32);
    uint32_t state = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            // Unsigned arithmetic wraps, so the sequence is well defined, and the fixed start
            // value makes it the same in each run. The shift by 8 keeps the upper 24 bits, enough
            // for one RGB pixel.
            state = state * 1103515245u + 12345u;
            noise.setPixel(x, y, state >> 8);
        }
    TextEditDialog dialog;
    dialog.setText("picture:", QStringLiteral("Roboto"), 1);
    dialog.editor()->textEdit()->moveCursor(QTextCursor::End);
    MTextEdit::insertInlineImage(dialog.editor()->textEdit(), noise, QStringLiteral("PNG"));
    const std::string source = dialog.html();
    ASSERT_GT(source.size(), 70000u); // past the 64 KiB of a MySQL TEXT column
    // Both forms of the text are stored, and both are compared after reading.
    const std::string display = TextEditDialog::fixStyle(source);

    auto item = TextItem::Create(context.serviceCtx);
    item->setSourceText(source);
    item->setText(display);
    auto items = TextItemV::Create(context.serviceCtx);
    items->Add(item);
    context.saveNodeAndCommit(context.session, items);

    // A new collection, so the comparison uses what the store returned and not the item still held
    // in memory.
    auto again = TextItemV::Create(context.serviceCtx);
    context.readNode(context.session, again, IScope::Create(context.serviceCtx, "TextItem(sourceText, text)"));
    std::shared_ptr<TextItem> stored;
    // The store may hold text items from elsewhere, so the one saved here is found by its id.
    for (uint64_t i = 0; i < again->size(); ++i)
        if (again->at(i)->id() == item->id())
            stored = again->at(i);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getSourceText(), source);
    EXPECT_EQ(stored->getText(), display);
}

// Over the network a request past the listener's limit is refused whole: the
// text is never cut to fit, and nothing of it is stored.
TEST(TextEditStore, TextPastTheRequestLimitFailsWithTheLimitsError)
{
    const int port = listenerPort();
    // The remote sign-in needs a port to connect to; without one there is nothing to test.
    if (port == 0)
        GTEST_SKIP() << "this process's service has no listener";
    rig::Connection admin = rig::signIn("admin"); // binds the in-process server
    IServerTask::startLocalServer();
    // Stops the server on each way out, including a failed ASSERT or an exception. It is declared
    // before the task and the remote connection and is therefore destroyed after them, so they go
    // while the server still runs.
    struct Stop {
        ~Stop() { IServerTask::stopLocalServer(); }
    } stop;
    IServerTask task;
    rig::Connection remote;
    // Connects through the listener on the loopback interface, because the limit applies to
    // requests that arrive over the network.
    remote.application = IApplication::Create("127.0.0.1", port);
    task.connectApplication(remote.application);
    remote.serviceCtx = task.getServiceCtx(remote.application, "VelkarisTQ");
    remote.session = ISession::Create(remote.serviceCtx, "admin", rig::kPassword);
    // Nothing is committed implicitly, so only saveNodeAndCommit makes an item permanent.
    task.openSession(remote.session, /*autoCommit=*/false);

    struct Case {
        const char *name;
        size_t bytes;
        bool stored;
    };
    // With the limit at 4194304 the payloads are 2097152 and 4195328 bytes. The second is past the
    // limit by its text alone, before the rest of the request is counted.
    const Case cases[] = {
        {"under the limit: stored whole", kRequestLimit / 2, true},
        {"past the limit: refused", kRequestLimit + 1024, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The size is part of the marker, so the two cases cannot be taken for each other.
        const std::string marker = "limit-" + std::to_string(c.bytes);
        const std::string source = "<p>" + marker + std::string(c.bytes, 'x') + "</p>";
        auto item = TextItem::Create(remote.serviceCtx);
        item->setSourceText(source);
        // The short text serves as the label by which the item is found again, while the long one
        // goes into the source.
        item->setText(marker);
        auto items = TextItemV::Create(remote.serviceCtx);
        items->Add(item);
        try {
            task.saveNodeAndCommit(remote.session, items);
            // Reached only when the save did not throw, so an oversized request that goes through
            // fails here.
            EXPECT_TRUE(c.stored);
        } catch (const IException &e) {
            EXPECT_FALSE(c.stored) << e.formatAll();
            // The message has to name the limit itself, 4194304, so another failure of the save
            // does not count as the expected refusal.
            EXPECT_NE(e.formatAll().find("exceeds limit " + std::to_string(kRequestLimit)), std::string::npos)
                << e.formatAll();
        }

        // Read through the in-process connection, so the check does not depend on the remote one
        // that has just been refused.
        auto again = TextItemV::Create(admin.serviceCtx);
        task.readNode(admin.session, again, IScope::Create(admin.serviceCtx, "TextItem(sourceText, text)"));
        int found = 0;
        for (uint64_t i = 0; i < again->size(); ++i) {
            // Passes over items from the other case or from other tests.
            if (again->at(i)->getText() != marker)
                continue;
            ++found;
            // Compared on its own first, so that a shortened text shows up as two numbers and not
            // just as megabytes of differing characters.
            EXPECT_EQ(again->at(i)->getSourceText().size(), source.size());
            EXPECT_EQ(again->at(i)->getSourceText(), source);
        }
        // For the refused case 0 means that not even a shortened item was left behind.
        EXPECT_EQ(found, c.stored ? 1 : 0);
    }
    // Both sessions end while the server is still running; it is stopped when the function is
    // left.
    rig::signOut(remote);
    rig::signOut(admin);
}
