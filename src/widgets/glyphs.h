#pragma once
// Button glyphs from bitmaps: the colour of the bitmap's bottom-left pixel is drawn transparent.

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tamblewick {

QPixmap transparentGlyph(const QString& bitmapPath);

// One glyph for every state; the disabled look is derived from it by the style.
QIcon singleGlyph(const QString& bitmapPath);

// A bitmap of two square images side by side: the first is the normal and pressed look, the
// second the disabled look. Transparency comes from the bottom-left pixel of the whole bitmap.
QIcon twoStateGlyph(const QString& bitmapPath);

} // namespace tamblewick
