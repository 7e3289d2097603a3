// The preview document: its exact text for a small playlist, the element
// each kind of item becomes, the order of children, the escaping of stored
// texts (checked by loading the document in the QML engine), and the error
// when the file cannot be written.
#include "editors/qmlplaylistwriter.h"

#include "../medialibraryfixture.h"
#include "../qmlpreviewfixture.h"
#include "../signagememory.h"

#include "signagemodel.h"

#include "common/iexception.h"
#include "tessary/graph/ifileinfo.h"

#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>

#include <cstdio>
#include <fstream>
#include <random>
#include <cstdint>
#include <sstream>

namespace {

using signagememory::setStoredId;

/// The whole file as bytes.
std::string readFile(const std::string &path)
{
    // Binary mode keeps carriage returns as they are, which the test of the line ends relies on. A
    // file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

/// The first position where `a` and `b` differ, with a few bytes around it,
/// so a failing comparison of whole documents shows where.
std::string firstDifference(const std::string &a, const std::string &b)
{
    // Stops at the end of the shorter text at the latest, so when one text is the beginning of the
    // other, the position reported is the shorter length.
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    // Shows 40 bytes before the difference and 40 from it on: for position 100 the bytes 60 to
    // 139. Near the start the window begins at 0, which also avoids an unsigned underflow. The
    // offset never exceeds either length, as substr requires.
    const size_t from = i > 40 ? i - 40 : 0;
    std::ostringstream out;
    out << "at byte " << i << "\nwritten:  [" << a.substr(from, 80) << "]\nexpected: [" << b.substr(from, 80) << "]";
    return out.str();
}

class QmlWriterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qmlpreview::useSoftwareRenderer(); }

    // Positions are given in playlist coordinates, for nested items too; the writer turns them
    // into offsets from the parent.
    void place(const std::shared_ptr<PlaylistItem> &item, int x, int y, int w, int h)
    {
        item->setX(x);
        item->setY(y);
        item->setWidth(w);
        item->setHeight(h);
    }

    // A null root leaves the association empty, which is how a playlist without content is made.
    std::shared_ptr<Playlist> playlistOf(const std::shared_ptr<PlaylistItem> &root, int w = 1920, int h = 1080)
    {
        auto playlist = Playlist::Create(ctx);
        playlist->setWidth(w);
        playlist->setHeight(h);
        if (root)
            playlist->getPlaylistItemAssoc()->Attach(root, nullptr);
        return playlist;
    }

    // The position belongs to the link between parent and child and not to the child. It is set on
    // the last link, so this relies on Attach appending the new one at the end.
    static void addChild(const std::shared_ptr<NestedItem> &parent, const std::shared_ptr<PlaylistItem> &child,
                         short position)
    {
        auto links = parent->getChildItemAssocV();
        links->Attach(child);
        links->at(links->size() - 1)->setPosition(position);
    }

    // The file name is what follows the last slash: "/srv/a.jpg" gives "a.jpg". Without a slash,
    // npos + 1 wraps to 0 and the whole path is the name. The media carry a local path from the
    // start, so the tests can write them without a session.
    std::shared_ptr<Media> mediaAt(const std::string &path)
    {
        auto media = Media::Create(ctx);
        media->setMediaFile(IFileInfo::Create(path.substr(path.rfind('/') + 1), path));
        return media;
    }

    /// An image item showing the picture at `scaledPath` through its scaled
    /// copy.
    std::shared_ptr<ImageItem> imageShowing(const std::string &scaledPath)
    {
        auto image = ImageItem::Create(ctx);
        // The original gets a path of its own, different from the scaled one, so a document that
        // named the original instead would fail the comparison.
        image->getMediaAssoc()->Attach(mediaAt("/srv/media/original.jpg"), nullptr);
        image->getMediaScaledAssoc()->Attach(mediaAt(scaledPath), nullptr);
        return image;
    }

    /// The document written for `playlist`.
    std::string written(const std::shared_ptr<Playlist> &playlist)
    {
        // Each call writes to the same path, so a test that writes several documents also relies
        // on the writer replacing the previous content completely.
        const std::string path = dir.path("Playlist.qml");
        QmlPlaylistWriter(nullptr).write(playlist, path);
        return readFile(path);
    }

    /// The sequence 5 at x 100 holding the image 1203 at x 300 and the text
    /// -7, the playlist of the golden document.
    std::shared_ptr<Playlist> examplePlaylist(const std::string &scaledPath)
    {
        // Stored values and what the golden document makes of them: the third ITime argument
        // counts seconds and the fourth milliseconds, so (0, 0, 1, 500) becomes 1500. A change
        // here has to be made in the expected text as well.
        auto sequence = SequenceItem::Create(ctx);
        setStoredId(sequence, 5);
        place(sequence, 100, 50, 800, 600);
        sequence->setBegin(ITime(0, 0));
        sequence->setDuration(ITime(0, 0, 10));
        auto image = imageShowing(scaledPath);
        setStoredId(image, 1203);
        // The image lies at (300, 50) and its parent at (100, 50), so the document must give it x
        // 200 and y 0. The text below, at (100, 350), becomes x 0 and y 300.
        place(image, 300, 50, 400, 300);
        image->setBegin(ITime(0, 0));
        image->setDuration(ITime(0, 0, 5));
        // Fill mode 3 is written as Image.PreserveAspectCrop.
        image->setFillMode(3);
        auto text = TextItem::Create(ctx);
        // A negative id has to lose its minus sign, which a QML id may not contain: the element is
        // called text_7.
        setStoredId(text, -7);
        place(text, 100, 350, 800, 300);
        text->setBackgroundColor(0xFF336699u);
        text->setBegin(ITime(0, 0, 1, 500));
        text->setDuration(ITime(0, 0, 4));
        // Both kinds of quotes are escaped in the document, while the ampersand and the tags must
        // pass through as they are.
        text->setText("Say \"hi\" & it's <b>bold</b>");
        text->setTextSize(48);
        text->setFontFamily("Roboto");
        // Horizontal 2 is written as AlignHCenter and vertical 1 as AlignTop. The two number
        // scales differ: a vertical 2 stands for the centre.
        text->setHorizontalAlignment(2);
        text->setVerticalAlignment(1);
        addChild(sequence, image, 0);
        addChild(sequence, text, 1);
        return playlistOf(sequence);
    }

    // Has to stay in front of ctx, whose initialiser reads it: members are initialised in the
    // order of their declaration.
    signagememory::SignageCtx memory;
    std::shared_ptr<IServiceCtx> ctx = memory.ctx;
    qmlpreview::PreviewDir dir;
};

TEST_F(QmlWriterTest, WritesTheExampleDocumentByteForByte)
{
    // The raw string begins with the line break after its opening parenthesis and ends directly
    // after the last brace. Both belong to the expected bytes, so reformatting this literal
    // changes the test.
    const std::string expected = R"(
import QtQuick 2.0
import QtMultimedia

Rectangle
{
    anchors.centerIn: parent
    color: "black"
    width: 1920
    height: 1080
    visible: true
    Component.onCompleted :
    {
        sequence5.startPlay()
    }
    SequenceItem
    {
        id: sequence5
        visible: false
        x: 100
        y: 50
        height: 600
        width: 800
        backgroundColor: "#00000000"
        begin: 0
        duration: 10000
        repeatCount: 0
        isEndRef: false
        playlistItemV: [image1203, text_7];
        parentIsSequence: false
        ImageItem
        {
            id: image1203
            visible: false
            x: 200
            y: 0
            height: 300
            width: 400
            backgroundColor: "#00000000"
            begin: 0
            duration: 5000
            repeatCount: 0
            isEndRef: false
            source: "file:///srv/media/scaled%201203.jpg"
            fillMode: Image.PreserveAspectCrop
            parentIsSequence: true
        }
        TextItem
        {
            id: text_7
            visible: false
            x: 0
            y: 300
            height: 300
            width: 800
            backgroundColor: "#FF336699"
            begin: 1500
            duration: 4000
            repeatCount: 0
            isEndRef: false
            text : "Say \"hi\" & it\'s <b>bold</b>"
            runningText: false
            textSize : 48
            fontFamilyText : "Roboto"
            horizontalAlignmentText: Text.AlignHCenter
            verticalAlignmentText: Text.AlignTop
            parentIsSequence: true
        }
    }
})";
    // The space in the file name has to come back as %20 in the source URL.
    const std::string document = written(examplePlaylist("/srv/media/scaled 1203.jpg"));
    EXPECT_EQ(document, expected) << firstDifference(document, expected);
}

TEST_F(QmlWriterTest, APlaylistWithoutRootItemGetsOnlyTheRectangle)
{
    // With no item to start, the completion block is missing as well as the element. The portrait
    // size makes swapped width and height visible.
    const std::string expected = "\nimport QtQuick 2.0\nimport QtMultimedia\n\nRectangle\n{\n"
                                 "    anchors.centerIn: parent\n    color: \"black\"\n    width: 1080\n"
                                 "    height: 1920\n    visible: true\n}";
    EXPECT_EQ(written(playlistOf(nullptr, 1080, 1920)), expected);
}

TEST_F(QmlWriterTest, ColourDigitsAreTheEightHexDigitsOfTheValue)
{
    // The digits run from alpha through red and green to blue, in upper case and padded with
    // zeros. Without the padding 0x0FFFF000 would have only seven digits and QML would not read it
    // as a colour with alpha.
    const struct {
        uint32_t color;
        const char *digits;
    } cases[] = {
        {0u, "00000000"},
        {0x0FFFF000u, "0FFFF000"}, // alpha 15, red 255, green 240, blue 0
        {0xFF336699u, "FF336699"},
        {0x00000001u, "00000001"},
        {0xFFFFFFFFu, "FFFFFFFF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.digits);
        EXPECT_EQ(QmlPlaylistWriter::colorHex(c.color), c.digits);
    }
}

TEST_F(QmlWriterTest, ElementNamesCarryTheWholeId)
{
    // Cutting the id to 32 bits would turn 5000000000 into 705032704 and -4294967297 into -1,
    // which would give the name image_1. The smallest int64 cannot be negated in its own type, so
    // its magnitude needs separate care.
    const struct {
        int64_t id;
        const char *name;
    } cases[] = {
        {1203, "image1203"},
        {-12, "image_12"},
        {5000000000LL, "image5000000000"},            // beyond 32 bits
        {-4294967297LL, "image_4294967297"},          // low 32 bits are -1
        {INT64_MIN, "image_9223372036854775808"},     // no magnitude as int64
        {INT64_MAX, "image9223372036854775807"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto image = ImageItem::Create(ctx);
        setStoredId(image, c.id);
        EXPECT_EQ(QmlPlaylistWriter::elementName(image), c.name);
    }
}

TEST_F(QmlWriterTest, ItemsWithoutContentBecomePlaceholdersOfTheirKind)
{
    struct Case {
        const char *name;
        // A function and not a finished item, so that each item is created only when its case
        // runs. The lambdas return different item types, which std::function converts to the
        // common base pointer.
        std::function<std::shared_ptr<PlaylistItem>()> make;
        const char *elementType;
        const char *icon; // the placeholder's source; null for an element with content
    };
    // Covers for each kind what counts as content: a scaled copy for an image, media for a video,
    // display text for a text, children for the nested items. For a schedule a child alone is not
    // enough; it also needs an end reference.
    const std::vector<Case> cases = {
        {"web item", [&] { return WebItem::Create(ctx); }, "EmptyItem", "qrc:/images/web.png"},
        {"image without media", [&] { return ImageItem::Create(ctx); }, "EmptyItem", "qrc:/images/image.png"},
        {"image with media but no scaled copy",
         [&] {
             auto image = ImageItem::Create(ctx);
             image->getMediaAssoc()->Attach(mediaAt("/srv/a.jpg"), nullptr);
             return image;
         },
         "EmptyItem", "qrc:/images/image.png"},
        {"image with scaled copy", [&] { return imageShowing("/srv/a.jpg"); }, "ImageItem", nullptr},
        {"video without media", [&] { return VideoItem::Create(ctx); }, "EmptyItem", "qrc:/images/video.png"},
        {"video with media",
         [&] {
             auto video = VideoItem::Create(ctx);
             video->getMediaAssoc()->Attach(mediaAt("/srv/clip.mp4"), nullptr);
             return video;
         },
         "VideoItem", nullptr},
        {"text without display text", [&] { return TextItem::Create(ctx); }, "EmptyItem", "qrc:/images/text.png"},
        {"sequence without children", [&] { return SequenceItem::Create(ctx); }, "EmptyItem",
         "qrc:/images/sequence.png"},
        {"parallel without children", [&] { return ParallelItem::Create(ctx); }, "EmptyItem",
         "qrc:/images/parallel.png"},
        {"schedule with a child but no end reference",
         [&] {
             auto schedule = ScheduleItem::Create(ctx);
             addChild(schedule, TextItem::Create(ctx), 0);
             return schedule;
         },
         "EmptyItem", "qrc:/images/schedule.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The item is kept because its name is asked for again below. No id is set here, so only
        // the same object is sure to give the name that was written.
        auto item = c.make();
        const std::string document = written(playlistOf(item));
        const std::string name = QmlPlaylistWriter::elementName(item);
        // The start block names the element even when it is a placeholder.
        EXPECT_NE(document.find("\n        " + name + ".startPlay()"), std::string::npos);
        // The pattern joins type, brace and id line, so it matches only if this very element has
        // the expected type, and not if the type merely occurs somewhere.
        EXPECT_NE(document.find(std::string("\n    ") + c.elementType + "\n    {\n        id: " + name + "\n"),
                  std::string::npos)
            << document;
        // Only placeholders have an icon; for elements with content the type checked above is
        // enough.
        if (c.icon) {
            EXPECT_NE(document.find(std::string("\n        source: \"") + c.icon + "\"\n"), std::string::npos);
        }
        // A placeholder has no children: no child list, no nested element.
        EXPECT_EQ(document.find("playlistItemV"), std::string::npos);
    }
}

TEST_F(QmlWriterTest, ChildrenFollowTheirPositionAndSharedPositionsKeepCollectionOrder)
{
    // Enough children, most sharing one of three positions, that a sort
    // which does not keep equal elements in place would reorder them.
    auto parallel = ParallelItem::Create(ctx);
    struct Child {
        short position;
        std::string name;
    };
    std::vector<Child> children;
    for (int i = 0; i < 60; ++i) {
        auto child = WebItem::Create(ctx);
        // Since 7 % 3 is 1, this is the same as i % 3: the positions run 0, 1, 2, 0, 1, 2 and each
        // is shared by twenty children.
        const short position = static_cast<short>((i * 7) % 3);
        addChild(parallel, child, position);
        children.push_back({position, QmlPlaylistWriter::elementName(child)});
    }
    // The expected order is collected by one scan per position in the order of insertion: children
    // 0, 3, 6 up to 57, then 1, 4, 7 and so on. It uses no sort, so it cannot share a mistake with
    // one.
    std::vector<std::string> order;
    for (short position = 0; position < 3; ++position)
        for (const Child &child : children)
            if (child.position == position)
                order.push_back(child.name);
    std::string list = "playlistItemV: [";
    for (size_t i = 0; i < order.size(); ++i)
        list += (i ? ", " : "") + order[i];
    list += "];";
    const std::string document = written(playlistOf(parallel));
    EXPECT_NE(document.find(list), std::string::npos) << document.substr(0, 2000);
    // Each search begins where the previous child was found, so it succeeds only if the nested
    // elements stand in the same order as the list. The line break after the name keeps a short id
    // from matching the start of a longer one.
    size_t at = 0;
    for (const std::string &child : order) {
        SCOPED_TRACE(child);
        const size_t found = document.find("id: " + child + "\n", at);
        ASSERT_NE(found, std::string::npos);
        at = found;
    }
}

TEST_F(QmlWriterTest, ScheduleWritesOnlyItsActiveChildAndRelationsFollowTheParent)
{
    auto schedule = ScheduleItem::Create(ctx);
    place(schedule, 10, 20, 100, 100);
    auto idle = WebItem::Create(ctx);
    auto active = WebItem::Create(ctx);
    place(active, 15, 30, 50, 50);
    addChild(schedule, idle, 0);
    addChild(schedule, active, 1);
    // The end reference, not the position, selects the active child: idle comes first in the
    // collection and is still left out.
    schedule->getEndSyncRefAssoc()->Attach(active, nullptr);
    const std::string document = written(playlistOf(schedule));
    const std::string activeName = QmlPlaylistWriter::elementName(active);
    // The active child is named twice, as the item to show and as the one whose end finishes the
    // schedule, in this order and directly before the visibility line.
    EXPECT_NE(document.find("\n        activeItem: " + activeName + "\n        endSynchRef: " + activeName +
                            "\n        visible: false\n"),
              std::string::npos)
        << document;
    // No second end-reference line among the schedule's timing lines.
    EXPECT_EQ(document.find("endSynchRef"), document.rfind("endSynchRef"));
    // The idle child is in the collection but must not appear as an element.
    EXPECT_EQ(document.find("id: " + QmlPlaylistWriter::elementName(idle)), std::string::npos);
    // The child at (15, 30) in a schedule at (10, 20) is written with the offset (5, 10). The
    // twelve spaces of indentation in this and the next two patterns stand for the child's level,
    // so lines of the schedule itself do not match.
    EXPECT_NE(document.find("\n            x: 5\n            y: 10\n"), std::string::npos);
    EXPECT_NE(document.find("\n            isEndRef: true\n"), std::string::npos);
    // The closing brace in the pattern pins this line as the last one of the child.
    EXPECT_NE(document.find("\n            parentIsSequence: false\n        }\n"), std::string::npos);
}

TEST_F(QmlWriterTest, TextLinesFollowTheSingleLineFlagAndAlignments)
{
    // A single line gets no horizontal alignment at all, even though one is stored. A vertical
    // value of 0 gives the same bottom alignment as 3, and a horizontal 0 gives left.
    const struct {
        const char *name;
        bool singleLine;
        short horizontal, vertical;
        const char *horizontalLine; // null: no such line
        const char *verticalLine;
    } cases[] = {
        {"single line", true, 2, 0, nullptr, "verticalAlignmentText: Text.AlignBottom"},
        {"left, bottom", false, 0, 3, "horizontalAlignmentText: Text.AlignLeft",
         "verticalAlignmentText: Text.AlignBottom"},
        {"right, centre", false, 3, 2, "horizontalAlignmentText: Text.AlignRight",
         "verticalAlignmentText: Text.AlignVCenter"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto text = TextItem::Create(ctx);
        // Some text is needed, because without it the item would be written as a placeholder that
        // has none of these lines.
        text->setText("x");
        text->setRunningText(c.singleLine);
        text->setHorizontalAlignment(c.horizontal);
        text->setVerticalAlignment(c.vertical);
        const std::string document = written(playlistOf(text));
        EXPECT_NE(document.find(std::string("runningText: ") + (c.singleLine ? "true" : "false")), std::string::npos);
        // Compares presence with expectation in both directions, so a line too many fails just
        // like a missing one.
        EXPECT_EQ(document.find("horizontalAlignmentText") != std::string::npos, c.horizontalLine != nullptr);
        if (c.horizontalLine) {
            EXPECT_NE(document.find(c.horizontalLine), std::string::npos);
        }
        EXPECT_NE(document.find(c.verticalLine), std::string::npos);
    }
}

TEST_F(QmlWriterTest, FailingToCreateWriteOrCloseTheFileThrowsNamingThePath)
{
    // The first path lies in a directory that does not exist, the second names the directory
    // itself; neither can be opened as a file for writing.
    std::vector<std::string> paths = {dir.path("missing/Playlist.qml"), dir.path("")};
    // A device that takes the open but fails every write (no space left).
    if (QFile::exists(QStringLiteral("/dev/full")))
        paths.push_back("/dev/full");
    auto playlist = examplePlaylist("/srv/a.jpg");
    // With /dev/full the open succeeds, and a buffered write can seem to succeed too, so the error
    // may appear only when the data is flushed on closing. The writer has to check all three steps
    // to pass.
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        try {
            QmlPlaylistWriter(nullptr).write(playlist, path);
            // Reached only when write() returned normally. It records the failure and lets the
            // remaining paths run.
            ADD_FAILURE() << "no exception";
        } catch (const IException &e) {
            // The message is compared as a whole, so its German wording and the path at its end
            // are part of what callers can expect.
            EXPECT_EQ(e.message(), "Qml-File konnte nicht angelegt werden: " + path);
        }
    }
}

TEST_F(QmlWriterTest, TheDocumentLoadsWithoutAnyQmlMessage)
{
    // A real picture is needed here, because the engine loads the file. Its name holds a space, a
    // '#' and a '%', which have to be encoded in the source URL.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const std::string picturePath = dir.path("scaled #1 100%.jpg");
    ASSERT_TRUE(picture.save(QString::fromStdString(picturePath)));
    const std::string documentPath = dir.path("Playlist.qml");
    QmlPlaylistWriter(nullptr).write(examplePlaylist(picturePath), documentPath);

    // Created before the view, so that messages from loading the document and from its start block
    // are caught too.
    qmlpreview::MessageRecorder messages;
    qmlpreview::PreviewView preview(QString::fromStdString(documentPath), QSize(960, 540));
    ASSERT_EQ(preview.view.status(), QQuickView::Ready);
    QQuickItem *playlist = preview.playlist();
    ASSERT_NE(playlist, nullptr);
    // The item keeps its own width of 1920 although the window is only 960 wide; the fitting is
    // done by scaling, not by changing the size.
    EXPECT_EQ(playlist->width(), 1920);
    // The sequence started from the document's start block shows its image,
    // whose file was found under a name that needs encoding in a URL.
    ASSERT_EQ(playlist->childItems().size(), 1);
    QQuickItem *sequence = playlist->childItems().front();
    // The start block runs when the document completes, but the sequence may become visible only
    // after a turn of the event loop.
    EXPECT_TRUE(qmlpreview::waitFor([&] { return sequence->isVisible(); }));
    ASSERT_EQ(sequence->childItems().size(), 2);
    // Child items are listed in document order, so the image at position 0 comes before the text.
    QQuickItem *image = sequence->childItems().front();
    EXPECT_EQ(image->property("source").toString(),
              QUrl::fromLocalFile(QString::fromStdString(picturePath)).toString(QUrl::FullyEncoded));
    EXPECT_TRUE(image->isVisible());
    auto *shown = image->childItems().front();
    EXPECT_EQ(shown->property("status").toInt(), 1) << "Image.Ready";
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(QLatin1Char('\n')).toStdString();
}

/// Random texts built from the pieces that break literals or scripts.
TEST_F(QmlWriterTest, StoredTextsComeBackUnchangedFromTheLoadedDocument)
{
    // Besides quotes, backslashes and line breaks there are fragments that would call Qt.quit() if
    // a literal ended too early, and texts that already look like escapes. A backslash followed by
    // u2028 must come back as those characters, not as the line separator they would denote.
    const char *const pieces[] = {"'", "\"", "\\", "\n", "\r", "\r\n", "\xE2\x80\xA8", "\xE2\x80\xA9", "\t",
                                  "\x01", "\x7F", "\xC3\xA4", "\xE6\xBC\xA2", "\xF0\x9F\x98\x80", "a", "Z 9",
                                  "\"); Qt.quit(); (\"", "'+Qt.quit()+'", "${x}", "*/", "//", "<b>", "&amp;",
                                  "\\u2028", "\\\"", " "};
    // A fixed seed, printed so that a failure can be replayed; VK_SEED
    // chooses another.
    const unsigned seed = qEnvironmentVariableIsSet("VK_SEED") ? qEnvironmentVariableIntValue("VK_SEED") : 20261214u;
    std::printf("escaping round trip seed %u\n", seed);
    std::mt19937 random(seed);
    // Both bounds are inclusive, hence the size minus one. The standard leaves the distributions'
    // algorithm to the library, so a seed is sure to replay the same texts only with the same
    // standard library.
    std::uniform_int_distribution<size_t> pieceOf(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> lengthOf(0, 12);

    auto parallel = ParallelItem::Create(ctx);
    place(parallel, 0, 0, 1000, 1000);
    struct Expected {
        std::string text, family;
    };
    std::vector<Expected> expected;
    // The counter is a short because it also serves as the child's position, so the children are
    // written in the order in which they were made.
    for (short i = 0; i < 40; ++i) {
        auto randomText = [&] {
            std::string text = "x"; // a text item without display text is a placeholder
            for (int n = lengthOf(random); n > 0; --n)
                text += pieces[pieceOf(random)];
            return text;
        };
        auto text = TextItem::Create(ctx);
        place(text, i, 0, 10, 10); // x tells the elements apart
        // The members of a braced list are evaluated from left to right, so the text is always
        // drawn before the family and a seed gives the same pairs again.
        Expected e{randomText(), randomText()};
        text->setText(e.text);
        text->setFontFamily(e.family);
        addChild(parallel, text, i);
        expected.push_back(e);
    }
    const std::string documentPath = dir.path("Playlist.qml");
    QmlPlaylistWriter(nullptr).write(playlistOf(parallel), documentPath);

    qmlpreview::MessageRecorder messages;
    // The document is loaded without a window, since only the property values matter. The engine
    // is declared before the root and so outlives it.
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl::fromLocalFile(QString::fromStdString(documentPath)));
    // A text that broke out of its literal would in many cases already end here as a syntax error.
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root);
    auto *rectangle = qobject_cast<QQuickItem *>(root.get());
    ASSERT_EQ(rectangle->childItems().size(), 1);
    const QList<QQuickItem *> texts = rectangle->childItems().front()->childItems();
    ASSERT_EQ(texts.size(), 40);
    for (QQuickItem *text : texts) {
        // The parent lies at x 0, so the relative x in the document is the index that was stored:
        // 0 to 39. The range is checked before it is used to index the expected texts.
        const int i = static_cast<int>(text->x());
        SCOPED_TRACE(i);
        ASSERT_GE(i, 0);
        ASSERT_LT(i, 40);
        // Compared as UTF-8 bytes after the engine has parsed the literal, so any character that
        // was lost, added or changed in escaping shows.
        EXPECT_EQ(text->property("text").toString().toStdString(), expected[i].text);
        EXPECT_EQ(text->property("fontFamilyText").toString().toStdString(), expected[i].family);
    }
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(QmlWriterTest, LinesEndInLineFeedsOnly)
{
    auto text = TextItem::Create(ctx);
    // The stored text holds a carriage return itself. It must appear in the file as an escape and
    // not as a raw byte, or the check below finds it.
    text->setText("one\r\ntwo");
    const std::string document = written(playlistOf(text));
    EXPECT_EQ(document.find('\r'), std::string::npos);
    // The document starts with an empty line and has no line break after its last brace.
    EXPECT_EQ(document.front(), '\n');
    EXPECT_EQ(document.back(), '}');
}

/// Media read from the server carry no local file yet: the writer fetches
/// the file through the client context before it names it.
class QmlWriterStoredMediaTest : public medialibtest::MediaLibraryTest {};

TEST_F(QmlWriterStoredMediaTest, FetchesAStoredPictureThatHasNoLocalFile)
{
    // Stores the picture first, so that the library read back below holds a media entry whose file
    // has not been fetched.
    storeFolders({{"preview", {"stored.png"}}});
    auto folder = childNamed(readLibrary(), "preview");
    ASSERT_TRUE(folder);
    ASSERT_EQ(folder->getMediaV()->size(), 1u);
    std::shared_ptr<Media> stored = folder->getMediaV()->at(0);
    ASSERT_TRUE(stored->getMediaFile());
    ASSERT_TRUE(stored->getMediaFile()->filePath().empty()) << "read without its file";

    auto image = ImageItem::Create(context().serviceCtx);
    image->getMediaAssoc()->Attach(stored, nullptr);
    // The same media serves as original and as scaled copy; without the second link the image
    // would become a placeholder and no source would be written.
    image->getMediaScaledAssoc()->Attach(stored, nullptr);
    image->setDuration(ITime(0, 0, 5));
    auto playlist = Playlist::Create(context().serviceCtx);
    playlist->setWidth(1920);
    playlist->setHeight(1080);
    playlist->getPlaylistItemAssoc()->Attach(image, nullptr);
    const std::string path = m_dir.path() + "Playlist.qml";
    // Unlike the other tests this one passes a real session, because the writer needs it to fetch
    // the file.
    QmlPlaylistWriter(context().session).write(playlist, path);

    // Writing changes the media object: the file info now carries the path of the fetched copy,
    // which is read here from the same object.
    const std::string fetched = stored->getMediaFile()->filePath();
    ASSERT_FALSE(fetched.empty());
    const QImage picture(QString::fromStdString(fetched));
    ASSERT_FALSE(picture.isNull());
    // PNG keeps colours exactly, so one pixel can be compared without tolerance to show that the
    // fetched file holds the stored picture.
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(200, 40, 90));
    // Builds the URL in the fully encoded form the document uses, so the comparison also holds if
    // the path contains characters that need encoding.
    const std::string url =
        QUrl::fromLocalFile(QString::fromStdString(fetched)).toString(QUrl::FullyEncoded).toStdString();
    EXPECT_NE(readFile(path).find("\n    ImageItem\n"), std::string::npos);
    EXPECT_NE(readFile(path).find("\n        source: \"" + url + "\"\n"), std::string::npos) << readFile(path);
}

} // namespace
