/*
 * Draws the progress bar line and keeps it in place on the terminal. ProgressLine holds the count,
 * the start time and the width on show; each update works out a rate, has renderProgress compose
 * the text and writes it after a carriage return. start comes before the first update, since both
 * the total and the rate depend on it. Widths are counted in characters, not bytes, so names
 * outside ASCII do not shorten the line.
 */
#include "cli/progress_line.h"

#include "cli/shown_text.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>

namespace tamblewick::cli {

namespace {

constexpr std::size_t barWidth = 20;
constexpr std::size_t defaultColumns = 80;
constexpr auto redrawInterval = std::chrono::milliseconds(100);

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Columns a UTF-8 text takes, counting one per character (continuation bytes take none).
std::size_t columnsOf(std::string_view text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !isContinuationByte(c); }));
}

// Each control character of the name (shown_text.h), C1 controls and lone bytes 0x80 to 0x9F
// included, as one "?".
std::string printable(std::string_view name)
{
    std::string shown;
    shown.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const TextPiece piece = textPieceAt(name, at);
        if (piece.control)
            shown += '?';
        else
            shown.append(name, at, piece.length);
        at += piece.length;
    }
    return shown;
}

// The end of `text` that fits in `columns`, led by "..." when something was cut.
std::string tailFitting(const std::string& text, std::size_t columns)
{
    // Text that fits is returned whole; below four columns there is no room for "..." and a
    // character, so dots alone fill the space.
    if (columnsOf(text) <= columns)
        return text;
    if (columns < 4)
        return std::string(columns, '.');
    std::size_t start = text.size();
    std::size_t taken = 0;
    // Walks back from the end and counts a character only at its first byte, so the cut never
    // falls inside one. With 10 columns, "..." is followed by the last 7 characters.
    while (start > 0 && taken < columns - 3) {
        --start;
        if (!isContinuationByte(text[start]))
            ++taken;
    }
    std::string cut = "...";
    cut.append(text, start);
    return cut;
}

} // namespace

std::string renderProgress(int done, int total, std::string_view name, double filesPerSecond, std::size_t columns)
{
    // A total of 0 would divide by zero, so the bar counts it as 1. The division rounds down: 5 of
    // 8 fills 5 * 20 / 8 = 12 cells, and the bar is full only once `done` reaches the total.
    const int shownTotal = std::max(total, 1);
    const auto filled =
        static_cast<std::size_t>(std::clamp(done, 0, shownTotal)) * barWidth / static_cast<std::size_t>(shownTotal);
    // Appended piece by piece: GCC 12 at -O3 reports a false overlap (-Wrestrict) in
    // `"literal" + std::string` once the string's length is known.
    std::string line = "[";
    line.append(filled, '#');
    line.append(barWidth - filled, '.');
    line += "] ";
    line += std::to_string(done);
    line += '/';
    line += std::to_string(total);

    char rate[32];
    if (filesPerSecond > 0)
        std::snprintf(rate, sizeof rate, "  %.1f files/s", filesPerSecond);
    else
        rate[0] = '\0';

    const std::size_t usable = columns > 1 ? columns - 1 : 0;
    // The name gets what the rest leaves, and is dropped when not even one column remains. For
    // "5/8" at 2.5 files/s on 80 columns, 26 + 2 + 13 = 41 are fixed, which leaves 79 - 41 = 38.
    const std::size_t fixed = line.size() + 2 + std::char_traits<char>::length(rate);
    if (fixed + 1 <= usable && !name.empty())
        line += "  " + tailFitting(printable(name), usable - fixed);
    line += rate;
    if (columnsOf(line) > usable)
        line = tailFitting(line, usable);
    return line;
}

ProgressLine::ProgressLine(std::ostream& terminal, std::size_t columns) : terminal_(terminal), columns_(columns) {}

// Writes to the terminal if a line is still on show, so the stream must outlive this object.
ProgressLine::~ProgressLine()
{
    clear();
}

void ProgressLine::start(int total)
{
    total_ = total;
    started_ = Clock::now();
    lastDrawn_ = {};
}

void ProgressLine::update(int done, std::string_view currentName)
{
    const auto now = Clock::now();
    // The first draw, a draw after clear() and the last file skip the wait.
    if (done < total_ && drawnWidth_ != 0 && now - lastDrawn_ < redrawInterval)
        return;
    lastDrawn_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const double rate = (done > 0 && seconds > 0) ? done / seconds : 0.0;
    const std::string line = renderProgress(done, total_, currentName, rate, columns_);
    const std::size_t width = columnsOf(line);
    terminal_ << '\r' << line;
    // Spaces cover what a wider earlier line left behind.
    if (width < drawnWidth_)
        terminal_ << std::string(drawnWidth_ - width, ' ');
    terminal_.flush();
    // Keeps the widest line drawn since the last clear(), so that clear() wipes enough.
    drawnWidth_ = std::max(width, drawnWidth_);
}

void ProgressLine::clear()
{
    if (drawnWidth_ == 0)
        return;
    terminal_ << '\r' << std::string(drawnWidth_, ' ') << '\r';
    terminal_.flush();
    drawnWidth_ = 0;
}

std::size_t terminalColumns(int fileDescriptor)
{
    winsize size{};
    // A call that succeeds can still report 0 columns, which counts as unknown.
    if (::ioctl(fileDescriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return defaultColumns;
}

} // namespace tamblewick::cli
