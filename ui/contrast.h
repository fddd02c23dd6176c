// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QPalette>

#include <initializer_list>

// Text and lines drawn in a system colour on one of Gatelark's own fixed
// backgrounds. A dark theme's light text on the light oranges cannot be
// read, so such a colour gives way to black where it does not stand out.
namespace Contrast {

// The WCAG 2 contrast ratio of two opaque colours, from 1 to 21.
qreal ratio(const QColor &a, const QColor &b);

// WCAG's minimum for normal text.
constexpr qreal kReadable = 4.5;

// The system colour where its contrast with every background given is at
// least kReadable, else black.
QColor readable(const QColor &system, std::initializer_list<QColor> backgrounds);

// The selected row of a list on a fixed background: the system's own
// highlight and highlighted text, as long as the highlight stands apart from
// the background (kDistinct); otherwise the background's inverse, black with
// the background colour as its text.
struct Selection
{
    QColor fill;
    QColor text;
};
constexpr qreal kDistinct = 1.5;
Selection selection(const QColor &systemHighlight, const QColor &systemHighlightedText, const QColor &background);

} // namespace Contrast
