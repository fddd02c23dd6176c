// SPDX-License-Identifier: MIT
#include "checkengine.h"

#include "address.h"
#include "entrylist.h"
#include "lagtimer.h"
#include "messagebox.h"
#include "probe.h"
#include "product.h"
#include "skiponfailure.h"
#include "tcpclient.h"
#include "textlog.h"

#include <limits>
#include <optional>

namespace {

const QString kUnreadableEntry = QStringLiteral("Not enough memory to read this entry");

// As much of a note as a tooltip can show: a status token can be most of a
// reply's first block.
constexpr qsizetype kNoteChars = 256;

QString lagNote(qint16 lagSeconds)
{
    return QLatin1String("Lag: ") + QString::number(lagSeconds) + QLatin1String(" s");
}

QString statusNote(QStringView token)
{
    if (token.isEmpty())
        return QStringLiteral("Status: none");
    return QLatin1String("Status: ") + token.left(kNoteChars);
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

CheckEngine::~CheckEngine() = default;

void CheckEngine::Start()
{
    if (m_wiring.List1.count() == 0) {
        m_wiring.messages.show(QStringLiteral("Enter atleast one proxy server to check"), QStringLiteral("Error"),
            MessageBox::Icon::Critical);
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
        // As the list keeps it: a long entry is shared, not copied.
        m_entryUnderCheck = m_wiring.List1.itemUtf8(m_pxIndex);
        // The host is everything before the first colon, the port everything
        // after it; any further colons are dropped, so a:80:1 is host a,
        // port 801. Both are views of the entry, not copies: an entry of a
        // gigabyte costs no more than reading it. A colon is one byte in
        // UTF-8 and never part of another character.
        const QByteArrayView entry = m_entryUnderCheck;
        const qsizetype colon = entry.indexOf(':');
        m_entryHasColon = colon >= 0;
        m_pxHost = colon < 0 ? QByteArrayView() : entry.first(colon); // holds no colon
        m_pxPort = colon < 0 ? entry : entry.sliced(colon + 1);
        if (colon >= 0 && m_pxPort.contains(':')) {
            m_pxPortWithoutColons = m_pxPort.toByteArray().replace(":", "");
            m_pxPort = m_pxPortWithoutColons;
        }
    });
    if (!read) {
        m_entryUnderCheck = QByteArray();
        m_pxHost = m_pxPort = QByteArrayView();
    }
    m_entryUnreadable = !read;
    ConnectPx();
}

void CheckEngine::ConnectPx()
{
    skipOnFailure([this] {
        const QByteArray &portBytes
            = m_pxPort.data() == m_pxPortWithoutColons.constData() ? m_pxPortWithoutColons : m_entryUnderCheck;
        m_wiring.log.appendLine({u"Connecting to ", TextLog::Utf8Part{m_entryUnderCheck, m_pxHost}, u" port ",
            TextLog::Utf8Part{portBytes, m_pxPort}, u"..."});
    });
    m_lagSeconds = 0;
    m_wiring.Timer1.setEnabled(true);
    closeConnection();

    if (const QString problem = rejection(); !problem.isEmpty()) {
        rejectLater(problem);
        return;
    }
    m_wiring.Winsock1.setRemotePort(*Address::portNumber(m_pxPort));
    m_wiring.Winsock1.setRemoteHost(QString::fromUtf8(m_pxHost));
    m_wiring.Winsock1.Connect();
}

QString CheckEngine::rejection() const
{
    if (m_entryUnreadable)
        return kUnreadableEntry;
    if (!m_entryHasColon)
        return QStringLiteral("Missing ':' between host and port");
    if (QString problem = Address::hostProblem(m_pxHost); !problem.isEmpty())
        return problem;
    if (!Address::portNumber(m_pxPort))
        return Address::kInvalidPort;
    return {};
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
    if (!skipOnFailure([this] { m_wiring.Winsock1.SendData(request()); }))
        Winsock1_Error(kRejectedEntryError, QStringLiteral("Not enough memory to send the request"));
}

void CheckEngine::Winsock1_DataArrival(qint32 /*bytesTotal*/)
{
    skipOnFailure([this] { m_wiring.log.append(QStringLiteral("Verifying...")); });
    QString data;
    skipOnFailure([&] { m_wiring.Winsock1.GetData(data); });
    const QString host = m_wiring.Winsock1.RemoteHost();
    if (Probe::isWorking(data)) {
        fileResult(m_wiring.List2, resultEntry(), lagNote(m_lagSeconds));
        skipOnFailure(
            [&] { m_wiring.log.append(host + QLatin1String(" port ") + remotePort() + QLatin1String(" working...")); });
        m_wiring.Timer1.setEnabled(false);
        skipOnFailure([this] {
            m_wiring.log.append(
                QLatin1String("Proxy lag: ") + QString::number(m_lagSeconds) + QLatin1String(" seconds..."));
        });
    } else {
        fileResult(m_wiring.List3, resultEntry(), statusNote(Probe::statusToken(data)));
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
        tellLostResults();
    else
        fileRejectedOrResult(description.left(kNoteChars));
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
    m_wiring.Winsock1.Close();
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

const QString &CheckEngine::request()
{
    // The target URL is read afresh for every connection; the request is
    // made again only when it has changed.
    const QString url = m_wiring.targetUrl();
    if (m_request.isNull() || url != m_requestUrl) {
        m_request = Probe::request(url);
        m_requestUrl = url;
    }
    return m_request;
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
        tellLostResults();
        return;
    }
    skipOnFailure([&] { m_wiring.List3.noteLast(note); });
}

void CheckEngine::fileResult(EntryList &list, const QString &entry, const QString &note)
{
    if (!skipOnFailure([&] { list.append(entry); })) {
        tellLostResults();
        return;
    }
    // A note that cannot be kept costs the entry nothing.
    skipOnFailure([&] { list.noteLast(note); });
}

void CheckEngine::tellLostResults()
{
    // Told once, from the event loop, however many are lost while the
    // message is on its way or open.
    if (m_lostResults++ > 0)
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_wiring.messages.show(
                QStringLiteral(
                    "Not enough memory to keep every result: %1 of the checked proxies are in neither result list.")
                    .arg(m_lostResults),
                Product::kName, MessageBox::Icon::Warning);
            m_lostResults = 0;
        },
        Qt::QueuedConnection);
}
