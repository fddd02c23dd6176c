// SPDX-License-Identifier: MIT
#include "qtmessagebox.h"

#include "modal.h"

#include <QMessageBox>

void QtMessageBox::show(const QString &text, const QString &caption, Icon icon)
{
    const QMessageBox::Icon shown = icon == Icon::Critical ? QMessageBox::Critical
        : icon == Icon::Warning                            ? QMessageBox::Warning
                                                           : QMessageBox::NoIcon;
    auto *box = new QMessageBox(shown, caption, text, QMessageBox::Ok, m_parent);
    // The texts hold file names and system errors: shown as they are, never
    // read as markup.
    box->setTextFormat(Qt::PlainText);
    runModal(box, [](QMessageBox &, int) { return true; });
}
