#pragma once
// Which window system the program runs on. In a Wayland session that also offers an X server
// (XWayland), the program runs as an X11 client: a Wayland compositor takes neither a window's
// place nor its allowed actions from the client, while the desktop's X11 window manager is sent
// the designed place and a frame without maximise. A platform the user names wins: Qt's own
// QT_QPA_PLATFORM or -platform. A session without an X server gets the native Wayland client.

#include <string>
#include <vector>

namespace tamblewick {

// What of the session the choice reads; an unset variable is empty.
struct SessionVariables {
    std::string qpaPlatform; // QT_QPA_PLATFORM
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string sessionType; // XDG_SESSION_TYPE
    std::string display; // DISPLAY
};

SessionVariables sessionVariables();

// The platforms to ask Qt for, in order of preference ("xcb;wayland": X11, and Wayland should the
// X server not answer), or empty when Qt's own choice stands.
std::string preferredPlatform(const std::vector<std::string>& arguments, const SessionVariables& session);

// The program's arguments as Qt's application object is to get them: as given, with "-platform"
// and the preferred platforms added when there are any. Lives as long as the application object,
// which keeps the count and the pointers it was given.
class PlatformArguments {
public:
    PlatformArguments(int argc, char** argv, const SessionVariables& session);
    PlatformArguments(const PlatformArguments&) = delete;
    PlatformArguments& operator=(const PlatformArguments&) = delete;

    int& count() noexcept { return count_; }
    char** values() noexcept { return pointers_.data(); }

private:
    std::vector<std::string> arguments_;
    std::vector<char*> pointers_;
    int count_ = 0;
};

} // namespace tamblewick
