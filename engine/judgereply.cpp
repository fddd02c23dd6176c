// SPDX-License-Identifier: MIT
#include "judgereply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Text from a page back as bytes: one byte a character where every
// character fits, as judges write the bytes they got; UTF-8 otherwise.
QByteArray bytesOf(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xff)
            return text.toUtf8();
    }
    return text.toLatin1();
}

QByteArray bytesOf(const QJsonValue &value)
{
    return bytesOf(value.toString());
}

std::optional<JudgeReached> readOurs(const QJsonObject &object, QString &reason)
{
    const QJsonValue address = object.value(QLatin1String("peer")).toObject().value(QLatin1String("address"));
    const QJsonValue headers = object.value(QLatin1String("headers"));
    if (!address.isString() || !headers.isArray()) {
        reason = QStringLiteral("The judge's JSON has a \"peer\" but no peer address or header list");
        return std::nullopt;
    }
    JudgeReached reached;
    reached.peerAddress = bytesOf(address);
    for (const QJsonValue &pair : headers.toArray()) {
        const QJsonArray header = pair.toArray();
        if (header.size() != 2 || !header.at(0).isString() || !header.at(1).isString()) {
            reason = QStringLiteral("The judge's JSON has a header that is not a [name, value] pair");
            return std::nullopt;
        }
        reached.headers.append({bytesOf(header.at(0)), bytesOf(header.at(1))});
    }
    return reached;
}

std::optional<JudgeReached> readHttpbin(const QJsonObject &object, QString &reason)
{
    const QJsonValue origin = object.value(QLatin1String("origin"));
    const QJsonValue headers = object.value(QLatin1String("headers"));
    if (!origin.isString() || !headers.isObject()) {
        reason = QStringLiteral("The judge's JSON has an \"origin\" but no header object");
        return std::nullopt;
    }
    QByteArrayList addresses;
    for (const QByteArray &address : bytesOf(origin).split(',')) {
        if (!address.trimmed().isEmpty())
            addresses.append(address.trimmed());
    }
    if (addresses.isEmpty()) {
        reason = QStringLiteral("The judge's JSON has an empty \"origin\"");
        return std::nullopt;
    }
    JudgeReached reached;
    reached.peerAddress = addresses.takeLast();
    const QJsonObject names = headers.toObject();
    bool forwardedShown = false;
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        const QByteArray name = bytesOf(it.key());
        forwardedShown |= name.compare("X-Forwarded-For", Qt::CaseInsensitive) == 0;
        // A header sent twice may come as a list.
        const QJsonArray values = it.value().isArray() ? it.value().toArray() : QJsonArray{it.value()};
        for (const QJsonValue &value : values)
            reached.headers.append({name, bytesOf(value)});
    }
    if (!addresses.isEmpty() && !forwardedShown)
        reached.headers.append({"X-Forwarded-For", addresses.join(", ")});
    return reached;
}

// HTTP_X_FORWARDED_FOR -> X-Forwarded-For.
QByteArray headerNameOf(QByteArrayView variable)
{
    QByteArray name = variable.toByteArray().toLower();
    bool wordStart = true;
    for (char &c : name) {
        if (c == '_') {
            c = '-';
            wordStart = true;
            continue;
        }
        if (wordStart && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        wordStart = false;
    }
    return name;
}

bool isVariableByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The variable a line sets, NAME = VALUE, the name at the start of the line
// or right after a tag (<pre>REMOTE_ADDR = 10.0.0.1); empty for any other
// line.
QByteArrayView variableOf(QByteArrayView line, qsizetype equals)
{
    const QByteArrayView left = line.first(equals).trimmed();
    qsizetype start = left.size();
    while (start > 0 && isVariableByte(left[start - 1]))
        --start;
    const QByteArrayView before = left.first(start).trimmed();
    if (!before.isEmpty() && !before.endsWith('>'))
        return {};
    return left.sliced(start);
}

// The value without the closing tags after it: 10.0.0.1</pre>.
QByteArrayView withoutClosingTags(QByteArrayView value)
{
    for (;;) {
        value = value.trimmed();
        const qsizetype open = value.lastIndexOf("</");
        if (open < 0 || !value.endsWith('>'))
            return value;
        for (const char c : value.sliced(open + 2).chopped(1)) {
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                return value;
        }
        value = value.first(open);
    }
}

QByteArray withEntitiesRead(QByteArray text)
{
    static constexpr struct
    {
        const char *entity;
        char character;
    } kEntities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&#039;", '\''}, {"&apos;", '\''},
        {"&amp;", '&'}};
    for (const auto &[entity, character] : kEntities)
        text.replace(entity, QByteArrayView(&character, 1));
    return text;
}

std::optional<JudgeReached> readAzenv(QByteArrayView body)
{
    const QByteArray lower = body.toByteArray().toLower();
    const bool html = lower.contains("<pre") || lower.contains("<html");
    JudgeReached reached;
    bool peerSeen = false;
    for (const QByteArray &line : body.toByteArray().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArrayView name = variableOf(line, equals);
        if (name.isEmpty())
            continue;
        QByteArray value = withoutClosingTags(QByteArrayView(line).sliced(equals + 1)).toByteArray();
        if (html)
            value = withEntitiesRead(value);
        if (name == "REMOTE_ADDR") {
            reached.peerAddress = value;
            peerSeen = true;
        } else if (name.startsWith("HTTP_") && name.size() > 5) {
            reached.headers.append({headerNameOf(name.sliced(5)), value});
        }
    }
    if (!peerSeen)
        return std::nullopt;
    return reached;
}

} // namespace

namespace JudgeReply {

std::optional<JudgeReached> read(QByteArrayView body, QString &reason)
{
    reason.clear();
    const QByteArrayView trimmed = body.trimmed();
    if (trimmed.isEmpty()) {
        reason = QStringLiteral("The judge's page is empty");
        return std::nullopt;
    }
    if (trimmed.startsWith('{')) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(trimmed.toByteArray(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            reason = QStringLiteral("The judge's page is not valid JSON: %1").arg(error.errorString());
            return std::nullopt;
        }
        const QJsonObject object = document.object();
        if (object.contains(QLatin1String("peer")))
            return readOurs(object, reason);
        if (object.contains(QLatin1String("origin")))
            return readHttpbin(object, reason);
        reason = QStringLiteral("The judge's JSON has neither a \"peer\" nor an \"origin\"");
        return std::nullopt;
    }
    if (std::optional<JudgeReached> reached = readAzenv(body))
        return reached;
    reason = QStringLiteral("The judge's page is in none of the known formats: no JSON, and no REMOTE_ADDR line");
    return std::nullopt;
}

std::optional<JudgeReached> readReply(QByteArrayView reply, QString &reason)
{
    // The head ends at the first empty line, CR LF or bare LF.
    const qsizetype crlf = reply.indexOf("\r\n\r\n");
    const qsizetype lf = reply.indexOf("\n\n");
    if (crlf < 0 && lf < 0) {
        reason = QStringLiteral("The judge's reply has no body");
        return std::nullopt;
    }
    const qsizetype bodyAt = crlf >= 0 && (lf < 0 || crlf < lf) ? crlf + 4 : lf + 2;
    return read(reply.sliced(bodyAt), reason);
}

} // namespace JudgeReply
