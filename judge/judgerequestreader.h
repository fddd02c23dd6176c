// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The head of one HTTP/1.x request, read from bytes as they come, in pieces
// of any size: the judge reads nothing else of a request (no body).
//
// Every byte is looked at once, as it comes, so a peer that is not speaking
// HTTP (a TLS hello, a NUL, a bare CR) is told apart at its first wrong
// byte, without waiting for a line end or the size limit.
//
// The grammar is RFC 9112's, strictly where a lenient reading could be
// abused and leniently where it costs nothing:
// - empty lines before the request line are skipped;
// - a line may end in CR LF or in LF alone; a CR not followed by LF is bad;
// - the method is a token, the target any run of visible ASCII or bytes
//   0x80-0xFF (clients send raw UTF-8 paths), the version HTTP/1.0 or
//   HTTP/1.1 (any HTTP/1.<digit>), separated by single spaces;
// - a header line is a token, a colon with no space before it, and a value
//   of visible ASCII, bytes 0x80-0xFF, spaces and tabs, trimmed at both
//   ends; a line folded onto the next (starting with a space or tab) is
//   bad, as is any other control byte or DEL.
class JudgeRequestReader
{
public:
    enum class State {
        NeedMore, // no fault so far, and the head has not ended
        Complete, // the head ended with an empty line
        TooLarge, // more than kMostHeadBytes without the head ending
        Bad, // not an HTTP/1.x request head
    };

    struct Header
    {
        QByteArrayView name;
        QByteArrayView value;
    };

    // The largest head taken, its final empty line included.
    static constexpr qsizetype kMostHeadBytes = 16 * 1024;

    // Reads the next bytes of the connection. Once the state is no longer
    // NeedMore it stays as it is, and what follows is only counted.
    State read(QByteArrayView bytes);

    State state() const { return m_state; }

    // Once Complete: the parts of the head, as they came. The views are
    // into the reader's own copy of the head and live as long as it does.
    QByteArrayView method() const { return part(m_method); }
    QByteArrayView target() const { return part(m_target); }
    QByteArrayView version() const { return part(m_version); }
    QList<Header> headers() const;

    // The bytes of the head read so far (all of it once Complete).
    qsizetype headSize() const { return m_head.size(); }
    // Bytes that came after the end of the head, or after the fault.
    qsizetype bytesAfter() const { return m_after; }

private:
    enum class Step {
        LineStart, // before the request line
        LineStartCr,
        Method,
        TargetStart,
        Target,
        Version,
        RequestLineCr,
        FieldStart,
        FieldName,
        Value,
        FieldCr,
        EndCr,
    };

    struct Span
    {
        qsizetype from = 0;
        qsizetype size = 0;
    };

    QByteArrayView part(Span span) const { return QByteArrayView(m_head).sliced(span.from, span.size); }
    // Takes the byte at this place of the head; sets m_state when the head
    // ends there or fails.
    void take(char byte, qsizetype at);
    void fail() { m_state = State::Bad; }
    void endField();

    State m_state = State::NeedMore;
    Step m_step = Step::LineStart;
    QByteArray m_head;
    qsizetype m_after = 0;
    Span m_method;
    Span m_target;
    Span m_version;
    struct Field
    {
        Span name;
        Span value; // trimmed
    };

    QList<Field> m_fields;
    Span m_name;
    qsizetype m_valueFrom = -1; // the value's first byte that is not a space or tab
    qsizetype m_valueEnd = 0; // just past its last such byte
};
