// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Where the judge listens, as --judge gives it: [ADDRESS:]PORT.
struct ListenAddress
{
    // An IPv4 address (192.0.2.7), an IPv6 one without its brackets
    // (2001:db8::7), or empty for every address of both families.
    QByteArray address;
    quint16 port = 0; // 0: any free port

    // 8080, 127.0.0.1:8080, [::1]:8080; nothing, and why, for anything
    // else (a host name among it: the judge resolves nothing).
    static std::optional<ListenAddress> parse(const QString &text, QString &error);
};
