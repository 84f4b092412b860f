/*
 * Enlarges pictures by whole factors onto transparent canvases the size of the area in device
 * pixels. The icon engine sends painting and pixmap requests through one method, which picks the
 * normal picture, the given disabled one or a disabled look made by the style. The engine caches
 * nothing: each request renders afresh from the stored images.
 */
#include "widgets/crisp_pictures.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace tamblewick {
namespace {

QSize devicePixelsOf(const QSize& area, qreal ratio)
{
    return {static_cast<int>(std::lround(area.width() * ratio)), static_cast<int>(std::lround(area.height() * ratio))};
}

class CrispIconEngine final : public QIconEngine {
public:
    CrispIconEngine(const QImage& picture, const QImage& disabled) : picture_(picture), disabled_(disabled) {}

    QIconEngine* clone() const override { return new CrispIconEngine(picture_, disabled_); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        // The pixmap carries the device's ratio, so it covers the rect in points while holding one
        // pixel for each device pixel.
        painter->drawPixmap(rect.topLeft(), look(rect.size(), ratio, mode));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override { return look(size, 1.0, mode); }

    // QIcon asks for device pixels (the size in points times the ratio) and reads the ratio back
    // from the size it gets: a pixmap of just that size keeps it, one of another would be smoothed.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QPixmap pixmap = look(size, 1.0, mode);
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {picture_.size()}; }

    bool isNull() override { return picture_.isNull(); }

    QString key() const override { return QStringLiteral("tamblewick-crisp"); }

private:
    QPixmap look(const QSize& area, qreal ratio, QIcon::Mode mode) const
    {
        if (mode != QIcon::Disabled)
            return crispPicture(picture_, area, ratio);
        if (!disabled_.isNull())
            return crispPicture(disabled_, area, ratio);
        // The style alters the picture after it is enlarged, with the application's palette passed
        // in the option.
        QStyleOption option;
        option.palette = QApplication::palette();
        return QApplication::style()->generatedIconPixmap(QIcon::Disabled, crispPicture(picture_, area, ratio),
                                                          &option);
    }

    QImage picture_;
    QImage disabled_;
};

} // namespace

int wholeFactor(const QSize& picture, const QSize& devicePixels) noexcept
{
    // An empty picture would divide by zero below.
    if (picture.isEmpty())
        return 1;
    // Whole division rounds down and the tighter side decides: 16 by 16 in 40 by 60 gives min(2,
    // 3) = 2. A picture larger than the area gives 0, raised to 1.
    return std::max(1, std::min(devicePixels.width() / picture.width(), devicePixels.height() / picture.height()));
}

QPixmap crispPicture(const QImage& picture, const QSize& area, qreal ratio)
{
    const QSize devicePixels = devicePixelsOf(area, ratio);
    if (picture.isNull() || devicePixels.isEmpty())
        return {};
    // A 16-pixel picture in 24 points at ratio 1.5 has 36 device pixels, so it is doubled to 32
    // and starts at 2.
    const int factor = wholeFactor(picture.size(), devicePixels);
    const QImage enlarged = picture.scaled(picture.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QImage canvas(devicePixels, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The block ends the painter before the canvas is turned into a pixmap.
        QPainter painter(&canvas);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // Halves of an odd remainder go to the left and the top, where the picture starts.
        painter.drawImage((devicePixels.width() - enlarged.width()) / 2,
                          (devicePixels.height() - enlarged.height()) / 2, enlarged);
    }
    QPixmap pixmap = QPixmap::fromImage(canvas);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QIcon crispIcon(const QImage& picture, const QImage& disabled)
{
    // QIcon takes ownership of the engine.
    return QIcon(new CrispIconEngine(picture, disabled));
}

} // namespace tamblewick
