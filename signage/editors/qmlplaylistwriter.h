// QmlPlaylistWriter: writes a playlist's item tree as the QML document the
// preview plays ("Playlist.qml").
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class ISession;
class Playlist;

/// One writer per document. Not thread-safe.
class QmlPlaylistWriter {
public:
    explicit QmlPlaylistWriter(std::shared_ptr<ISession> session);
    ~QmlPlaylistWriter();

    /// Creates or empties `path` and writes the whole document of
    /// `playlist`. Throws IException when the file cannot be written.
    void write(const std::shared_ptr<Playlist> &playlist, const std::string &path);

private:
    std::shared_ptr<ISession> m_session;
};
