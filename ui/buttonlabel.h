// SPDX-License-Identifier: MIT
#pragma once

#include <QLabel>

// A label that serves as a button: it reports a click when the left button
// is pressed and released over it.
class ButtonLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ButtonLabel(const QString &caption, QWidget *parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};
