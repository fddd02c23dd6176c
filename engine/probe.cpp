// SPDX-License-Identifier: MIT
#include "probe.h"

namespace Probe {

QString request(const QString &targetUrl)
{
    return QLatin1String("GET ") + targetUrl
        + QLatin1String(" HTTP/1.0\r\n"
                        "Accept: */*\r\n"
                        "Accept: text/html\r\n"
                        "\r\n");
}

QStringView statusToken(QStringView data)
{
    const qsizetype versionAt = data.indexOf(u"HTTP/");
    if (versionAt < 0)
        return {};
    const qsizetype spaceAt = data.indexOf(u' ', versionAt);
    if (spaceAt < 0)
        return {};
    // With 0-based positions: starts at spaceAt + 1, length (spaceAt + 1) - 6.
    const qsizetype start = spaceAt + 1;
    const qsizetype length = qMin(spaceAt - 5, data.size() - start);
    return data.mid(start, length);
}

} // namespace Probe
