/*
 * Asks an X11 window manager how thick a frame it will draw, then places the window so that frame
 * and inside together are centred. The request goes to the root window as a client message, and
 * the answer is polled from a property of the window, whose native window must therefore exist
 * first. Polling blocks the calling thread, for about 300 milliseconds at worst. Where no answer
 * comes, the margins are zero.
 */
#include "widgets/frame_placement.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

namespace tamblewick {
namespace {

// How long the window manager is given to answer; a running one answers within milliseconds.
constexpr auto answerWait = std::chrono::milliseconds(300);
constexpr auto pollPause = std::chrono::milliseconds(2);

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    // The 0 has the server create a name it does not know, so XCB_ATOM_NONE is left for a failed
    // request.
    xcb_intern_atom_reply_t* const reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return found;
}

// The property's 32-bit values, or none.
std::vector<std::uint32_t> cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                     xcb_atom_t type, std::uint32_t count)
{
    xcb_get_property_reply_t* const reply =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, count), nullptr);
    std::vector<std::uint32_t> values;
    // An absent property comes back with format 0 and so yields no values.
    if (reply != nullptr && reply->format == 32) {
        const auto* const data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The length is in bytes, and the values are copied out before the reply is freed.
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

bool supports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t hint)
{
    const std::vector<std::uint32_t> supported =
        cardinals(connection, root, atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 1024);
    return std::find(supported.begin(), supported.end(), hint) != supported.end();
}

} // namespace

QMargins expectedFrameMargins(QWidget& window)
{
    auto* const x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        // Other window systems tell what they know as the window is made, if anything.
        window.winId();
        return window.windowHandle() != nullptr ? window.windowHandle()->frameMargins() : QMargins();
    }
    xcb_connection_t* const connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_screen_t* const screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t request = atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(connection, "_NET_FRAME_EXTENTS");
    // Without the check for support, a manager that does not know the request would cost the full
    // wait.
    if (screen == nullptr || request == XCB_ATOM_NONE || !supports(connection, screen->root, request))
        return {};

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    // Sent to the root with the event masks a window manager listens for there.
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);

    const auto until = std::chrono::steady_clock::now() + answerWait;
    do {
        const std::vector<std::uint32_t> sides = cardinals(connection, id, extents, XCB_ATOM_CARDINAL, 4);
        if (sides.size() == 4) {
            // The screen's pixels: left, right, top, bottom.
            const qreal ratio = window.devicePixelRatioF();
            const auto units = [ratio](std::uint32_t pixels) { return static_cast<int>(std::lround(pixels / ratio)); };
            // QMargins takes left, top, right, bottom, hence the swapped middle: 2, 2, 60, 4 at
            // ratio 2 becomes 1, 30, 1, 2.
            return {units(sides[0]), units(sides[2]), units(sides[1]), units(sides[3])};
        }
        std::this_thread::sleep_for(pollPause);
    } while (std::chrono::steady_clock::now() < until);
    return {};
}

QPoint centredFramePlace(const QRect& screen, const QSize& frame) noexcept
{
    // A larger frame would give a negative offset; 0 puts its top-left corner at the screen's.
    return {screen.left() + std::max(0, (screen.width() - frame.width()) / 2),
            screen.top() + std::max(0, (screen.height() - frame.height()) / 2)};
}

void centreWithFrame(QWidget& window, const QRect& screen)
{
    const QMargins frame = expectedFrameMargins(window);
    const QSize outer = window.size().grownBy(frame);
    // A move is taken to be the frame's by as much of the frame as Qt already knows of (on X11
    // before the first showing: nothing); the rest is the inside's offset.
    const QPoint known = window.geometry().topLeft() - window.pos();
    // An 800 by 600 window with margins of 30 above and 2 on the other sides is 804 by 632
    // outside, placed at 558, 224 on a 1920 by 1080 screen. With no frame known to Qt the move
    // goes to 560, 254; with all of it known, to 558, 224.
    window.move(centredFramePlace(screen, outer) + QPoint(frame.left(), frame.top()) - known);
}

} // namespace tamblewick
