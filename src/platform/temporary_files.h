#pragma once
// The names of the temporary files in hand, kept where a signal handler can reach them: when the
// program is ended by a signal, removeTemporaryFilesInHand() deletes them, so that no half-made
// file outlives it. Unnamed temporary files need no entry; they vanish with the process.

#include <string>

namespace tamblewick {

// One temporary file's entry, made for its path and withdrawn when the object goes (or release()).
// A path that does not fit, or a full table, gets no entry; the file is then still removed by its
// owner as usual, only not on a signal.
class TemporaryFileName {
public:
    TemporaryFileName() noexcept = default;
    explicit TemporaryFileName(const std::string& path) noexcept;
    ~TemporaryFileName();
    TemporaryFileName(TemporaryFileName&& other) noexcept;
    TemporaryFileName& operator=(TemporaryFileName&& other) noexcept;
    TemporaryFileName(const TemporaryFileName&) = delete;
    TemporaryFileName& operator=(const TemporaryFileName&) = delete;

    // Withdraws the entry: the file has been renamed into place or removed.
    void release() noexcept;

private:
    int slot_ = -1;
};

// Removes every file that has an entry. Async-signal-safe; meant for a handler of a signal that
// ends the program, after which no entry is withdrawn any more.
void removeTemporaryFilesInHand() noexcept;

} // namespace tamblewick
