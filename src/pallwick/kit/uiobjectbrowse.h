// UIObjectBrowse: the modal dialog that reads all objects of one class from
// the server through a temporary scope and lets the user pick some in a
// node-view table.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QDialog>
#include <QModelIndex>

#include <memory>
#include <vector>

class FwClassObjectV;
class FwNodeView;
class FwScope;
class INodeView;
class INodeViewTable;
class IScopeItem;
class ISession;
class QDialogButtonBox;

/// GUI thread only; the read in the constructor blocks until the server
/// answers.
class PALLWICK_EXPORT UIObjectBrowse : public QDialog {
    Q_OBJECT
public:
    /// Wraps `scopeItem` in a temporary scope of type 'F', reads every object
    /// it selects through the session's service context and application
    /// (UIServerCalls::readNode) and shows them. Throws IException kind 0
    /// "Session object is null. Database cannot be accessed" without a
    /// session; errors of the read pass on.
    UIObjectBrowse(const std::shared_ptr<IScopeItem> &scopeItem, const std::shared_ptr<ISession> &session,
                   QWidget *parent = nullptr);
    ~UIObjectBrowse() override;

    /// The node views selected in the table.
    std::vector<std::shared_ptr<INodeView>> selectedNodeViews() const;
    INodeViewTable *table() const { return m_table; }
    /// The index remembered by accept (invalid until then).
    QModelIndex selectedIndex() const { return m_selectedIndex; }

public slots:
    /// Accepts when a row is selected, else shows "Please select an object".
    void accept() override;
    void reject() override;

private:
    INodeViewTable *m_table = nullptr;           // child of the dialog
    std::shared_ptr<FwScope> m_scope;            // the temporary scope
    std::shared_ptr<FwClassObjectV> m_objects;   // the objects read
    std::shared_ptr<FwNodeView> m_nodeView;      // over objects and scope
    QDialogButtonBox *m_buttons = nullptr;       // Ok and Cancel
    QModelIndex m_selectedIndex;                 // remembered by accept
};
