#pragma once
// Pixel-art pictures on screens of any pixel density: a picture is only ever enlarged by a whole
// factor, pixel for pixel, never smoothed; on a screen of 1.5 device pixels a point it is drawn at
// the whole factor below (1), centred, rather than blurred.

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>

namespace tamblewick {

// The largest whole factor by which a picture of `picture` pixels fits `devicePixels`, at least 1.
int wholeFactor(const QSize& picture, const QSize& devicePixels) noexcept;

// A pixmap as large as `area` (in points) at `ratio` device pixels a point, holding the picture
// enlarged by the largest whole factor that fits, centred; where even one picture pixel a device
// pixel does not fit, cut evenly on both sides.
QPixmap crispPicture(const QImage& picture, const QSize& area, qreal ratio);

// An icon that draws the picture so at any size and ratio; `disabled`, where given, is its
// disabled look.
QIcon crispIcon(const QImage& picture, const QImage& disabled = QImage());

} // namespace tamblewick
