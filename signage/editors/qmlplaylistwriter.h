// QmlPlaylistWriter: writes a playlist's item tree as the QML document the
// preview plays ("Playlist.qml").
//
// The document is a black root rectangle of the playlist's size holding one
// element per item, nested as the items are nested; each element is an
// instance of one of the preview components (ImageItem.qml, SequenceItem.qml,
// ...) that the preview copies beside the document. Element names are the
// item's kind word and its id ("image1203", "text_7" for the id -7), and
// serve as QML ids through which elements refer to each other.
//
// Every text taken from the model (display text, font family, file URLs) is
// written as an escaped string literal, so no stored text can end a literal
// and run as script. Lines end in LF on every platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ISession;
class NestedItem;
class Playlist;
class PlaylistItem;

/// One writer per document. GUI thread only (a file transfer the writer
/// starts blocks it); not thread-safe.
class QmlPlaylistWriter {
public:
    /// `session` fetches media files that have no local path yet.
    explicit QmlPlaylistWriter(std::shared_ptr<ISession> session);
    ~QmlPlaylistWriter();
    QmlPlaylistWriter(const QmlPlaylistWriter &) = delete;
    QmlPlaylistWriter &operator=(const QmlPlaylistWriter &) = delete;

    /// Creates or empties `path` and writes the whole document of
    /// `playlist`. Throws IException "Qml-File konnte nicht angelegt werden: "
    /// followed by the path when the file cannot be created, or when a write
    /// or the close fails; a failing media transfer throws its own
    /// IException and leaves the part written so far on disk.
    void write(const std::shared_ptr<Playlist> &playlist, const std::string &path);

    /// Writes the element of `item` with its element type line at column
    /// `depth`, and below it the elements of its children. Only during
    /// write(): outside it there is no file and the call does nothing.
    void writeItem(const std::shared_ptr<PlaylistItem> &item, short depth);
    /// Writes the "playlistItemV: [...];" line of a sequence or parallel
    /// item at the current indentation, naming the children in display order.
    void writeChildList(const std::shared_ptr<NestedItem> &item);

    /// The 32-bit colour (alpha, red, green, blue from the top byte down) as
    /// eight upper-case hexadecimal digits: 0x0FFFF000 gives "0FFFF000".
    static std::string colorHex(uint32_t color);
    /// The element name of `item`: its kind word and id, "_" and the
    /// magnitude for a negative id. Empty for an unknown kind.
    static std::string elementName(const std::shared_ptr<PlaylistItem> &item);
    /// `text` as a double-quoted QML string literal: backslash, both quotes,
    /// CR, LF, U+2028, U+2029 and the other control characters escaped.
    static std::string stringLiteral(const std::string &text);

private:
    void line(std::string_view text);
    void line(std::string_view key, int64_t value); // the key, then the value in decimal
    void flushFull();                               // hands a full buffer to the file
    void writeChildList(const std::vector<std::shared_ptr<PlaylistItem>> &children);
    void openBlock();
    void closeBlock();
    std::string fileUrl(const std::shared_ptr<PlaylistItem> &item, bool scaled);

    std::shared_ptr<ISession> m_session;
    short m_indentation = 0;     // spaces before each line
    std::FILE *m_file = nullptr; // open only inside write()
    std::string m_buffer;        // bytes not yet handed to m_file
};
