// SPDX-License-Identifier: MIT
#include "artwork.h"
#include "frmproxy.h"
#include "look.h"
#include "titlebarlabel.h"

#include <QCursor>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSet>
#include <QTest>

namespace {

// The mean difference of two images of one size, per colour channel.
double meanDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    qint64 sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
        }
    }
    return double(sum) / (double(x.width()) * x.height() * 3);
}

} // namespace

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
    void logo_madeForEachPixelRatio_data();
    void logo_madeForEachPixelRatio();
    void pointer_madeForEachPixelRatio_data();
    void pointer_madeForEachPixelRatio();
    void window_usesImagesForItsPixelRatio();
};

void TestAssets::resource_loadsAtItsSize_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    for (int side : {16, 24, 32, 48, 64, 128})
        QTest::addRow("icon%d", side) << QStringLiteral(":/gatelark/icon%1.png").arg(side) << QSize(side, side);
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
    QCOMPARE(icon.availableSizes(), (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}}));
    for (int side : {16, 24, 32, 48, 64, 128}) {
        const QString path = QStringLiteral(":/gatelark/icon%1.png").arg(side);
        const QImage shown = icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(shown, QPixmap(path).toImage().convertToFormat(QImage::Format_ARGB32));
    }
}

// The ratios desktops scale by: 100%, 125%, 150%, 200% and 300%.
static void addPixelRatios()
{
    QTest::addColumn<qreal>("ratio");
    for (const qreal ratio : {1.0, 1.25, 1.5, 2.0, 3.0})
        QTest::addRow("%g", ratio) << ratio;
}

void TestAssets::logo_madeForEachPixelRatio_data()
{
    addPixelRatios();
}

void TestAssets::logo_madeForEachPixelRatio()
{
    QFETCH(qreal, ratio);
    const QPixmap logo = Artwork::logo(ratio);
    QCOMPARE(logo.devicePixelRatio(), ratio);
    QCOMPARE(logo.size(), QSize(qRound(245 * ratio), qRound(69 * ratio)));
    const QImage bitmap = QImage(":/gatelark/logo.png").convertToFormat(QImage::Format_ARGB32);
    const QImage image = logo.toImage().convertToFormat(QImage::Format_ARGB32);
    if (ratio == 1.0) {
        QCOMPARE(image, bitmap); // every pixel as it always was
        return;
    }
    // The same picture: brought back to 245 x 69 it differs from the bitmap
    // by antialiasing only...
    QVERIFY2(meanDifference(image.scaled(bitmap.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation), bitmap) < 6,
        "not the banner");
    // ...but drawn at this size, not the bitmap enlarged, smoothly or not.
    for (const Qt::TransformationMode mode : {Qt::SmoothTransformation, Qt::FastTransformation}) {
        const double fromBitmap = meanDifference(image, bitmap.scaled(image.size(), Qt::IgnoreAspectRatio, mode));
        QVERIFY2(fromBitmap > 1.5, qPrintable(QString::number(fromBitmap)));
    }
}

void TestAssets::pointer_madeForEachPixelRatio_data()
{
    addPixelRatios();
}

void TestAssets::pointer_madeForEachPixelRatio()
{
    QFETCH(qreal, ratio);
    const QCursor cursor = Look::customPointer(ratio);
    QCOMPARE(cursor.shape(), Qt::BitmapCursor);
    QCOMPARE(cursor.hotSpot(), QPoint(0, 0)); // the same logical point, the tip
    const QPixmap pixmap = cursor.pixmap();
    QCOMPARE(pixmap.devicePixelRatio(), ratio);
    const int side = qRound(32 * ratio);
    QCOMPARE(pixmap.size(), QSize(side, side));
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage bitmap = QPixmap(":/gatelark/pointer.png").toImage().convertToFormat(QImage::Format_ARGB32);
    if (ratio == 1.0) {
        QCOMPARE(image, bitmap);
        return;
    }
    // Enlarged pixel by pixel: every device pixel is one of the art's own
    // colours, none a blur of two, and the tip is where it was.
    QSet<QRgb> art;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x)
            art.insert(bitmap.pixel(x, y));
    }
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            QVERIFY2(
                art.contains(image.pixel(x, y)), qPrintable(QStringLiteral("device pixel (%1, %2)").arg(x).arg(y)));
    }
    QCOMPARE(image.pixel(0, 0), bitmap.pixel(0, 0));
}

void TestAssets::window_usesImagesForItsPixelRatio()
{
    // Run once at ratio 1 and once at 2 (tst_assets_scaled).
    frmproxy window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const qreal ratio = window.devicePixelRatioF();
    QCOMPARE(window.Picture1->pixmap().devicePixelRatio(), ratio);
    QCOMPARE(window.Picture1->pixmap().size(), QSize(qRound(245 * ratio), qRound(69 * ratio)));
    QCOMPARE(window.Picture1->contentsRect().size(), QSize(245, 69));
    for (QWidget *background : {static_cast<QWidget *>(&window), static_cast<QWidget *>(window.Frame1),
             static_cast<QWidget *>(window.lblbar)}) {
        QCOMPARE(background->cursor().pixmap().devicePixelRatio(), ratio);
        QCOMPARE(background->cursor().hotSpot(), QPoint(0, 0));
    }
    // The banner is drawn from the image for this ratio, one to one.
    const QImage shot
        = window.Picture1->grab(window.Picture1->contentsRect()).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shot, window.Picture1->pixmap().toImage().convertToFormat(QImage::Format_ARGB32));
}

QTEST_MAIN(TestAssets)
#include "tst_assets.moc"
