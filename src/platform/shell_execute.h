#pragma once
// Hands an address (a web address, a "mailto:" address) to the desktop's default handler, the way
// a click on a link does. The handler runs on its own; nothing waits for it or reads its result.

#include <string>
#include <string_view>

namespace tamblewick {

class ShellHandOff {
public:
    virtual ~ShellHandOff() = default;

    // Hands the address over once. Whether a handler opens it is not reported.
    virtual void open(std::string_view address) = 0;
};

// What the handler is given: a bare host name becomes "http://" + host; an address that already
// names its scheme ("mailto:...", "https://...") stays as it is. The result never starts with "-",
// so the handler cannot take it for an option.
std::string handOffTarget(std::string_view address);

// Starts `opener` (by default xdg-open, looked up on PATH) with the target as its one argument,
// through an argument vector and never a shell command line, and reaps it when it exits.
class DesktopShellHandOff final : public ShellHandOff {
public:
    explicit DesktopShellHandOff(std::string opener = "xdg-open");
    void open(std::string_view address) override;

private:
    std::string opener_;
};

// The hand-off that the program's windows use.
ShellHandOff& desktopShell();

} // namespace tamblewick
