// UIAttrHistoryInterface: the callbacks through which the notification hub
// tells a value-history view about changes of its history list.
#pragma once

class FwAttrHistList;

/// Callbacks of a listener registered with FwMain for a history list.
///
/// Called synchronously on the thread that changed the list. The slot order
/// of the operations is part of the interface. Implementers are deleted
/// through their own class: the interface has no public destructor.
class UIAttrHistoryInterface {
public:
    /// An entry was inserted at `index` of `list`.
    virtual void attrHistInsertedEvent(FwAttrHistList *list, int index) = 0;
    /// The entry at `index` of `list` changed.
    virtual void attrHistUpdatedEvent(FwAttrHistList *list, int index) = 0;
    /// The entry at `index` of `list` was removed.
    virtual void attrHistDeletedEvent(FwAttrHistList *list, int index) = 0;

protected:
    ~UIAttrHistoryInterface() = default;
};
