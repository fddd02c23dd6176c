// SPDX-License-Identifier: MIT
#include "checkengine.h"

#include "address.h"
#include "entrylist.h"
#include "lagtimer.h"
#include "product.h"
#include "skiponfailure.h"
#include "tcpclient.h"
#include "textlog.h"

#include <limits>
#include <optional>

namespace {

const QString kUnreadableEntry = QStringLiteral("Not enough memory to read this entry");

QString lagNote(qint16 lagSeconds)
{
    return QLatin1String("Lag: ") + QString::number(lagSeconds) + QLatin1String(" s");
}

// The status the verdict used, and why a 200 was not enough.
QString statusNote(const CheckOutcome &outcome)
{
    if (outcome.statusToken.isEmpty())
        return QStringLiteral("Status: none");
    const QString status = QLatin1String("Status: ") + QString::fromLatin1(outcome.statusToken);
    return outcome.statusToken == "200" ? status + QLatin1String(" - ") + outcome.error : status;
}

} // namespace

CheckEngine::CheckEngine(const Wiring &wiring, QObject *parent)
    : QObject(parent)
    , m_wiring(wiring)
    , m_check(wiring.Winsock1)
{
    connect(&m_wiring.Timer1, &LagTimer::tick, this, &CheckEngine::Timer1_Timer);
    connect(&m_check, &ProxyCheck::connected, this, &CheckEngine::Winsock1_Connect);
    connect(&m_check, &ProxyCheck::dataArrived, this, &CheckEngine::Winsock1_DataArrival);
    connect(&m_check, &ProxyCheck::finished, this, &CheckEngine::onCheckFinished);
}

CheckEngine::~CheckEngine() = default;

void CheckEngine::setReplyRule(const ReplyRule &rule)
{
    m_check.setSettings({rule, 0});
}

void CheckEngine::Start()
{
    if (m_wiring.List1.count() == 0) {
        Q_EMIT queueEmptyAtStart();
        return;
    }
    m_wiring.List1.setSelection(0);
    m_pxIndex = 0;
    Q_EMIT runStarted();
    ParsePx();
}

void CheckEngine::Stop()
{
    closeConnection();
    Q_EMIT stopped();
}

void CheckEngine::ParsePx()
{
    m_topIdUnderCheck = m_wiring.List1.topId();
    const bool read = skipOnFailure([this] {
        m_address = EntryAddress();
        // As the list keeps it: a long entry is shared, not copied.
        m_entryUnderCheck = m_wiring.List1.itemUtf8(m_pxIndex);
        m_address = EntryAddress(m_entryUnderCheck);
    });
    if (!read) {
        m_address = EntryAddress();
        m_entryUnderCheck = QByteArray();
    }
    m_entryUnreadable = !read;
    ConnectPx();
}

void CheckEngine::ConnectPx()
{
    skipOnFailure([this] {
        m_wiring.log.appendLine({u"Connecting to ", TextLog::Utf8Part{m_address.hostBytes(), m_address.host()},
            u" port ", TextLog::Utf8Part{m_address.portBytes(), m_address.port()}, u"..."});
    });
    m_lagSeconds = 0;
    m_wiring.Timer1.setEnabled(true);
    closeConnection();

    if (const QString problem = rejection(); !problem.isEmpty()) {
        rejectLater(problem);
        return;
    }
    m_check.start({QString::fromUtf8(m_address.host()), *m_address.portNumber(), ProxyProtocol::Http, {}});
}

QString CheckEngine::rejection() const
{
    if (m_entryUnreadable)
        return kUnreadableEntry;
    return m_address.problem();
}

void CheckEngine::Timer1_Timer()
{
    if (m_lagSeconds < std::numeric_limits<qint16>::max())
        ++m_lagSeconds;
}

void CheckEngine::Winsock1_Connect()
{
    skipOnFailure([this] {
        m_wiring.log.append(QLatin1String("Connected: ") + m_wiring.Winsock1.RemoteHost() + QLatin1String(" port ")
            + remotePort() + QLatin1String("..."));
    });
    if (!readTarget()) {
        m_check.abort();
        Winsock1_Error(kRejectedEntryError, QStringLiteral("Not enough memory to send the request"));
    }
}

bool CheckEngine::readTarget()
{
    // The target URL is read afresh for every connection; the request is
    // made again only when it has changed.
    return skipOnFailure([this] {
        const QString url = m_wiring.targetUrl();
        if (!m_targetRead || url != m_check.target().url()) {
            m_targetRead = false;
            m_check.setTarget(CheckTarget(url));
            m_targetRead = true;
        }
    });
}

void CheckEngine::Winsock1_DataArrival(qint32 /*bytesTotal*/)
{
    skipOnFailure([this] { m_wiring.log.append(QStringLiteral("Verifying...")); });
    // The lag is counted to the first block; with an expected text the rest
    // of the reply comes with the next dataArrived.
    m_wiring.Timer1.setEnabled(false);
}

void CheckEngine::onCheckFinished(const CheckOutcome &outcome)
{
    if (outcome.judged)
        fileVerdict(outcome);
    else
        Winsock1_Error(outcome.errorNumber, outcome.error);
}

void CheckEngine::fileVerdict(const CheckOutcome &outcome)
{
    const QString host = m_wiring.Winsock1.RemoteHost();
    if (outcome.working) {
        fileResult(m_wiring.List2, resultEntry(), lagNote(m_lagSeconds));
        skipOnFailure(
            [&] { m_wiring.log.append(host + QLatin1String(" port ") + remotePort() + QLatin1String(" working...")); });
        m_wiring.Timer1.setEnabled(false);
        skipOnFailure([this] {
            m_wiring.log.append(
                QLatin1String("Proxy lag: ") + QString::number(m_lagSeconds) + QLatin1String(" seconds..."));
        });
    } else {
        fileResult(m_wiring.List3, resultEntry(), statusNote(outcome));
        skipOnFailure([&] {
            m_wiring.log.append(host + QLatin1String(" port ") + remotePort() + QLatin1String(" not working..."));
        });
        m_wiring.Timer1.setEnabled(false);
    }
    finishCheck();
}

void CheckEngine::Winsock1_Error(qint16 /*number*/, const QString &description)
{
    skipOnFailure([&] { m_wiring.log.append(QLatin1String("Error: ") + description); });
    if (m_entryUnreadable)
        Q_EMIT resultsLost(1);
    else
        fileRejectedOrResult(description);
    m_wiring.Timer1.setEnabled(false);
    finishCheck();
}

void CheckEngine::finishCheck()
{
    closeConnection();
    skipOnFailure([this] { m_wiring.log.append(QStringLiteral("Disconnected...")); });
    m_lagSeconds = 0;
    EntryList &queue = m_wiring.List1;
    // Only the entry that was checked leaves the queue. If the user took it
    // out during its check, the entry now at the top has not been checked
    // and is the next one.
    if (queue.count() > 0 && queue.topId() == m_topIdUnderCheck)
        queue.remove(0);
    if (queue.count() == 0) {
        Q_EMIT runFinished();
        return;
    }
    queue.setSelection(0);
    m_wiring.log.clear();
    ParsePx();
}

void CheckEngine::closeConnection()
{
    m_check.abort();
    m_rejection.reset();
}

void CheckEngine::rejectLater(const QString &description)
{
    // Reported from the event loop like any failure of the client, so a queue
    // of bad entries runs through without the handlers nesting.
    m_rejection = std::make_unique<QObject>();
    QMetaObject::invokeMethod(
        m_rejection.get(), [this, description] { Winsock1_Error(kRejectedEntryError, description); },
        Qt::QueuedConnection);
}

const QString &CheckEngine::remotePort()
{
    // In decimal, as the client reports it; made again only when it changes.
    const qint32 port = m_wiring.Winsock1.RemotePort();
    if (m_remotePortText.isNull() || port != m_remotePort) {
        m_remotePortText = QString::number(port);
        m_remotePort = port;
    }
    return m_remotePortText;
}

QString CheckEngine::resultEntry()
{
    return m_wiring.Winsock1.RemoteHost() + u':' + remotePort();
}

void CheckEngine::fileRejectedOrResult(const QString &note)
{
    // An entry filed without connecting goes as it was written, as the
    // queue's own bytes.
    if (!m_rejection) {
        fileResult(m_wiring.List3, resultEntry(), note);
        return;
    }
    if (!skipOnFailure([&] { m_wiring.List3.appendUtf8(m_entryUnderCheck); })) {
        Q_EMIT resultsLost(1);
        return;
    }
    skipOnFailure([&] { m_wiring.List3.noteLast(note); });
}

void CheckEngine::fileResult(EntryList &list, const QString &entry, const QString &note)
{
    if (!skipOnFailure([&] { list.append(entry); })) {
        Q_EMIT resultsLost(1);
        return;
    }
    // A note that cannot be kept costs the entry nothing.
    skipOnFailure([&] { list.noteLast(note); });
}
