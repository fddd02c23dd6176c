// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QPixmap>

// Gatelark's own artwork, compiled in as resources (CMakeLists.txt):
//   :/gatelark/icon16.png ... icon128.png  the window icon at 16, 24, 32,
//                           48, 64 and 128 pixels
//   :/gatelark/pointer.png  32 x 32 pointer, hot spot at its top-left pixel
//   :/gatelark/logo.png     245 x 69 banner
//   :/gatelark/logo.svg, gatelark.svg  the banner's drawing and the icon's,
//                           which it takes in
// Any executable that links gatelark_assets has them registered at start-up.
namespace Artwork {

// The window icon, each size its own image: hand-drawn pixels at 16 and 32,
// the drawing rendered for the others, so that none is scaled from another.
QIcon windowIcon();

// The banner for a device pixel ratio, 245 x 69 logical pixels: at ratio 1
// the bitmap itself; at any other ratio the drawing rendered at that ratio's
// size, so it stays sharp.
QPixmap logo(qreal ratio);

// The pointer for a device pixel ratio, 32 x 32 logical pixels with its hot
// spot at the top-left pixel: at ratio 1 the bitmap itself; at any other the
// pixel art enlarged pixel by pixel, without blur.
QPixmap pointer(qreal ratio);

} // namespace Artwork
