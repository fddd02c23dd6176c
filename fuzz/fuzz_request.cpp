// SPDX-License-Identifier: MIT
// The request builder on any target URL, read both as Latin-1 text and as
// UTF-16 (broken surrogate pairs included): the request line carries only
// printable Latin-1, so no byte of the URL can end the line or add a header;
// a URL with nothing to encode goes out as it stands; and what goes out goes
// out unchanged once more, so nothing is encoded twice.
#include "probe.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// Printable Latin-1, spelled out here rather than taken from the builder.
bool isPlain(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x20 && u < 0x7f) || (u >= 0xa0 && u <= 0xff);
}

void check(const QString &url)
{
    const QString request = QString::fromLatin1(Probe::request(url));
    const QLatin1String head("GET ");
    const QLatin1String tail(" HTTP/1.0\r\nAccept: */*\r\nAccept: text/html\r\n\r\n");
    require(request.startsWith(head) && request.endsWith(tail));
    const QString target = request.sliced(head.size(), request.size() - head.size() - tail.size());

    for (const QChar c : target)
        require(isPlain(c));
    if (std::all_of(url.cbegin(), url.cend(), isPlain))
        require(target == url);
    require(QString::fromLatin1(Probe::request(target)) == request);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    check(QString::fromLatin1(reinterpret_cast<const char *>(bytes), qsizetype(size)));

    QString utf16(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(utf16.data(), bytes, size / 2 * 2);
    check(utf16);
    return 0;
}
