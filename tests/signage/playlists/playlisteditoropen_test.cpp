// The playlist editor opened from the page: the playlist is read on a thread
// of its own while the editor's window is made on the GUI thread, and the
// editor then shows what was read. Runs under ThreadSanitizer too.
#include "../playlistlibraryfixture.h"

#include "editors/playlistdialog.h"
#include "editors/playlisttree.h"
#include "editors/screenitem.h"
#include "editors/screenscene.h"

#include <QApplication>
#include <QGraphicsItem>
#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace playlisttest;

/// Lets the page run the real editor: once the editor's window has shown,
/// `look` runs on it and the editor is closed.
class EditorWatch : public QObject {
public:
    explicit EditorWatch(std::function<void(PlaylistDialog &)> look) : m_look(std::move(look))
    {
        qApp->installEventFilter(this);
    }
    ~EditorWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = event->type() == QEvent::Show ? qobject_cast<PlaylistDialog *>(watched) : nullptr;
        if (dialog) {
            QPointer<PlaylistDialog> shown(dialog);
            QMetaObject::invokeMethod(
                this,
                [this, shown] {
                    if (!shown)
                        return;
                    ++opened;
                    m_look(*shown);
                    shown->done(QDialog::Rejected);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
    int opened = 0;

private:
    std::function<void(PlaylistDialog &)> m_look;
};

class PlaylistEditorOpenTest : public PlaylistFixture {
protected:
    /// Whether another user's session could take the playlist's write lock
    /// now (released again at once).
    bool othersCanLock(int64_t id)
    {
        const bool granted = other.task.lockObject(other.connection.session, id, LockWrite);
        if (granted)
            other.task.unlockObject(other.connection.session, id);
        return granted;
    }

    playerwriter::Writer other{"editor"};
};

TEST_F(PlaylistEditorOpenTest, TheEditorShowsThePlaylistReadWhileItsWindowWasMade)
{
    auto root = ParallelItem::Create(ctx());
    for (int i = 0; i < 3; ++i) {
        auto text = TextItem::Create(ctx());
        text->setX(i * 100);
        text->setWidth(100);
        text->setHeight(100);
        addChild(root, text);
    }
    const std::shared_ptr<Playlist> playlist = storePlaylist("open", root);
    playlist->setFormat("Landscape");
    context().saveNodeAndCommit(context().session, playlist);
    BoxSpy spy;
    PlaylistList list;
    loadList(list);
    select(list, {"open"});
    // Twice, as a person reopens: the second window is made and the playlist
    // read again after the first editor closed.
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        QString name;
        int regions = 0;
        bool locked = false;
        EditorWatch watch([&](PlaylistDialog &dialog) {
            name = dialog.nameEdit()->text();
            for (QGraphicsItem *item : dialog.playlistScene()->items())
                regions += dynamic_cast<PlaylistScreenItem *>(item) != nullptr;
            locked = !othersCanLock(playlist->id());
        });
        list.openSelected();
        EXPECT_EQ(watch.opened, 1);
        EXPECT_EQ(spy.boxes, std::vector<Box>{});
        EXPECT_EQ(name.toStdString(), prefix + "open");
        EXPECT_EQ(regions, 4); // the root's and its three children's
        EXPECT_TRUE(locked);
        EXPECT_TRUE(othersCanLock(playlist->id()));
    }
}

// The window made during the read goes unused when the lock is refused: it
// is never shown and gone with the open.
TEST_F(PlaylistEditorOpenTest, ARefusedLockLeavesNoEditorBehind)
{
    const std::shared_ptr<Playlist> playlist = storePlaylist("locked", ParallelItem::Create(ctx()));
    BoxSpy spy;
    PlaylistList list;
    loadList(list);
    select(list, {"locked"});
    ASSERT_TRUE(other.task.lockObject(other.connection.session, playlist->id(), LockWrite));
    EditorWatch watch([](PlaylistDialog &) {});
    list.openSelected();
    other.task.unlockObject(other.connection.session, playlist->id());
    EXPECT_EQ(spy.boxes, (std::vector<Box>{{UIPromptKind::Warning, "Warning",
                                            "Playlist is currently being edited by a different user."}}));
    EXPECT_EQ(watch.opened, 0);
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<PlaylistDialog *>(widget), nullptr);
}

} // namespace
