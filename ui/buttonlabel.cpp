// SPDX-License-Identifier: MIT
#include "buttonlabel.h"

#include "accessibility.h"
#include "look.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace {
// The focus mark: a dotted line this far inside the border, in the text's
// colour, flat like the rest of the label.
constexpr int kFocusInset = 2;
} // namespace

ButtonLabel::ButtonLabel(const QString &caption, QWidget *parent)
    : QLabel(caption, parent)
{
    Accessibility::install();
    Look::styleButtonLabel(this);
    setFont(Look::font());
    setCursor(Qt::UpArrowCursor);
    setFocusPolicy(Qt::TabFocus);
}

void ButtonLabel::click()
{
    Q_EMIT clicked();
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

void ButtonLabel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if ((event->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) != Qt::NoModifier)
            break; // Ctrl+Enter and the like are not a click
        event->accept();
        if (!event->isAutoRepeat())
            click();
        return;
    default:
        break;
    }
    QLabel::keyPressEvent(event);
}

void ButtonLabel::paintEvent(QPaintEvent *)
{
    // The caption is drawn as a label that never takes the focus draws it.
    // One that can take the focus lays its text out as a document instead,
    // which puts a caption taller than the label ("-") two pixels lower.
    QPainter painter(this);
    drawFrame(&painter);
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextForceLeftToRight, option.palette,
        isEnabled(), text(), foregroundRole());
    if (!hasFocus())
        return;
    painter.setPen(QPen(option.palette.color(foregroundRole()), 0, Qt::DotLine));
    painter.drawRect(rect().adjusted(kFocusInset, kFocusInset, -kFocusInset - 1, -kFocusInset - 1));
}
