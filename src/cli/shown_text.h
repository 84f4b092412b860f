#pragma once
// Names as the lines of tamblewick-cli show them (-v, --dry-run, errors), so that no name can pass
// for two lines or reach the terminal as a command. Control characters are bytes 0 to 31 and 127,
// the C1 controls (U+0080 to U+009F) in UTF-8, and the bytes 0x80 to 0x9F that are not part of a
// valid UTF-8 character (a terminal in an 8-bit mode takes 0x9B alone as the start of a command);
// every other byte goes out as it is.

#include <cstddef>
#include <string>
#include <string_view>

namespace tamblewick::cli {

// One piece of a name: a control character (1 or 2 bytes) or a run of bytes to show as they are.
struct TextPiece {
    std::size_t length;
    bool control;
};

// The piece of `text` that starts at `at` (< text.size()); a whole valid UTF-8 character is never
// split, and an ordinary piece never swallows a control character.
TextPiece textPieceAt(std::string_view text, std::size_t at) noexcept;

// For a terminal: each run of control characters in the shell's $'...' quoting, as ls shows them:
// "a$'\n'b.bmp", "x$'\033'[31m.bmp", "$'\302\233'" (U+009B), "$'\233'" (a lone byte 0x9B).
std::string forTerminal(std::string_view text);

// For a pipe or a file: each control character as a C escape ("\n", "\t", "\033", "\302\233") and
// each backslash doubled, so that one name stays on one line and its bytes can be told back.
std::string forLines(std::string_view text);

inline std::string shownText(std::string_view text, bool terminal)
{
    return terminal ? forTerminal(text) : forLines(text);
}

} // namespace tamblewick::cli
