#pragma once
// A slider whose thumb has a fixed length, whatever the length the style would give it.

#include <QProxyStyle>

class QSlider;

namespace tamblewick {

class SliderThumbStyle : public QProxyStyle {
    Q_OBJECT
public:
    SliderThumbStyle(int thumbLength, QObject* owner);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

private:
    int thumbLength_;
};

// Gives `slider` a thumb of `thumbLength` pixels. The style belongs to `owner`, which has to
// outlive the slider: the slider's window, made before the style, is the usual owner.
void setThumbLength(QSlider& slider, int thumbLength, QObject& owner);

} // namespace tamblewick
