// SPDX-License-Identifier: MIT
#include "artwork.h"
#include "look.h"

#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QTest>

// The images are reached the way the windows reach them, through gatelark_ui,
// so a resource that does not make it into a linked executable fails here.
class TestAssets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resource_loadsAtItsSize_data();
    void resource_loadsAtItsSize();
    void iconImage_keeps16ColoursOfTheProgramsPalette_data();
    void iconImage_keeps16ColoursOfTheProgramsPalette();
    void pointer_tipIsTheTopLeftPixel();
    void customPointer_usesTheArrowWithItsHotSpot();
    void windowIcon_holdsEachImageAtItsOwnSize();
};

void TestAssets::resource_loadsAtItsSize_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("icon16") << ":/gatelark/icon16.png" << QSize(16, 16);
    QTest::newRow("icon32") << ":/gatelark/icon32.png" << QSize(32, 32);
    QTest::newRow("pointer") << ":/gatelark/pointer.png" << QSize(32, 32);
    QTest::newRow("logo") << ":/gatelark/logo.png" << QSize(245, 69);
}

void TestAssets::resource_loadsAtItsSize()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), size);
}

void TestAssets::iconImage_keeps16ColoursOfTheProgramsPalette_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("icon16") << ":/gatelark/icon16.png";
    QTest::newRow("icon32") << ":/gatelark/icon32.png";
}

// Colours are counted as ARGB values, with every fully transparent pixel
// counted as one and the same colour, transparency.
void TestAssets::iconImage_keeps16ColoursOfTheProgramsPalette()
{
    QFETCH(QString, path);
    const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!image.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            colours.insert(qAlpha(pixel) == 0 ? 0 : pixel);
        }
    }
    QVERIFY2(colours.size() <= 16, qPrintable(QString::number(colours.size())));
    QVERIFY(colours.contains(0)); // the icon is shaped, not a square
    for (const QColor &colour : {Look::kWindowColour, Look::kButtonColour, Look::kListColour})
        QVERIFY2(colours.contains(colour.rgba()), qPrintable(colour.name()));
}

void TestAssets::pointer_tipIsTheTopLeftPixel()
{
    const QImage pointer = QImage(":/gatelark/pointer.png").convertToFormat(QImage::Format_ARGB32);
    QVERIFY(pointer.hasAlphaChannel());
    QCOMPARE(qAlpha(pointer.pixel(0, 0)), 255);
    // An arrow that points to the top left, not a filled square: the other
    // three corners are clear.
    QCOMPARE(qAlpha(pointer.pixel(31, 31)), 0);
    QCOMPARE(qAlpha(pointer.pixel(31, 0)), 0);
    QCOMPARE(qAlpha(pointer.pixel(0, 31)), 0);
}

void TestAssets::customPointer_usesTheArrowWithItsHotSpot()
{
    const QCursor cursor = Look::customPointer();
    QCOMPARE(cursor.shape(), Qt::BitmapCursor);
    QCOMPARE(cursor.hotSpot(), QPoint(0, 0));
    QCOMPARE(cursor.pixmap().size(), QSize(32, 32));
}

void TestAssets::windowIcon_holdsEachImageAtItsOwnSize()
{
    const QIcon icon = Artwork::windowIcon();
    for (int side : {16, 32}) {
        const QString path = QStringLiteral(":/gatelark/icon%1.png").arg(side);
        const QImage shown = icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(shown, QImage(path).convertToFormat(QImage::Format_ARGB32));
    }
}

QTEST_MAIN(TestAssets)
#include "tst_assets.moc"
