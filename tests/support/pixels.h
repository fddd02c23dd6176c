// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <cmath>

// Whether every pixel of the area is the background, the foreground or an
// antialiased mix of the two, and some pixel is at least three quarters of
// the way to the foreground: the area shows text or lines drawn in that
// colour on that background, and nothing else. On failure, why says which
// pixel is off.
inline bool drawnIn(
    const QImage &image, const QRect &area, const QColor &background, const QColor &foreground, QString *why)
{
    const int span[3] = {foreground.red() - background.red(), foreground.green() - background.green(),
        foreground.blue() - background.blue()};
    const int from[3] = {background.red(), background.green(), background.blue()};
    const int longest = std::max({std::abs(span[0]), std::abs(span[1]), std::abs(span[2])});
    double strongest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int value[3] = {pixel.red(), pixel.green(), pixel.blue()};
            // How far along from the background, read on the channel that
            // changes most; the others must agree with it.
            int along = 0;
            for (int c = 0; c < 3; ++c) {
                if (std::abs(span[c]) == longest)
                    along = c;
            }
            const double t = longest ? double(value[along] - from[along]) / span[along] : 0;
            bool mix = t > -0.02 && t < 1.02;
            for (int c = 0; c < 3 && mix; ++c)
                mix = std::abs(value[c] - (from[c] + t * span[c])) <= 3;
            if (!mix) {
                *why = QStringLiteral("pixel (%1, %2) is %3, no mix of %4 and %5")
                           .arg(x)
                           .arg(y)
                           .arg(pixel.name(), background.name(), foreground.name());
                return false;
            }
            strongest = std::max(strongest, t);
        }
    }
    if (strongest < 0.75) {
        *why = QStringLiteral("nothing in the area is drawn in %1").arg(foreground.name());
        return false;
    }
    return true;
}
