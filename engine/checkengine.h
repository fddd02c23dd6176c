// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class ActivityLog;
class EntryList;
class LagTimer;
class MessageBox;
class TcpClient;

// The check run: takes the top entry of the queue, connects to it, sends the
// probe, files the verdict, drops the entry and moves on, one proxy at a time,
// until the queue is empty or Stop() is called.
//
// There is no "running" flag: a run is in progress exactly while a
// connection attempt or connection of the client is open, and it moves on
// only through the client's and the timer's events.
class CheckEngine : public QObject
{
    Q_OBJECT

public:
    struct Wiring
    {
        TcpClient &Winsock1;
        LagTimer &Timer1;
        EntryList &List1; // queue
        EntryList &List2; // working
        EntryList &List3; // not working
        ActivityLog &log;
        MessageBox &messages;
        std::function<QString()> targetUrl; // read at every connection
    };

    explicit CheckEngine(const Wiring &wiring, QObject *parent = nullptr);

    void Start();
    void Stop();
    void ParsePx();
    void ConnectPx();

    const QString &PxHost() const { return m_pxHost; }
    const QString &PxPort() const { return m_pxPort; }
    qsizetype PxIndex() const { return m_pxIndex; }
    qint16 LagSeconds() const { return m_lagSeconds; }

    void Timer1_Timer();
    void Winsock1_Connect();
    void Winsock1_DataArrival(qint32 bytesTotal);
    void Winsock1_Error(qint16 number, const QString &description);

    static constexpr qint16 kRejectedEntryError = -1;

private:
    void finishCheck();
    void closeConnection();
    void rejectLater(const QString &description);
    QString resultEntry() const;

    Wiring m_wiring;
    QString m_pxHost;
    QString m_pxPort;
    qsizetype m_pxIndex = 0;
    qint16 m_lagSeconds = 0;

    QString m_entryUnderCheck;
    // Set while the entry under check could not be handed to the client; the
    // error path files it as it stood in the queue.
    bool m_entryRejected = false;
    // Counts the connections closed, so a rejection posted for one of them is
    // dropped once it is closed, as the client drops its own events.
    quint64 m_closeCount = 0;
};
