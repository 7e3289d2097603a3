// The preview scene for the writer and component tests: a private directory
// holding the nine item components copied from the program's resources, a
// recorder of the QML engine's warnings, and a Qt Quick view that shows
// main.qml with a "playlist_dlg" object naming a written document.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace qmlpreview {

/// The components the preview copies beside its document.
inline const char *const kComponents[] = {"EmptyItem.qml",  "ImageItem.qml", "ParallelItem.qml",
                                          "PlaylistItem.qml", "ScheduleItem.qml", "SequenceItem.qml",
                                          "TextItem.qml",   "VideoItem.qml", "WebItem.qml"};

/// Qt Quick draws with its software renderer, which needs no GPU; set
/// before the first window of the process.
inline void useSoftwareRenderer()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

/// Records every warning, critical and fatal message while it lives (the
/// QML engine reports load and script errors this way). GUI thread only.
class MessageRecorder {
public:
    MessageRecorder()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageRecorder::handle);
    }
    ~MessageRecorder()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    QStringList messages;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (s_current && type != QtDebugMsg && type != QtInfoMsg)
            s_current->messages.append(text);
        if (s_current && s_current->m_previous)
            s_current->m_previous(type, context, text);
    }

    static inline MessageRecorder *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

/// A private directory with the nine components in it.
struct PreviewDir {
    QTemporaryDir dir;

    PreviewDir()
    {
        for (const char *name : kComponents) {
            const QString target = dir.filePath(QString::fromLatin1(name));
            EXPECT_TRUE(QFile::copy(QStringLiteral(":/src/qml/") + QString::fromLatin1(name), target)) << name;
        }
    }
    std::string path(const char *name) const { return dir.filePath(QString::fromUtf8(name)).toStdString(); }
};

/// Runs the event loop until `done` holds or `ms` milliseconds have passed;
/// returns `done()`.
inline bool waitFor(const std::function<bool()> &done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return done();
}

/// main.qml from the resources in a view of `size`, with "playlist_dlg"
/// naming the document at `documentPath`.
struct PreviewView {
    QQmlPropertyMap dialog;
    QQuickView view;

    PreviewView(const QString &documentPath, QSize size)
    {
        dialog.insert(QStringLiteral("playlistPath"), documentPath);
        view.rootContext()->setContextProperty(QStringLiteral("playlist_dlg"), &dialog);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(size);
        view.setSource(QUrl(QStringLiteral("qrc:/src/qml/main.qml")));
    }

    /// Shows the window and waits until the scene has the window's size
    /// (the root scene fills the window's content item, which takes its
    /// size when the window is shown). False when it did not within 5 s.
    bool showAndWait()
    {
        view.show();
        return waitFor([&] {
            QQuickItem *root = view.rootObject();
            return root && root->width() == view.width() && root->height() == view.height();
        });
    }

    /// The document's root rectangle, or null when it did not load.
    QQuickItem *playlist() const
    {
        QQuickItem *root = view.rootObject();
        return root ? root->property("playlist").value<QQuickItem *>() : nullptr;
    }
};

} // namespace qmlpreview
