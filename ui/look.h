// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QString>

#include <initializer_list>

class QLabel;
class QWidget;

// The shared look of Gatelark's windows.
namespace Look {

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

// The most characters of a long entry or log line any control paints or
// names to a screen reader: an entry of a gigabyte costs what a short one
// does, and the rest of it is kept, never shown.
constexpr qsizetype kShownChars = 256;

// Verdana where the machine has it, else DejaVu Sans, its closest match on
// Debian; never whatever the font system happens to pick.
QFont font(qreal pointSize = 8.25);

// The 32 x 32 pointer over the windows' backgrounds, hot spot top left,
// made for the given device pixel ratio.
QCursor customPointer(qreal ratio = 1.0);

// Makes a label a flat button label: orange, one-pixel border, centred text
// in the window-text colour (colourButton).
void styleButtonLabel(QLabel *label);

// The system's colour for a role of this kind of widget, as the theme gives
// it, whatever the widget's own palette says.
QColor systemColour(const QWidget *widget, QPalette::ColorGroup group, QPalette::ColorRole role);

// Each gives the widget the system's palette for its kind with one of the
// fixed backgrounds, and the text and lines drawn on it in the system colour
// where that reads (Contrast::readable) and in black where it does not. The
// palette is built from the system's each time, so calling again after a
// theme change restores the look whatever became of the widget's palette.
//
// A window's light orange, for the text and lines drawn straight on it.
void colourWindow(QWidget *window);
// A button label's orange; a valid text colour is kept whatever the theme.
void colourButton(QWidget *label, const QColor &text = QColor());
// A list box's pale peach: the entries, the border (between the peach and
// the window's light orange), and the selection (Contrast::selection).
void colourList(QWidget *box);

} // namespace Look
