// SPDX-License-Identifier: MIT
#include "checkjob.h"

#include "address.h"
#include "checkoptions.h"
#include "checkqueue.h"

// Checks queue entries one after another on a single client, driven by signals. checkNext() takes
// an entry and starts connecting; onConnected() sends the request and starts the reply timer;
// arriving data, a client error or the timer then leads to finish(), which emits the result and
// calls checkNext() again. The members describing the current check are reused, so each round
// resets them first. The settings, the request and the queue are held by reference and must
// outlive the job.
CheckJob::CheckJob(const CheckSettings &settings, const QString &request, CheckQueue &queue, QObject *parent)
    : QObject(parent)
    , m_request(request)
    , m_rule(settings.reply)
    , m_queue(queue)
    , m_judge(settings.reply.expect)
{
    m_client.setConnectTimeout(settings.connectTimeoutMs);
    // A time-out is a promise to the user: never early.
    m_replyTimer.setTimerType(Qt::PreciseTimer);
    m_replyTimer.setSingleShot(true);
    connect(&m_replyTimer, &QTimer::timeout, this, &CheckJob::onReplyTimeout);
    connect(&m_client, &TcpClient::connected, this, &CheckJob::onConnected);
    connect(&m_client, &TcpClient::dataArrived, this, &CheckJob::onDataArrived);
    connect(&m_client, &TcpClient::errorOccurred, this, &CheckJob::onError);
}

void CheckJob::start()
{
    checkNext();
}

// The flag also covers a call made from a slot of checked(): when control returns to checkNext(),
// its loop ends without taking another entry or emitting done().
void CheckJob::abort()
{
    m_aborted = true;
    m_replyTimer.stop();
    m_client.Close();
}

void CheckJob::checkNext()
{
    // Entries that cannot be tried are filed at once; the loop ends at the
    // first one that is being connected to.
    while (!m_aborted) {
        m_client.Close();
        if (m_queue.atEnd()) {
            Q_EMIT done();
            return;
        }
        // The old address was made from the bytes in m_entry, so it is cleared before they are
        // replaced and rebuilt only afterwards.
        m_address = EntryAddress();
        m_result = CheckResult();
        m_entry = m_queue.takeNext();
        m_result.entry = QString::fromUtf8(m_entry);
        m_address = EntryAddress(m_entry);
        if (const QString problem = m_address.problem(); !problem.isEmpty()) {
            m_result.filed = m_result.entry;
            m_result.error = problem;
            Q_EMIT checked(m_result);
            continue;
        }
        m_judge.reset();
        m_client.setRemotePort(*m_address.portNumber());
        m_client.setRemoteHost(QString::fromUtf8(m_address.host()));
        // Read back from the client, so it has to follow both setters above.
        m_result.filed = connectedEntry();
        m_sinceConnect.start();
        m_client.Connect();
        return;
    }
}

QString CheckJob::connectedEntry() const
{
    // As the window files it: the host and port the client was given.
    return m_client.RemoteHost() + u':' + QString::number(m_client.RemotePort());
}

void CheckJob::onConnected()
{
    m_client.SendData(m_request);
    m_replyTimer.start(m_rule.timeoutMs);
}

void CheckJob::onDataArrived()
{
    QString data;
    m_client.GetData(data);
    // Asked before take() is given this data, so that the lag is that of the first data and later
    // pieces leave it alone.
    if (!m_judge.seenData())
        m_result.lagMs = m_sinceConnect.elapsed();
    const ReplyJudge::Verdict verdict = m_judge.take(data);
    m_result.statusToken = m_judge.statusToken();
    if (verdict != ReplyJudge::Verdict::Undecided)
        finish(verdict == ReplyJudge::Verdict::Working);
}

void CheckJob::onError(qint16 number, const QString &description)
{
    const bool timedOut = number == qint16(PosixTcpClient::ErrorNumber::TimedOut);
    finish(false, description, timedOut ? CheckResult::Timeout::Connect : CheckResult::Timeout::None);
}

void CheckJob::onReplyTimeout()
{
    finish(false, m_judge.timedOutReason(m_rule.timeoutMs), CheckResult::Timeout::Reply);
}

// The timer is stopped and the client closed before the result goes out, so neither can end this
// check a second time. m_result is overwritten by the checkNext() below; a directly connected slot
// must copy what it wants to keep.
void CheckJob::finish(bool working, const QString &error, CheckResult::Timeout timeout)
{
    m_replyTimer.stop();
    m_client.Close();
    m_result.working = working;
    m_result.error = error;
    m_result.timeout = timeout;
    Q_EMIT checked(m_result);
    checkNext();
}
