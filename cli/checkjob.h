// SPDX-License-Identifier: MIT
#pragma once

#include "checkresult.h"
#include "entryaddress.h"
#include "posixtcpclient.h"
#include "replyjudge.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class CheckQueue;
struct CheckSettings;

// One of the check run's jobs: checks one entry at a time on a client of
// its own, taking the next from the queue as each check ends. A check is
// the window's: connect, send the probe, judge the reply, close; the
// connection is closed before the job's next is made.
class CheckJob final : public QObject
{
    Q_OBJECT

public:
    CheckJob(const CheckSettings &settings, const QString &request, CheckQueue &queue, QObject *parent = nullptr);

    // Checks entries until the queue is empty, then emits done().
    void start();
    // Drops the check under way at once; nothing more is emitted.
    void abort();

Q_SIGNALS:
    void checked(const CheckResult &result);
    void done();

private:
    void checkNext();
    void onConnected();
    void onDataArrived();
    void onError(qint16 number, const QString &description);
    void onReplyTimeout();
    void finish(bool working, const QString &error = {}, CheckResult::Timeout timeout = CheckResult::Timeout::None);
    QString connectedEntry() const;

    const QString &m_request;
    const ReplyRule &m_rule;
    CheckQueue &m_queue;
    PosixTcpClient m_client;
    QTimer m_replyTimer;
    ReplyJudge m_judge;
    QElapsedTimer m_sinceConnect;
    CheckResult m_result;
    QByteArray m_entry; // UTF-8, under check
    EntryAddress m_address; // of m_entry
    bool m_aborted = false;
};
