// UISyncEntriesDialog: the schema changes the server has recorded, one row
// each with a check box, and the export of the checked ones as a schema
// exchange file followed by three int 0.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QDialog>

#include <memory>
#include <string>

class FwSyncEntries;
class QDialogButtonBox;
class QTableWidget;

/// GUI thread only. Owns its entry list; the table's row i shows entry i.
class PALLWICK_EXPORT UISyncEntriesDialog : public QDialog {
    Q_OBJECT
public:
    explicit UISyncEntriesDialog(QWidget *parent = nullptr);
    ~UISyncEntriesDialog() override;

    /// Empties list and table, then fills them with the entries the server
    /// recorded for UIMain's service (readSyncEntries_i with the
    /// administrator's session). Throws the server's IException; list and
    /// table are empty then.
    void loadSyncEntries();
    /// Empties list and table and fills them with copies of `entries`: per
    /// entry an unchecked centred box, the id, the action's name ("NEW",
    /// "UPDATE", "DELETE", "MOVE"; another action shows "Error" with
    /// "Unknown action" and the character, cell empty), typeName of the
    /// kind, the object name, the local time stamp and the version.
    void setSyncEntries(const FwSyncEntries &entries);

    /// The display text of an element kind; an unknown kind shows "Error"
    /// with "Unknown framework type " and the number and gives "".
    static std::string typeName(int kind);

    QTableWidget *table() const { return m_table; }
    const FwSyncEntries &syncEntries() const { return *m_entries; }

public slots:
    /// Asks for a file ("Export schema changes"); cancelled: the dialog
    /// stays open. Otherwise writes the checked entries in table order as a
    /// schema exchange file with three trailing int 0, shows "Scheme
    /// successfully exported" (or "Error" with the failure) and closes
    /// with Accepted.
    void accept() override;
    void reject() override;

private:
    std::unique_ptr<FwSyncEntries> m_entries;
    QTableWidget *m_table = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
