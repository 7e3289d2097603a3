// WebAddOnDialog: manages the web add-ons. A stand-in with what the main
// window relies on.
#pragma once

#include <QDialog>

/// The add-on dialog. GUI thread only.
class WebAddOnDialog : public QDialog {
    Q_OBJECT
public:
    /// `mode` 0: manage the add-ons.
    WebAddOnDialog(QWidget *parent, int mode);

    int mode() const { return m_mode; }

private:
    int m_mode;
};
