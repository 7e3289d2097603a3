#include "editors/qmlplaylistwriter.h"

#include "Playlist.h"
#include "tessary/runtime/isession.h"

QmlPlaylistWriter::QmlPlaylistWriter(std::shared_ptr<ISession> session) : m_session(std::move(session)) {}

QmlPlaylistWriter::~QmlPlaylistWriter() = default;

void QmlPlaylistWriter::write(const std::shared_ptr<Playlist> &, const std::string &) {}
