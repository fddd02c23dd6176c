// SPDX-License-Identifier: MIT
#include "probe.h"

#include "controlcharacter.h"

#include <QUrl>

#include <algorithm>

namespace Probe {

namespace {

// Builds the request sent to a proxy and cuts the status token out of its reply. request() passes
// the URL through requestTarget(), which returns it untouched when no character needs encoding.
// Otherwise hostOf() locates the host, so that it alone can take its IDNA form, and
// appendEncoded() writes the parts before, in and after it. No state is kept between calls, and
// statusToken() returns a view that is valid only as long as the caller's data.
bool isLatin1(char16_t c)
{
    return c <= 0xff;
}

bool needsEncoding(QChar c)
{
    return !isLatin1(c.unicode()) || isControlCharacter(c.unicode());
}

void appendPercentEncoded(QString &out, uchar byte)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += u'%';
    out += QLatin1Char(kHex[byte >> 4]);
    out += QLatin1Char(kHex[byte & 15]);
}

void appendPercentEncodedUtf8(QString &out, char32_t c)
{
    // No one-byte form is needed, as the caller passes only characters above 0xff. U+20AC takes
    // the three-byte path: 0xe0 | 2, 0x80 | 2 and 0x80 | 0x2c give %E2%82%AC.
    if (c < 0x800) {
        appendPercentEncoded(out, uchar(0xc0 | (c >> 6)));
    } else {
        if (c < 0x10000) {
            appendPercentEncoded(out, uchar(0xe0 | (c >> 12)));
        } else {
            appendPercentEncoded(out, uchar(0xf0 | (c >> 18)));
            appendPercentEncoded(out, uchar(0x80 | ((c >> 12) & 0x3f)));
        }
        appendPercentEncoded(out, uchar(0x80 | ((c >> 6) & 0x3f)));
    }
    appendPercentEncoded(out, uchar(0x80 | (c & 0x3f)));
}

// Controls become the byte they are, characters beyond Latin-1 their UTF-8
// bytes (half a surrogate pair as U+FFFD, as browsers send it), everything
// else stays.
void appendEncoded(QString &out, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (isControlCharacter(c)) {
            appendPercentEncoded(out, uchar(c));
        } else if (isLatin1(c)) {
            out += QChar(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // The increment steps over the low half of the pair, which the loop would otherwise
            // encode a second time as U+FFFD.
            appendPercentEncodedUtf8(out, QChar::surrogateToUcs4(c, text[++i].unicode()));
        } else {
            appendPercentEncodedUtf8(out, QChar::isSurrogate(c) ? char32_t(QChar::ReplacementCharacter) : c);
        }
    }
}

bool isSchemeChar(QChar c, bool first)
{
    const char16_t u = c.unicode();
    const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
    return letter || (!first && ((u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.'));
}

struct Span
{
    qsizetype start = 0;
    qsizetype end = 0;
};

// Where the host of "scheme://[userinfo@]host[:port][/...]" lies; empty when
// the text does not start with a scheme and "://".
Span hostOf(QStringView url)
{
    const qsizetype schemeEnd = url.indexOf(u"://");
    // Position 0 is refused as well, since it means an empty scheme.
    if (schemeEnd <= 0)
        return {};
    for (qsizetype i = 0; i < schemeEnd; ++i) {
        if (!isSchemeChar(url[i], i == 0))
            return {};
    }
    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = authorityStart;
    while (authorityEnd < url.size() && !QStringView(u"/?#").contains(url[authorityEnd]))
        ++authorityEnd;

    Span host{authorityStart, authorityEnd};
    for (qsizetype i = authorityStart; i < authorityEnd; ++i) {
        // Runs to the end of the authority, so the last '@' decides where the host starts.
        if (url[i] == u'@')
            host.start = i + 1;
    }
    const bool literal = host.start < authorityEnd && url[host.start] == u'[';
    for (qsizetype i = host.start; i < authorityEnd; ++i) {
        if (url[i] == (literal ? u']' : u':')) {
            host.end = literal ? i + 1 : i;
            break;
        }
    }
    return host;
}

} // namespace

QByteArray requestTarget(const QString &targetUrl)
{
    if (std::none_of(targetUrl.cbegin(), targetUrl.cend(), needsEncoding))
        return targetUrl.toLatin1();

    const QStringView url(targetUrl);
    const Span host = hostOf(url);
    const QStringView hostText = url.sliced(host.start, host.end - host.start);
    QString ace;
    if (std::any_of(hostText.cbegin(), hostText.cend(), [](QChar c) { return !isLatin1(c.unicode()); }))
        ace = QString::fromLatin1(QUrl::toAce(hostText.toString())); // empty for a name IDNA refuses

    QString target;
    target.reserve(targetUrl.size() + 16);
    appendEncoded(target, url.first(host.start));
    appendEncoded(target, ace.isEmpty() ? hostText : QStringView(ace));
    appendEncoded(target, url.sliced(host.end));
    return target.toLatin1();
}

QByteArray request(QByteArrayView target, QByteArrayView headerLines)
{
    static constexpr QByteArrayView kHead = "GET ";
    static constexpr QByteArrayView kVersion = " HTTP/1.0\r\n";
    static constexpr QByteArrayView kTail = "Accept: */*\r\n"
                                            "Accept: text/html\r\n"
                                            "\r\n";
    QByteArray bytes;
    bytes.reserve(kHead.size() + target.size() + kVersion.size() + headerLines.size() + kTail.size());
    bytes.append(kHead).append(target).append(kVersion).append(headerLines).append(kTail);
    return bytes;
}

QByteArray request(const QString &targetUrl)
{
    return request(requestTarget(targetUrl), {});
}

QByteArrayView statusToken(QByteArrayView data)
{
    const qsizetype versionAt = data.indexOf("HTTP/");
    if (versionAt < 0)
        return {};
    const qsizetype spaceAt = data.indexOf(' ', versionAt);
    if (spaceAt < 0)
        return {};
    // With 0-based positions: starts at spaceAt + 1, length (spaceAt + 1) - 6.
    const qsizetype start = spaceAt + 1;
    const qsizetype length = qMin(spaceAt - 5, data.size() - start);
    return data.sliced(start, length);
}

} // namespace Probe
