// SPDX-License-Identifier: MIT
#include "judgelog.h"

#include <QDateTime>

namespace {

// Builds a log line whose spaces only separate its parts: line() writes the time and port itself
// and passes the address, method, target and status through appendVisible(), which escapes any
// space in them.
void appendVisible(QByteArray &out, QByteArrayView text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (c > 0x20 && c < 0x7f && c != '\\') {
            out.append(byte);
        } else {
            // High half first: a space becomes \x20. The backslash is escaped too, as \x5c, so a
            // peer that sends the four characters \x20 cannot pass them off as an escaped space.
            const char escape[] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xf]};
            out.append(escape, sizeof escape);
        }
    }
}

} // namespace

namespace JudgeLog {

QByteArray line(
    const QDateTime &when, const JudgePeer &peer, QByteArrayView method, QByteArrayView target, QByteArrayView status)
{
    QByteArray out = when.toString(Qt::ISODateWithMs).toLatin1();
    out.append(' ');
    const bool v6 = peer.address.contains(':');
    if (v6)
        out.append('[');
    appendVisible(out, peer.address);
    if (v6)
        out.append(']');
    out.append(':');
    out.append(QByteArray::number(peer.port));
    out.append(' ');
    appendVisible(out, method);
    out.append(' ');
    appendVisible(out, target);
    out.append(' ');
    appendVisible(out, status);
    return out;
}

} // namespace JudgeLog
