// SPDX-License-Identifier: MIT
#include "titlebarlabel.h"

#include "look.h"

#include <QMouseEvent>
#include <QWindow>

TitleBarLabel::TitleBarLabel(const QString &caption, QWidget *parent)
    : QLabel(caption, parent)
{
    Look::styleButtonLabel(this);
    setFont(Look::font());
}

void TitleBarLabel::mousePressEvent(QMouseEvent *event)
{
    Q_EMIT MouseDown();
    QWidget *top = window();
    QWindow *handle = top->windowHandle();
    if (handle && handle->startSystemMove()) {
        event->accept();
        return;
    }
    m_following = true;
    m_grabOffset = event->globalPosition().toPoint() - top->frameGeometry().topLeft();
    event->accept();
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
    if (m_following && event->buttons() == Qt::NoButton)
        m_following = false;
    event->accept();
}
