// PlatformTable: the table of platforms on the platform page (name and
// creation time), with the handler's New and Delete in its context menu and
// the renaming of one platform under the write lock on it.
#pragma once

#include "pallwick/kit/inodeviewtable.h"

class PlatformActionHandler;
class QAction;

/// GUI thread only. Owned by the platform page; owns its action handler and
/// its rename action (Qt children). The page sets its node view, selection
/// mode and header.
class PlatformTable : public INodeViewTable {
    Q_OBJECT
public:
    explicit PlatformTable(QWidget *parent = nullptr);
    ~PlatformTable() override;

    PlatformActionHandler *platformActionHandler() const { return m_handler; }
    QAction *renameAction() const { return m_renameAction; }

public slots:
    /// Renames the one selected platform: locks it, reads a fresh copy,
    /// asks for the name and saves the copy, merging it into the shown
    /// platform. The lock is released on every path after it was taken. A
    /// platform gone from the server gets "Platform does not exist on the
    /// server. Please restart the software."; a failed save rolls the shown
    /// platform back and shows "Error".
    void renamePlatform();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    PlatformActionHandler *m_handler = nullptr;
    QAction *m_renameAction = nullptr;
};
