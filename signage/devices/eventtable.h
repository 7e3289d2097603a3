// EventTable: the events of one schedule, one read-only row per event, sorted
// by start date and start time.
#pragma once

#include "pallwick/kit/inodeviewtable.h"

#include <memory>
#include <string>

class EventV;
class INodeView;
class IScope;

/// A node-view table over an event list; cells follow changes of the events.
/// The week-day mask is shown as abbreviated day names. GUI thread only.
class EventTable : public INodeViewTable {
    Q_OBJECT
public:
    explicit EventTable(QWidget *parent = nullptr);
    ~EventTable() override;

    /// The week-day mask as text: "Mon.", "Tue.", ... for bits 0 to 6,
    /// joined by ", "; empty for no bit.
    static QString weekDaysText(int mask);
    /// The repeat-type column's term, with translated names.
    const std::string &repeatTypeTerm() const { return m_repeatTypeTerm; }
    /// The scope string setEvents binds (captions translated).
    virtual std::string scopeString() const;

    /// Shows `events`: replaces the scope and the node view. Throws the
    /// scope parser's IException (never for the fixed strings).
    virtual void setEvents(std::shared_ptr<EventV> events);

    QVariant data(const std::shared_ptr<INodeView> &nodeView, int column, int role) const override;

    std::shared_ptr<IScope> scope() const { return m_scope; }
    std::shared_ptr<INodeView> eventNodeView() const { return m_nodeView; }

protected:
    /// Binds `events` with `scopeText`; the common part of setEvents.
    void bindEvents(const std::shared_ptr<EventV> &events, const std::string &scopeText);

    std::string m_repeatTypeTerm;
    std::shared_ptr<IScope> m_scope;
    std::shared_ptr<INodeView> m_nodeView;
    int m_weekDaysColumn = -1;
};
