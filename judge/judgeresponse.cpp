// SPDX-License-Identifier: MIT
#include "judgeresponse.h"

#include "judgerequestreader.h"

namespace {

// The escape of a byte that JSON does not take as it is: the controls, the
// quote, the backslash, and every byte of 0x80-0xFF as its Latin-1
// character.
void appendEscaped(QByteArray &out, QByteArrayView text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.append('"');
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == '"' || c == '\\') {
            out.append('\\');
            out.append(byte);
        } else if (c == '\t') {
            out.append("\\t");
        } else if (c < 0x20 || c >= 0x7f) {
            const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
            out.append(escape, sizeof escape);
        } else {
            out.append(byte);
        }
    }
    out.append('"');
}

// The head every answer shares, with room for the body after it.
QByteArray head(QByteArrayView statusLine, QByteArrayView contentType, qsizetype contentLength)
{
    // Each literal below begins with the CR LF that ends the line before it, so callers pass the
    // status line and content type without line ends.
    QByteArray out;
    out.reserve(200 + contentLength);
    out.append(statusLine);
    out.append("\r\nContent-Type: ");
    out.append(contentType);
    out.append("\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\nContent-Length: ");
    out.append(QByteArray::number(contentLength));
    out.append("\r\nConnection: close\r\n\r\n");
    return out;
}

} // namespace

namespace JudgeResponse {

QByteArray body(const JudgeRequestReader &request, const JudgePeer &peer)
{
    // headers() makes a new list at each call, so it is called once. Its views point into the
    // request, which has to outlive them.
    const QList<JudgeRequestReader::Header> headers = request.headers();
    QByteArray out;
    // Escapes may make a byte six; most requests have few.
    out.reserve(160 + request.headSize() + 8 * headers.size());
    out.append("{\"peer\":{\"address\":");
    // appendEscaped() writes the quotes as well, so the literals around its calls have none.
    appendEscaped(out, peer.address);
    out.append(",\"port\":");
    out.append(QByteArray::number(peer.port));
    out.append("},\"method\":");
    appendEscaped(out, request.method());
    out.append(",\"target\":");
    appendEscaped(out, request.target());
    out.append(",\"version\":");
    appendEscaped(out, request.version());
    out.append(",\"headers\":[");
    for (qsizetype i = 0; i < headers.size(); ++i) {
        if (i > 0)
            out.append(',');
        // A pair in an array, not a member of an object: names that come twice would clash as
        // keys.
        out.append('[');
        appendEscaped(out, headers[i].name);
        out.append(',');
        appendEscaped(out, headers[i].value);
        out.append(']');
    }
    out.append("]}\n");
    return out;
}

QByteArray echo(const JudgeRequestReader &request, const JudgePeer &peer)
{
    // Made before the head, which has to state its length.
    const QByteArray json = body(request, peer);
    // The length is the JSON's for HEAD as well, although no body follows there.
    QByteArray out = head("HTTP/1.1 200 OK", "application/json", json.size());
    if (request.method() != "HEAD")
        out.append(json);
    return out;
}

QByteArray refusal(Refusal refusal)
{
    // The same text serves as the status line's reason and as the body.
    const QByteArrayView reason = refusal == Refusal::BadRequest ? QByteArrayView("Bad Request")
                                                                 : QByteArrayView("Request Header Fields Too Large");
    const QByteArray statusLine = "HTTP/1.1 " + QByteArray::number(statusOf(refusal)) + ' ' + reason;
    // One more than the reason, for the line end appended below: "Bad Request" is 11 bytes, so
    // Content-Length is 12.
    QByteArray out = head(statusLine, "text/plain; charset=us-ascii", reason.size() + 1);
    out.append(reason);
    out.append('\n');
    return out;
}

// The status line and the connection's log both take the number from here, which keeps them in
// agreement.
int statusOf(Refusal refusal)
{
    return refusal == Refusal::BadRequest ? 400 : 431;
}

} // namespace JudgeResponse
