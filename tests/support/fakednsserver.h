// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QUdpSocket>

// A name server on 127.0.0.1 (or ::1), over UDP. It answers the A and AAAA queries
// for the names it is given addresses of (an empty answer for a kind it has
// none of), NXDOMAIN for the names it is told are unknown, and stays silent
// for every other name, as a server that never answers does. It counts the
// queries it gets and the answers it sends.
class FakeDnsServer : public QObject
{
    Q_OBJECT

public:
    explicit FakeDnsServer(QObject *parent = nullptr);

    bool listen(const QHostAddress &address = QHostAddress::LocalHost); // a free port
    // ADDRESS:PORT, an IPv6 address in brackets, as AresHostLookup takes a
    // name server.
    QString address() const;

    void setAddresses(const QString &name, const QList<QHostAddress> &addresses);
    void setUnknown(const QString &name);
    // Answers are sent this long after their query.
    void setDelayMs(int ms) { m_delayMs = ms; }

    int queryCount() const { return m_queries; }
    int answerCount() const { return m_answers; }
    int queryCount(const QString &name) const { return m_queriesByName.value(name.toLower()); }

private:
    void readQueries();
    void answer(const QByteArray &query, const QHostAddress &from, quint16 port);

    QUdpSocket m_socket;
    QHash<QString, QList<QHostAddress>> m_addresses;
    QHash<QString, bool> m_unknown;
    QHash<QString, int> m_queriesByName;
    int m_queries = 0;
    int m_answers = 0;
    int m_delayMs = 0;
};
