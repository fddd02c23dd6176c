// SPDX-License-Identifier: MIT
#include "connecthandshake.h"

#include "controlcharacter.h"

#include <QChar>

#include <algorithm>
#include <utility>

namespace {

bool fitsRequestLine(QByteArrayView authority)
{
    return !authority.isEmpty() && std::none_of(authority.begin(), authority.end(), [](char c) {
        return c == ' ' || isControlCharacter(char16_t(uchar(c)));
    });
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr QByteArrayView kVersion("HTTP/1.");
constexpr qsizetype kCodeAt = kVersion.size() + 2; // past the minor version and a space

// "HTTP/1.x ddd", then the end of the line or a space and the reason.
bool isStatusLine(QByteArrayView line)
{
    if (line.size() < kCodeAt + 3 || !line.startsWith(kVersion) || !isDigit(line[kVersion.size()])
        || line[kVersion.size() + 1] != ' ')
        return false;
    const QByteArrayView code = line.sliced(kCodeAt, 3);
    if (!std::all_of(code.begin(), code.end(), isDigit))
        return false;
    return line.size() == kCodeAt + 3 || line[kCodeAt + 3] == ' ';
}

// The status line as the proxy sent it, fit to be shown.
QString quoted(QByteArrayView line)
{
    QString text = QString::fromLatin1(line);
    text.removeIf([](QChar c) { return isControlCharacter(c.unicode()); });
    text.truncate(ConnectHandshake::kQuotedLimit);
    return text;
}

} // namespace

ConnectHandshake::ConnectHandshake(QByteArrayView authority, const std::optional<ProxyCredentials> &credentials)
    : m_hasCredentials(credentials.has_value())
{
    if (!fitsRequestLine(authority)) {
        fail(QStringLiteral("The target's host and port cannot go in a CONNECT request"));
        return;
    }
    m_request = "CONNECT " + authority.toByteArray() + " HTTP/1.1\r\nHost: " + authority.toByteArray() + "\r\n";
    if (credentials)
        m_request += "Proxy-Authorization: " + ProxyProtocols::basicAuthorization(*credentials) + "\r\n";
    m_request += "\r\n";
}

ConnectHandshake::State ConnectHandshake::feed(QByteArrayView bytes)
{
    if (m_state == State::Failed)
        return m_state;
    m_received.append(bytes);
    if (m_state == State::Waiting)
        readAnswer();
    return m_state;
}

QByteArray ConnectHandshake::takeLeftover()
{
    if (m_state != State::Established)
        return {};
    return std::exchange(m_received, QByteArray());
}

void ConnectHandshake::readAnswer()
{
    constexpr QByteArrayView kHttp("HTTP/");
    const qsizetype seen = qMin(m_received.size(), kHttp.size());
    if (QByteArrayView(m_received).first(seen) != kHttp.first(seen)) {
        fail(QStringLiteral("Not an HTTP answer to CONNECT"));
        return;
    }
    const qsizetype scanEnd = qMin(m_received.size(), kAnswerLimit);
    for (; m_scanned < scanEnd; ++m_scanned) {
        if (m_received.at(m_scanned) != '\n')
            continue;
        const QByteArrayView line = QByteArrayView(m_received).sliced(m_lineStart, m_scanned - m_lineStart);
        if (m_lineStart == 0) {
            readStatusLine(line);
            if (m_state != State::Waiting)
                return;
        } else if (line.isEmpty() || line == "\r") {
            m_received.remove(0, m_scanned + 1);
            m_state = State::Established;
            return;
        }
        m_lineStart = m_scanned + 1;
    }
    if (m_scanned == kAnswerLimit)
        fail(QStringLiteral("The proxy's answer to CONNECT is too long"));
}

void ConnectHandshake::readStatusLine(QByteArrayView line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    if (!isStatusLine(line)) {
        fail(QStringLiteral("Not an HTTP answer to CONNECT"));
        return;
    }
    m_statusToken = line.sliced(kCodeAt, 3).toByteArray();
    if (m_statusToken.startsWith('2'))
        return;
    if (m_statusToken == "407")
        fail(m_hasCredentials ? QStringLiteral("The proxy refused the user name and password")
                              : QStringLiteral("The proxy wants a user name and password"));
    else
        fail(QStringLiteral("The proxy refused the tunnel: %1").arg(quoted(line)));
}

void ConnectHandshake::fail(const QString &reason)
{
    m_state = State::Failed;
    m_error = reason;
    m_received.clear();
}
