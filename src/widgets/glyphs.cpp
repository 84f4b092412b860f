/*
 * Loads bitmaps, clears each pixel that matches the bottom-left one, and hands the result on as a
 * plain pixmap or a whole-factor icon. A bitmap that fails to load gives a null pixmap or icon.
 */
#include "widgets/glyphs.h"

#include "widgets/crisp_pictures.h"

#include <QImage>

namespace tamblewick {
namespace {

QImage withTransparentCorner(const QString& bitmapPath)
{
    QImage image(bitmapPath);
    if (image.isNull())
        return image;
    // The 32-bit format lets rows be read as QRgb and compared exactly, alpha included.
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb transparent = image.pixel(0, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        auto* const row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] == transparent)
                row[x] = qRgba(0, 0, 0, 0);
        }
    }
    return image;
}

} // namespace

QPixmap transparentGlyph(const QString& bitmapPath)
{
    return QPixmap::fromImage(withTransparentCorner(bitmapPath));
}

QIcon singleGlyph(const QString& bitmapPath)
{
    return crispIcon(withTransparentCorner(bitmapPath));
}

QIcon twoStateGlyph(const QString& bitmapPath)
{
    // Cleared before the split, so both squares share one transparent colour.
    const QImage both = withTransparentCorner(bitmapPath);
    if (both.isNull())
        return {};
    const int side = both.height();
    return crispIcon(both.copy(0, 0, side, side), both.copy(side, 0, side, side));
}

} // namespace tamblewick
