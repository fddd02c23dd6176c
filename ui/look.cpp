// SPDX-License-Identifier: MIT
#include "look.h"

#include "artwork.h"
#include "contrast.h"

#include <QAbstractScrollArea>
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
    // The size may be fractional, which the integer setter would lose: 8.25 points make 8.25 * 96
    // / 72 = 11 pixels at 96 dpi.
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
    // The hot spot is given because QCursor would otherwise put it at the pixmap's centre.
    return QCursor(pointer, 0, 0);
}

void styleButtonLabel(QLabel *label)
{
    // A label does not normally paint its own background, so without this the Window colour set by
    // colourButton would not show.
    label->setAutoFillBackground(true);
    colourButton(label);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::Box);
    label->setLineWidth(1);
}

QColor systemColour(const QWidget *widget, QPalette::ColorGroup group, QPalette::ColorRole role)
{
    // Asks the application, not the widget, so colours set earlier by the functions below do not
    // come back as the system's.
    return QApplication::palette(widget).color(group, role);
}

namespace {

// Replaces the role's colour, in the active and inactive groups only, with what Contrast::readable
// returns for these backgrounds. It starts from the colour already in the palette, so callers pass
// a palette fresh from the system.
void makeReadable(QPalette &palette, QPalette::ColorRole role, std::initializer_list<QColor> backgrounds)
{
    for (const QPalette::ColorGroup group : kShownGroups)
        palette.setColor(group, role, Contrast::readable(palette.color(group, role), backgrounds));
}

} // namespace

void colourWindow(QWidget *window)
{
    QPalette palette = QApplication::palette(window);
    // Without a group, setColor covers the disabled state as well, so the background stays the
    // same there while the disabled text keeps the theme's colour.
    palette.setColor(QPalette::Window, kWindowColour);
    makeReadable(palette, QPalette::WindowText, {kWindowColour});
    window->setPalette(palette);
}

void colourButton(QWidget *label, const QColor &text)
{
    QPalette palette = QApplication::palette(label);
    palette.setColor(QPalette::Window, kButtonColour);
    // A colour given by the caller is used unchecked and for every group, disabled included.
    if (text.isValid())
        palette.setColor(QPalette::WindowText, text);
    else
        makeReadable(palette, QPalette::WindowText, {kButtonColour});
    label->setPalette(palette);
}

void colourList(QWidget *box)
{
    QPalette palette = QApplication::palette(box);
    palette.setColor(QPalette::Base, kListColour);
    makeReadable(palette, QPalette::Text, {kListColour});
    // The border touches both the list and the window around it, so its colour is tested against
    // both backgrounds.
    makeReadable(palette, QPalette::WindowText, {kWindowColour, kListColour});
    for (const QPalette::ColorGroup group : kShownGroups) {
        // Fill and text are worked out as a pair, separately for each group, since a theme may
        // highlight differently in an inactive window.
        const Contrast::Selection selection = Contrast::selection(
            palette.color(group, QPalette::Highlight), palette.color(group, QPalette::HighlightedText), kListColour);
        palette.setColor(group, QPalette::Highlight, selection.fill);
        palette.setColor(group, QPalette::HighlightedText, selection.text);
    }
    box->setPalette(palette);
    // The rows' background is the viewport's.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(box))
        area->viewport()->setPalette(palette);
}

} // namespace Look
