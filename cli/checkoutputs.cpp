// SPDX-License-Identifier: MIT
#include "checkoutputs.h"

#include "checkoptions.h"
#include "listfile.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

// Sends each check result to its destinations: standard output or a list for the working entries,
// a list for the others, and a JSON report. open() has to come before the first add(), because
// add() writes report lines only while the report file is open. The report grows with each result,
// whereas the lists stay in memory until finish() writes them. The settings are held by reference
// and must outlive the object.
QString timeoutName(CheckResult::Timeout timeout)
{
    switch (timeout) {
    case CheckResult::Timeout::Connect:
        return QStringLiteral("connect");
    case CheckResult::Timeout::Reply:
        return QStringLiteral("reply");
    case CheckResult::Timeout::None:
        break;
    }
    return {};
}

// The flag, not the text, decides: a reply that gave an empty status token is reported as "", and
// no reply at all as null.
QJsonValue textOrNull(const QString &text, bool present)
{
    return present ? QJsonValue(text) : QJsonValue(QJsonValue::Null);
}

bool writeList(const QByteArray &path, const EntryStore &list, QString &error)
{
    // No path means that this list was not asked for, which counts as success.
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

QByteArray CheckOutputs::reportLine(const CheckResult &result)
{
    const bool replied = result.lagMs >= 0;
    const QString timeout = timeoutName(result.timeout);
    const QJsonObject line{
        {QStringLiteral("entry"), result.entry},
        {QStringLiteral("verdict"), result.working ? QStringLiteral("working") : QStringLiteral("not working")},
        {QStringLiteral("status"), textOrNull(result.statusToken, replied)},
        {QStringLiteral("lag_ms"), replied ? QJsonValue(result.lagMs) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("error"), textOrNull(result.error, !result.error.isEmpty())},
        {QStringLiteral("timeout"), textOrNull(timeout, !timeout.isEmpty())},
    };
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

void CheckOutputs::add(const CheckResult &result)
{
    ++m_checked;
    if (result.working) {
        ++m_working;
        if (m_settings.workingPath.isEmpty()) {
            // Found now, shown now, in the bytes a list file holds.
            const QByteArray line = result.filed.toLatin1() + '\n';
            std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
            // Standard output is usually buffered when it goes to a pipe or a file; the flush lets
            // a reader get each entry at once.
            std::fflush(stdout);
        } else {
            m_workingList.append(result.filed);
        }
    } else if (!m_settings.notWorkingPath.isEmpty()) {
        m_notWorkingList.append(result.filed);
    }
    if (m_report.isOpen())
        m_report.write(reportLine(result) + '\n');
}

bool CheckOutputs::finish(QString &error)
{
    // The second list is written even if the first one failed. Its reason then goes to a spare
    // string, so that error keeps the first failure.
    bool written = writeList(m_settings.workingPath, m_workingList, error);
    QString second;
    if (!writeList(m_settings.notWorkingPath, m_notWorkingList, written ? error : second))
        written = false;
    if (m_report.isOpen()) {
        // The flush stands first in the condition so that it runs even after a list has failed.
        // error() also brings up a write that failed earlier in add(), where the result of write()
        // is not looked at.
        if ((!m_report.flush() || m_report.error() != QFileDevice::NoError) && written) {
            error = QStringLiteral("Could not write the report \"%1\": %2")
                        .arg(QString::fromLatin1(m_settings.reportPath), m_report.errorString());
            written = false;
        }
        m_report.close();
    }
    return written;
}
