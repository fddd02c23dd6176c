// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// A header as a request carries it.
struct JudgeHeader
{
    QByteArray name;
    QByteArray value;

    bool operator==(const JudgeHeader &) const = default;
};

// What reached a judge, as its page tells it.
struct JudgeReached
{
    // The address the request came to the judge from, as the page gives it.
    QByteArray peerAddress;
    // In the order the page gives them; duplicates kept where it keeps them.
    QList<JudgeHeader> headers;
};

// Reading the body of a judge's page, in whichever of the known formats it
// comes, each recognised by its content:
// - the Gatelark judge's JSON (gatelark --judge): {"peer": {"address": ...},
//   "headers": [[name, value], ...]}; every byte one character, as it
//   writes them;
// - an httpbin-style JSON: {"origin": "10.0.0.1, 192.0.2.7", "headers":
//   {"Via": ...}}. Its origin is the X-Forwarded-For it was sent with the
//   peer added last: the last address is the peer, and those before it come
//   back as the X-Forwarded-For header they were. Its headers come as a
//   JSON object, which keeps no order: they are given by name;
// - an azenv-style page: lines of NAME = VALUE, often in <pre>, with the
//   peer in REMOTE_ADDR and each header as HTTP_ and its name in capitals,
//   dashes as underscores (HTTP_X_FORWARDED_FOR): the name comes back as
//   X-Forwarded-For. A page in HTML has its entities (&amp;...) read.
namespace JudgeReply {

// What reached the judge, or nothing and why when the body is in none of
// the formats.
std::optional<JudgeReached> read(QByteArrayView body, QString &reason);
// The same from a whole HTTP reply, its head passed over.
std::optional<JudgeReached> readReply(QByteArrayView reply, QString &reason);

} // namespace JudgeReply
