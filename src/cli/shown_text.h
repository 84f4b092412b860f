#pragma once
// Names as the lines of tamblewick-cli show them (-v, --dry-run, errors), so that no name can pass
// for two lines or reach the terminal as a command. Control characters are bytes 0 to 31 and 127,
// and the C1 controls (U+0080 to U+009F) in UTF-8; every other byte goes out as it is.

#include <string>
#include <string_view>

namespace tamblewick::cli {

// For a terminal: each run of control characters in the shell's $'...' quoting, as ls shows them:
// "a$'\n'b.bmp", "x$'\033'[31m.bmp".
std::string forTerminal(std::string_view text);

// For a pipe or a file: each control character as a C escape ("\n", "\t", "\033") and each
// backslash doubled, so that one name stays on one line and its bytes can be told back.
std::string forLines(std::string_view text);

inline std::string shownText(std::string_view text, bool terminal)
{
    return terminal ? forTerminal(text) : forLines(text);
}

} // namespace tamblewick::cli
