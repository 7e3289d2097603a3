// Platforms as another user leaves them (stored through a second connection
// before the page reads), the loaded platform page of a signed-in user, and
// helpers to answer its boxes and dialogs and to read what the server holds.
#pragma once

#include "devices/platformactionhandler.h"
#include "devices/platformcentral.h"
#include "devices/platformtable.h"
#include "playlists/playlistlist.h"

#include "playerwriter.h"
#include "rig/clientsignin.h"
#include "shellfixture.h"

#include "pallwick/kit/uinodeviewmodel.h"
#include "pallwick/kit/uiprompt.h"
#include "tessary/view/fwnodeview.h"
#include "tessary/scope/iscope.h"
#include "tessary/view/inodeview.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace platformfixture {

/// Records every box; answers questions from `answers` (Yes when empty).
class AnswerSpy : public UIPromptHandler {
public:
    AnswerSpy() : m_previous(setPromptHandler(this)) {}
    ~AnswerSpy() override { setPromptHandler(m_previous); }
    bool prompt(QWidget *, UIPromptKind kind, const QString &title, const QString &text) override
    {
        prompts.push_back({kind, title, text});
        if (kind != UIPromptKind::Question || answers.empty())
            return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    /// The texts of the boxes shown, in order.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const shelltest::Prompt &p : prompts)
            out.push_back(p.text.toStdString());
        return out;
    }
    std::vector<shelltest::Prompt> prompts;
    std::deque<bool> answers;

private:
    UIPromptHandler *m_previous;
};

/// Runs the steps, in order, on the next modal dialogs of type T as each
/// shows (polled on the event loop for at most ten seconds per step); a
/// modal dialog of another type, or one shown after the steps, is rejected
/// so that a failing test cannot hang. Reports steps left at destruction.
template <typename T>
class DialogSteps {
public:
    explicit DialogSteps(std::vector<std::function<void(T *)>> steps) : m_steps(steps.begin(), steps.end())
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    ~DialogSteps() { EXPECT_TRUE(m_steps.empty()) << m_steps.size() << " dialog steps left"; }
    int shown = 0; ///< dialogs of type T answered

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->property("vkPlatformAnswered").toBool())
            return;
        modal->setProperty("vkPlatformAnswered", true);
        auto *dialog = qobject_cast<T *>(modal);
        if (!dialog || m_steps.empty()) {
            if (auto *other = qobject_cast<QDialog *>(modal))
                QMetaObject::invokeMethod(other, "reject", Qt::QueuedConnection);
            return;
        }
        ++shown;
        auto step = std::move(m_steps.front());
        m_steps.pop_front();
        step(dialog);
    }
    std::deque<std::function<void(T *)>> m_steps;
    QTimer m_timer;
};

/// One playlist of a stored platform.
struct SeedPlaylist {
    std::string name;
    bool withItem = true; ///< a root text item (passes the playlist check)
    int events = 0;       ///< events of its schedule; below 0: no schedule
};

/// A second connection that stores platforms and reads back what the
/// server holds.
struct Store {
    playerwriter::Writer writer;

    const std::shared_ptr<IServiceCtx> &ctx() const { return writer.connection.serviceCtx; }

    std::shared_ptr<Playlist> newPlaylist(const SeedPlaylist &seed)
    {
        auto playlist = Playlist::Create(ctx());
        playlist->setName(seed.name);
        if (seed.withItem)
            playlist->getPlaylistItemAssoc()->Attach(TextItem::Create(ctx()), nullptr);
        return playlist;
    }

    /// Deletes every stored platform (with its links, schedules and events,
    /// and the device links to it), so that each page starts with none.
    void removeAllPlatforms()
    {
        // Deleting platforms that other tests linked leaves the server's
        // order of deletion to chance; renaming them out of the way does
        // not.
        auto all = PlatformV::Create(ctx());
        writer.task.readNode(writer.connection.session, all, IScope::Create(ctx(), "Platform"));
        bool any = false;
        for (uint64_t i = 0; i < all->size(); ++i) {
            if (!isRetired(all->at(i)->getName())) {
                all->at(i)->setName(std::string(kRetired) + std::to_string(all->at(i)->id()));
                any = true;
            }
        }
        if (any)
            writer.task.saveNodeAndCommit(writer.connection.session, all);
    }

    static constexpr const char *kRetired = "~retired ";
    static bool isRetired(const std::string &name) { return name.rfind(kRetired, 0) == 0; }

    /// How many stored platforms the current test made.
    size_t liveCount()
    {
        auto all = platforms();
        size_t n = 0;
        for (uint64_t i = 0; i < all->size(); ++i)
            n += isRetired(all->at(i)->getName()) ? 0 : 1;
        return n;
    }

    /// Stores playlists alone; returns them saved.
    std::shared_ptr<PlaylistV> addPlaylists(const std::vector<SeedPlaylist> &seeds)
    {
        auto playlists = PlaylistV::Create(ctx());
        for (const SeedPlaylist &seed : seeds)
            playlists->Add(newPlaylist(seed));
        writer.task.saveNodeAndCommit(writer.connection.session, playlists);
        return playlists;
    }

    /// Stores a platform named `name` with new playlists; returns its id.
    int64_t addPlatform(const std::string &name, const std::vector<SeedPlaylist> &playlists = {})
    {
        auto platform = Platform::Create(ctx());
        platform->setName(name);
        for (const SeedPlaylist &seed : playlists) {
            auto link = platform->getPlaylistAssocV()->Attach(newPlaylist(seed));
            if (seed.events >= 0) {
                auto schedule = Schedule::Create(ctx());
                for (int i = 0; i < seed.events; ++i)
                    schedule->getEventV()->Add(Event::Create(ctx()));
                link->getScheduleAssoc()->Attach(schedule, nullptr);
            }
        }
        writer.task.saveNodeAndCommit(writer.connection.session, platform);
        return platform->id();
    }

    /// The stored platforms matching `where` (query text inside the
    /// brackets, empty for all), with links, playlists, schedules, events.
    std::shared_ptr<PlatformV> platforms(const std::string &where = "")
    {
        auto platforms = PlatformV::Create(ctx());
        writer.task.readNode(writer.connection.session, platforms,
                             IScope::Create(ctx(), "Platform" + (where.empty() ? "" : "[" + where + "]") +
                                                       "{PlaylistAssoc{Playlist,Schedule{Event}}}"));
        return platforms;
    }

    /// The stored platform `id`; null when gone.
    std::shared_ptr<Platform> platform(int64_t id)
    {
        auto found = platforms("ID == " + std::to_string(id));
        return found->size() == 1 ? found->at(0) : nullptr;
    }

    /// How many objects the server holds in the collection type V, read
    /// with `query`.
    template <typename V>
    size_t count(const std::string &query)
    {
        auto all = V::Create(ctx());
        writer.task.readNode(writer.connection.session, all, IScope::Create(ctx(), query));
        return all->size();
    }

    bool lock(int64_t id) { return writer.task.lockObject(writer.connection.session, id, LockWrite); }
    void unlock(int64_t id) { writer.task.unlockObject(writer.connection.session, id); }
};

/// The names of a platform's playlists, in link order.
inline std::vector<std::string> playlistNames(const std::shared_ptr<Platform> &platform)
{
    std::vector<std::string> names;
    auto playlists = platform->getPlaylistV();
    for (uint64_t i = 0; i < playlists->size(); ++i)
        names.push_back(playlists->at(i)->getName());
    return names;
}

/// The names of the client's platforms, in collection order.
inline std::vector<std::string> shownNames()
{
    std::vector<std::string> names;
    auto platforms = ClientContext::instance()->platformV;
    for (uint64_t i = 0; platforms && i < platforms->size(); ++i)
        if (!Store::isRetired(platforms->at(i)->getName()))
            names.push_back(platforms->at(i)->getName());
    return names;
}

/// A signed-in user's loaded platform page over what `seed` stored first.
struct Page {
    explicit Page(const std::string &user = "admin", const std::function<void(Store &)> &seed = {}) : signIn(user)
    {
        store.removeAllPlatforms();
        if (seed)
            seed(store);
        page = std::make_unique<PlatformCentral>();
        page->resize(1400, 700);
        page->load();
    }
    ~Page()
    {
        page.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    PlatformTable *table() const { return page->platformTable(); }
    PlatformActionHandler *handler() const { return page->platformTable()->platformActionHandler(); }

    /// The table row of the shown platform `name`; null when none.
    std::shared_ptr<INodeView> rowOf(const std::string &name) const
    {
        const auto &view = ClientContext::instance()->platformNodeView;
        for (size_t i = 0; view && i < view->subNodeViewCount(); ++i) {
            std::shared_ptr<INodeView> row = view->subNodeView(i);
            if (auto platform = Platform::fromFwNode(row->node()); platform && platform->getName() == name)
                return row;
        }
        return nullptr;
    }

    /// Selects the rows of `names` (none: clears the selection) through the
    /// selection model, as a click does, so that the page and the handler
    /// see them.
    void select(const std::vector<std::string> &names) const
    {
        table()->selectionModel()->clearSelection();
        for (const std::string &name : names)
            selectByText(table(), name, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCoreApplication::processEvents();
    }

    /// Selects the playlist `name` in the page's playlist list.
    void selectPlaylist(const std::string &name) const
    {
        selectByText(page->playlistList(), name, QItemSelectionModel::ClearAndSelect);
        QCoreApplication::processEvents();
    }

    /// The name of the object shown at `index` of `view` (its Name field).
    static std::string rowName(IAbstractItemView *view, const QModelIndex &index)
    {
        QModelIndex source = index;
        if (auto *proxy = qobject_cast<const QSortFilterProxyModel *>(index.model()))
            source = proxy->mapToSource(index);
        FwNodeView *nodeView = view->nodeViewModel()->nodeViewOf(source);
        auto object = nodeView ? IObject::fromFwNode(nodeView->node()) : nullptr;
        if (!object)
            return std::string();
        if (auto playlist = Playlist::fromFwNode(nodeView->node()))
            return playlist->getName();
        if (auto platform = Platform::fromFwNode(nodeView->node()))
            return platform->getName();
        return std::string();
    }

    /// The row of `view` that shows the platform or playlist `name`;
    /// invalid when none.
    template <typename View>
    static QModelIndex rowNamed(View *view, const std::string &name)
    {
        QAbstractItemModel *model = view->model();
        for (int row = 0; model && row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (rowName(view, index) == name)
                return index;
        }
        return {};
    }

    template <typename View>
    static void selectByText(View *view, const std::string &text, QItemSelectionModel::SelectionFlags flags)
    {
        const QModelIndex index = rowNamed(view, text);
        if (index.isValid())
            view->selectionModel()->select(index, flags);
        else
            ADD_FAILURE() << "no row " << text;
    }

    /// The shown platform `name`; null when none.
    std::shared_ptr<Platform> shown(const std::string &name) const
    {
        auto platforms = ClientContext::instance()->platformV;
        for (uint64_t i = 0; i < platforms->size(); ++i)
            if (platforms->at(i)->getName() == name)
                return platforms->at(i);
        return nullptr;
    }

    Store store;
    rig::ClientSignIn signIn;
    std::unique_ptr<PlatformCentral> page;
};

} // namespace platformfixture
