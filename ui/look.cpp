// SPDX-License-Identifier: MIT
#include "look.h"

#include "artwork.h"
#include "contrast.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPixmap>

namespace Look {

namespace {
// A disabled control keeps the theme's own faded colours.
constexpr QPalette::ColorGroup kShownGroups[] = {QPalette::Active, QPalette::Inactive};
} // namespace

QFont font(qreal pointSize)
{
    QFont f;
    f.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
    f.setPointSizeF(pointSize);
    f.setWeight(QFont::Normal);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

QCursor customPointer(qreal ratio)
{
    const QPixmap pointer = Artwork::pointer(ratio);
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

QColor systemColour(const QWidget *widget, QPalette::ColorGroup group, QPalette::ColorRole role)
{
    return QApplication::palette(widget).color(group, role);
}

void setReadable(QWidget *widget, QPalette::ColorRole role, std::initializer_list<QColor> backgrounds)
{
    QPalette palette = widget->palette();
    for (const QPalette::ColorGroup group : kShownGroups)
        palette.setColor(group, role, Contrast::readable(systemColour(widget, group, role), backgrounds));
    widget->setPalette(palette);
}

void setReadableSelection(QWidget *widget, const QColor &background)
{
    QPalette palette = widget->palette();
    for (const QPalette::ColorGroup group : kShownGroups) {
        const Contrast::Selection selection = Contrast::selection(systemColour(widget, group, QPalette::Highlight),
            systemColour(widget, group, QPalette::HighlightedText), background);
        palette.setColor(group, QPalette::Highlight, selection.fill);
        palette.setColor(group, QPalette::HighlightedText, selection.text);
    }
    widget->setPalette(palette);
}

} // namespace Look
