#pragma once
// Where a top-level window stands with its frame as the window system shows it. On X11 that is read
// from the X server, with the frame the window manager reports (_NET_FRAME_EXTENTS): Qt learns of
// the window manager's move only from an event it may handle well after the window is framed, and
// until then reports the place it had asked for.

#include <QGuiApplication>
#include <QRect>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

namespace tamblewick::test {
namespace x11 {

inline xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* const reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return found;
}

// The property's 32-bit values, of any type; none where it is not set.
inline std::vector<std::uint32_t> values(xcb_connection_t* connection, xcb_window_t window, const char* name)
{
    const xcb_atom_t property = atom(connection, name);
    if (property == XCB_ATOM_NONE)
        return {};
    xcb_get_property_reply_t* const reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 16), nullptr);
    std::vector<std::uint32_t> found;
    if (reply != nullptr && reply->format == 32) {
        const auto* const data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        found.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return found;
}

inline std::optional<xcb_window_t> parent(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_query_tree_reply_t* const reply = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (reply == nullptr)
        return std::nullopt;
    const xcb_window_t found = reply->parent;
    std::free(reply);
    return found;
}

} // namespace x11

// The window's frame on the screen, in the window's units, once it is there: on X11 with a window
// manager, once the window manager has taken the window in (WM_STATE), put it in its frame and
// told the frame's sides; nothing before.
inline std::optional<QRect> shownFrame(QWidget& window)
{
    if (!window.isVisible() || window.windowHandle() == nullptr || !window.windowHandle()->isExposed())
        return std::nullopt;
    auto* const native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (native == nullptr || native->connection() == nullptr)
        return window.frameGeometry();
    xcb_connection_t* const connection = native->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

    std::vector<std::uint32_t> sides{0, 0, 0, 0};
    if (!x11::values(connection, root, "_NET_SUPPORTING_WM_CHECK").empty()) {
        sides = x11::values(connection, id, "_NET_FRAME_EXTENTS");
        const std::optional<xcb_window_t> above = x11::parent(connection, id);
        if (x11::values(connection, id, "WM_STATE").empty() || !above || *above == root || sides.size() != 4)
            return std::nullopt;
    }
    xcb_get_geometry_reply_t* const size =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    xcb_translate_coordinates_reply_t* const place =
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr);
    std::optional<QRect> frame;
    if (size != nullptr && place != nullptr) {
        // The screen's pixels; the sides are left, right, top, bottom.
        const auto left = static_cast<int>(sides[0]);
        const auto top = static_cast<int>(sides[2]);
        const QRect pixels(place->dst_x - left, place->dst_y - top, size->width + left + static_cast<int>(sides[1]),
                           size->height + top + static_cast<int>(sides[3]));
        const qreal ratio = window.devicePixelRatioF();
        const auto units = [ratio](int value) { return static_cast<int>(std::lround(value / ratio)); };
        frame = QRect(units(pixels.x()), units(pixels.y()), units(pixels.width()), units(pixels.height()));
    }
    std::free(size);
    std::free(place);
    return frame;
}

// The window's frame once it is on the screen and has stood still for two looks in a row (a window
// manager may move and resize it as it frames it); none within the time.
inline std::optional<QRect> settledFrame(QWidget& window, int timeoutMs = 5000)
{
    std::optional<QRect> last;
    const bool settled = QTest::qWaitFor(
        [&] {
            const std::optional<QRect> now = shownFrame(window);
            const bool same = now && now == last;
            last = now;
            return same;
        },
        timeoutMs);
    return settled ? last : std::nullopt;
}

} // namespace tamblewick::test
