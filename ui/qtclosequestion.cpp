// SPDX-License-Identifier: MIT
#include "qtclosequestion.h"

#include "product.h"

#include <QMessageBox>
#include <QPointer>

bool QtCloseQuestion::closeAnyway()
{
    // A box of our own on the heap: its parent may go while it is open.
    const QPointer<QMessageBox> box = new QMessageBox(
        QMessageBox::Question, Product::kName, kText, QMessageBox::Close | QMessageBox::Cancel, m_parent);
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
    const int answer = box->exec();
    delete box;
    return answer == QMessageBox::Close;
}
