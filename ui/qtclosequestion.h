// SPDX-License-Identifier: MIT
#pragma once

#include "closequestion.h"

#include <QString>

class QWidget;

// The question as a modal QMessageBox captioned "Gatelark", with Close and
// Cancel, Cancel the default and the answer to Escape.
class QtCloseQuestion final : public CloseQuestion
{
public:
    explicit QtCloseQuestion(QWidget *parent = nullptr)
        : m_parent(parent)
    {
    }

    bool closeAnyway() override;

    static inline const QString kText
        = QStringLiteral("Some checked proxies have not been saved. Close Gatelark anyway?");

private:
    QWidget *m_parent;
};
