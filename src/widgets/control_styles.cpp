/*
 * Draws sliders and progress bars through proxy styles that change a few details and leave the
 * rest to the application's style. The slider style fixes the thumb's length, and the tick marks
 * are placed by asking for that same metric, so marks and thumb stay in step. The bar style paints
 * only the filled part. QWidget::setStyle takes no ownership, so each style is parented to an
 * owner instead.
 */
#include "widgets/control_styles.h"

#include "widgets/contrast.h"

#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QStyleOptionProgressBar>
#include <QStyleOptionSlider>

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

void SliderThumbStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                          const QWidget* widget) const
{
    const auto* const slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    // Only a slider with tick marks on a dark palette goes further; the cast gives null for an
    // option of another type.
    if (control != CC_Slider || slider == nullptr || !slider->subControls.testFlag(SC_SliderTickmarks)
        || !isDarkPalette(slider->palette)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The ticks are taken out of a copy of the option, so the base style does not draw its own
    // over these. The marks go first, so that groove and thumb are painted on top.
    QStyleOptionSlider withoutTicks(*slider);
    withoutTicks.subControls &= ~SC_SliderTickmarks;
    drawTickMarks(*slider, *painter, widget);
    QProxyStyle::drawComplexControl(control, &withoutTicks, painter, widget);
}

// The marks where the application's style puts them: one a step, from the thumb's centre at the
// minimum to its centre at the maximum, the end marks a pixel shorter.
void SliderThumbStyle::drawTickMarks(const QStyleOptionSlider& slider, QPainter& painter, const QWidget* widget) const
{
    const QColor background = slider.palette.color(QPalette::Window);
    const QColor shade = background.darker(140); // the style's own tick colour
    constexpr double tickContrast = 3.0;
    const bool horizontal = slider.orientation == Qt::Horizontal;
    const int tickSize = proxy()->pixelMetric(PM_SliderTickmarkOffset, &slider, widget);
    const int available = proxy()->pixelMetric(PM_SliderSpaceAvailable, &slider, widget);
    const int length = proxy()->pixelMetric(PM_SliderLength, &slider, widget);
    int interval = slider.tickInterval;
    // Without a set interval the single step serves, unless it moves the thumb less than 3 pixels:
    // on a range of 0 to 100 over 200 pixels a step of 1 takes 2, so the page step is used.
    if (interval <= 0) {
        interval = slider.singleStep;
        if (sliderPositionFromValue(slider.minimum, slider.maximum, interval, available)
                - sliderPositionFromValue(slider.minimum, slider.maximum, 0, available)
            < 3)
            interval = slider.pageStep;
    }
    // With an interval of zero the loop below would not advance.
    interval = std::max(1, interval);
    // The thumb's centre travels the slider's length less one thumb: at width 210 and thumb 10,
    // the middle of 0 to 100 lies at 100 + 5 = 105.
    const int span = (horizontal ? slider.rect.width() : slider.rect.height()) - length;
    const QRect area = slider.rect;
    painter.save();
    painter.setPen(withContrast(shade, background, tickContrast));
    // Counts in 64 bits, since adding the interval near the largest int would overflow.
    for (long long value = slider.minimum; value <= slider.maximum; value += interval) {
        const int at = static_cast<int>(value);
        const int position =
            sliderPositionFromValue(slider.minimum, slider.maximum, at, span, slider.upsideDown) + length / 2;
        // End marks begin 1 pixel from the edge and the others 2, while both reach to tickSize, so
        // the end marks are the longer ones.
        const int extra = (at == slider.minimum || at == slider.maximum) ? 1 : 2;
        if (horizontal) {
            if (slider.tickPosition & QSlider::TicksAbove)
                painter.drawLine(area.left() + position, area.top() + extra, area.left() + position,
                                 area.top() + tickSize);
            if (slider.tickPosition & QSlider::TicksBelow)
                painter.drawLine(area.left() + position, area.bottom() - extra, area.left() + position,
                                 area.bottom() - tickSize);
        } else {
            if (slider.tickPosition & QSlider::TicksAbove)
                painter.drawLine(area.left() + extra, area.top() + position, area.left() + tickSize,
                                 area.top() + position);
            if (slider.tickPosition & QSlider::TicksBelow)
                painter.drawLine(area.right() - extra, area.top() + position, area.right() - tickSize,
                                 area.top() + position);
        }
    }
    painter.restore();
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
    // A bar without a range, as when it shows only that it is busy, has no share to fill, and the
    // division below would be by zero.
    if (element != CE_ProgressBarContents || bar == nullptr || bar->maximum <= bar->minimum) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const QRect area = bar->rect.adjusted(1, 1, -1, -1);
    const long long span = static_cast<long long>(bar->maximum) - bar->minimum;
    // Progress below the minimum counts as none; 64 bits keep the differences from overflowing.
    const long long done = std::clamp<long long>(static_cast<long long>(bar->progress) - bar->minimum, 0, span);
    const int filled = static_cast<int>(area.width() * done / span);
    const int block = std::max(2, area.height() * 2 / 3);
    const int gap = 2;
    painter->save();
    painter->setClipRect(area);
    // Blocks are drawn whole, so the last may pass the filled width: with 90 pixels filled, blocks
    // of 12 start at 0, 14 and so on to 84, and the last ends at 96. The clip stops it at the
    // bar's inner edge.
    for (int x = 0; x < filled; x += block + gap)
        painter->fillRect(area.left() + x, area.top(), block, area.height(), bar->palette.brush(QPalette::Highlight));
    painter->restore();
}

void setSegmentedLook(QProgressBar& bar, QObject& owner)
{
    bar.setStyle(new SegmentedBarStyle(&owner)); // owned by `owner`
}

} // namespace tamblewick
