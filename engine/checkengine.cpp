// SPDX-License-Identifier: MIT
#include "checkengine.h"

#include "activitylog.h"
#include "entrylist.h"
#include "lagtimer.h"
#include "messagebox.h"
#include "probe.h"
#include "tcpclient.h"

#include <exception>
#include <limits>
#include <optional>

namespace {

// The reply handler goes on past a step that fails (a result list that
// cannot take another entry), so every check still ends and the run goes on.
template<typename Step>
void skipOnFailure(Step &&step)
{
    try {
        step();
    } catch (const std::exception &) {
    }
}

// A whole decimal number from 1 to 65535; leading zeros are fine.
std::optional<qint32> portNumber(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    qint32 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > 65535)
            return std::nullopt;
    }
    if (value == 0)
        return std::nullopt;
    return value;
}

} // namespace

CheckEngine::CheckEngine(const Wiring &wiring, QObject *parent)
    : QObject(parent)
    , m_wiring(wiring)
{
    connect(&m_wiring.Timer1, &LagTimer::tick, this, &CheckEngine::Timer1_Timer);
    connect(&m_wiring.Winsock1, &TcpClient::connected, this, &CheckEngine::Winsock1_Connect);
    connect(&m_wiring.Winsock1, &TcpClient::dataArrived, this, &CheckEngine::Winsock1_DataArrival);
    connect(&m_wiring.Winsock1, &TcpClient::errorOccurred, this, &CheckEngine::Winsock1_Error);
}

void CheckEngine::Start()
{
    if (m_wiring.List1.count() == 0) {
        m_wiring.messages.show(QStringLiteral("Enter atleast one proxy server to check"),
                               QStringLiteral("Error"), MessageBox::Icon::Critical);
        return;
    }
    m_wiring.List1.setSelection(0);
    m_pxIndex = 0;
    ParsePx();
}

void CheckEngine::Stop()
{
    closeConnection();
}

void CheckEngine::ParsePx()
{
    m_entryUnderCheck = m_wiring.List1.item(m_pxIndex);
    // The host is everything before the first colon, the port everything
    // after it; any further colons are dropped, so a:80:1 is host a, port 801.
    const qsizetype colon = m_entryUnderCheck.indexOf(u':');
    QString left = colon < 0 ? QString() : m_entryUnderCheck.left(colon);
    QString right = colon < 0 ? m_entryUnderCheck : m_entryUnderCheck.mid(colon);
    m_pxHost = left.remove(u':');
    m_pxPort = right.remove(u':');
    ConnectPx();
}

void CheckEngine::ConnectPx()
{
    m_wiring.log.append(QLatin1String("Connecting to ") + m_pxHost + QLatin1String(" port ") + m_pxPort
                        + QLatin1String("..."));
    m_lagSeconds = 0;
    m_wiring.Timer1.setEnabled(true);
    closeConnection();

    const std::optional<qint32> port = portNumber(m_pxPort);
    const QString rejection = !m_entryUnderCheck.contains(u':') ? QStringLiteral("Missing ':' between host and port")
        : m_pxHost.isEmpty()                                    ? QStringLiteral("Missing host name")
        : !port                                                 ? QStringLiteral("Invalid port number")
                                                                : QString();
    if (!rejection.isEmpty()) {
        rejectLater(rejection);
        return;
    }
    m_wiring.Winsock1.setRemotePort(*port);
    m_wiring.Winsock1.setRemoteHost(m_pxHost);
    m_wiring.Winsock1.Connect();
}

void CheckEngine::Timer1_Timer()
{
    if (m_lagSeconds < std::numeric_limits<qint16>::max())
        ++m_lagSeconds;
}

void CheckEngine::Winsock1_Connect()
{
    m_wiring.log.append(QLatin1String("Connected: ") + m_wiring.Winsock1.RemoteHost() + QLatin1String(" port ")
                        + QString::number(m_wiring.Winsock1.RemotePort()) + QLatin1String("..."));
    m_wiring.Winsock1.SendData(Probe::request(m_wiring.targetUrl()));
}

void CheckEngine::Winsock1_DataArrival(qint32 /*bytesTotal*/)
{
    skipOnFailure([&] { m_wiring.log.append(QStringLiteral("Verifying...")); });
    QString data;
    skipOnFailure([&] { m_wiring.Winsock1.GetData(data); });
    const QString hostPort = m_wiring.Winsock1.RemoteHost() + QLatin1String(" port ")
        + QString::number(m_wiring.Winsock1.RemotePort());
    if (Probe::isWorking(data)) {
        skipOnFailure([&] { m_wiring.List2.append(resultEntry()); });
        skipOnFailure([&] { m_wiring.log.append(hostPort + QLatin1String(" working...")); });
        m_wiring.Timer1.setEnabled(false);
        skipOnFailure([&] {
            m_wiring.log.append(QLatin1String("Proxy lag: ") + QString::number(m_lagSeconds)
                                + QLatin1String(" seconds..."));
        });
    } else {
        skipOnFailure([&] { m_wiring.List3.append(resultEntry()); });
        skipOnFailure([&] { m_wiring.log.append(hostPort + QLatin1String(" not working...")); });
        m_wiring.Timer1.setEnabled(false);
    }
    finishCheck();
}

void CheckEngine::Winsock1_Error(qint16 /*number*/, const QString &description)
{
    m_wiring.log.append(QLatin1String("Error: ") + description);
    m_wiring.List3.append(m_entryRejected ? m_entryUnderCheck : resultEntry());
    m_wiring.Timer1.setEnabled(false);
    finishCheck();
}

void CheckEngine::finishCheck()
{
    closeConnection();
    m_wiring.log.append(QStringLiteral("Disconnected..."));
    m_lagSeconds = 0;
    EntryList &queue = m_wiring.List1;
    if (queue.count() > 0)
        queue.remove(0);
    if (queue.count() == 0)
        return;
    queue.setSelection(0);
    m_wiring.log.clear();
    ParsePx();
}

void CheckEngine::closeConnection()
{
    m_wiring.Winsock1.Close();
    ++m_closeCount;
    m_entryRejected = false;
}

void CheckEngine::rejectLater(const QString &description)
{
    // Reported from the event loop like any failure of the client, so a queue
    // of bad entries runs through without the handlers nesting.
    m_entryRejected = true;
    QMetaObject::invokeMethod(
        this,
        [this, description, closeCount = m_closeCount] {
            if (closeCount == m_closeCount)
                Winsock1_Error(kRejectedEntryError, description);
        },
        Qt::QueuedConnection);
}

QString CheckEngine::resultEntry() const
{
    return m_wiring.Winsock1.RemoteHost() + u':' + QString::number(m_wiring.Winsock1.RemotePort());
}
