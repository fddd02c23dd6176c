// SPDX-License-Identifier: MIT
#include "look.h"

#include <QFile>
#include <QLabel>
#include <QPalette>
#include <QPixmap>

namespace Look {

QFont font(qreal pointSize)
{
    QFont f;
    f.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
    f.setPointSizeF(pointSize);
    f.setWeight(QFont::Normal);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

QCursor customPointer()
{
    const QPixmap pointer(QStringLiteral(":/gatelark/pointer.png"));
    if (pointer.isNull())
        return QCursor(Qt::ArrowCursor);
    return QCursor(pointer, 0, 0);
}

void styleButtonLabel(QWidget *label)
{
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, kButtonColour);
    label->setPalette(palette);
    if (auto *asLabel = qobject_cast<QLabel *>(label)) {
        asLabel->setAlignment(Qt::AlignCenter);
        asLabel->setFrameShape(QFrame::Box);
        asLabel->setLineWidth(1);
    }
}

} // namespace Look
