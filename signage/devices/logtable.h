// LogTable: the table of the players' log entries on the device log page.
#pragma once

#include "pallwick/kit/inodeviewtable.h"

#include <memory>
#include <string>

class IScope;
class LogV;

/// The log entries, newest first, 500 a page. GUI thread only; owned by its
/// page.
class LogTable : public INodeViewTable {
    Q_OBJECT
public:
    /// Entries read per page.
    static constexpr int kReadLimit = 500;

    explicit LogTable(QWidget *parent = nullptr);
    ~LogTable() override;

    /// Builds the query and binds the view over an empty collection; called
    /// once, on the page's first showing. Throws what the scope throws.
    void setup();
    bool isInitialized() const { return m_initialized; }
    void setInitialized(bool initialized) { m_initialized = initialized; }

    /// The page's query with the three column captions as aliases, each
    /// quoted so that any translation reads back unchanged.
    static std::string queryText(const QString &creationTime, const QString &deviceKey, const QString &deviceName);

    std::shared_ptr<IScope> scope() const { return m_scope; }
    std::shared_ptr<LogV> entries() const { return m_entries; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::shared_ptr<IScope> m_scope;
    std::shared_ptr<LogV> m_entries;
    int m_columns[6] = {-1, -1, -1, -1, -1, -1}; // validFrom, DeviceKey, DeviceName, Status, Playlist, Details
    bool m_initialized = false;
};
