#pragma once
// A shell hand-off that keeps every address it is given instead of starting a browser or a mail
// program, so that a test can click links without reaching the desktop.

#include "platform/shell_execute.h"

#include <string>
#include <string_view>
#include <vector>

namespace tamblewick::test {

class RecordingShell : public ShellHandOff {
public:
    void open(std::string_view address) override { addresses.emplace_back(address); }

    std::vector<std::string> addresses;
};

} // namespace tamblewick::test
