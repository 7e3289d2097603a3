// UICodeEdit: a plain text editor over the code text of one class. Closing
// it after a change stores the new code at once as a class update, without
// asking; a failed store shows "Error" and keeps the window open with its
// text.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QTextEdit>

class FwClass;

/// GUI thread only. The class belongs to the service's schema and must
/// outlive the editor.
class PALLWICK_EXPORT UICodeEdit : public QTextEdit {
    Q_OBJECT
public:
    /// Title: the class's name; text: its code (filling it is no change).
    UICodeEdit(FwClass *clazz, QWidget *parent = nullptr);

    FwClass *clazz() const { return m_class; }
    /// True once the text was changed.
    bool changed() const { return m_changed; }

public slots:
    /// Marks the text changed and titles the window "*" + the class's name.
    void setChanged();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    FwClass *m_class;
    bool m_changed = false;
};
