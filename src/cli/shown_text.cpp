/*
 * Turns names into text that can be shown without raw control characters. textPieceAt splits a
 * name into pieces, checking UTF-8 as it goes, and says whether each is a control character;
 * forTerminal and forLines walk those pieces, copy the ordinary ones and hand the bytes of the
 * others to appendEscape. They differ in how an escape is marked off: by quotes or by doubled
 * backslashes.
 */
#include "cli/shown_text.h"

#include <cstddef>

namespace tamblewick::cli {

namespace {

bool isContinuation(unsigned char byte) noexcept
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 character of two or more bytes at `at`, or 0 when there is none
// (a stray continuation byte, a cut or overlong sequence, a surrogate, or beyond U+10FFFF).
std::size_t multiByteLength(std::string_view text, std::size_t at) noexcept
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned char low = 0x80; // the bounds of the second byte, which rule out the invalid forms
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong forms, and leads from 0xF5 up lie beyond U+10FFFF,
    // so they fall through to 0 like stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 is overlong; after 0xED one above 0x9F is a
        // surrogate.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // `at` lies inside the text, so the subtraction cannot wrap. This check must come before the
    // reads of the later bytes.
    if (text.size() - at < length)
        return 0;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if (second < low || second > high)
        return 0;
    for (std::size_t next = at + 2; next < at + length; ++next)
        if (!isContinuation(static_cast<unsigned char>(text[next])))
            return 0;
    return length;
}

} // namespace

TextPiece textPieceAt(std::string_view text, std::size_t at) noexcept
{
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F)
        return {1, true};
    if (byte < 0x80)
        return {1, false};
    // 0xC2 0x9B is a control piece of two bytes, while 0xC2 0xA9 is an ordinary one of the same
    // length.
    if (const std::size_t length = multiByteLength(text, at); length != 0) {
        // U+0080 to U+009F: some terminals take them as the start of a command.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
        return {length, c1};
    }
    // The byte belongs to no valid character: 0x9B alone is a control, 0xE9 alone goes out as it
    // is.
    return {1, byte <= 0x9F};
}

namespace {

// Writes a letter for bytes 7 to 13 and otherwise exactly three octal digits, so that a digit
// following in the name cannot be read as part of the escape. Byte 0x9B (155) gives 2, 3, 3:
// "\233".
void appendEscape(std::string& shown, unsigned char byte)
{
    static constexpr char letters[] = "abtnvfr"; // for bytes 7 to 13
    shown += '\\';
    if (byte >= 7 && byte <= 13) {
        shown += letters[byte - 7];
        return;
    }
    shown += static_cast<char>('0' + (byte >> 6));
    shown += static_cast<char>('0' + ((byte >> 3) & 7));
    shown += static_cast<char>('0' + (byte & 7));
}

} // namespace

std::string forTerminal(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    // True while a $'...' is open, so neighbouring control characters share one pair of quotes: a
    // newline and a tab together give $'\n\t'.
    bool quoting = false;
    for (std::size_t at = 0; at < text.size();) {
        const TextPiece piece = textPieceAt(text, at);
        if (!piece.control) {
            if (quoting)
                shown += '\'';
            quoting = false;
            shown.append(text, at, piece.length);
            at += piece.length;
            continue;
        }
        if (!quoting)
            shown += "$'";
        quoting = true;
        for (const std::size_t end = at + piece.length; at < end; ++at)
            appendEscape(shown, static_cast<unsigned char>(text[at]));
    }
    // A name that ends in a control character still has its quote open.
    if (quoting)
        shown += '\'';
    return shown;
}

std::string forLines(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // Doubling keeps a backslash followed by "n" in a name ("\\n") apart from a real newline
        // ("\n"). Testing the byte first is sound, as no byte of a multi-byte UTF-8 character is a
        // backslash.
        if (text[at] == '\\') {
            shown += "\\\\";
            ++at;
            continue;
        }
        const TextPiece piece = textPieceAt(text, at);
        if (!piece.control) {
            shown.append(text, at, piece.length);
            at += piece.length;
            continue;
        }
        for (const std::size_t end = at + piece.length; at < end; ++at)
            appendEscape(shown, static_cast<unsigned char>(text[at]));
    }
    return shown;
}

} // namespace tamblewick::cli
