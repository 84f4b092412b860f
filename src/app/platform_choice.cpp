#include "app/platform_choice.h"

#include <algorithm>
#include <cstdlib>

namespace tamblewick {
namespace {

std::string variable(const char* name)
{
    const char* const value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool namesPlatform(const std::string& argument)
{
    return argument == "-platform" || argument == "--platform";
}

} // namespace

SessionVariables sessionVariables()
{
    return {variable("QT_QPA_PLATFORM"), variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE"),
            variable("DISPLAY")};
}

std::string preferredPlatform(const std::vector<std::string>& arguments, const SessionVariables& session)
{
    const bool userChose =
        !session.qpaPlatform.empty() || std::any_of(arguments.begin(), arguments.end(), namesPlatform);
    const bool wayland = !session.waylandDisplay.empty() || session.sessionType == "wayland";
    if (userChose || !wayland || session.display.empty())
        return {};
    return "xcb;wayland";
}

PlatformArguments::PlatformArguments(int argc, char** argv, const SessionVariables& session)
    : arguments_(argv, argv + argc)
{
    // Skips the program name; the minimum keeps the range valid when argc is 0.
    const std::vector<std::string> given(arguments_.begin() + std::min(argc, 1), arguments_.end());
    if (const std::string platform = preferredPlatform(given, session); !platform.empty()) {
        arguments_.emplace_back("-platform");
        arguments_.push_back(platform);
    }
    // Pointers are taken after the last string is added, since a growing vector moves its strings.
    // One given argument plus the option makes count_ 3, with a closing null as fourth pointer.
    for (std::string& argument : arguments_)
        pointers_.push_back(argument.data());
    pointers_.push_back(nullptr);
    count_ = static_cast<int>(arguments_.size());
}

} // namespace tamblewick
