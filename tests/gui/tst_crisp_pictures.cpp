// Pixel art at any screen density: the pixmap's device pixels are the picture's, each repeated
// over a whole factor's square, centred in the area, cut evenly where the area is too small; and
// an icon hands out such pixmaps at the size and ratio asked for.

#include "widgets/crisp_pictures.h"

#include <QIcon>
#include <QImage>
#include <QtTest>

namespace {

// A picture with no two pixels alike, so a shifted, mirrored or smoothed copy shows.
QImage distinctPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb(40 + 20 * x, 30 + 25 * y, 200 - 10 * (x + y)));
    return picture;
}

// Where each device pixel of `shown` must come from: picture pixel ((x - left) / factor, (y - top)
// / factor) inside the picture, transparent outside it.
void expectEnlarged(const QImage& shown, const QImage& picture, int factor, int left, int top)
{
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const int px = x - left;
            const int py = y - top;
            const bool inside = px >= 0 && py >= 0 && px < picture.width() * factor && py < picture.height() * factor;
            const QRgb wanted = inside ? picture.pixel(px / factor, py / factor) : qRgba(0, 0, 0, 0);
            if (shown.pixel(x, y) != wanted)
                QFAIL(qPrintable(QStringLiteral("device pixel %1,%2 is %3, not %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(shown.pixel(x, y), 8, 16)
                                     .arg(wanted, 8, 16)));
        }
    }
}

} // namespace

class TestCrispPictures : public QObject {
    Q_OBJECT

private slots:
    void pictureFillsItsAreaByWholeFactors_data();
    void pictureFillsItsAreaByWholeFactors();
    void iconHandsOutWholeFactorPixmaps_data();
    void iconHandsOutWholeFactorPixmaps();
};

void TestCrispPictures::pictureFillsItsAreaByWholeFactors_data()
{
    QTest::addColumn<QSize>("area"); // in points
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("left"); // where the enlarged picture starts, in device pixels
    QTest::addColumn<int>("top");
    // The picture is 5 x 3.
    QTest::newRow("its own size") << QSize(5, 3) << 1.0 << 1 << 0 << 0;
    QTest::newRow("ratio 2: doubled") << QSize(5, 3) << 2.0 << 2 << 0 << 0;
    QTest::newRow("ratio 3: tripled") << QSize(5, 3) << 3.0 << 3 << 0 << 0;
    QTest::newRow("ratio 1.5: the whole factor below, centred") << QSize(6, 4) << 1.5 << 1 << 2 << 1;
    QTest::newRow("a larger area: the largest factor that fits") << QSize(17, 11) << 1.0 << 3 << 1 << 1;
    QTest::newRow("a smaller area: cut evenly") << QSize(3, 1) << 1.0 << 1 << -1 << -1;
}

void TestCrispPictures::pictureFillsItsAreaByWholeFactors()
{
    QFETCH(QSize, area);
    QFETCH(double, ratio);
    QFETCH(int, factor);
    QFETCH(int, left);
    QFETCH(int, top);
    const QImage picture = distinctPicture(5, 3);
    const QPixmap pixmap = tamblewick::crispPicture(picture, area, ratio);
    QCOMPARE(pixmap.devicePixelRatio(), ratio);
    QCOMPARE(pixmap.deviceIndependentSize().toSize(), area); // drawn as large as its control
    const QImage shown = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shown.size(), QSize(qRound(area.width() * ratio), qRound(area.height() * ratio)));
    expectEnlarged(shown, picture, factor, left, top);
}

void TestCrispPictures::iconHandsOutWholeFactorPixmaps_data()
{
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("offset");
    QTest::newRow("1") << 1.0 << 1 << 0;
    QTest::newRow("2") << 2.0 << 2 << 0;
    QTest::newRow("1.5") << 1.5 << 1 << 4; // 16 device pixels of 24, centred
}

void TestCrispPictures::iconHandsOutWholeFactorPixmaps()
{
    QFETCH(double, ratio);
    QFETCH(int, factor);
    QFETCH(int, offset);
    const QImage picture = distinctPicture(16, 16);
    const QIcon icon = tamblewick::crispIcon(picture);
    const QPixmap pixmap = icon.pixmap(QSize(16, 16), ratio);
    QCOMPARE(pixmap.devicePixelRatio(), ratio);
    expectEnlarged(pixmap.toImage().convertToFormat(QImage::Format_ARGB32), picture, factor, offset, offset);
}

QTEST_MAIN(TestCrispPictures)
#include "tst_crisp_pictures.moc"
