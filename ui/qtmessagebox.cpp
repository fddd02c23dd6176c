// SPDX-License-Identifier: MIT
#include "qtmessagebox.h"

#include <QMessageBox>

void QtMessageBox::show(const QString &text, const QString &caption, Icon icon)
{
    const QMessageBox::Icon shown = icon == Icon::Critical ? QMessageBox::Critical
        : icon == Icon::Warning                           ? QMessageBox::Warning
                                                          : QMessageBox::NoIcon;
    QMessageBox box(shown, caption, text, QMessageBox::Ok, m_parent);
    box.exec();
}
