#include "widgets/control_styles.h"

#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QStyleOptionProgressBar>

#include <algorithm>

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

SegmentedBarStyle::SegmentedBarStyle(QObject* owner)
{
    setParent(owner);
}

void SegmentedBarStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const
{
    const auto* const bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
    if (element != CE_ProgressBarContents || bar == nullptr || bar->maximum <= bar->minimum) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const QRect area = bar->rect.adjusted(1, 1, -1, -1);
    const long long span = static_cast<long long>(bar->maximum) - bar->minimum;
    const long long done = std::clamp<long long>(static_cast<long long>(bar->progress) - bar->minimum, 0, span);
    const int filled = static_cast<int>(area.width() * done / span);
    const int block = std::max(2, area.height() * 2 / 3);
    const int gap = 2;
    painter->save();
    painter->setClipRect(area);
    for (int x = 0; x < filled; x += block + gap)
        painter->fillRect(area.left() + x, area.top(), block, area.height(), bar->palette.brush(QPalette::Highlight));
    painter->restore();
}

void setSegmentedLook(QProgressBar& bar, QObject& owner)
{
    bar.setStyle(new SegmentedBarStyle(&owner)); // owned by `owner`
}

} // namespace tamblewick
