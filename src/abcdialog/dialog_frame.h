#pragma once
// The frame of the folder dialog's windows: a title with a close box, no resizing, no minimise
// or maximise box.

#include <Qt>

namespace tamblewick {

inline constexpr Qt::WindowFlags fixedDialogFrame = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
    | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

} // namespace tamblewick
