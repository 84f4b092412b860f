/*
 * Measures contrast by luminance and mixes a colour toward white or black until it meets a wanted
 * ratio. Channels are made linear, weighed into a luminance and compared. Nothing is kept between
 * calls.
 */
#include "widgets/contrast.h"

#include <QPalette>

#include <algorithm>
#include <cmath>

namespace tamblewick {
namespace {

double linear(int channel)
{
    const double value = channel / 255.0;
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor& colour)
{
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) + 0.0722 * linear(colour.blue());
}

int mixed(int from, int to, int step, int steps)
{
    // Multiplies before dividing, so whole numbers suffice: 100 toward 255 at step 51 of 255 gives
    // 131.
    return from + (to - from) * step / steps;
}

} // namespace

bool isDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

double contrastRatio(const QColor& first, const QColor& second)
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor withContrast(const QColor& colour, const QColor& background, double ratio)
{
    // White gives the higher contrast below a luminance of about 0.18, black above it.
    const int toward = relativeLuminance(background) < 0.18 ? 255 : 0; // the far end from the background
    constexpr int steps = 255;
    for (int step = 0; step <= steps; ++step) {
        const QColor candidate(mixed(colour.red(), toward, step, steps), mixed(colour.green(), toward, step, steps),
                               mixed(colour.blue(), toward, step, steps));
        if (contrastRatio(candidate, background) >= ratio)
            return candidate;
    }
    // Reached only where even pure white or black falls short of the ratio.
    return QColor(toward, toward, toward);
}

} // namespace tamblewick
