// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>

namespace Probe {

// The request sent to every proxy: an absolute-form HTTP/1.0 GET for the
// target URL with two Accept headers and nothing else.
//
// Every character of the request is one Latin-1 byte on the wire, and the
// request line holds no control character, whatever the target URL holds:
// - a control character (C0, DEL or C1) goes out percent-encoded as the
//   byte it is ("%0A" for a line feed), so it cannot end the line or add a
//   header;
// - a host holding a character Latin-1 cannot hold goes out in its IDNA
//   form ("xn--..."), and every other such character as its UTF-8 bytes,
//   percent-encoded, as browsers send them;
// - every other character goes out as it stands, spaces and Latin-1 letters
//   included.
QString request(const QString &targetUrl);

// The piece of the first reply block that is compared with "200".
//
// It starts right after the first space that follows the first "HTTP/" and
// is as long as that space's 1-based position minus 6, cut short where the
// data ends. So it is three characters long only when "HTTP/" starts the
// data and a three-character version follows; anything in front of "HTTP/"
// makes it longer. No "HTTP/" or no space after it gives an empty token.
QStringView statusToken(QStringView data);

inline bool isWorking(QStringView data)
{
    return statusToken(data) == u"200";
}

} // namespace Probe
