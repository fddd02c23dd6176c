// SPDX-License-Identifier: MIT
#include "artwork.h"

#include <QSize>
#include <QString>

namespace Artwork {

QIcon windowIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/gatelark/icon16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/gatelark/icon32.png"), QSize(32, 32));
    return icon;
}

} // namespace Artwork
