// SPDX-License-Identifier: MIT
#include "judgerequestreader.h"

#include <QTest>

using State = JudgeRequestReader::State;

namespace {

// What a reader made of the bytes, in a form to compare.
struct Outcome
{
    // Stays NeedMore for a reader that was given no bytes or an unfinished head.
    State state = State::NeedMore;
    QByteArray method;
    QByteArray target;
    QByteArray version;
    QByteArrayList headers; // name, value, name, value...
    qsizetype bytesAfter = 0;

    // Compares the fields member by member, so a single QCOMPARE checks the state, the parts of
    // the head and the count together.
    bool operator==(const Outcome &) const = default;
};

// Takes deep copies of the reader's views, because readInPieces() destroys its reader on return
// and the outcome outlives it.
Outcome outcomeOf(const JudgeRequestReader &reader)
{
    Outcome outcome;
    outcome.state = reader.state();
    // In the other states the parts stay empty, which is what the rows for unfinished and bad
    // input expect.
    if (outcome.state == State::Complete) {
        outcome.method = reader.method().toByteArray();
        outcome.target = reader.target().toByteArray();
        outcome.version = reader.version().toByteArray();
        for (const JudgeRequestReader::Header &header : reader.headers())
            outcome.headers << header.name.toByteArray() << header.value.toByteArray();
    }
    outcome.bytesAfter = reader.bytesAfter();
    return outcome;
}

// The bytes read in pieces cut at the places given, in order.
Outcome readInPieces(QByteArrayView bytes, const QList<qsizetype> &cuts)
{
    // The cuts are offsets from the start of bytes, ascending and no greater than its size, or
    // sliced() would be out of range. Cuts 3 and 5 in ten bytes give reads of 3, 2 and 5 bytes. A
    // cut at 0 or at the end adds an empty read, which must change nothing.
    JudgeRequestReader reader;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        reader.read(bytes.sliced(from, cut - from));
        from = cut;
    }
    reader.read(bytes.sliced(from));
    return outcomeOf(reader);
}

char *describe(const Outcome &outcome)
{
    // Indexed by the state's integer value, so the names must stand in the order of the State
    // enumerators.
    static const char *const kStates[] = {"NeedMore", "Complete", "TooLarge", "Bad"};
    const QByteArray text = QByteArray(kStates[int(outcome.state)]) + ' ' + outcome.method + ' ' + outcome.target + ' '
        + outcome.version + " [" + outcome.headers.join('|') + "] after " + QByteArray::number(outcome.bytesAfter);
    // Qt Test frees the string with delete[], hence a copy from qstrdup() and not a pointer into
    // the local text.
    return qstrdup(text.constData());
}

// A request head of exactly size bytes, its one header's value filled to fit.
QByteArray headOfSize(qsizetype size)
{
    // The start takes 24 bytes and the end 4, so size must be at least 28; a size of 100 leaves 72
    // bytes of filler.
    const QByteArray start = "GET / HTTP/1.1\r\nX-Fill: ";
    const QByteArray end = "\r\n\r\n";
    return start + QByteArray(size - start.size() - end.size(), 'a') + end;
}

} // namespace

namespace QTest {
// Lets a failed QCOMPARE print both outcomes. The specialization must come before the first
// QCOMPARE of an Outcome, which would otherwise instantiate the general template.
template <> char *toString(const Outcome &outcome)
{
    return describe(outcome);
}
} // namespace QTest

class TestJudgeRequestReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls the slot with the _data suffix first to fill the table, then runs the slot of
    // the same name once a row.
    void read_givesTheHeadOrWhyNot_data();
    void read_givesTheHeadOrWhyNot();
    void read_sizeLimit_data();
    void read_sizeLimit();
};

void TestJudgeRequestReader::read_givesTheHeadOrWhyNot_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArrayList>("headers");
    QTest::addColumn<int>("bytesAfter");

    const int complete = int(State::Complete);
    const int needMore = int(State::NeedMore);
    const int bad = int(State::Bad);
    using L = QByteArrayList;

    QTest::newRow("GET with headers") << QByteArray("GET /a?b=c HTTP/1.1\r\nHost: judge.example\r\nAccept: */*\r\n\r\n")
                                      << complete << QByteArray("GET") << QByteArray("/a?b=c") << QByteArray("HTTP/1.1")
                                      << L{"Host", "judge.example", "Accept", "*/*"} << 0;
    // Via and via differ only in case, yet stay two entries, each with its own spelling and place.
    QTest::newRow("duplicates kept, in order")
        << QByteArray("GET / HTTP/1.1\r\nVia: 1.1 a\r\nX: 1\r\nvia: 1.0 b\r\n\r\n") << complete << QByteArray("GET")
        << QByteArray("/") << QByteArray("HTTP/1.1") << L{"Via", "1.1 a", "X", "1", "via", "1.0 b"} << 0;
    // Spaces and tabs go from both ends of a value. Y, with nothing after its colon, and Z, with
    // blanks alone, still give a header with an empty value.
    QTest::newRow("values trimmed, inner blanks kept")
        << QByteArray("GET / HTTP/1.1\r\nX: \t a \t b \t\r\nY:\r\nZ:   \r\n\r\n") << complete << QByteArray("GET")
        << QByteArray("/") << QByteArray("HTTP/1.1") << L{"X", "a \t b", "Y", "", "Z", ""} << 0;
    QTest::newRow("HTTP/1.0, lines ended by LF alone")
        << QByteArray("HEAD / HTTP/1.0\nA: b\n\n") << complete << QByteArray("HEAD") << QByteArray("/")
        << QByteArray("HTTP/1.0") << L{"A", "b"} << 0;
    QTest::newRow("empty lines before the request line")
        << QByteArray("\r\n\n\r\nGET / HTTP/1.1\r\n\r\n") << complete << QByteArray("GET") << QByteArray("/")
        << QByteArray("HTTP/1.1") << L{} << 0;
    // C3 A9 is a valid UTF-8 pair and FF FE can never be UTF-8; both must come through byte for
    // byte.
    QTest::newRow("bytes 0x80-0xFF in the target and a value")
        << QByteArray("GET /\xc3\xa9 HTTP/1.1\r\nX: \xff\xfe caf\xe9\r\n\r\n") << complete << QByteArray("GET")
        << QByteArray("/\xc3\xa9") << QByteArray("HTTP/1.1") << L{"X", "\xff\xfe caf\xe9"} << 0;
    QTest::newRow("any method, an absolute target")
        << QByteArray("PROPFIND http://a.example/b HTTP/1.1\r\n\r\n") << complete << QByteArray("PROPFIND")
        << QByteArray("http://a.example/b") << QByteArray("HTTP/1.1") << L{} << 0;
    QTest::newRow("a body after the head is only counted")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody") << complete << QByteArray("POST")
        << QByteArray("/") << QByteArray("HTTP/1.1") << L{"Content-Length", "4"} << 4;

    QTest::newRow("nothing yet") << QByteArray() << needMore << QByteArray() << QByteArray() << QByteArray() << L{}
                                 << 0;
    // Bytes of an unfinished head belong to the head, so none count as coming after it.
    QTest::newRow("no empty line yet") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n") << needMore << QByteArray()
                                       << QByteArray() << QByteArray() << L{} << 0;
    QTest::newRow("the last LF missing") << QByteArray("GET / HTTP/1.1\r\n\r") << needMore << QByteArray()
                                         << QByteArray() << QByteArray() << L{} << 0;

    // Told at the first wrong byte: what follows it is only counted.
    const auto badRow = [&](const char *name, const QByteArray &bytes, int wrongByteAt) {
        // The wrong byte itself belongs to the head. "GET /" with two CRLFs is 9 bytes and goes
        // wrong at offset 5, so 9 - 5 - 1 = 3 bytes come after.
        QTest::newRow(name) << bytes << bad << QByteArray() << QByteArray() << QByteArray() << L{}
                            << int(bytes.size()) - wrongByteAt - 1;
    };
    // The length is given because the literal holds a NUL, where a plain C string would end.
    badRow("a TLS hello", QByteArray("\x16\x03\x01\x02\x00\x01", 6), 0);
    badRow("a NUL first", QByteArray("\0GET / HTTP/1.1\r\n\r\n", 19), 0);
    badRow("no version (HTTP/0.9)", "GET /\r\n\r\n", 5);
    badRow("a version in lower case", "GET / http/1.1\r\n\r\n", 6);
    badRow("HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", 11);
    badRow("HTTP/1.10", "GET / HTTP/1.10\r\n\r\n", 14);
    badRow("HTTP/1. cut short", "GET / HTTP/1.\r\n\r\n", 13);
    badRow("two spaces after the method", "GET  / HTTP/1.1\r\n\r\n", 4);
    badRow("a control byte in the target", "GET /\x01 HTTP/1.1\r\n\r\n", 5);
    // The CR at 14 may still start a line end; only the H at 15 proves it bare.
    badRow("a bare CR ending the request line", "GET / HTTP/1.1\rHost: a\r\n\r\n", 15);
    badRow("a bare CR in a value", "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", 21);
    badRow("a NUL in a value", QByteArray("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 27), 20);
    badRow("DEL in a value", "GET / HTTP/1.1\r\nX: a\x7f\r\n\r\n", 20);
    badRow("a space before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", 20);
    // The space at 22 opens the line after X, where a header name must start, so folding is
    // refused and not joined to the value.
    badRow("a folded line", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", 22);
    badRow("a line without a colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", 20);
    badRow("a header without a name", "GET / HTTP/1.1\r\n: a\r\n\r\n", 16);
    badRow("a bare CR before the end", "GET / HTTP/1.1\r\n\rX", 17);
    badRow("a control byte in the method", "BAD\x01 / HTTP/1.1\r\n\r\n", 3);
}

void TestJudgeRequestReader::read_givesTheHeadOrWhyNot()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, state);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, version);
    QFETCH(QByteArrayList, headers);
    QFETCH(int, bytesAfter);

    // Filled by position, so the order here must follow the members of Outcome.
    const Outcome expected{State(state), method, target, version, headers, bytesAfter};
    QCOMPARE(readInPieces(bytes, {}), expected);
    // Any split gives the same: every cut in two, and a byte at a time.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut)
        QCOMPARE(readInPieces(bytes, {cut}), expected);
    // Three bytes give cuts 1 and 2, hence three reads of one byte. Empty input gives no cuts and
    // a single empty read.
    QList<qsizetype> everyByte;
    for (qsizetype cut = 1; cut < bytes.size(); ++cut)
        everyByte.append(cut);
    QCOMPARE(readInPieces(bytes, everyByte), expected);
}

void TestJudgeRequestReader::read_sizeLimit_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("headSize");

    const qsizetype most = JudgeRequestReader::kMostHeadBytes;
    QTest::newRow("a head of the most bytes") << headOfSize(most) << int(State::Complete) << int(most);
    // The final LF is the byte over the limit: the reader gives up with the full limit counted as
    // head and one byte after it.
    QTest::newRow("a head of one byte more") << headOfSize(most + 1) << int(State::TooLarge) << int(most);
    QTest::newRow("far more, without an end")
        << QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(64 * 1024, 'a') << int(State::TooLarge) << int(most);
    // The control byte sits at offset 19, so the head counts 20 bytes. The fault must win although
    // the input runs on far past the limit.
    QTest::newRow("a fault before the limit")
        << QByteArray("GET / HTTP/1.1\r\nX: \x01") + QByteArray(64 * 1024, 'a') << int(State::Bad) << 20;
}

void TestJudgeRequestReader::read_sizeLimit()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, state);
    QFETCH(int, headSize);

    // Whole, in a few pieces across the limit, and a byte at a time.
    for (const qsizetype piece : {bytes.size(), qsizetype(4000), qsizetype(1)}) {
        JudgeRequestReader reader;
        // The reads go on after the reader has settled on a state, which must then stay as it is
        // while later bytes are counted. The last piece is cut to what is left.
        for (qsizetype from = 0; from < bytes.size(); from += piece)
            reader.read(QByteArrayView(bytes).sliced(from, qMin(piece, bytes.size() - from)));
        QCOMPARE(int(reader.state()), state);
        QCOMPARE(reader.headSize(), qsizetype(headSize));
        // No byte is lost or counted twice: in the row with the early fault, 20 + 65536 make up
        // the whole input.
        QCOMPARE(reader.headSize() + reader.bytesAfter(), bytes.size());
    }
}

QTEST_GUILESS_MAIN(TestJudgeRequestReader)
#include "tst_judgerequestreader.moc"
