// SPDX-License-Identifier: MIT
#include "fakednsserver.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QtEndian>

namespace {

// Answers DNS queries by hand-built packets, from two tables keyed by lower-case name. Once
// listen() has bound the socket, arriving datagrams drive readQueries(), which counts those it can
// parse and hands the raw bytes to answer(), at once or through a timer. answer() parses the bytes
// again and looks the name up only then, so a table changed during the delay changes the reply.
constexpr int kHeaderSize = 12;
constexpr quint16 kTypeA = 1;
constexpr quint16 kTypeAaaa = 28;
constexpr quint16 kClassIn = 1;
constexpr quint16 kNxDomain = 3;

// Does no bounds check: the caller must know that two bytes exist at this offset.
quint16 read16(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

void append16(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value >> 8)).append(char(value & 0xff));
}

struct Question
{
    QString name; // lower case, without the final dot
    quint16 type = 0;
    qsizetype end = 0; // where the question ends in the query
};

// The query's one question, or a null name when it is not one.
Question readQuestion(const QByteArray &query)
{
    Question question;
    // Bytes 4 and 5 hold the question count. The size test has to come first, because read16()
    // would otherwise read past a short datagram.
    if (query.size() < kHeaderSize || read16(query, 4) != 1)
        return question;
    QStringList labels;
    qsizetype at = kHeaderSize;
    while (at < query.size()) {
        const int length = uchar(query[at++]);
        if (length == 0)
            break;
        // A DNS label has at most 63 bytes. Larger values include compression pointers, which are
        // not followed here, so such a query counts as unreadable.
        if (length > 63 || at + length > query.size())
            return question;
        labels.append(QString::fromLatin1(query.mid(at, length)).toLower());
        at += length;
    }
    // Type and class take four bytes. This also catches a name that ran out before its closing
    // zero byte.
    if (at + 4 > query.size())
        return question;
    // The name is filled in only after the checks have passed, since callers take a null name as
    // failure. For example.com the labels run from offset 12 to 25, the type is read at 25 and end
    // is 29.
    question.name = labels.join(u'.');
    question.type = read16(query, at);
    question.end = at + 4;
    return question;
}

} // namespace

FakeDnsServer::FakeDnsServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &FakeDnsServer::readQueries);
}

bool FakeDnsServer::listen(const QHostAddress &address)
{
    return m_socket.bind(address, 0);
}

QString FakeDnsServer::address() const
{
    const QHostAddress bound = m_socket.localAddress();
    const QString host = bound.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(bound.toString())
        : bound.toString();
    return host + QStringLiteral(":%1").arg(m_socket.localPort());
}

void FakeDnsServer::setAddresses(const QString &name, const QList<QHostAddress> &addresses)
{
    m_addresses.insert(name.toLower(), addresses);
}

void FakeDnsServer::setUnknown(const QString &name)
{
    m_unknown.insert(name.toLower(), true);
}

void FakeDnsServer::readQueries()
{
    // Drains the socket, as QUdpSocket does not emit readyRead again while an earlier datagram is
    // still unread.
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        const QByteArray query = datagram.data();
        const QHostAddress from = datagram.senderAddress();
        const quint16 port = quint16(datagram.senderPort());
        const QString name = readQuestion(query).name;
        if (name.isNull())
            continue;
        ++m_queries;
        ++m_queriesByName[name];
        if (m_delayMs > 0)
            QTimer::singleShot(m_delayMs, this, [this, query, from, port] { answer(query, from, port); });
        else
            answer(query, from, port);
    }
}

void FakeDnsServer::answer(const QByteArray &query, const QHostAddress &from, quint16 port)
{
    const Question question = readQuestion(query);
    const bool unknown = m_unknown.contains(question.name);
    if (!unknown && !m_addresses.contains(question.name))
        return; // silent, as a dead server is

    QList<QByteArray> records;
    for (const QHostAddress &address : m_addresses.value(question.name)) {
        const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
        // A name with only IPv4 addresses asked for AAAA ends up with no records but still gets a
        // reply, with outcome 0.
        if (question.type != (v4 ? kTypeA : kTypeAaaa))
            continue;
        QByteArray record;
        // A compression pointer, 0xc00c: the name is at offset 12. That holds because the reply
        // repeats the question straight after its own 12-byte header.
        append16(record, 0xc000 | kHeaderSize); // the question's name
        append16(record, question.type);
        append16(record, kClassIn);
        record.append(QByteArray::fromHex("0000003c")); // 60 s
        if (v4) {
            const quint32 bits = address.toIPv4Address();
            append16(record, 4);
            append16(record, quint16(bits >> 16));
            append16(record, quint16(bits & 0xffff));
        } else {
            const Q_IPV6ADDR bits = address.toIPv6Address();
            append16(record, 16);
            record.append(reinterpret_cast<const char *>(bits.c), 16);
        }
        records.append(record);
    }

    // With recursion asked for, the flags come to 0x8180 for a known name and 0x8183 for an
    // unknown one.
    QByteArray reply = query.left(2); // the id
    // A reply, recursion as asked and available, and the outcome.
    append16(reply, quint16(0x8000 | (read16(query, 2) & 0x0100) | 0x0080 | (unknown ? kNxDomain : 0)));
    append16(reply, 1);
    append16(reply, quint16(records.size()));
    append16(reply, 0);
    append16(reply, 0);
    // Copies the question as the client spelled it, letter case included, and leaves out whatever
    // followed it in the query.
    reply.append(query.mid(kHeaderSize, question.end - kHeaderSize));
    for (const QByteArray &record : records)
        reply.append(record);
    if (m_socket.writeDatagram(reply, from, port) == reply.size())
        ++m_answers;
}
