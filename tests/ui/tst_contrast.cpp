// SPDX-License-Identifier: MIT
#include "contrast.h"

#include <QTest>

// Checks the colour arithmetic of Contrast against tables of fixed colours: the ratio of two
// colours, the text colour that reads on several backgrounds, and the fill and text of a
// selection. Each test takes its rows from the function of the same name ending in _data, and
// fetches them by column name, so a column and its QFETCH variable must keep the same name and
// type. Only colour values are involved, so the tests run without an application object.
class TestContrast : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ratio_followsWcag_data();
    void ratio_followsWcag();
    void readable_keepsSystemColourWhereItReads_data();
    void readable_keepsSystemColourWhereItReads();
    void selection_keepsSystemHighlightWhereItStandsApart_data();
    void selection_keepsSystemHighlightWhereItStandsApart();
};

void TestContrast::ratio_followsWcag_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<qreal>("ratio");
    // The largest ratio there is: (1.0 + 0.05) / (0.0 + 0.05) = 21.
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("same colour") << QColor(255, 128, 0) << QColor(255, 128, 0) << 1.0;
    QTest::newRow("either order") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
    // WCAG's own example of a grey just short of 4.5:1 on white.
    QTest::newRow("#777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
    // The orange has a relative luminance of about 0.367, so 1.05 / 0.417 gives 2.52.
    QTest::newRow("white on the buttons' orange") << QColor(Qt::white) << QColor(255, 128, 0) << 2.52;
}

void TestContrast::ratio_followsWcag()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(qreal, ratio);
    // The table holds ratios rounded to two decimals (#777 on white is nearer 4.478), so an exact
    // comparison would fail.
    QVERIFY2(qAbs(Contrast::ratio(a, b) - ratio) < 0.01, qPrintable(QString::number(Contrast::ratio(a, b))));
}

void TestContrast::readable_keepsSystemColourWhereItReads_data()
{
    QTest::addColumn<QColor>("system");
    QTest::addColumn<QColor>("readable");
    const QColor orange(255, 128, 0);
    QTest::newRow("black") << QColor(Qt::black) << QColor(Qt::black);
    QTest::newRow("GNOME's dark grey") << QColor(0x2e, 0x34, 0x36) << QColor(0x2e, 0x34, 0x36);
    QTest::newRow("navy") << QColor(0, 0, 0x80) << QColor(0, 0, 0x80);
    // From here on the system colour is too close to the orange, white reaching only 2.52:1 and
    // mid grey about 1.6:1, and black takes its place.
    QTest::newRow("white") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("mid grey") << QColor(0x80, 0x80, 0x80) << QColor(Qt::black);
    QTest::newRow("yellow") << QColor(Qt::yellow) << QColor(Qt::black);
}

void TestContrast::readable_keepsSystemColourWhereItReads()
{
    QFETCH(QColor, system);
    QFETCH(QColor, readable);
    // On every fixed background at once: the buttons' orange is the darkest.
    QCOMPARE(Contrast::readable(system, {QColor(255, 192, 128), QColor(255, 128, 0), QColor(255, 224, 192)}), readable);
}

void TestContrast::selection_keepsSystemHighlightWhereItStandsApart_data()
{
    QTest::addColumn<QColor>("highlight");
    QTest::addColumn<QColor>("highlightedText");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("text");
    const QColor peach(255, 224, 192);
    // In the first three rows the highlight differs enough from the peach background, and the
    // system's pair comes back unchanged.
    QTest::newRow("Fusion's blue") << QColor(0x30, 0x8c, 0xc6) << QColor(Qt::white) << QColor(0x30, 0x8c, 0xc6)
                                   << QColor(Qt::white);
    QTest::newRow("Breeze's light blue") << QColor(0x3d, 0xae, 0xe9) << QColor(Qt::white) << QColor(0x3d, 0xae, 0xe9)
                                         << QColor(Qt::white);
    QTest::newRow("Adwaita dark's blue") << QColor(0x15, 0x53, 0x9e) << QColor(Qt::white) << QColor(0x15, 0x53, 0x9e)
                                         << QColor(Qt::white);
    // White and pale blue nearly vanish on peach, at about 1.26:1 and 1.01:1. Fill and text are
    // then replaced together: black, with the background colour as text.
    QTest::newRow("white") << QColor(Qt::white) << QColor(Qt::black) << QColor(Qt::black) << peach;
    QTest::newRow("pale blue") << QColor(0xcc, 0xe8, 0xff) << QColor(Qt::black) << QColor(Qt::black) << peach;
}

void TestContrast::selection_keepsSystemHighlightWhereItStandsApart()
{
    QFETCH(QColor, highlight);
    QFETCH(QColor, highlightedText);
    QFETCH(QColor, fill);
    QFETCH(QColor, text);
    const Contrast::Selection selection = Contrast::selection(highlight, highlightedText, QColor(255, 224, 192));
    QCOMPARE(selection.fill, fill);
    QCOMPARE(selection.text, text);
}

QTEST_APPLESS_MAIN(TestContrast)
#include "tst_contrast.moc"
