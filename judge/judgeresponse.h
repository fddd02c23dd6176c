// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>

class JudgeRequestReader;

// The peer of a connection, as the socket gives it.
struct JudgePeer
{
    QByteArray address; // 192.0.2.7, 2001:db8::7
    quint16 port = 0;
};

// What the judge answers, whole, head and body: every answer closes the
// connection after it.
namespace JudgeResponse {

enum class Refusal {
    BadRequest, // 400: not an HTTP/1.x request head
    HeadTooLarge, // 431: a head over JudgeRequestReader::kMostHeadBytes
};

// The echo of a complete request head: 200 with the JSON object of what
// reached the judge (see body()). Any method is echoed, so that a proxy
// that turns a GET into something else shows it; HEAD gets the same head
// without the body.
QByteArray echo(const JudgeRequestReader &request, const JudgePeer &peer);

// {"peer": {"address": "192.0.2.7", "port": 4711}, "method": "GET",
//  "target": "/", "version": "HTTP/1.1",
//  "headers": [["Host", "judge.example"], ["Via", "1.1 cache"], ...]}
// on one line, then a line end; headers in the order read, duplicates kept.
//
// A request's bytes need not be UTF-8: in every string each byte stands for
// the Latin-1 character of its value, and bytes 0x80-0xFF are written as
// the escapes \u0080-\u00ff. The body is plain ASCII, always valid JSON,
// and a reader gets every byte back as it came (QString::toLatin1).
QByteArray body(const JudgeRequestReader &request, const JudgePeer &peer);

QByteArray refusal(Refusal refusal);

// The status code the answer gave, for the log.
int statusOf(Refusal refusal);

} // namespace JudgeResponse
