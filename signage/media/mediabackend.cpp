/*
 * Steers Qt Multimedia through one environment variable and tests a backend by searching the
 * plugin metadata for its name, then loading the match.
 */
#include "media/mediabackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>

namespace {
const char kBackendVariable[] = "QT_MEDIA_BACKEND";
}

void selectMediaBackend()
{
    // A variable that is set but empty counts as unset and is filled in too.
    if (qEnvironmentVariableIsEmpty(kBackendVariable))
        qputenv(kBackendVariable, "ffmpeg");
}

bool mediaBackendAvailable()
{
    const QString name = qEnvironmentVariable(kBackendVariable);
    return name.isEmpty() || mediaBackendLoads(name);
}

bool mediaBackendLoads(const QString &name)
{
    for (const QString &path : QCoreApplication::libraryPaths()) {
        const QDir dir(path + QStringLiteral("/multimedia"));
        for (const QString &file : dir.entryList(QDir::Files)) {
            QPluginLoader loader(dir.absoluteFilePath(file));
            // The metadata is read without loading the library.
            const QJsonArray keys = loader.metaData().value(QStringLiteral("MetaData")).toObject()
                                        .value(QStringLiteral("Keys")).toArray();
            // The name is checked first, so plugins of other backends are never loaded here. A
            // match that fails to load does not end the search.
            if (keys.contains(name) && loader.load())
                return true; // stays loaded: Qt Multimedia takes it from here
        }
    }
    return false;
}
