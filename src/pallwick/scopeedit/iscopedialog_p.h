// Private part of the scope dialog; not part of the kit's interface.
// Included by the kit's sources and tests only.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QObject>

#include <memory>

class FwScopeV;
class IScopeDialog;
class IScopeV;
class QDialogButtonBox;
class UIScopeWidget;

/// State of IScopeDialog. Qt child of the dialog.
class PALLWICK_EXPORT IScopeDialogPrivate : public QObject {
    Q_OBJECT
public:
    explicit IScopeDialogPrivate(IScopeDialog *dialog);

    IScopeDialog *dialog;                   // back pointer
    UIScopeWidget *scopeWidget = nullptr;   // Qt child of the dialog
    QDialogButtonBox *buttons = nullptr;    // OK and Cancel
    std::shared_ptr<IScopeV> source;        // the caller's list
    std::shared_ptr<IScopeV> copy;          // the working copy the editor changes
};
