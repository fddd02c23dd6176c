// SPDX-License-Identifier: MIT
#include "buttonlabel.h"

#include "look.h"

#include <QMouseEvent>

ButtonLabel::ButtonLabel(const QString &caption, QWidget *parent)
    : QLabel(caption, parent)
{
    Look::styleButtonLabel(this);
    setFont(Look::font());
    setCursor(Qt::UpArrowCursor);
}

void ButtonLabel::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void ButtonLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        Q_EMIT clicked();
}
