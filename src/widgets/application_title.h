#pragma once
// The application title: the text of the taskbar button and the caption of every box the program
// shows, set before any window exists.

#include <QString>

namespace tamblewick {

inline QString applicationTitle() { return QStringLiteral("Tamblewick 1.0"); }
inline QString productVersion() { return QStringLiteral("1.0.0.0"); }

} // namespace tamblewick
