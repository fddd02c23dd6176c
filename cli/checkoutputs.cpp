// SPDX-License-Identifier: MIT
#include "checkoutputs.h"

#include "checkoptions.h"
#include "complaint.h"
#include "listfile.h"
#include "standardstreams.h"

namespace {

// One JSON object on one line, its fields in the order written.
class JsonLine
{
public:
    void text(const char *name, QByteArrayView utf8)
    {
        key(name);
        string(utf8);
    }
    void string(QByteArrayView utf8)
    {
        // Room for the text and every short field after it: a long entry's
        // line must not grow by doubling.
        if (m_line.capacity() < m_line.size() + utf8.size() + 16)
            m_line.reserve(m_line.size() + utf8.size() + 1024);
        m_line += '"';
        for (const char c : utf8) {
            const auto byte = uchar(c);
            if (c == '"' || c == '\\') {
                m_line += '\\';
                m_line += c;
            } else if (const char *shortForm = shortEscape(c)) {
                m_line += shortForm;
            } else if (byte < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                m_line += "\\u00";
                m_line += kHex[byte >> 4];
                m_line += kHex[byte & 15];
            } else {
                m_line += c;
            }
        }
        m_line += '"';
    }
    void textOrNull(const char *name, QByteArrayView utf8, bool present)
    {
        if (present)
            text(name, utf8);
        else
            null(name);
    }
    void list(const char *name, const QByteArrayList &texts)
    {
        key(name);
        JsonLine items;
        items.m_line += '[';
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (i > 0)
                items.m_line += ',';
            items.string(texts[i]);
        }
        m_line += items.m_line + ']';
    }
    void number(const char *name, qint64 value)
    {
        key(name);
        m_line += QByteArray::number(value);
    }
    void null(const char *name)
    {
        key(name);
        m_line += "null";
    }
    void tls(const char *name, QByteArrayView version, bool verified)
    {
        key(name);
        JsonLine inner;
        inner.key("verified");
        inner.m_line += verified ? "true" : "false";
        inner.text("version", version);
        m_line += inner.finished();
    }
    // With room for a line end after it.
    QByteArray finished()
    {
        m_line.reserve(m_line.size() + 2);
        m_line += '}';
        return std::move(m_line);
    }

private:
    static const char *shortEscape(char c)
    {
        switch (c) {
        case '\b':
            return "\\b";
        case '\f':
            return "\\f";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            return nullptr;
        }
    }

    void key(const char *name)
    {
        m_line += m_line.isEmpty() ? "{\"" : ",\"";
        m_line += name;
        m_line += "\":";
    }

    QByteArray m_line;
};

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

// Lines of a list file go to it this many bytes at a time.
constexpr qsizetype kHeldBytes = 64 * 1024;

bool isAscii(QByteArrayView utf8)
{
    for (const char c : utf8) {
        if (uchar(c) >= 0x80)
            return false;
    }
    return true;
}

// A list entry in the bytes a list file holds.
void appendLine(QByteArray &to, QByteArrayView utf8)
{
    if (isAscii(utf8))
        to += utf8;
    else
        to += QString::fromUtf8(utf8).toLatin1();
    to += '\n';
}

} // namespace

CheckOutputs::CheckOutputs(const CheckSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_overTls(settings.url.startsWith(QLatin1String("https://")))
{
    m_endOfTurn.setSingleShot(true);
    m_endOfTurn.setInterval(0);
    connect(&m_endOfTurn, &QTimer::timeout, this, &CheckOutputs::writeAllHeld);
    const auto add = [this](const QByteArray &path, const QString &name) {
        m_outputs.push_back(std::make_unique<Output>(Output{path, name, {}, nullptr, nullptr, {}}));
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
    case OutputTarget::Kind::ListFile: {
        output.file = std::make_unique<SafeFileWriter::PendingFile>();
        SafeFileWriter::Failure failure;
        if (output.file->open(output.path, failure))
            return true;
        output.file.reset();
        error = failedToWrite(output, failure.reason);
        return false;
    }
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
    if (&output == m_unchecked)
        connect(output.stream.get(), &OutputStream::took, this, &CheckOutputs::uncheckedTaken);
    return true;
}

QString CheckOutputs::failedToWrite(const Output &output, const QString &reason) const
{
    if (&output == m_report)
        return QStringLiteral("Could not write the report \"%1\": %2")
            .arg(Complaint::argumentText(output.path), reason);
    if (output.path == "-")
        return QStringLiteral("Could not write to standard output: %1").arg(reason);
    return QStringLiteral("Could not save the proxy list to \"%1\": %2")
        .arg(Complaint::argumentText(output.path), reason);
}

QByteArray CheckOutputs::reportLine(const CheckResult &result, bool overTls, bool withJudge)
{
    const CheckOutcome &outcome = result.outcome;
    const bool replied = outcome.lagMs >= 0;
    const bool hasStatus = replied || !outcome.statusToken.isEmpty();
    // Written field by field from the bytes: an entry of a hundred
    // megabytes costs its escaped bytes once, not a string and a document.
    // The fields in the order they always came: by name.
    JsonLine line;
    const JudgeFindings *judged = result.judged ? &*result.judged : nullptr;
    if (withJudge) {
        if (judged)
            line.list("added_headers", judged->addedHeaders);
        else
            line.null("added_headers");
        line.textOrNull("anonymity", judged ? Anonymity::levelName(judged->level) : QByteArray(), judged);
    }
    line.text("entry", result.entry);
    line.textOrNull("error", outcome.error.toUtf8(), !outcome.error.isEmpty());
    if (withJudge)
        line.textOrNull("exit_address", judged ? judged->exitAddress : QByteArray(), judged);
    if (replied)
        line.number("lag_ms", outcome.lagMs);
    else
        line.null("lag_ms");
    line.textOrNull("protocol", ProxyProtocols::scheme(outcome.protocol), result.tried);
    line.textOrNull("status", QString::fromLatin1(outcome.statusToken).toUtf8(), hasStatus);
    line.textOrNull("timeout", phaseName(outcome.phase).toUtf8(), outcome.timedOut);
    if (outcome.tls)
        line.tls("tls", outcome.tls->version.toUtf8(), outcome.tls->verified);
    else if (overTls)
        line.null("tls");
    line.text("verdict", outcome.working ? "working" : "not working");
    return line.finished();
}

void CheckOutputs::add(const CheckResult &result)
{
    ++m_checked;
    if (result.working()) {
        ++m_workingCount;
        if (result.judged)
            ++m_levels[int(result.judged->level)];
        writeEntry(m_working, result.filed);
    } else {
        writeEntry(m_notWorking, result.filed);
    }
    if (m_report) {
        QByteArray line = reportLine(result, m_overTls, m_settings.judge);
        line += '\n';
        m_report->stream->write(std::move(line));
    }
}

void CheckOutputs::writeEntry(Output *output, QByteArrayView entry)
{
    if (!output)
        return;
    if (output->stream) {
        QByteArray line;
        appendLine(line, entry);
        output->stream->write(std::move(line));
        return;
    }
    if (!output->file)
        return; // failed
    ListFile::appendLine(output->held, entry, ListFile::LineEnd::Lf);
    if (output->held.size() >= kHeldBytes)
        writeHeld(*output);
    else if (!m_endOfTurn.isActive() && !m_finishing)
        m_endOfTurn.start();
}

void CheckOutputs::writeAllHeld()
{
    for (const auto &output : m_outputs)
        writeHeld(*output);
}

void CheckOutputs::writeHeld(Output &output)
{
    if (!output.file || output.held.isEmpty())
        return;
    SafeFileWriter::Failure failure;
    const bool written = output.file->append(output.held, failure);
    output.held.truncate(0);
    if (written)
        return;
    // The file there keeps what it had; the run ends, as for a stream.
    output.file.reset();
    output.held = QByteArray();
    if (m_failure.isEmpty())
        m_failure = failedToWrite(output, failure.reason);
    if (!m_finishing)
        Q_EMIT streamFailed();
}

bool CheckOutputs::uncheckedBacklogged() const
{
    // A chunk of the input or two: the rest is read no faster than it goes.
    constexpr qsizetype kBacklog = 256 * 1024;
    return m_unchecked && m_unchecked->stream && !m_unchecked->stream->hasFailed()
        && m_unchecked->stream->pendingBytes() > kBacklog;
}

bool CheckOutputs::addUnchecked(QByteArrayView entry)
{
    writeEntry(m_unchecked, entry);
    return m_unchecked->stream ? !m_unchecked->stream->hasFailed() : m_unchecked->file != nullptr;
}

bool CheckOutputs::workingToStandardOutput() const
{
    return m_working->target.kind == OutputTarget::Kind::StandardOutput;
}

void CheckOutputs::flushStandardOutput()
{
    if (workingToStandardOutput() && m_working->stream)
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
    if (&output == m_unchecked)
        Q_EMIT uncheckedTaken(); // nothing more waits for it
}

void CheckOutputs::finish()
{
    if (m_finishing)
        return;
    m_finishing = true;
    m_endOfTurn.stop();
    for (const auto &output : m_outputs) {
        if (!output->file)
            continue;
        writeHeld(*output);
        SafeFileWriter::Failure failure;
        if (output->file && !output->file->commit(failure) && m_failure.isEmpty())
            m_failure = failedToWrite(*output, failure.reason);
        output->file.reset();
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
