// UIPasswordWidget: a password field with an eye button that shows the text
// while it is held down.
#pragma once

#include "pallwick/pallwick_export.h"

#include <QLineEdit>
#include <QWidget>

#include <string>

class QPushButton;

/// The password line edit: selects its whole text when it gets the focus.
class PALLWICK_EXPORT UIPasswordLineEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent *event) override;
};

/// GUI thread only.
class PALLWICK_EXPORT UIPasswordWidget : public QWidget {
    Q_OBJECT
public:
    explicit UIPasswordWidget(QWidget *parent = nullptr);

    /// The text as UTF-8.
    std::string password() const;
    void setPassword(const std::string &password);
    UIPasswordLineEdit *lineEdit() const { return m_lineEdit; }
    QPushButton *eyeButton() const { return m_eyeButton; }

public slots:
    void setEchoModePassword();
    void setEchoModeNone();

private:
    UIPasswordLineEdit *m_lineEdit = nullptr;
    QPushButton *m_eyeButton = nullptr;
};
