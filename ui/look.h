// SPDX-License-Identifier: MIT
#pragma once

#include "product.h"

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QRect>
#include <QString>

class QWidget;

// The shared look of Gatelark's windows.
namespace Look {

// The product's name, used as the caption of its message boxes.
inline const QString &kAppTitle = Product::kName;

// Layouts are given in twips: 15 twips make one pixel at 96 dpi. These are
// logical pixels, which Qt scales by the screen's device pixel ratio.
constexpr int px(int twips)
{
    return (twips + 7) / 15;
}
constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return {px(left), px(top), px(width), px(height)};
}

inline const QColor kWindowColour{255, 192, 128}; // light orange
inline const QColor kButtonColour{255, 128, 0}; // orange
inline const QColor kListColour{255, 224, 192}; // pale peach

// Verdana where the machine has it, else DejaVu Sans, its closest match on
// Debian; never whatever the font system happens to pick.
QFont font(qreal pointSize = 8.25);

// The 32 x 32 pointer over the windows' backgrounds, hot spot top left.
QCursor customPointer();

// Makes a widget a flat button label: orange, one-pixel border, centred text
// in the window-text colour.
void styleButtonLabel(QWidget *label);

} // namespace Look
