// SPDX-License-Identifier: MIT
#include "qtclosequestion.h"

#include "modal.h"

#include "product.h"

#include <QMessageBox>

bool QtCloseQuestion::closeAnyway()
{
    auto *box = new QMessageBox(
        QMessageBox::Question, Product::kName, kText, QMessageBox::Close | QMessageBox::Cancel, m_parent);
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
    // A box whose parent went while it was open closes nothing more.
    return runModal(box, [](QMessageBox &, int answer) { return answer == QMessageBox::Close; }).value_or(false);
}
