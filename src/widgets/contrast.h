#pragma once
// Colours that stay legible on dark desktops: where the desktop's palette is dark, a colour the
// design fixes for a light window is lightened until it stands out enough from its background.

#include <QColor>

class QPalette;

namespace tamblewick {

// A palette whose window colour has a lightness below one half.
bool isDarkPalette(const QPalette& palette);

// The contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& first, const QColor& second);

// The colour itself where its contrast with the background is at least `ratio`; else the colour
// mixed toward white (on a dark background) or black, as little as gives that contrast.
QColor withContrast(const QColor& colour, const QColor& background, double ratio);

} // namespace tamblewick
