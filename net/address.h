// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// What a host and a port must be to be connected to. The check run files an
// entry that fails here as not working, as written, without connecting; the
// TCP client refuses the same host and port with the same words.
namespace Address {

// A whole decimal number from 1 to 65535; leading zeros are fine.
std::optional<quint16> portNumber(QStringView text);
// The same for UTF-8 text.
std::optional<quint16> portNumber(QByteArrayView utf8);
bool isPort(qint64 port);

// Why the host cannot be connected to as it stands, or an empty string: it
// is empty, holds a control character (a NUL would cut it short on the
// way to the resolver), or is longer than any host name can be.
QString hostProblem(QStringView host);
// The same for UTF-8 text, however long, without decoding a long one.
QString hostProblem(QByteArrayView utf8);

inline const QString kInvalidPort = QStringLiteral("Invalid port number");

// The longest host name the name system takes, leaving out a final dot.
constexpr qsizetype kLongestHostName = 253;

} // namespace Address
