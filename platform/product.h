// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The product's name: the caption of its message boxes.
namespace Product {

inline const QString kName = QStringLiteral("Gatelark");

} // namespace Product
