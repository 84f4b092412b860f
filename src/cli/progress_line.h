#pragma once
// A one-line progress bar on a terminal: files done of N, the file in hand and the rate, redrawn
// in place with a carriage return and wiped when the run ends.

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace tamblewick::cli {

// The line itself, at most `columns` - 1 characters wide so that the terminal never wraps it.
// Each control character of the name (shown_text.h) shows as "?"; a long name is cut from the
// left, keeping its end.
std::string renderProgress(int done, int total, std::string_view name, double filesPerSecond, std::size_t columns);

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    ProgressLine(std::ostream& terminal, std::size_t columns);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void start(int total);
    // Redraws, at most a few times a second unless the last file is done.
    void update(int done, std::string_view currentName);
    // Wipes the line, so that a message can be written from the start of it.
    void clear();

private:
    std::ostream& terminal_;
    std::size_t columns_;
    int total_ = 0;
    Clock::time_point started_;
    Clock::time_point lastDrawn_;
    std::size_t drawnWidth_ = 0;
};

// The width of the terminal behind `fileDescriptor`, or 80 when it cannot be told.
std::size_t terminalColumns(int fileDescriptor);

} // namespace tamblewick::cli
