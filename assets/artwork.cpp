// SPDX-License-Identifier: MIT
#include "artwork.h"

#include <QImage>
#include <QPainter>
#include <QSize>
#include <QString>
#include <QSvgRenderer>

#include <cmath>

namespace Artwork {

namespace {

// Loads the artwork from resources and fits it to a device pixel ratio: sizes here are logical,
// pixmaps are made in device pixels and then tagged with the ratio.
constexpr QSize kLogoSize{245, 69};
constexpr int kPointerSide = 32;

bool isUnscaled(qreal ratio)
{
    // A ratio of 1.005 still takes the bitmap; 1.25 does not.
    return std::abs(ratio - 1.0) < 0.01;
}

QSize scaled(QSize size, qreal ratio)
{
    // At ratio 1.5 the logo's 245 x 69 becomes 368 x 104.
    return {qRound(size.width() * ratio), qRound(size.height() * ratio)};
}

} // namespace

QIcon windowIcon()
{
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/gatelark/icon%1.png").arg(side), QSize(side, side));
    return icon;
}

QPixmap logo(qreal ratio)
{
    if (isUnscaled(ratio))
        return QPixmap(QStringLiteral(":/gatelark/logo.png"));
    QImage image(scaled(kLogoSize, ratio), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels.
    image.fill(Qt::transparent);
    QSvgRenderer drawing(QStringLiteral(":/gatelark/logo.svg"));
    QPainter painter(&image);
    drawing.render(&painter, QRectF(QPointF(0, 0), image.size()));
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    // Set after painting, which works in device pixels.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QPixmap pointer(qreal ratio)
{
    QPixmap pixmap(QStringLiteral(":/gatelark/pointer.png"));
    if (isUnscaled(ratio) || pixmap.isNull())
        return pixmap;
    const int side = qRound(kPointerSide * ratio);
    // Fast transformation picks the nearest pixel, so no blended colours appear.
    pixmap = pixmap.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

} // namespace Artwork
