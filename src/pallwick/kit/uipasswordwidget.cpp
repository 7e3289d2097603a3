/*
 * Masks the typed text and shows it in clear only between press and release of the eye button,
 * whose two signals drive the two echo-mode slots.
 */
#include "pallwick/kit/uipasswordwidget.h"

#include "pallwick/kit/uiresources.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QTimer>

void UIPasswordLineEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // A mouse press that brings the focus is handled after this event and would clear a selection
    // made now, so selecting waits for the next pass of the event loop.
    QTimer::singleShot(0, this, &QLineEdit::selectAll);
}

UIPasswordWidget::UIPasswordWidget(QWidget *parent) : QWidget(parent)
{
    // Comes before the icon is loaded below, because its path points into the Qt resources.
    registerWidgetKitResources();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_lineEdit = new UIPasswordLineEdit(this);
    m_lineEdit->setEchoMode(QLineEdit::Password);
    m_eyeButton = new QPushButton(this);
    m_eyeButton->setIcon(QIcon(QStringLiteral(":images/eye.png")));
    layout->addWidget(m_lineEdit);
    layout->addWidget(m_eyeButton);
    connect(m_eyeButton, &QPushButton::pressed, this, &UIPasswordWidget::setEchoModeNone);
    connect(m_eyeButton, &QPushButton::released, this, &UIPasswordWidget::setEchoModePassword);
}

std::string UIPasswordWidget::password() const
{
    return m_lineEdit->text().toStdString();
}

void UIPasswordWidget::setPassword(const std::string &password)
{
    m_lineEdit->setText(QString::fromStdString(password));
}

void UIPasswordWidget::setEchoModePassword()
{
    m_lineEdit->setEchoMode(QLineEdit::Password);
}

void UIPasswordWidget::setEchoModeNone()
{
    m_lineEdit->setEchoMode(QLineEdit::Normal);
}
