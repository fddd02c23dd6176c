// SPDX-License-Identifier: MIT
#pragma once

#include "entryaddress.h"
#include "proxycheck.h"
#include "replyjudge.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class EntryList;
class LagTimer;
class TcpClient;
class TextLog;

// The check run: takes the top entry of the queue, checks it through a
// ProxyCheck on the client (connect, probe, verdict), files the verdict,
// drops the entry and moves on, one proxy at a time, until the queue is
// empty or Stop() is called. The handlers named for the client's events
// are the check's: they log and file what it found.
//
// There is no "running" flag: a run is in progress exactly while a
// connection attempt or connection of the client is open, and it moves on
// only through the client's and the timer's events.
//
// Every handler goes on past a step that fails for want of memory: the
// check still ends and the run goes on, and resultsLost reports a result
// that could not be kept. What to tell the user of it, or of a Start with
// nothing to check, is the window's to decide.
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
        TextLog &log;
        std::function<QString()> targetUrl; // read at every connection
    };

    explicit CheckEngine(const Wiring &wiring, QObject *parent = nullptr);
    ~CheckEngine() override;

    // Opt-ins beyond the window's own check: a time limit on the reply, an
    // expected text. Takes effect from the next check.
    void setReplyRule(const ReplyRule &rule);

    void Start();
    void Stop();
    void ParsePx();
    void ConnectPx();

    QString PxHost() const { return QString::fromUtf8(m_address.host()); }
    QString PxPort() const { return QString::fromUtf8(m_address.port()); }
    qsizetype PxIndex() const { return m_pxIndex; }
    qint16 LagSeconds() const { return m_lagSeconds; }

    void Timer1_Timer();
    void Winsock1_Connect();
    void Winsock1_DataArrival(qint32 bytesTotal);
    void Winsock1_Error(qint16 number, const QString &description);

    static constexpr qint16 kRejectedEntryError = CheckOutcome::kCheckFailure;

Q_SIGNALS:
    // Start() began a run with the check of the queue's top entry.
    void runStarted();
    // The run ended because the queue is empty.
    void runFinished();
    // Stop() was called, whether or not a run was going.
    void stopped();
    // Start() found the queue empty and began nothing.
    void queueEmptyAtStart();
    // Checked entries that went into neither result list for want of
    // memory, count of them just now; the run goes on.
    void resultsLost(int count);

private:
    void onCheckFinished(const CheckOutcome &outcome);
    void fileVerdict(const CheckOutcome &outcome);
    bool readTarget();
    void finishCheck();
    void closeConnection();
    void rejectLater(const QString &description);
    QString rejection() const;
    const QString &remotePort();
    QString resultEntry();
    // Files the entry with a note of what its check found.
    void fileResult(EntryList &list, const QString &entry, const QString &note);
    void fileRejectedOrResult(const QString &note);

    Wiring m_wiring;
    EntryAddress m_address; // of m_entryUnderCheck
    qsizetype m_pxIndex = 0;
    qint16 m_lagSeconds = 0;

    QByteArray m_entryUnderCheck; // UTF-8, as the queue holds it
    // The entry could not even be read (not enough memory): it is dropped
    // and the user told.
    bool m_entryUnreadable = false;
    // Which entry of the queue is under check, so that only it leaves the
    // queue when its check ends.
    quint64 m_topIdUnderCheck = 0;
    // Set while the report of an entry that could not be handed to the
    // client is on its way. Closing the connection deletes it, and with it
    // the report, as the client drops the events of a closed connection.
    std::unique_ptr<QObject> m_rejection;
    ProxyCheck m_check;
    bool m_targetRead = false; // once, the check's target is the URL read last
    qint32 m_remotePort = 0;
    QString m_remotePortText; // for m_remotePort
};
