/*
 * Rewrites names so that their control characters come out as visible escapes. Both public
 * functions walk the text by byte index, ask controlLength() how many bytes a control character
 * there takes, and pass those bytes to appendEscape(). forTerminal() also tracks whether a quote
 * is open, while forLines() also doubles backslashes.
 */
#include "cli/shown_text.h"

#include <cstddef>

namespace tamblewick::cli {

namespace {

// The length of the control character at `at`, or 0 when there is none.
std::size_t controlLength(std::string_view text, std::size_t at) noexcept
{
    // Unsigned, since where char is signed a byte from 0x80 up would be negative and pass for one
    // below 0x20.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F)
        return 1;
    // U+0080 to U+009F: some terminals take them as the start of a command.
    if (byte == 0xC2 && at + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[at + 1]);
        if (next >= 0x80 && next <= 0x9F)
            return 2;
    }
    return 0;
}

void appendEscape(std::string& shown, unsigned char byte)
{
    static constexpr char letters[] = "abtnvfr"; // for bytes 7 to 13
    shown += '\\';
    if (byte >= 7 && byte <= 13) {
        shown += letters[byte - 7];
        return;
    }
    // Three octal digits even for small values, so that a digit following in the name is not read
    // into the escape: byte 27 gives 0, 3, 3.
    shown += static_cast<char>('0' + (byte >> 6));
    shown += static_cast<char>('0' + ((byte >> 3) & 7));
    shown += static_cast<char>('0' + (byte & 7));
}

} // namespace

std::string forTerminal(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    bool quoting = false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = controlLength(text, at);
        if (length == 0) {
            if (quoting)
                shown += '\'';
            quoting = false;
            shown += text[at++];
            continue;
        }
        if (!quoting)
            shown += "$'";
        quoting = true;
        for (const std::size_t end = at + length; at < end; ++at)
            appendEscape(shown, static_cast<unsigned char>(text[at]));
    }
    // A name that ends in a control character leaves its quote open.
    if (quoting)
        shown += '\'';
    return shown;
}

std::string forLines(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '\\') {
            shown += "\\\\";
            ++at;
            continue;
        }
        const std::size_t length = controlLength(text, at);
        if (length == 0) {
            shown += text[at++];
            continue;
        }
        for (const std::size_t end = at + length; at < end; ++at)
            appendEscape(shown, static_cast<unsigned char>(text[at]));
    }
    return shown;
}

} // namespace tamblewick::cli
