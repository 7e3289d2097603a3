// Private part of IDelegate; not part of the kit's interface. Included by
// the kit's sources and tests only.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class FwSession;
class IDelegate;
class QMenu;
class QWidget;
class UINodeViewModel;

/// State and slots of a delegate. No Qt parent; deleted by the delegate.
class PALLWICK_EXPORT IDelegatePrivate : public QObject {
    Q_OBJECT
public:
    explicit IDelegatePrivate(IDelegate *q);
    ~IDelegatePrivate() override;

    /// Emits commitData and closeEditor for the current editor, if any.
    void commitEditor();
    void setSession(const std::shared_ptr<FwSession> &s) { session = s; }

    IDelegate *q;
    int viewKind = 0;              // 0 list or tree, 1 table, 2 form
    bool behindProxy = false;      // the view's model is a sort proxy
    QPointer<QWidget> currentEditor; // the last editor made
    QMenu *contextMenu = nullptr;  // the action-button menu; owned
    QString dateMask;
    QString timeMask;
    QString dateTimeMask;
    std::shared_ptr<FwSession> session; // handed to file editors
    UINodeViewModel *model = nullptr;   // the view's node-view model

public slots:
    void commitMyData(QWidget *editor);
    void resetCurrentEditor();
};
