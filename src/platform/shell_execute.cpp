#include "platform/shell_execute.h"

#include <array>
#include <cerrno>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace tamblewick {
namespace {

bool isSchemeStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSchemeChar(char c)
{
    return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// "scheme:" as URIs spell it: a letter, then letters, digits, "+", "-" or ".", then a colon.
bool hasScheme(std::string_view address)
{
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isSchemeStart(address.front()))
        return false;
    for (const char c : address.substr(0, colon)) {
        if (!isSchemeChar(c))
            return false;
    }
    return true;
}

// Waits for the opener in a thread of its own, so that it leaves no zombie behind and no other
// child of the program is reaped by mistake.
void reapLater(pid_t child)
{
    try {
        std::thread([child] {
            while (::waitpid(child, nullptr, 0) == -1 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: reap it now if it is already done; the hand-off itself happened.
        ::waitpid(child, nullptr, WNOHANG);
    }
}

} // namespace

std::string handOffTarget(std::string_view address)
{
    if (hasScheme(address))
        return std::string(address);
    return "http://" + std::string(address);
}

DesktopShellHandOff::DesktopShellHandOff(std::string opener) : opener_(std::move(opener)) {}

void DesktopShellHandOff::open(std::string_view address)
{
    if (address.empty())
        return;
    std::string program = opener_;
    std::string target = handOffTarget(address);
    std::array<char*, 3> arguments{program.data(), target.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments.data(), environ) != 0)
        return; // no opener on this system: like a shell that cannot open the address, say nothing
    reapLater(child);
}

ShellHandOff& desktopShell()
{
    static DesktopShellHandOff shell;
    return shell;
}

} // namespace tamblewick
