/*
 * Writes a playlist as a QML document: a black rectangle of the playlist's size that starts the
 * root item once loaded, with the items as nested elements. write opens the file and writes the
 * frame; writeItem recurses through the items and picks an element by kind, or a placeholder when
 * there is nothing to show. Text goes through line into a buffer that flushFull empties in large
 * pieces and write at the end. The writing methods share one indentation, so each openBlock needs
 * its closeBlock. Ids and references must both come from elementName, or they would not match.
 */
#include "editors/qmlplaylistwriter.h"

#include "shell/clientcontext.h"

#include "signagemodel.h"

#include "common/iexception.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/isession.h"
#include "tessary/schema/ischema.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <vector>

namespace {

const char *const kSource = "signage/editors/qmlplaylistwriter";

/// The item's kind word; empty for a class that is no playlist item kind.
/// The seven kinds are leaf classes, so the object's own class decides.
const char *kindWord(const PlaylistItem &item)
{
    IClass *clazz = item.instanceClass();
    if (!clazz)
        return "";
    // The word serves three purposes: it starts the element's id, names the placeholder's picture
    // and selects the branch in writeItem. A changed word has to be changed in all of them.
    switch (clazz->typeId()) {
    case ImageItem::TYPE_ID:
        return "image";
    case VideoItem::TYPE_ID:
        return "video";
    case TextItem::TYPE_ID:
        return "text";
    case WebItem::TYPE_ID:
        return "web";
    case SequenceItem::TYPE_ID:
        return "sequence";
    case ParallelItem::TYPE_ID:
        return "parallel";
    case ScheduleItem::TYPE_ID:
        return "schedule";
    default:
        return "";
    }
}

// Turns a null object into an empty pointer, so that callers need one test instead of two.
template <class T>
std::shared_ptr<T> present(const std::shared_ptr<T> &object)
{
    return object && !object->isNull() ? object : nullptr;
}

/// The children of `item` in display order: ascending Position, children
/// sharing a position in collection order.
std::vector<std::shared_ptr<PlaylistItem>> sortedChildren(const NestedItem &item)
{
    struct Child {
        short position;
        std::shared_ptr<PlaylistItem> item;
    };
    std::vector<Child> children;
    auto links = item.getChildItemAssocV();
    const size_t count = links ? links->size() : 0;
    children.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        auto link = links->at(i);
        // Links without a usable child are left out, so callers can use the results without
        // testing them.
        if (!link)
            continue;
        if (auto child = present(link->getPlaylistItem()))
            children.push_back({link->getPosition(), std::move(child)});
    }
    // The stable sort is what keeps collection order on equal positions: A, B, C at 1, 0, 1 become
    // B, A, C.
    std::stable_sort(children.begin(), children.end(),
                     [](const Child &a, const Child &b) { return a.position < b.position; });
    std::vector<std::shared_ptr<PlaylistItem>> result;
    result.reserve(children.size());
    for (Child &child : children)
        result.push_back(std::move(child.item));
    return result;
}

bool hasChildren(const NestedItem &item)
{
    auto links = item.getChildItemAssocV();
    return links && links->size() > 0;
}

/// The schedule item's active item: its end-sync reference when that is one
/// of its children, else null.
std::shared_ptr<PlaylistItem> activeChild(const std::shared_ptr<PlaylistItem> &schedule)
{
    // The reference can be missing or point at something that is not a child; both give no active
    // item, and hasContent then asks for the placeholder.
    auto end = present(schedule->getEndSyncRef());
    if (!end)
        return nullptr;
    for (const auto &child : sortedChildren(NestedItem(schedule->getNode$())))
        if (child->id() == end->id())
            return child;
    return nullptr;
}

/// Whether `item`, of the kind `kind`, gets the element of its own kind
/// (else a placeholder).
bool hasContent(const std::shared_ptr<PlaylistItem> &item, std::string_view kind)
{
    // Both media kinds need their medium. An image needs its scaled copy as well, because fileUrl
    // is asked for that one.
    if (kind == "image" || kind == "video") {
        MediaItem media(item->getNode$());
        if (!present(media.getMedia()))
            return false;
        // The image element shows the scaled copy; without one there is
        // nothing to show.
        return kind == "video" || present(media.getMediaScaled()) != nullptr;
    }
    if (kind == "text")
        return !TextItem(item->getNode$()).getText().empty();
    if (kind == "sequence" || kind == "parallel" || kind == "schedule") {
        // A nested item without children becomes a placeholder, and so does a schedule item whose
        // children include no active one.
        if (!hasChildren(NestedItem(item->getNode$())))
            return false;
        return kind != "schedule" || activeChild(item) != nullptr;
    }
    return false; // web items and other classes
}

std::string boolText(bool value)
{
    return value ? "true" : "false";
}

void appendHex4(std::string &out, unsigned value)
{
    static const char digits[] = "0123456789ABCDEF";
    out += "\\u";
    // Takes four bits at a time from the top and pads with zeros, because the escape needs exactly
    // four digits: 0x1F becomes 001F.
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(value >> shift) & 0xF];
}

} // namespace

QmlPlaylistWriter::QmlPlaylistWriter(std::shared_ptr<ISession> session) : m_session(std::move(session)) {}

QmlPlaylistWriter::~QmlPlaylistWriter()
{
    if (m_file)
        std::fclose(m_file);
}

std::string QmlPlaylistWriter::colorHex(uint32_t color)
{
    // Eight digits and the terminator. The padding matters, since QML reads eight digits as alpha,
    // red, green, blue: 0x00000080 must give 00000080, not 80.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(color));
    return digits;
}

std::string QmlPlaylistWriter::elementName(const std::shared_ptr<PlaylistItem> &item)
{
    if (!present(item))
        return {};
    std::string name = kindWord(*item);
    if (name.empty())
        return name;
    // A QML id cannot hold a minus sign, so an underscore stands for it: an image with id 12 is
    // image12, one with id -12 is image_12, and the two cannot collide.
    const int64_t id = item->id();
    if (id < 0) {
        // The magnitude as unsigned, so that the lowest id has one too.
        name += '_';
        name += std::to_string(0 - static_cast<uint64_t>(id));
    } else {
        name += std::to_string(id);
    }
    return name;
}

std::string QmlPlaylistWriter::stringLiteral(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Each continue goes on with the next byte of the for loop; the default case alone leaves
        // the switch for the tests below.
        switch (c) {
        case '\\':
            out += "\\\\";
            continue;
        case '"':
            out += "\\\"";
            continue;
        case '\'':
            out += "\\'";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        default:
            break;
        }
        // The remaining control characters have no short form here; a tab, for example, is written
        // as the escape with 0009.
        if (c < 0x20 || c == 0x7F) {
            appendHex4(out, c);
            continue;
        }
        // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) end a line in script.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            appendHex4(out, static_cast<unsigned char>(text[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
            // Skips the second and third byte of the sequence; the loop's own step skips the
            // first.
            i += 2;
            continue;
        }
        // Bytes of other multi-byte characters pass unchanged, so UTF-8 text stays UTF-8 in the
        // file.
        out += static_cast<char>(c);
    }
    out += '"';
    return out;
}

void QmlPlaylistWriter::line(std::string_view text)
{
    // The break comes before the text, so the document ends with its last brace and no final line
    // break.
    m_buffer += '\n';
    // A negative indentation cast to size_t would become an enormous count, so it is held at 0.
    m_buffer.append(static_cast<size_t>(std::max<short>(m_indentation, 0)), ' ');
    m_buffer += text;
    flushFull();
}

void QmlPlaylistWriter::line(std::string_view key, int64_t value)
{
    // An int64_t needs at most 20 characters with its sign. to_chars adds no terminator, hence the
    // append up to `end`, and ignores the locale, so no digit grouping can get into the QML.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    m_buffer += '\n';
    m_buffer.append(static_cast<size_t>(std::max<short>(m_indentation, 0)), ' ');
    m_buffer += key;
    m_buffer.append(digits, end);
    flushFull();
}

void QmlPlaylistWriter::flushFull()
{
    // Keeps the buffer small for large playlists; what stays below the limit is written by finish
    // in write.
    if (m_buffer.size() >= 64 * 1024) {
        // A failed write shows in ferror when the document is finished.
        std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file);
        m_buffer.clear();
    }
}

void QmlPlaylistWriter::openBlock()
{
    line("{");
    // Raised after the brace and lowered before the closing one in closeBlock, so that the two
    // braces line up.
    m_indentation += 4;
}

void QmlPlaylistWriter::closeBlock()
{
    m_indentation -= 4;
    line("}");
}

std::string QmlPlaylistWriter::fileUrl(const std::shared_ptr<PlaylistItem> &item, bool scaled)
{
    MediaItem media(item->getNode$());
    auto medium = present(scaled ? media.getMediaScaled() : media.getMedia());
    std::shared_ptr<IFileInfo> file = medium ? medium->getMediaFile() : nullptr;
    if (!file)
        return {};
    // A file without a local path is transferred first, and the path is then asked for again. If
    // it is still empty, so is the result, and the element gets an empty source string.
    if (file->filePath().empty()) {
        ClientContext::instance()->transferFile(m_session, file, std::string(), false);
    }
    const std::string path = file->filePath();
    if (path.empty())
        return {};
    // The full encoding keeps characters such as spaces valid in a URL: a space in the path
    // becomes %20.
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString();
}

void QmlPlaylistWriter::write(const std::shared_ptr<Playlist> &playlist, const std::string &path)
{
    const std::string failure = "Qml-File konnte nicht angelegt werden: " + path;
    // A handle left open by an earlier call would be lost when m_file is assigned below.
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    // Binary mode: a line break is LF whatever the platform.
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        throw IException(IEX_FILE, kSource, __LINE__, "QmlPlaylistWriter::write", failure);
    // Text left over from an earlier call would otherwise end up at the head of this document.
    m_buffer.clear();
    m_indentation = 0;

    // Hands the buffer to the file and closes it; false when a write or the
    // close failed.
    auto finish = [this]() {
        // Each failure is noted without returning early, so that the file is closed in every case.
        // The ferror test catches writes whose result flushFull did not look at, and fclose can
        // fail too, because it writes out what the C library still holds.
        bool ok = true;
        if (!m_buffer.empty() && std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size())
            ok = false;
        m_buffer.clear();
        if (std::ferror(m_file))
            ok = false;
        if (std::fclose(m_file) != 0)
            ok = false;
        // Cleared even when the close failed, since the handle is gone then too; neither the
        // destructor nor the next write may close it again.
        m_file = nullptr;
        return ok;
    };

    try {
        // The line break of the first line leaves the first line empty.
        line("import QtQuick 2.0");
        line("import QtMultimedia");
        line("");
        line("Rectangle");
        openBlock();
        line("anchors.centerIn: parent");
        line("color: \"black\"");
        line("width: ", playlist->getWidth());
        line("height: ", playlist->getHeight());
        line("visible: true");
        if (auto root = present(playlist->getPlaylistItem())) {
            // The handler runs when the whole component has been built, so it can name the root
            // element although that is written further down.
            line("Component.onCompleted :");
            openBlock();
            line(elementName(root) + ".startPlay()");
            closeBlock();
            writeItem(root, 4);
        }
        // closeBlock takes off 4, which puts the last brace at column 0 under the opening one.
        m_indentation = 4;
        closeBlock();
    } catch (...) {
        // The result is ignored, because the exception already under way is the one to report.
        // What was written so far stays in the file.
        finish();
        throw;
    }
    if (!finish())
        throw IException(IEX_FILE, kSource, __LINE__, "QmlPlaylistWriter::write", failure);
}

void QmlPlaylistWriter::writeChildList(const std::shared_ptr<NestedItem> &item)
{
    // The file is open while write runs, so a call at another time writes nothing.
    if (!m_file || !present(item))
        return;
    writeChildList(sortedChildren(*item));
}

void QmlPlaylistWriter::writeChildList(const std::vector<std::shared_ptr<PlaylistItem>> &children)
{
    // Two children give playlistItemV: [image12, video13]; with the names in display order. They
    // refer to the elements that writeItem writes for the same children.
    std::string text = "playlistItemV: [";
    bool first = true;
    for (const auto &child : children) {
        if (!first)
            text += ", ";
        first = false;
        text += elementName(child);
    }
    text += "];";
    line(text);
}

void QmlPlaylistWriter::writeItem(const std::shared_ptr<PlaylistItem> &item, short depth)
{
    if (!m_file || !present(item))
        return;
    // Set from the argument and not taken over, so each item starts at its own depth whatever was
    // written before it.
    m_indentation = depth;
    const short inner = static_cast<short>(depth + 4);

    // Placement relative to the parent element, and the relations to it.
    int x = item->getX();
    int y = item->getY();
    bool isEndRef = false;
    bool parentIsSequence = false;
    // Items hold playlist coordinates, while QML places a child relative to its parent element: a
    // child at x 1440 in a parent at 960 is written with x 480. A root item has no parent and
    // keeps its values.
    if (auto parent = present(item->getParentNestedItem())) {
        x -= parent->getX();
        y -= parent->getY();
        auto parentEnd = present(parent->getEndSyncRef());
        // True when the parent's end-sync reference points at this item; the item's own reference
        // is the separate `end` below.
        isEndRef = parentEnd && parentEnd->id() == item->id();
        parentIsSequence = parent->IClassObject::instanceOf(SequenceItem::TYPE_ID);
    }
    const std::string name = elementName(item);
    const std::string kind = kindWord(*item);
    if (kind.empty())
        return; // no element type shows an item of another class
    const bool content = hasContent(item, kind);
    auto end = present(item->getEndSyncRef());

    // Shared by the branches so that all elements carry the same properties. `withEndRef` is false
    // for the schedule element, which writes endSynchRef itself.
    auto placementAndTiming = [&](bool withEndRef) {
        line("visible: false");
        line("x: ", x);
        line("y: ", y);
        line("height: ", item->getHeight());
        line("width: ", item->getWidth());
        line("backgroundColor: \"#" + colorHex(item->getBackgroundColor()) + "\"");
        line("begin: ", item->getBegin().msec());
        line("duration: ", item->getDuration().msec());
        line("repeatCount: ", item->getRepeatCount());
        line("isEndRef: " + boolText(isEndRef));
        if (withEndRef && end)
            line("endSynchRef: " + elementName(end));
    };
    auto parentIsSequenceLine = [&]() { line("parentIsSequence: " + boolText(parentIsSequence)); };

    // Web items end here as well, since hasContent has no element for them. The placeholder keeps
    // place and timing, so the item still takes its part in the sequence of its parent.
    if (!content) {
        line("EmptyItem");
        openBlock();
        line("id: " + name);
        line("source: \"qrc:/images/" + kind + ".png\"");
        placementAndTiming(true);
        parentIsSequenceLine();
    } else if (kind == "image") {
        line("ImageItem");
        openBlock();
        line("id: " + name);
        placementAndTiming(true);
        // An image shows the scaled copy, a video below plays the original medium.
        line("source: " + stringLiteral(fileUrl(item, /*scaled=*/true)));
        const short fill = MediaItem(item->getNode$()).getFillMode();
        // Values other than 2 and 3 fall back to the aspect fit; the video branch uses the same
        // numbers with the names of VideoOutput.
        line(fill == 2 ? "fillMode: Image.Stretch"
                       : fill == 3 ? "fillMode: Image.PreserveAspectCrop" : "fillMode: Image.PreserveAspectFit");
        parentIsSequenceLine();
    } else if (kind == "video") {
        line("VideoItem");
        openBlock();
        line("id: " + name);
        placementAndTiming(true);
        const short fill = MediaItem(item->getNode$()).getFillMode();
        line(fill == 2   ? "fillMode: VideoOutput.Stretch"
             : fill == 3 ? "fillMode: VideoOutput.PreserveAspectCrop"
                         : "fillMode: VideoOutput.PreserveAspectFit");
        line("source: " + stringLiteral(fileUrl(item, /*scaled=*/false)));
        parentIsSequenceLine();
    } else if (kind == "text") {
        TextItem text(item->getNode$());
        line("TextItem");
        openBlock();
        line("id: " + name);
        placementAndTiming(true);
        line("text : " + stringLiteral(text.getText()));
        line("runningText: " + boolText(text.getRunningText()));
        line("textSize : ", text.getTextSize());
        line("fontFamilyText : " + stringLiteral(text.getFontFamily()));
        // The horizontal alignment is left out for running text; the vertical one below is written
        // in both cases.
        if (!text.getRunningText()) {
            const short h = text.getHorizontalAlignment();
            line(std::string("horizontalAlignmentText: ") +
                 (h == 2 ? "Text.AlignHCenter" : h == 3 ? "Text.AlignRight" : "Text.AlignLeft"));
        }
        const short v = text.getVerticalAlignment();
        // The fallback here is the bottom, while the horizontal alignment falls back to the left.
        line(std::string("verticalAlignmentText: ") +
             (v == 1 ? "Text.AlignTop" : v == 2 ? "Text.AlignVCenter" : "Text.AlignBottom"));
        parentIsSequenceLine();
    } else if (kind == "schedule") {
        // Cannot be empty here, because hasContent found an active child before this branch was
        // chosen.
        auto active = activeChild(item);
        const std::string activeName = elementName(active);
        line("ScheduleItem");
        openBlock();
        line("id: " + name);
        line("activeItem: " + activeName);
        line("endSynchRef: " + activeName);
        // endSynchRef is already written above, and QML refuses a document that sets a property
        // twice in one object.
        placementAndTiming(false);
        parentIsSequenceLine();
        // Just the active child gets an element; the other children of a schedule item do not
        // appear in the document.
        writeItem(active, inner);
    } else {
        // A sequence or parallel item with children.
        const auto children = sortedChildren(NestedItem(item->getNode$()));
        line(kind == "sequence" ? "SequenceItem" : "ParallelItem");
        openBlock();
        line("id: " + name);
        placementAndTiming(true);
        // The list may name elements that follow further down, since QML ids hold for the whole
        // document.
        writeChildList(children);
        parentIsSequenceLine();
        for (const auto &child : children)
            writeItem(child, inner);
    }
    // The closing brace must stand at `depth`, and closeBlock takes off 4. Children written just
    // before leave the indentation at this same value.
    m_indentation = inner;
    closeBlock();
}
