// SPDX-License-Identifier: MIT
#include "contrast.h"

#include <cmath>

namespace Contrast {

namespace {

// Undoes the sRGB encoding of a channel from 0 to 1, since luminance() must weigh linear light.
qreal linear(qreal channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

qreal luminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

} // namespace

qreal ratio(const QColor &a, const QColor &b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    // The larger goes on top, so argument order doesn't matter; 0.05 keeps the divisor above zero.
    // Black and white give 1.05 / 0.05 = 21.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QColor readable(const QColor &system, std::initializer_list<QColor> backgrounds)
{
    for (const QColor &background : backgrounds) {
        // One failing background is enough; an empty list returns the system colour.
        if (ratio(system, background) < kReadable)
            return Qt::black;
    }
    return system;
}

Selection selection(const QColor &systemHighlight, const QColor &systemHighlightedText, const QColor &background)
{
    // A highlight equal to the background has ratio 1, so both colours are replaced together.
    if (ratio(systemHighlight, background) >= kDistinct)
        return {systemHighlight, systemHighlightedText};
    return {Qt::black, background};
}

} // namespace Contrast
