#pragma once
// Stored layouts are in pixels for 96 pixels per inch and a text height of 16 pixels. A window
// scales its stored layout once, at creation, by the ratio of its font's actual text height
// to 16, so that the texts keep fitting their controls whatever font the system gives.

#include <QFont>
#include <QRect>

class QWidget;

namespace tamblewick {

class LayoutScale {
public:
    static constexpr int designedTextHeight = 16;

    explicit LayoutScale(int actualTextHeight) noexcept : actual_(actualTextHeight) {}

    // The text height of `font`: the height of a line holding the digit "0", ascent plus descent.
    static LayoutScale of(const QFont& font);

    int actualTextHeight() const noexcept { return actual_; }
    int apply(int designed) const noexcept; // rounded to the nearest pixel, halves away from 0
    QRect apply(const QRect& designed) const noexcept;
    QSize apply(const QSize& designed) const noexcept;

private:
    int actual_;
};

// The window's font: the stored family and weight, at the stored character height in pixels,
// which first follows the screen's pixels per inch in the ratio actual/96. Where "MS Sans Serif"
// is missing a family of its widths stands in, else the system's sans-serif choice; a face whose
// text at the stored height is lower than the designed face's is taken at the size (at most 3
// pixels larger) that gives the designed text height (Liberation Sans: 14 pixels for 13).
void applyDesignFont(QWidget& window, int designedPixelHeight);

// Scales the place and size of every named control of the window and the window's own size,
// which becomes fixed. Returns the scale used.
LayoutScale scaleStoredLayout(QWidget& window);

} // namespace tamblewick
