// UIProxyNodeViewModelInterface: the callback through which the notification
// hub drives the sort and filter proxy of an item model.
#pragma once

/// Callback of a proxy paired with an item model in FwMain.
///
/// Called on the thread that changed the scope. Implementers are deleted
/// through their own class: the interface has no public destructor.
class UIProxyNodeViewModelInterface {
public:
    /// Re-run the row filter.
    virtual void refreshFilter() = 0;

protected:
    ~UIProxyNodeViewModelInterface() = default;
};
