// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The product's name, the caption of its message boxes, and its version as
// the build gives it.
namespace Product {

inline const QString kName = QStringLiteral("Gatelark");
inline const QString kVersion = QStringLiteral(GATELARK_VERSION);
// Major and minor, as the title bar shows it.
inline const QString kShortVersion = QStringLiteral(GATELARK_SHORT_VERSION);

} // namespace Product
