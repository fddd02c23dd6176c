// SPDX-License-Identifier: MIT
#pragma once

#include "messagebox.h"

class QWidget;

// Messages shown as modal QMessageBoxes with a single OK button, their text
// as plain text.
class QtMessageBox final : public MessageBox
{
public:
    explicit QtMessageBox(QWidget *parent = nullptr)
        : m_parent(parent)
    {
    }

    void show(const QString &text, const QString &caption, Icon icon) override;

private:
    QWidget *m_parent;
};
