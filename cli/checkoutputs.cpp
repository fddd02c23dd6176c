// SPDX-License-Identifier: MIT
#include "checkoutputs.h"

#include "checkoptions.h"
#include "listfile.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

QString phaseName(CheckOutcome::Phase phase)
{
    switch (phase) {
    case CheckOutcome::Phase::Lookup:
        return QStringLiteral("lookup");
    case CheckOutcome::Phase::Connect:
        return QStringLiteral("connect");
    case CheckOutcome::Phase::Handshake:
        return QStringLiteral("handshake");
    case CheckOutcome::Phase::Tls:
        return QStringLiteral("tls");
    case CheckOutcome::Phase::Reply:
        break;
    }
    return QStringLiteral("reply");
}

QJsonValue textOrNull(const QString &text, bool present)
{
    return present ? QJsonValue(text) : QJsonValue(QJsonValue::Null);
}

bool writeList(const QByteArray &path, const EntryStore &list, QString &error)
{
    if (path.isEmpty())
        return true;
    ListFile::WriteFailure failure;
    if (ListFile::writeFile(QFile::decodeName(path), list, failure))
        return true;
    error
        = QStringLiteral("Could not save the proxy list to \"%1\": %2").arg(QString::fromLatin1(path), failure.reason);
    return false;
}

} // namespace

CheckOutputs::CheckOutputs(const CheckSettings &settings)
    : m_settings(settings)
{
}

bool CheckOutputs::open(QString &error)
{
    if (m_settings.reportPath.isEmpty())
        return true;
    m_report.setFileName(QFile::decodeName(m_settings.reportPath));
    if (m_report.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    error = QStringLiteral("Could not write the report \"%1\": %2")
                .arg(QString::fromLatin1(m_settings.reportPath), m_report.errorString());
    return false;
}

QByteArray CheckOutputs::reportLine(const CheckResult &result, bool overTls)
{
    const CheckOutcome &outcome = result.outcome;
    const bool replied = outcome.lagMs >= 0;
    const bool hasStatus = replied || !outcome.statusToken.isEmpty();
    QJsonObject line{
        {QStringLiteral("entry"), result.entry},
        {QStringLiteral("verdict"), outcome.working ? QStringLiteral("working") : QStringLiteral("not working")},
        {QStringLiteral("status"), textOrNull(QString::fromLatin1(outcome.statusToken), hasStatus)},
        {QStringLiteral("lag_ms"), replied ? QJsonValue(outcome.lagMs) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("error"), textOrNull(outcome.error, !outcome.error.isEmpty())},
        {QStringLiteral("timeout"), textOrNull(phaseName(outcome.phase), outcome.timedOut)},
        {QStringLiteral("protocol"),
            textOrNull(QString::fromLatin1(ProxyProtocols::scheme(outcome.protocol)), result.tried)},
    };
    if (outcome.tls) {
        line.insert(QStringLiteral("tls"),
            QJsonObject{{QStringLiteral("version"), outcome.tls->version},
                {QStringLiteral("verified"), outcome.tls->verified}});
    } else if (overTls) {
        line.insert(QStringLiteral("tls"), QJsonValue(QJsonValue::Null));
    }
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

void CheckOutputs::add(const CheckResult &result)
{
    ++m_checked;
    if (result.working()) {
        ++m_working;
        if (m_settings.workingPath.isEmpty()) {
            // Found now, shown now, in the bytes a list file holds.
            const QByteArray line = QString::fromUtf8(result.filed).toLatin1() + '\n';
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
            std::fflush(stdout);
        } else {
            m_workingList.appendUtf8(result.filed);
        }
    } else if (!m_settings.notWorkingPath.isEmpty()) {
        m_notWorkingList.appendUtf8(result.filed);
    }
    if (m_report.isOpen())
        m_report.write(reportLine(result, m_settings.url.startsWith(QLatin1String("https://"))) + '\n');
}

bool CheckOutputs::finish(QString &error)
{
    bool written = writeList(m_settings.workingPath, m_workingList, error);
    QString second;
    if (!writeList(m_settings.notWorkingPath, m_notWorkingList, written ? error : second))
        written = false;
    if (m_report.isOpen()) {
        if ((!m_report.flush() || m_report.error() != QFileDevice::NoError) && written) {
            error = QStringLiteral("Could not write the report \"%1\": %2")
                        .arg(QString::fromLatin1(m_settings.reportPath), m_report.errorString());
            written = false;
        }
        m_report.close();
    }
    return written;
}
