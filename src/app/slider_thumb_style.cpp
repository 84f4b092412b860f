#include "app/slider_thumb_style.h"

#include <QSlider>

namespace tamblewick {

SliderThumbStyle::SliderThumbStyle(int thumbLength, QObject* owner)
    : thumbLength_(thumbLength) // drawn otherwise as the application's style draws it
{
    setParent(owner);
}

int SliderThumbStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == PM_SliderLength)
        return thumbLength_;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void setThumbLength(QSlider& slider, int thumbLength, QObject& owner)
{
    slider.setStyle(new SliderThumbStyle(thumbLength, &owner)); // owned by `owner`
}

} // namespace tamblewick
