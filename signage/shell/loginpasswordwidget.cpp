/*
 * Places a password edit and an eye button side by side and ties the edit's echo mode to the
 * button's pressed and released signals.
 */
#include "shell/loginpasswordwidget.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>

LoginPasswordWidget::LoginPasswordWidget(QWidget *parent)
    : QWidget(parent), m_lineEdit(new QLineEdit(this)), m_eyeButton(new QPushButton(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_lineEdit->setEchoMode(QLineEdit::Password);
    m_eyeButton->setIcon(QIcon(QStringLiteral(":/images/eye.png")));
    // Focus by click only keeps the button out of the Tab order.
    m_eyeButton->setFocusPolicy(Qt::ClickFocus);
    layout->addWidget(m_lineEdit);
    layout->addWidget(m_eyeButton);
    connect(m_eyeButton, &QPushButton::pressed, this, &LoginPasswordWidget::setEchoModeNone);
    connect(m_eyeButton, &QPushButton::released, this, &LoginPasswordWidget::setEchoModePassword);
    // Focus given to this widget goes to the line edit.
    setFocusProxy(m_lineEdit);
}

void LoginPasswordWidget::setEchoModeNone()
{
    m_lineEdit->setEchoMode(QLineEdit::Normal);
}

void LoginPasswordWidget::setEchoModePassword()
{
    m_lineEdit->setEchoMode(QLineEdit::Password);
}
