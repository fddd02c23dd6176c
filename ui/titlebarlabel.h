// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>
#include <QPoint>

// The home-made title bar: a press of any mouse button on it moves the
// window. The window system runs the move where it can; where it refuses,
// as on a display without a window manager, the label follows the mouse.
class TitleBarLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TitleBarLabel(const QString &caption, QWidget *parent = nullptr);

    bool isFollowingMouse() const { return m_following; }

Q_SIGNALS:
    void MouseDown();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_following = false;
    QPoint m_grabOffset;
};
