#pragma once
// The pictures compiled into the program. The window library is static, so the program registers
// them itself before a window loads one.

#include <QString>

namespace tamblewick {

void registerResources();

namespace picture {
inline QString logo()
{
    return QStringLiteral(":/tamblewick/logo.bmp");
}
inline QString folderGlyph()
{
    return QStringLiteral(":/tamblewick/folder.bmp");
}
inline QString aboutGlyph()
{
    return QStringLiteral(":/tamblewick/about.bmp");
}
inline QString programIcon()
{
    return QStringLiteral(":/tamblewick/tamblewick.png");
}
} // namespace picture

} // namespace tamblewick
