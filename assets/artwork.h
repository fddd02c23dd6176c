// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>

// Gatelark's own artwork, compiled in as resources (gatelark.qrc):
//   :/gatelark/icon16.png, :/gatelark/icon32.png  the window icon
//   :/gatelark/pointer.png  32 x 32 pointer, hot spot at its top-left pixel
//   :/gatelark/logo.png     245 x 69 banner
// Any executable that links gatelark_assets has them registered at start-up.
namespace Artwork {

// The window icon, with its 16 and 32 pixel images, each drawn for its size,
// so that neither is scaled from the other.
QIcon windowIcon();

} // namespace Artwork
