/*
 * Keeps a widget's enabled state equal to that of a QAction; a null action leaves the widget
 * disabled.
 */
#include "pallwick/kit/uiactionbutton.h"

#include <QAction>

UIActionButton::UIActionButton(QAction *action, QWidget *parent) : QWidget(parent), m_action(action)
{
    if (m_action)
        connect(m_action, &QAction::changed, this, qOverload<>(&UIActionButton::setEnabled));
    setEnabled();
}

void UIActionButton::setEnabled()
{
    QWidget::setEnabled(m_action && m_action->isEnabled());
}
