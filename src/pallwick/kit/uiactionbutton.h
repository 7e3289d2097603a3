// UIActionButton: a small widget that mirrors the enabled state of a QAction.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QWidget>

class QAction;

/// GUI thread only. The action is not owned.
class PALLWICK_EXPORT UIActionButton : public QWidget {
    Q_OBJECT
public:
    /// Follows `action`'s changed signal.
    explicit UIActionButton(QAction *action, QWidget *parent = nullptr);
    QAction *action() const { return m_action; }

public slots:
    /// Takes the action's enabled state.
    void setEnabled();

private:
    QAction *m_action; // the mirrored action
};
