#pragma once
// The application title: the text of the taskbar button (the main window's title) and the caption
// of every box the program shows. It is deliberately not Qt's application display name, which Qt
// appends to the title of every window it hands to the window system.

#include <QString>

namespace tamblewick {

inline QString applicationTitle()
{
    return QStringLiteral("Tamblewick 1.0");
}
inline QString productVersion()
{
    return QStringLiteral("1.0.0.0");
}

} // namespace tamblewick
