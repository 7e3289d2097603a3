// The Qt Multimedia backend the client plays with. Qt 6.4 on Debian ships two:
// GStreamer, which it picks by default and which crashes inside QMediaPlayer
// when the GStreamer plugins it needs are missing, and FFmpeg, which needs
// nothing beyond the libav libraries the client links anyway. The client
// chooses FFmpeg unless the user named a backend, and the player asks whether
// that backend loads before it makes a QMediaPlayer: Qt aborts the process
// when a player is made without any working backend.
#pragma once

#include <QString>

/// Names "ffmpeg" in QT_MEDIA_BACKEND unless the variable is set already.
/// Called once at start-up, before anything of Qt Multimedia is used.
void selectMediaBackend();

/// Whether the backend named by QT_MEDIA_BACKEND loads: a plugin in a
/// "multimedia" directory of Qt's library paths declares that name and can be
/// loaded. True when the variable is empty (Qt then picks a backend itself).
/// Needs the QCoreApplication; GUI thread only.
bool mediaBackendAvailable();

/// As mediaBackendAvailable, for the backend `name` (non-empty).
bool mediaBackendLoads(const QString &name);
