// LoginPasswordWidget: the password field of the login dialog, with an eye
// button that shows the typed text while it is held down.
#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

/// A password line edit and an eye button. GUI thread only; owned by its
/// parent widget.
class LoginPasswordWidget : public QWidget {
    Q_OBJECT
public:
    explicit LoginPasswordWidget(QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_lineEdit; }
    QPushButton *eyeButton() const { return m_eyeButton; }

public slots:
    /// Shows the text in clear.
    void setEchoModeNone();
    /// Hides the text again.
    void setEchoModePassword();

private:
    QLineEdit *m_lineEdit;
    QPushButton *m_eyeButton;
};
