// SPDX-License-Identifier: MIT
#include "checkoutputs.h"

#include "checkoptions.h"
#include "listfile.h"
#include "standardstreams.h"

#include <QJsonDocument>
#include <QJsonObject>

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

// A list entry in the bytes a list file holds.
QByteArray line(const QByteArray &utf8)
{
    return QString::fromUtf8(utf8).toLatin1() + '\n';
}

} // namespace

CheckOutputs::CheckOutputs(const CheckSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_overTls(settings.url.startsWith(QLatin1String("https://")))
{
    const auto add = [this](const QByteArray &path, const QString &name) {
        m_outputs.push_back(std::make_unique<Output>(Output{path, name, {}, nullptr, {}}));
        return m_outputs.back().get();
    };
    m_working = add(settings.workingPath.isEmpty() ? QByteArray("-") : settings.workingPath,
        settings.workingPath.isEmpty() ? QStringLiteral("standard output") : QStringLiteral("--working"));
    if (!settings.notWorkingPath.isEmpty())
        m_notWorking = add(settings.notWorkingPath, QStringLiteral("--not-working"));
    if (!settings.reportPath.isEmpty())
        m_report = add(settings.reportPath, QStringLiteral("--report"));
    if (!settings.uncheckedPath.isEmpty())
        m_unchecked = add(settings.uncheckedPath, QStringLiteral("--unchecked"));
}

CheckOutputs::~CheckOutputs() = default;

bool CheckOutputs::open(QString &error, bool &usageError)
{
    usageError = false;
    for (const auto &output : m_outputs) {
        output->target = OutputTarget::inspect(output->path, output.get() == m_report);
        if (!output->target.problem.isEmpty()) {
            error = failedToWrite(*output, output->target.problem);
            return false;
        }
        if (output->target.kind == OutputTarget::Kind::StandardOutput && StandardStreams::wasClosed(1)) {
            error = failedToWrite(*output, QStringLiteral("Standard output is closed"));
            return false;
        }
    }
    for (size_t i = 0; i < m_outputs.size(); ++i) {
        for (size_t j = i + 1; j < m_outputs.size(); ++j) {
            if (m_outputs[i]->target.sameFileAs(m_outputs[j]->target)) {
                error = QStringLiteral("%1 and %2 are the same file").arg(m_outputs[i]->name, m_outputs[j]->name);
                usageError = true;
                return false;
            }
        }
    }
    for (const auto &output : m_outputs) {
        if (!openOutput(*output, error))
            return false;
    }
    return true;
}

bool CheckOutputs::openOutput(Output &output, QString &error)
{
    QString reason;
    switch (output.target.kind) {
    case OutputTarget::Kind::ListFile:
        return true;
    case OutputTarget::Kind::StandardOutput:
        output.stream = OutputStream::standardOutput(reason);
        break;
    case OutputTarget::Kind::Stream:
        output.stream = OutputStream::file(output.path, reason);
        break;
    }
    if (!output.stream) {
        error = failedToWrite(output, reason);
        return false;
    }
    connect(output.stream.get(), &OutputStream::failed, this, [this, &output] { onStreamFailed(output); });
    connect(output.stream.get(), &OutputStream::drained, this, &CheckOutputs::checkFinished);
    return true;
}

QString CheckOutputs::failedToWrite(const Output &output, const QString &reason) const
{
    if (&output == m_report)
        return QStringLiteral("Could not write the report \"%1\": %2").arg(QString::fromLatin1(output.path), reason);
    if (output.path == "-")
        return QStringLiteral("Could not write to standard output: %1").arg(reason);
    return QStringLiteral("Could not save the proxy list to \"%1\": %2").arg(QString::fromLatin1(output.path), reason);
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
        ++m_workingCount;
        writeEntry(m_working, result.filed);
    } else {
        writeEntry(m_notWorking, result.filed);
    }
    if (m_report)
        m_report->stream->write(QByteArray(reportLine(result, m_overTls) + '\n'));
}

void CheckOutputs::writeEntry(Output *output, const QByteArray &entry)
{
    if (!output)
        return;
    if (output->stream)
        output->stream->write(line(entry));
    else
        output->list.appendUtf8(entry);
}

void CheckOutputs::flushStandardOutput()
{
    if (m_working && m_working->path == "-" && m_working->stream)
        m_working->stream->flush();
}

void CheckOutputs::onStreamFailed(Output &output)
{
    if (output.stream->brokenPipe())
        m_brokenPipe = true;
    else if (m_failure.isEmpty())
        m_failure = failedToWrite(output, output.stream->error());
    if (!m_finishing)
        Q_EMIT streamFailed();
}

void CheckOutputs::finish(const EntryStore *unchecked)
{
    m_finishing = true;
    if (m_unchecked) {
        // A run that ended leaves nothing to check: an empty list says so.
        const EntryStore none;
        const EntryStore &left = unchecked ? *unchecked : none;
        if (m_unchecked->stream)
            left.forEachUtf8([this](QByteArrayView entry) { writeEntry(m_unchecked, entry.toByteArray()); });
        else
            m_unchecked->list = left;
    }
    for (const auto &output : m_outputs) {
        if (output->stream || output->target.kind != OutputTarget::Kind::ListFile)
            continue;
        ListFile::WriteFailure failure;
        if (!ListFile::writeFile(output->path, output->list, failure, ListFile::LineEnd::Lf) && m_failure.isEmpty())
            m_failure = failedToWrite(*output, failure.reason);
    }
    for (const auto &output : m_outputs) {
        if (output->stream)
            output->stream->drain();
    }
    checkFinished();
}

void CheckOutputs::checkFinished()
{
    if (!m_finishing || m_finished)
        return;
    for (const auto &output : m_outputs) {
        if (output->stream && !output->stream->hasFailed() && !output->stream->isDrained())
            return;
    }
    m_finished = true;
    Q_EMIT finished(m_failure);
}
