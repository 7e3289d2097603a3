// ScheduleTable: the events of every playlist schedule of one platform, with
// the playlist's name, the rows of the selected playlist tinted.
#pragma once

#include "devices/eventtable.h"

class Platform;
class Playlist;

/// The platform page's schedule table. It collects the events in a list of
/// its own; the events stay owned by their schedules. GUI thread only.
class ScheduleTable : public EventTable {
    Q_OBJECT
public:
    /// Needs the client context's service context.
    explicit ScheduleTable(QWidget *parent = nullptr);
    ~ScheduleTable() override;

    /// The tint of the selected playlist's rows.
    static QColor selectedTint();

    std::string scopeString() const override;
    /// Binds the table's own list (the argument is not shown).
    void setEvents(std::shared_ptr<EventV> events) override;
    /// Collects the events of every schedule of the platform's playlist
    /// links, in stored order. An IException on the way is shown (titled
    /// "Error"); the events collected until then stay.
    void setPlatform(std::shared_ptr<Platform> platform);
    /// Tints the rows of `playlist` (none when empty) and repaints.
    void setSelectedPlaylist(std::shared_ptr<Playlist> playlist);

    std::shared_ptr<EventV> events() const { return m_events; }

    QVariant data(const std::shared_ptr<INodeView> &nodeView, int column, int role) const override;

private:
    std::shared_ptr<Playlist> m_selectedPlaylist;
    std::shared_ptr<EventV> m_events;
};
