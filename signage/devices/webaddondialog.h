// WebAddOnDialog: the web add-ons (zip files that web items use), managed
// (upload, replace, group owner, delete) or chosen for a web item.
#pragma once

#include "pallwick/kit/iactionhandler.h"
#include "pallwick/kit/inodeviewtable.h"

#include <QDialog>

#include <memory>

class INodeView;
class IScope;
class QDialogButtonBox;
class QItemSelection;
class QPushButton;
class WebAddOn;
class WebAddOnDialog;
class WebAddOnV;

/// The add-on table: in the display role the group owner column shows the
/// owner group's name ("Invalid" for an id no group has). GUI thread only.
class WebAddOnTable : public INodeViewTable {
    Q_OBJECT
public:
    explicit WebAddOnTable(QWidget *parent = nullptr);

    /// The column whose cells show the group owner's name; -1 for none.
    void setGroupOwnerColumn(int column) { m_groupOwnerColumn = column; }
    QVariant data(const std::shared_ptr<INodeView> &nodeView, int column, int role) const override;

private:
    int m_groupOwnerColumn = -1;
};

/// The table's actions in manage mode: delete asks first and deletes on the
/// server, "Update WebAddon..." replaces an add-on's file. GUI thread only;
/// owned by the dialog.
class WebAddOnActionHandler : public IActionHandler {
    Q_OBJECT
public:
    explicit WebAddOnActionHandler(WebAddOnDialog *dialog);

    QAction *updateAction() const { return m_update; }
    /// Replaces the file of `addOn` by the file at `path` and saves it.
    /// Returns whether the save succeeded (a failure is shown and undone).
    bool replaceFile(const std::shared_ptr<WebAddOn> &addOn, const QString &path);

public slots:
    void updateWebAddOnFile();
    void delObject(const std::shared_ptr<FwNode> &container, size_t index) override;

private:
    WebAddOnDialog *m_dialog; // the owning dialog
    QAction *m_update;
};

/// Lists the web add-ons. Mode 0 manages them (upload, replace a file, set
/// the group owner, delete; OK/Cancel hidden, "Close" shown); any other mode
/// chooses one (OK enabled while a row is selected). The server decides who
/// may change add-ons: a refused step is shown as "Error" and undone. GUI
/// thread only; every server call is synchronous.
class WebAddOnDialog : public QDialog {
    Q_OBJECT
public:
    WebAddOnDialog(QWidget *parent, int mode);
    ~WebAddOnDialog() override;

    int mode() const { return m_mode; }
    /// The add-on chosen when the dialog was accepted; empty otherwise.
    std::shared_ptr<WebAddOn> selectedWebAddOn() const { return m_selected; }

    /// Uploads the zip files `paths` as new add-ons in one save, owned by
    /// the user's first owner group when there is one. Returns whether the
    /// save succeeded; on failure the new rows are gone again.
    bool uploadFiles(const QStringList &paths);
    /// Sets the group owner of every selected add-on to `groupId`, each saved
    /// by itself; a failing row does not stop the others.
    void setGroupOwner(int groupId);

    WebAddOnTable *table() const { return m_table; }
    WebAddOnActionHandler *actionHandler() const { return m_handler; }
    std::shared_ptr<WebAddOnV> addOns() const { return m_addOns; }
    QPushButton *loadButton() const { return m_load; }
    QPushButton *groupOwnerButton() const { return m_groupOwner; }
    QPushButton *closeButton() const { return m_close; }
    QDialogButtonBox *buttons() const { return m_buttons; }

public slots:
    void accept() override;
    void enableButtons(bool enable);
    void loadWebAddOnFile();
    void setWebAddOnGroupOwnerID();

private:
    void readAddOns();

    int m_mode;
    std::shared_ptr<WebAddOnV> m_addOns;
    std::shared_ptr<IScope> m_scope;
    std::shared_ptr<INodeView> m_nodeView;
    std::shared_ptr<WebAddOn> m_selected;
    QPushButton *m_load;
    QPushButton *m_groupOwner;
    QPushButton *m_close;
    QDialogButtonBox *m_buttons;
    WebAddOnTable *m_table;
    WebAddOnActionHandler *m_handler;
};
