#pragma once
// Windows centred on the screen with their frame, before they are first shown: Qt knows a frame
// only once the window manager has drawn it, after the window shows, so an X11 window manager is
// asked beforehand (_NET_REQUEST_FRAME_EXTENTS) what frame it will give the window.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace tamblewick {

// The frame the window manager will put around the top-level window, in the window's units, as
// it tells before the window shows; none where it tells nothing within a moment or there is no
// window manager. Other window systems than X11 give what Qt knows of the frame once the native
// window is made. Makes the window's native window.
QMargins expectedFrameMargins(QWidget& window);

// The top-left of a frame of the size centred in `screen`, kept on it where it is larger.
QPoint centredFramePlace(const QRect& screen, const QSize& frame) noexcept;

// Moves the window, not yet shown, so that it stands with its frame in the middle of `screen`.
void centreWithFrame(QWidget& window, const QRect& screen);

} // namespace tamblewick
