// SPDX-License-Identifier: MIT
#include "judgerequestreader.h"

namespace {

// Parses a request head with a state machine that notes places instead of copying parts. read()
// appends each piece to m_head and hands its bytes one at a time to take(), which moves m_step
// along and grows the span of the part being read; endField() stores each finished header. Views
// are made from the spans on request, since m_head may be reallocated while it grows. Once the
// state is Complete, Bad or TooLarge, no more bytes reach take().
constexpr char kCr = '\r';
constexpr char kLf = '\n';

// RFC 9110's tchar: the bytes of a method or a header name.
bool isTokenByte(char byte)
{
    const auto c = static_cast<unsigned char>(byte);
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    default:
        return false;
    }
}

// Visible ASCII, or a byte of 0x80-0xFF (obs-text).
bool isVisibleByte(char byte)
{
    const auto c = static_cast<unsigned char>(byte);
    return (c > 0x20 && c < 0x7f) || c >= 0x80;
}

bool isBlank(char byte)
{
    return byte == ' ' || byte == '\t';
}

constexpr QByteArrayView kVersionStart("HTTP/1.");

} // namespace

JudgeRequestReader::State JudgeRequestReader::read(QByteArrayView bytes)
{
    if (m_state != State::NeedMore) {
        m_after += bytes.size();
        return m_state;
    }
    // Takes no more than the room left: with 16,000 bytes held and 1,000 coming, 384 are taken and
    // 616 stay behind.
    const QByteArrayView taken = bytes.first(qMin(bytes.size(), kMostHeadBytes - m_head.size()));
    const qsizetype from = m_head.size();
    m_head.append(taken);
    for (qsizetype i = from; i < m_head.size(); ++i) {
        take(m_head.at(i), i);
        if (m_state != State::NeedMore) {
            // Counts the rest of m_head and what was never copied into it: a first piece of 100
            // bytes whose head ends at index 79 leaves 20.
            m_after = m_head.size() - (i + 1) + (bytes.size() - taken.size());
            m_head.truncate(i + 1);
            return m_state;
        }
    }
    // A head of exactly kMostHeadBytes that has not ended is still NeedMore; one more byte makes
    // it TooLarge.
    if (taken.size() < bytes.size()) {
        m_state = State::TooLarge;
        m_after = bytes.size() - taken.size();
    }
    return m_state;
}

QList<JudgeRequestReader::Header> JudgeRequestReader::headers() const
{
    QList<Header> all;
    all.reserve(m_fields.size());
    for (const Field &field : m_fields)
        all.append({part(field.name), part(field.value)});
    return all;
}

void JudgeRequestReader::take(char byte, qsizetype at)
{
    switch (m_step) {
    case Step::LineStart:
        if (byte == kCr)
            m_step = Step::LineStartCr;
        else if (byte == kLf)
            break; // an empty line before the request: skipped
        else if (isTokenByte(byte)) {
            m_method = {at, 1};
            m_step = Step::Method;
        } else
            fail();
        break;
    case Step::LineStartCr:
        if (byte == kLf)
            m_step = Step::LineStart;
        else
            fail();
        break;
    case Step::Method:
        if (isTokenByte(byte))
            ++m_method.size;
        else if (byte == ' ')
            m_step = Step::TargetStart;
        else
            fail();
        break;
    case Step::TargetStart:
        if (isVisibleByte(byte)) {
            m_target = {at, 1};
            m_step = Step::Target;
        } else
            fail();
        break;
    case Step::Target:
        if (isVisibleByte(byte))
            ++m_target.size;
        else if (byte == ' ') {
            // Starts empty at the byte after the space: the method and target spans start at 1
            // because their first byte is already in hand.
            m_version = {at + 1, 0};
            m_step = Step::Version;
        } else
            fail();
        break;
    case Step::Version:
        if (byte == kCr || byte == kLf) {
            // Exactly eight bytes, the prefix and one digit: "HTTP/1." is too short, and the ninth
            // byte of "HTTP/1.10" fails below.
            if (m_version.size != kVersionStart.size() + 1)
                fail();
            else if (byte == kCr)
                m_step = Step::RequestLineCr;
            else
                m_step = Step::FieldStart;
        } else if (m_version.size < kVersionStart.size()
                ? byte == kVersionStart[m_version.size]
                : m_version.size == kVersionStart.size() && byte >= '0' && byte <= '9')
            ++m_version.size;
        else
            fail();
        break;
    case Step::RequestLineCr:
    case Step::FieldCr:
        if (byte != kLf) {
            fail();
            break;
        }
        // The two CR steps differ only here: the request line has no header to store.
        if (m_step == Step::FieldCr)
            endField();
        m_step = Step::FieldStart;
        break;
    case Step::FieldStart:
        if (byte == kCr)
            m_step = Step::EndCr;
        else if (byte == kLf)
            m_state = State::Complete;
        else if (isTokenByte(byte)) {
            m_name = {at, 1};
            m_step = Step::FieldName;
        } else
            fail(); // a folded line, or no header at all
        break;
    case Step::FieldName:
        if (isTokenByte(byte))
            ++m_name.size;
        else if (byte == ':') {
            // Forgets where the last header's value began, or an empty value would take that place
            // for its own.
            m_valueFrom = -1;
            m_step = Step::Value;
        } else
            fail();
        break;
    case Step::Value:
        if (byte == kCr)
            m_step = Step::FieldCr;
        else if (byte == kLf) {
            endField();
            m_step = Step::FieldStart;
        } else if (isVisibleByte(byte)) {
            if (m_valueFrom < 0)
                m_valueFrom = at;
            // Only visible bytes move the end, so blanks within a value stay and those after it
            // drop off: "a b" followed by two spaces ends just past the b.
            m_valueEnd = at + 1;
        } else if (!isBlank(byte))
            fail();
        break;
    case Step::EndCr:
        if (byte == kLf)
            m_state = State::Complete;
        else
            fail();
        break;
    }
}

void JudgeRequestReader::endField()
{
    // An empty or blank value gets a span of size 0 just past the colon, a place inside m_head
    // that part() can slice.
    const Span value
        = m_valueFrom < 0 ? Span{m_name.from + m_name.size + 1, 0} : Span{m_valueFrom, m_valueEnd - m_valueFrom};
    m_fields.append({m_name, value});
}
