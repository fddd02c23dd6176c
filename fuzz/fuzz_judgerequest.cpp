// SPDX-License-Identifier: MIT
// The judge's request reader on any bytes a client may send, read once in
// one piece and once in pieces the input chooses: the split changes
// nothing; a head it takes keeps to the grammar, checked here the long
// way; a state past NeedMore never changes; the size limit holds; and the
// echo of a head it takes is valid JSON that gives back every byte.
//
// The input: a byte bounding the pieces, two seeding their sizes, then the
// client's bytes.
#include "judgerequestreader.h"
#include "judgeresponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

namespace {

using State = JudgeRequestReader::State;

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// Piece sizes from 0 (an empty read) to a bound, the same on every run of
// the same input.
class Pieces
{
public:
    Pieces(std::uint8_t bound, std::uint16_t seed)
        : m_bound(bound % 64 + 1)
        , m_state(seed | 0x10000u)
    {
    }
    qsizetype next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return qsizetype(m_state % (m_bound + 1));
    }

private:
    std::uint32_t m_bound;
    std::uint32_t m_state;
};

bool isToken(QByteArrayView text)
{
    static constexpr QByteArrayView kMarks("!#$%&'*+-.^_`|~");
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && !kMarks.contains(c))
            return false;
    }
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A value: no control byte but the tab, no DEL, and no blank at either end.
bool isValue(QByteArrayView text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f)
            return false;
    }
    return text.isEmpty() || (!isBlank(text.front()) && !isBlank(text.back()));
}

bool isTarget(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

QByteArray bytesOf(const QJsonValue &value)
{
    return value.toString().toLatin1();
}

void checkTaken(const JudgeRequestReader &reader, QByteArrayView input)
{
    require(isToken(reader.method()));
    require(isTarget(reader.target()));
    const QByteArrayView version = reader.version();
    require(version.size() == 8 && version.startsWith("HTTP/1.") && version[7] >= '0' && version[7] <= '9');
    // The head is where the input starts, up to its empty line.
    const QByteArrayView head = input.first(reader.headSize());
    require(head.endsWith("\n\n") || head.endsWith("\n\r\n"));
    // No CR but before an LF.
    for (qsizetype i = 0; i < head.size(); ++i)
        require(head[i] != '\r' || (i + 1 < head.size() && head[i + 1] == '\n'));

    const QList<JudgeRequestReader::Header> headers = reader.headers();
    for (const JudgeRequestReader::Header &header : headers) {
        require(isToken(header.name));
        require(isValue(header.value));
    }

    const JudgePeer peer{"2001:db8::1", 4711};
    const QByteArray body = JudgeResponse::body(reader, peer);
    for (const char c : body)
        require(static_cast<unsigned char>(c) < 0x80);
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(body, &error).object();
    require(error.error == QJsonParseError::NoError);
    require(bytesOf(object.value(QLatin1String("method"))) == reader.method());
    require(bytesOf(object.value(QLatin1String("target"))) == reader.target());
    const QJsonArray echoed = object.value(QLatin1String("headers")).toArray();
    require(echoed.size() == headers.size());
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const QJsonArray pair = echoed.at(i).toArray();
        require(pair.size() == 2);
        require(bytesOf(pair.at(0)) == headers[i].name && bytesOf(pair.at(1)) == headers[i].value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    Pieces pieces(data[0], std::uint16_t(data[1] | data[2] << 8));
    const QByteArrayView input(reinterpret_cast<const char *>(data) + 3, qsizetype(size - 3));

    JudgeRequestReader whole;
    const State state = whole.read(input);
    require(whole.headSize() + whole.bytesAfter() == input.size());
    require(whole.headSize() <= JudgeRequestReader::kMostHeadBytes);
    if (state == State::NeedMore)
        require(input.size() <= JudgeRequestReader::kMostHeadBytes);
    if (state == State::TooLarge)
        require(input.size() > JudgeRequestReader::kMostHeadBytes
            && whole.headSize() == JudgeRequestReader::kMostHeadBytes);
    if (state == State::Complete)
        checkTaken(whole, input);

    JudgeRequestReader split;
    State seen = State::NeedMore;
    for (qsizetype from = 0; from < input.size();) {
        const qsizetype piece = qMin(pieces.next(), input.size() - from);
        const State now = split.read(input.sliced(from, piece));
        require(seen == State::NeedMore || now == seen);
        seen = now;
        from += piece;
    }
    require(split.state() == state);
    require(split.headSize() == whole.headSize() && split.bytesAfter() == whole.bytesAfter());
    if (state == State::Complete) {
        require(split.method() == whole.method() && split.target() == whole.target());
        const QList<JudgeRequestReader::Header> a = whole.headers();
        const QList<JudgeRequestReader::Header> b = split.headers();
        require(a.size() == b.size());
        for (qsizetype i = 0; i < a.size(); ++i)
            require(a[i].name == b[i].name && a[i].value == b[i].value);
    }
    return 0;
}
