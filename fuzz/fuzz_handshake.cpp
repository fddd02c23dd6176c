// SPDX-License-Identifier: MIT
// The SOCKS and CONNECT handshakes on any bytes a proxy may send, fed once
// in one piece and once in pieces the input chooses: the outcome never
// changes once reached, a failure always says why, the split changes
// nothing, and a handshake that ends reads exactly its replies, found here
// the long way, leaving the rest for the tunnel.
//
// The input: a byte choosing the handshake (protocol, credentials, target),
// a byte bounding the pieces, two seeding their sizes, then the proxy's
// bytes.
#include "connecthandshake.h"
#include "sockshandshake.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// Piece sizes from 0 (an empty read) to a bound, the same on every run
// of the same input.
class Pieces
{
public:
    Pieces(std::uint8_t bound, std::uint16_t seed)
        : m_bound(bound % 32 + 1)
        , m_state(seed | 0x10000u)
    {
    }
    qsizetype next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return qsizetype(m_state % (m_bound + 1));
    }

private:
    std::uint32_t m_bound;
    std::uint32_t m_state;
};

struct Outcome
{
    int state = 0;
    QString error;
    QByteArray token;
    QByteArray leftover;
    QByteArray sent;
};

// What a handshake's feeding must keep to, whatever the bytes.
template <class Handshake> void feedChecked(Handshake &handshake, QByteArrayView piece)
{
    using State = typename Handshake::State;
    const State before = handshake.state();
    const State after = handshake.feed(piece);
    require(after == handshake.state());
    if (before != State::Waiting)
        require(after == before);
    require((after == State::Failed) == !handshake.error().isEmpty());
}

template <class Handshake> void feedAll(Handshake &handshake, QByteArrayView replies, Pieces *pieces, Outcome &outcome)
{
    if (!pieces) {
        feedChecked(handshake, replies);
        return;
    }
    for (qsizetype at = 0; at <= replies.size();) {
        const qsizetype size = qMin(pieces->next(), replies.size() - at);
        feedChecked(handshake, replies.sliced(at, size));
        outcome.leftover += handshake.takeLeftover();
        if constexpr (std::is_same_v<Handshake, SocksHandshake>)
            outcome.sent += handshake.takeToSend();
        at += size;
        if (at == replies.size())
            break;
    }
}

std::uint8_t byteAt(QByteArrayView bytes, qsizetype i)
{
    return std::uint8_t(bytes[i]);
}

// How many bytes a SOCKS handshake that ended reads: its replies' sizes,
// worked out here from RFC 1928 and 1929 and the SOCKS4 document.
qsizetype socksRepliesSize(ProxyProtocol protocol, QByteArrayView replies)
{
    if (protocol == ProxyProtocol::Socks4 || protocol == ProxyProtocol::Socks4a)
        return 8;
    qsizetype at = 2; // VER, METHOD
    if (byteAt(replies, 1) == 0x02)
        at += 2; // VER, STATUS
    const std::uint8_t type = byteAt(replies, at + 3);
    const qsizetype addressSize = type == 1 ? 4 : type == 4 ? 16 : 1 + byteAt(replies, at + 4);
    return at + 4 + addressSize + 2;
}

// Where the answer's header block ends: at its first empty line.
qsizetype headerBlockSize(QByteArrayView answer)
{
    const qsizetype lf = answer.indexOf("\n\n");
    const qsizetype crlf = answer.indexOf("\n\r\n");
    if (lf < 0)
        return crlf + 3;
    if (crlf < 0)
        return lf + 2;
    return qMin(lf + 2, crlf + 3);
}

Outcome runSocks(ProxyProtocol protocol, const SocksHandshake::Target &target,
    const std::optional<ProxyCredentials> &credentials, QByteArrayView replies, Pieces *pieces)
{
    using State = SocksHandshake::State;
    SocksHandshake handshake(protocol, target, credentials);
    Outcome outcome;
    const State started = handshake.start();
    require(started == handshake.state() && started != State::Established);
    outcome.sent = handshake.takeToSend();
    require((started == State::Failed) == outcome.sent.isEmpty());
    require((started == State::Failed) == !handshake.error().isEmpty());

    feedAll(handshake, replies, pieces, outcome);
    outcome.state = int(handshake.state());
    outcome.error = handshake.error();
    outcome.leftover += handshake.takeLeftover();
    outcome.sent += handshake.takeToSend();
    require(handshake.takeToSend().isEmpty() && handshake.takeLeftover().isEmpty());

    if (handshake.state() == State::Established) {
        require(replies.endsWith(outcome.leftover));
        require(replies.size() - outcome.leftover.size() == socksRepliesSize(protocol, replies));
    } else {
        require(outcome.leftover.isEmpty());
    }
    return outcome;
}

Outcome runConnect(const std::optional<ProxyCredentials> &credentials, QByteArrayView answer, Pieces *pieces)
{
    using State = ConnectHandshake::State;
    ConnectHandshake handshake("example.test:443", credentials);
    require(handshake.state() == State::Waiting && handshake.request().startsWith("CONNECT "));
    Outcome outcome;

    feedAll(handshake, answer, pieces, outcome);
    outcome.state = int(handshake.state());
    outcome.error = handshake.error();
    outcome.token = handshake.statusToken();
    outcome.leftover += handshake.takeLeftover();
    require(handshake.takeLeftover().isEmpty());

    require(outcome.token.isEmpty() || outcome.token.size() == 3);
    if (handshake.state() == State::Established) {
        require(outcome.token.startsWith('2'));
        require(answer.endsWith(outcome.leftover));
        const qsizetype blockSize = answer.size() - outcome.leftover.size();
        require(blockSize == headerBlockSize(answer) && blockSize <= ConnectHandshake::kAnswerLimit);
    } else {
        require(outcome.leftover.isEmpty());
    }
    return outcome;
}

SocksHandshake::Target target(int variant)
{
    switch (variant) {
    case 0:
        return {"example.test", QHostAddress(QStringLiteral("192.0.2.1")), 443};
    case 1:
        return {"2001:db8::1", QHostAddress(QStringLiteral("2001:db8::1")), 443};
    default:
        return {"192.0.2.7", QHostAddress(), 80}; // SOCKS4 and SOCKS5 fail at the start
    }
}

constexpr std::array<ProxyProtocol, 4> kSocks{
    ProxyProtocol::Socks4, ProxyProtocol::Socks4a, ProxyProtocol::Socks5, ProxyProtocol::Socks5h};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    constexpr std::size_t kHeader = 4;
    if (size < kHeader)
        return 0;
    const int kind = bytes[0] % 10;
    const int variant = bytes[0] / 10 % 3;
    const std::optional<ProxyCredentials> credentials
        = kind % 2 ? std::optional(ProxyCredentials{"user", "pass"}) : std::nullopt;
    const QByteArrayView replies(reinterpret_cast<const char *>(bytes) + kHeader, qsizetype(size - kHeader));
    Pieces pieces(bytes[1], std::uint16_t(bytes[2] << 8 | bytes[3]));

    if (kind >= 8) {
        const Outcome whole = runConnect(credentials, replies, nullptr);
        const Outcome split = runConnect(credentials, replies, &pieces);
        require(whole.state == split.state && whole.error == split.error && whole.token == split.token
            && whole.leftover == split.leftover);
        return 0;
    }
    const ProxyProtocol protocol = kSocks[std::size_t(kind / 2)];
    const Outcome whole = runSocks(protocol, target(variant), credentials, replies, nullptr);
    const Outcome split = runSocks(protocol, target(variant), credentials, replies, &pieces);
    require(whole.state == split.state && whole.error == split.error && whole.leftover == split.leftover);
    // All at once, what a failure cut off was never due; piece by piece it
    // was already sent.
    if (whole.state == int(SocksHandshake::State::Established))
        require(whole.sent == split.sent);
    else
        require(split.sent.startsWith(whole.sent));
    return 0;
}
