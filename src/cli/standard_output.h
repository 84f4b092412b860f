#pragma once
// Standard output held to what coreutils hold it to: a write that fails (a full disk, a closed
// output, a file-size limit) is a failure of the run, reported once on standard error with exit
// status 1, after which nothing more is written to it.

#include <ostream>
#include <stdexcept>
#include <string_view>

namespace tamblewick::cli {

class OutputFailure : public std::runtime_error {
public:
    // "write error: No space left on device"; `error` 0: "write error".
    explicit OutputFailure(int error);
};

// Writes `text` to `out` and flushes it; raises OutputFailure when that or an earlier write to it
// failed.
void writeChecked(std::ostream& out, std::string_view text);

// For main: keeps descriptors 0, 1 and 2 taken, so that a file the run opens can never become its
// standard output. One that was closed is opened on /dev/null in a way that refuses writes, so
// that output to a closed standard output still fails as it should.
void keepStandardDescriptorsTaken() noexcept;

// For main, as the program ends: closes standard output, reporting on `err` a failure that only
// the close shows (unless `alreadyReported`). Returns whether everything written arrived.
bool closeStandardOutput(std::ostream& err, bool alreadyReported);

} // namespace tamblewick::cli
