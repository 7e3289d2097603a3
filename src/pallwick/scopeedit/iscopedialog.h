// IScopeDialog: the scope editor in a modal dialog that works on a copy of a
// scope list and merges the copy back into the list on OK.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QDialog>

#include <memory>

class IScopeDialogPrivate;
class IScopeV;

/// The scope dialog. GUI thread only. The source list is shared with the
/// caller and untouched until OK; Cancel, Escape and the close button leave
/// it as it was. Return and Enter neither accept nor close the dialog.
///
/// Callers set the editor's scope type (p()->scopeWidget->setScopeType with
/// 'F' or 'P') before exec().
class PALLWICK_EXPORT IScopeDialog : public QDialog {
    Q_OBJECT
public:
    /// The dialog over a clone of `scopes` (an FwScopeV).
    explicit IScopeDialog(const std::shared_ptr<IScopeV> &scopes, QWidget *parent = nullptr);
    ~IScopeDialog() override;

    IScopeDialogPrivate *p() const { return d; }

public slots:
    /// Merges the working copy into the source list and closes with
    /// Accepted. A merge that fails shows "Error" with the exception's text
    /// and keeps the dialog open, so that the host never takes a half-merged
    /// list for an accepted one.
    void accept() override;
    /// Closes with Rejected; the source list is untouched.
    void reject() override;

protected:
    /// Consumes Return and Enter key presses.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    IScopeDialogPrivate *d; // Qt child of the dialog
};
