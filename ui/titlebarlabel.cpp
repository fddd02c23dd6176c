// SPDX-License-Identifier: MIT
#include "titlebarlabel.h"

#include "look.h"

#include <QMouseEvent>

TitleBarLabel::TitleBarLabel(const QString &caption, QWidget *parent)
    : QLabel(caption, parent)
{
    Look::styleButtonLabel(this);
    setFont(Look::font());
}

void TitleBarLabel::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    Q_EMIT MouseDown(event->globalPosition().toPoint());
}

void TitleBarLabel::followMouse(const QPoint &pressedAt)
{
    m_following = true;
    // With the frame at (100, 50) and a press at (130, 60) the offset is (30, 10); a mouse at
    // (200, 100) then puts the frame at (170, 90).
    m_grabOffset = pressedAt - window()->frameGeometry().topLeft();
}

void TitleBarLabel::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_following) {
        QLabel::mouseMoveEvent(event);
        return;
    }
    window()->move(event->globalPosition().toPoint() - m_grabOffset);
    event->accept();
}

void TitleBarLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // On a release, buttons() no longer holds the released button, so the drag lasts until the
    // last one is up.
    if (m_following && event->buttons() == Qt::NoButton)
        m_following = false;
    event->accept();
}
