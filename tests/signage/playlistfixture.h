// Small playlists for the playlist editor tests: items of every kind placed
// in code, pictures drawn with QImage into a temporary directory and media
// objects that point to them, all in memory on the rig's service.
#pragma once

#include "screenfixture.h"

#include "editors/playlistdialog.h"

#include "common/idatetime.h"
#include "tessary/graph/ifileinfo.h"
#include "tessary/runtime/iservicectx.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace playlisttest {

/// An item of class T placed at (x, y, w, h) with a fixed duration.
template <class T>
std::shared_ptr<T> item(const std::shared_ptr<IServiceCtx> &ctx, int x, int y, int w, int h,
                        ITime duration = ITime(0, 0, 10, 0))
{
    auto made = T::Create(ctx);
    screentest::place(made, x, y, w, h);
    made->setBegin(ITime(0, 0, 0, 0));
    made->setDuration(duration);
    made->setRepeatCount(0);
    return made;
}

/// A picture file and its media object.
class Pictures {
public:
    /// A `width` x `height` picture of `colour` saved as `name` (PNG or JPEG
    /// by the suffix); its path.
    std::string draw(int width, int height, const QColor &colour, const std::string &name)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = m_dir.filePath(QString::fromStdString(name));
        image.save(path);
        return path.toStdString();
    }
    /// An `Image` media of the given size whose file is `path` (may be
    /// empty: not yet fetched) named `name`.
    static std::shared_ptr<Image> media(const std::shared_ptr<IServiceCtx> &ctx, int width, int height,
                                        const std::string &path, const std::string &name)
    {
        auto media = Image::Create(ctx);
        media->setWidth(width);
        media->setHeight(height);
        auto file = IFileInfo::Create();
        if (!path.empty())
            file->setFilePath(path, false);
        file->setFileName(name);
        media->setMediaFile(file);
        return media;
    }
    /// Attaches `media` to the media item `target`.
    static void attach(const std::shared_ptr<PlaylistItem> &target, const std::shared_ptr<Media> &media)
    {
        MediaItem(target->getNode$()).getMediaAssoc()->Attach(media, nullptr);
    }
    std::string dir() const { return m_dir.path().toStdString() + "/"; }

private:
    QTemporaryDir m_dir;
};

/// A playlist editor whose choosers and preview window are answered in code.
class ScriptedPlaylistDialog : public PlaylistDialog {
public:
    using PlaylistDialog::PlaylistDialog;

    bool scheduleAccepted = true;            // the schedule dialog's answer
    int scheduleDialogs = 0;                 // schedule dialogs run
    std::shared_ptr<WebAddOn> addon;         // the chooser's answer
    bool momentChosen = true;                // the date-time dialog's answer
    IDateTime moment;                        // the moment chosen
    int momentsAsked = 0;                    // date-time dialogs run
    QSize previewWindowSize;                 // the preview window's size; invalid when none ran
    int previews = 0;                        // preview windows run

protected:
    bool editSchedule(const std::shared_ptr<Schedule> &schedule) override
    {
        ++scheduleDialogs;
        if (scheduleAccepted)
            schedule->getEventAssocV()->Attach(Event::Create(ClientContext::instance()->serviceCtx));
        return scheduleAccepted;
    }
    std::shared_ptr<WebAddOn> chooseWebAddOn() override { return addon; }
    bool chooseMoment(IDateTime *chosen) override
    {
        ++momentsAsked;
        *chosen = moment;
        return momentChosen;
    }
    void runPreview(QDialog *window) override
    {
        ++previews;
        previewWindowSize = window->size();
    }
};

} // namespace playlisttest
