// SPDX-License-Identifier: MIT
#include "probe.h"

#include <QTest>

// Checks how Probe reads the status out of a proxy-style HTTP reply and how it builds the request
// text to send. Qt Test runs each private slot as a test, and a slot with a _data partner runs
// once for each row that partner adds. The rows hold input and expected output, which the test
// slot fetches by column name and compares with what Probe returns. The tests share no state, so
// their order doesn't matter.
class TestProbe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this with statusToken() by the _data suffix, so the two must be renamed
    // together.
    void statusToken_data();
    void statusToken();
    void request_isExactBytes();
    void request_withEmptyTarget_hasTwoSpaces();
    void request_lineBytes_data();
    void request_lineBytes();
};

void TestProbe::statusToken_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<bool>("working");

    QTest::newRow("1.0 200 OK") << QByteArray("HTTP/1.0 200 OK\r\nServer: x\r\n\r\nbody") << QByteArray("200") << true;
    QTest::newRow("1.1 200 established") << QByteArray("HTTP/1.1 200 Connection established\r\n") << QByteArray("200")
                                         << true;
    QTest::newRow("1.1 403") << QByteArray("HTTP/1.1 403 Forbidden\r\n") << QByteArray("403") << false;
    QTest::newRow("cut short") << QByteArray("HTTP/1.0 2") << QByteArray("2") << false;
    QTest::newRow("CR LF in front") << QByteArray("\r\nHTTP/1.0 200 OK\r\n") << QByteArray("200 O") << false;
    QTest::newRow("HTTP/2") << QByteArray("HTTP/2 200\r\n") << QByteArray("2") << false;
    QTest::newRow("space after slash") << QByteArray("HTTP/ 200 OK") << QByteArray() << false;
    QTest::newRow("no HTTP/") << QByteArray("<html>a page of text 200 OK</html>") << QByteArray() << false;
    QTest::newRow("lower case") << QByteArray("http/1.0 200 OK") << QByteArray() << false;
    QTest::newRow("no space after HTTP/") << QByteArray("HTTP/1.0") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray() << QByteArray() << false;
    QTest::newRow("200 for another URL") << QByteArray("HTTP/1.0 200 Moved elsewhere") << QByteArray("200") << true;
    QTest::newRow("status then NUL") << QByteArray("HTTP/1.1 200", 13) << QByteArray("200") << true;
    QTest::newRow("long version") << QByteArray("HTTP/1.10 200 OK") << QByteArray("200 ") << false;
}

void TestProbe::statusToken()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, token);
    QFETCH(bool, working);
    QCOMPARE(Probe::statusToken(data).toByteArray(), token);
    QCOMPARE(Probe::isWorking(data), working);
}

void TestProbe::request_isExactBytes()
{
    QCOMPARE(Probe::request(QStringLiteral("http://example.com/a")),
        QByteArray("GET http://example.com/a HTTP/1.0\r\nAccept: */*\r\nAccept: text/html\r\n\r\n"));
}

void TestProbe::request_withEmptyTarget_hasTwoSpaces()
{
    QVERIFY(Probe::request(QString()).startsWith("GET  HTTP/1.0\r\n"));
}

void TestProbe::request_lineBytes_data()
{
    QTest::addColumn<QString>("targetUrl");
    QTest::addColumn<QByteArray>("target"); // as the request line carries it

    // fromUtf16 without a length stops at the first NUL, so the NUL row is put together from QChar
    // values instead.
    const auto utf16 = [](const char16_t *text) { return QString::fromUtf16(text); };
    // U+0000 to U+001F and U+007F to U+009F are expected as one escaped byte, so U+0085 becomes
    // %85 and not the UTF-8 form %C2%85. A percent sign already in the URL isn't escaped again. A
    // host that IDNA refuses falls back to percent-encoded UTF-8, and a lone surrogate becomes
    // U+FFFD, written %EF%BF%BD.
    const struct
    {
        const char *name;
        QString url;
        // Held as bytes, so \xe4 in a literal is the single byte expected in the request.
        QByteArray target;
    } cases[] = {
        // Characters Latin-1 holds go out as they stand, spaces included.
        {"ordinary", "http://example.com/a?b=c#d", "http://example.com/a?b=c#d"},
        {"Latin-1 letters", QString::fromLatin1("http://h\xe4st.example/\xe9?q=\xfc"),
            "http://h\xe4st.example/\xe9?q=\xfc"},
        {"spaces and case", "http:// Example.com/a b", "http:// Example.com/a b"},
        {"scheme twice", "http://https://x", "http://https://x"},
        {"percent signs kept", "http://x/%0A%zz", "http://x/%0A%zz"},
        // No control character can end the line or start a header.
        {"trailing line feed", "http://example.com/page\n", "http://example.com/page%0A"},
        {"injected headers", "http://x HTTP/1.0\r\nX-Injected: yes\r\n\r\n",
            "http://x HTTP/1.0%0D%0AX-Injected: yes%0D%0A%0D%0A"},
        {"tab, 0x01, ESC, DEL", "http://x/\t\x01\x1b\x7f", "http://x/%09%01%1B%7F"},
        {"NUL", QStringLiteral("http://x/a") + QChar(0) + u'b', "http://x/a%00b"},
        {"C1 controls", utf16(u"http://x/\u0080\u0085\u009f\u00a0"), "http://x/%80%85%9F\xa0"},
        {"control in the host", "http://a\nb.example/", "http://a%0Ab.example/"},
        // Beyond Latin-1: the host by IDNA, the rest as percent-encoded UTF-8.
        {"IDN host and path",
            utf16(u"http://\u043f\u0440\u0438\u043c\u0435\u0440.\u0440\u0444/"
                  u"\u0441\u0442\u0440\u0430\u043d\u0438\u0446\u0430"),
            "http://xn--e1afmkfd.xn--p1ai/%D1%81%D1%82%D1%80%D0%B0%D0%BD%D0%B8%D1%86%D0%B0"},
        {"IDN host, Latin-1 and upper case in it", utf16(u"http://B\u00fccher.\u0420\u0424"),
            "http://xn--bcher-kva.xn--p1ai"},
        {"user, port, query, fragment", utf16(u"http://\u044f@\u044f.example:8080/?q=\u044f#\u044f"),
            "http://%D1%8F@xn--41a.example:8080/?q=%D1%8F#%D1%8F"},
        {"ideographic full stop", utf16(u"http://\u043f\u0440\u0438\u043c\u0435\u0440\u3002\u0440\u0444/"),
            "http://xn--e1afmkfd.xn--p1ai/"},
        {"euro sign", utf16(u"http://x/\u20ac"), "http://x/%E2%82%AC"},
        {"outside the BMP", utf16(u"http://x/\U0001F600"), "http://x/%F0%9F%98%80"},
        {"halves of surrogate pairs", QStringLiteral("http://x/") + QChar(0xd83d) + u'a' + QChar(0xde00),
            "http://x/%EF%BF%BDa%EF%BF%BD"},
        {"two-byte UTF-8", utf16(u"http://x/\u0100\u07ff"), "http://x/%C4%80%DF%BF"},
        {"host IDNA refuses", utf16(u"http://a b.\u0440\u0444/"), "http://a b.%D1%80%D1%84/"},
        {"control and IDN in the host", utf16(u"http://a\tb.\u0440\u0444/"), "http://a%09b.%D1%80%D1%84/"},
        {"IPv6 literal", utf16(u"http://[::1]:80/\u044f"), "http://[::1]:80/%D1%8F"},
        {"no scheme", utf16(u"\u0440\u0444/\n"), "%D1%80%D1%84/%0A"},
    };
    for (const auto &c : cases)
        QTest::newRow(c.name) << c.url << c.target;
}

void TestProbe::request_lineBytes()
{
    QFETCH(QString, targetUrl);
    QFETCH(QByteArray, target);

    const QByteArray bytes = Probe::request(targetUrl);
    QCOMPARE(bytes, "GET " + target + " HTTP/1.0\r\nAccept: */*\r\nAccept: text/html\r\n\r\n");
}

// Runs the tests without creating an application object. The moc output is included below because
// the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TestProbe)
#include "tst_probe.moc"
