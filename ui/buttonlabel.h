// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>

// A label that serves as a button: it reports a click when the left button
// is pressed and released over it, or when Space or Enter is pressed while
// it has the keyboard focus. It takes the focus from Tab and Shift+Tab only,
// so the mouse never moves the focus or shows the focus mark.
class ButtonLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ButtonLabel(const QString &caption, QWidget *parent = nullptr);

    // Reports a click, as the mouse and the keys do.
    void click();

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_pressed = false;
};
