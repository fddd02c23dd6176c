// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>
#include <QPoint>

// The home-made title bar. It reports a press of any mouse button with any
// modifiers; the window then moves itself, and where the window system will
// not run the move, as on a display without a window manager, has the
// label move the window after the mouse.
class TitleBarLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TitleBarLabel(const QString &caption, QWidget *parent = nullptr);

    // Until every button is released, the window follows the mouse, which
    // was pressed at the given global position.
    void followMouse(const QPoint &pressedAt);

Q_SIGNALS:
    void MouseDown(const QPoint &pressedAt);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_following = false;
    QPoint m_grabOffset;
};
