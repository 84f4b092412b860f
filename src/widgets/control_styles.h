#pragma once
// Looks that single controls take from styles of their own: a slider thumb of fixed length (and
// tick marks legible on dark desktops), and a progress bar drawn in segments. Each style belongs to an owner that has
// to outlive the control: the control's window, whose children are destroyed before the styles made after them.

#include <QProxyStyle>

class QProgressBar;
class QSlider;
class QStyleOptionSlider;

namespace tamblewick {

class SliderThumbStyle : public QProxyStyle {
    Q_OBJECT
public:
    SliderThumbStyle(int thumbLength, QObject* owner);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

    // On a dark palette the tick marks, which the style draws in a shade of the window's own
    // colour, are drawn in one that stands out from it at least 3:1.
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

private:
    void drawTickMarks(const QStyleOptionSlider& slider, QPainter& painter, const QWidget* widget) const;

    int thumbLength_;
};

void setThumbLength(QSlider& slider, int thumbLength, QObject& owner);

// Draws a progress bar's filled part as blocks with gaps between them, each block two thirds as
// wide as the bar is high; the rest of the bar as the application's style draws it.
class SegmentedBarStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit SegmentedBarStyle(QObject* owner);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

void setSegmentedLook(QProgressBar& bar, QObject& owner);

} // namespace tamblewick
