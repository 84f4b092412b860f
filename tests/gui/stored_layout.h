#pragma once
// The stored layout as the window should show it under its font, worked out here independently
// of the program's own scaling so that the tests check it rather than restate it.

#include <QRect>

namespace tamblewick::test {

// value * text height / 16, rounded to nearest: the stored layout under the window's font.
inline int scaled(int designed, int textHeight)
{
    return (designed * textHeight + 8) / 16;
}

inline QRect scaled(const QRect& designed, int textHeight)
{
    return {scaled(designed.x(), textHeight), scaled(designed.y(), textHeight), scaled(designed.width(), textHeight),
            scaled(designed.height(), textHeight)};
}

} // namespace tamblewick::test
