// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Probe {

// The request sent to every proxy: an absolute-form HTTP/1.0 GET for the
// target URL with two Accept headers and nothing else.
QByteArray request(const QString &targetUrl);

// The GET request for a request target as the request line carries it, the
// header lines given (each ended by CR LF) after the request line, then the
// two Accept headers and the blank line.
QByteArray request(QByteArrayView target, QByteArrayView headerLines);

// The target URL as the request line carries it, one Latin-1 byte a
// character, with no control character whatever the URL holds:
// - a control character (C0, DEL or C1) goes out percent-encoded as the
//   byte it is ("%0A" for a line feed), so it cannot end the line or add a
//   header;
// - a host holding a character Latin-1 cannot hold goes out in its IDNA
//   form ("xn--..."), and every other such character as its UTF-8 bytes,
//   percent-encoded, as browsers send them;
// - every other character goes out as it stands, spaces and Latin-1 letters
//   included.
QByteArray requestTarget(const QString &targetUrl);

// The piece of the first reply block that is compared with "200".
//
// It starts right after the first space that follows the first "HTTP/" and
// is as long as that space's 1-based position minus 6, cut short where the
// data ends. So it is three characters long only when "HTTP/" starts the
// data and a three-character version follows; anything in front of "HTTP/"
// makes it longer. No "HTTP/" or no space after it gives an empty token.
QByteArrayView statusToken(QByteArrayView data);

inline bool isWorking(QByteArrayView data)
{
    return statusToken(data) == "200";
}

} // namespace Probe
