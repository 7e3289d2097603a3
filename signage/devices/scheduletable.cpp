/*
 * Shows the events of all schedules linked to one platform in a single table and tints the rows of
 * a selected playlist. setPlatform refills m_events, the list the table stays bound to, by
 * following each platform link to its schedule. setSelectedPlaylist only stores the choice and
 * announces changed cells; data then walks from a row's event back to its playlist to choose the
 * background.
 */
#include "devices/scheduletable.h"
#include "shell/errortext.h"

#include "devices/devicesteps.h"

#include "shell/clientcontext.h"

#include "pallwick/kit/uinodeviewmodel.h"
#include "pallwick/kit/uiprompt.h"

#include "Event.h"
#include "Platform.h"
#include "Playlist.h"
#include "Schedule.h"

#include "tessary/scope/iscope.h"
#include "tessary/scope/iscopeitem.h"
#include "tessary/query/iterm.h"
#include "tessary/view/fwnodeview.h"
#include "tessary/view/inodeview.h"

#include <QColor>

namespace {

/// The class object at the end of a link, when there is one.
template <typename T, typename Link>
std::shared_ptr<T> linked(const std::shared_ptr<Link> &link)
{
    // A link can be absent, have no node or have no object behind it; each case gives nullptr, as
    // does a null object, so callers need one test.
    if (!link || !link->getNode$() || !link->classObject())
        return nullptr;
    auto object = T::fromFwNode(link->classObject());
    return object && !object->isNull() ? object : nullptr;
}

} // namespace

ScheduleTable::ScheduleTable(QWidget *parent) : EventTable(parent)
{
    // The list must exist before setEvents, which binds this member and ignores its argument.
    m_events = EventV::Create(ClientContext::instance()->serviceCtx);
    setEvents(m_events);
}

ScheduleTable::~ScheduleTable() = default;

QColor ScheduleTable::selectedTint()
{
    return QColor(150, 255, 150);
}

std::string ScheduleTable::scopeString() const
{
    std::string text = EventTable::scopeString();
    // Relies on the base text ending in ")": "X(a)" becomes "X(a, Schedule... )" with the playlist
    // column last.
    text.pop_back(); // without the closing ")"
    return text + ", Schedule.Platform_Playlist.Playlist.Name " +
           devicesteps::quoted(tr("Playlist Name").toStdString(), '\'') + ")";
}

void ScheduleTable::setEvents(std::shared_ptr<EventV>)
{
    bindEvents(m_events, scopeString());
    // The path must match the one added in scopeString; otherwise the term is not found and its
    // permission stays unset, without an error.
    if (auto term = m_scope->rootScopeItem()->getTermByName("Schedule.Platform_Playlist.Playlist.Name"))
        term->setTermPerm(IFP_READ);
}

void ScheduleTable::setPlatform(std::shared_ptr<Platform> platform)
{
    try {
        // Cleared before the platform is tested, so that passing none empties the table.
        m_events->clear();
        if (!platform)
            return;
        auto links = platform->getPlaylistAssocV();
        const uint64_t count = links->size();
        for (uint64_t i = 0; i < count; ++i) {
            auto link = std::make_shared<Platform_Playlist_F>(links->IAssocObjectV::at(i));
            auto schedule = linked<Schedule>(link->getScheduleAssoc());
            if (!schedule)
                continue;
            auto events = schedule->getEventV();
            const uint64_t n = events->size();
            for (uint64_t j = 0; j < n; ++j)
                m_events->Add(events->at(j));
        }
    } catch (...) {
        showCritical(nullptr, tr("Error"), currentErrorText());
    }
    // The rows run by start, whatever the order of the links.
    try {
        // In its own try block, so that rows added before a failed load are still sorted.
        if (m_nodeView)
            m_nodeView->sortByTerms("startDate, startTime");
    } catch (...) {
        showCritical(nullptr, tr("Error"), currentErrorText());
    }
}

void ScheduleTable::setSelectedPlaylist(std::shared_ptr<Playlist> playlist)
{
    // Stored before the early returns, so that rows which appear later are tinted too.
    m_selectedPlaylist = std::move(playlist);
    if (!m_nodeView)
        return;
    const size_t rows = m_nodeView->subNodeViewCount();
    if (rows == 0)
        return;
    auto first = std::dynamic_pointer_cast<FwNodeView>(m_nodeView->subNodeView(0));
    auto last = std::dynamic_pointer_cast<FwNodeView>(m_nodeView->subNodeView(rows - 1));
    const int columns = nodeViewModel() ? nodeViewModel()->columnCount() : 0;
    // Covers every cell, because rows of the previous playlist must lose the tint as well. With 5
    // rows and 4 columns the range runs from 0, 0 to 4, 3.
    dataChangedEvent(first.get(), 0, 0, last.get(), static_cast<int>(rows - 1), std::max(columns - 1, 0));
}

QVariant ScheduleTable::data(const std::shared_ptr<INodeView> &nodeView, int column, int role) const
{
    if (m_selectedPlaylist && role == Qt::BackgroundRole && nodeView) {
        if (auto event = Event::fromFwNode(nodeView->node())) {
            auto schedule = linked<Schedule>(event->getScheduleAssoc());
            auto link = schedule ? schedule->getPlatform_PlaylistAssoc() : nullptr;
            if (link && link->getNode$() && link->classObject()) {
                auto platformLink = link->getPlatform_Playlist();
                auto playlist = linked<Playlist>(platformLink);
                // Two objects can stand for one playlist, so equal ids match as well as equal
                // nodes. An id of 0 is excluded, or different playlists that both have 0 would
                // match.
                if (playlist && (playlist->getNode$() == m_selectedPlaylist->getNode$() ||
                                 (playlist->id() != 0 && playlist->id() == m_selectedPlaylist->id())))
                    return selectedTint();
            }
        }
    }
    return EventTable::data(nodeView, column, role);
}
