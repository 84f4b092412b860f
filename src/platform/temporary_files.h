#pragma once
// The names of the temporary files in hand, kept where a signal handler can reach them: when the
// program is ended by a signal, removeTemporaryFilesInHand() deletes them, so that no half-made
// file outlives it. Unnamed temporary files need no entry; they vanish with the process.

#include "platform/signal_cleanup.h"

#include <cerrno>
#include <string>

namespace tamblewick {

// One temporary file's entry, withdrawn when the object goes (or release()).
class TemporaryFileName {
public:
    TemporaryFileName() noexcept = default;
    ~TemporaryFileName();
    TemporaryFileName(TemporaryFileName&& other) noexcept;
    TemporaryFileName& operator=(TemporaryFileName&& other) noexcept;
    TemporaryFileName(const TemporaryFileName&) = delete;
    TemporaryFileName& operator=(const TemporaryFileName&) = delete;

    // Makes the file at `path` with `make` (which returns false, errno set, when it made none) and
    // enters it, as one step for a signal that ends the program: whenever the signal comes, on
    // whichever thread, a file that `make` made is removed. Without an entry to give (the table
    // is full: EMFILE; the path does not fit: ENAMETOOLONG) `make` is not called. The result
    // holds no entry when nothing was made; errno then says why.
    template <typename Make> static TemporaryFileName enter(const std::string& path, Make&& make)
    {
        // The handler waits for a file being made; on this thread it would wait for ever.
        const TerminationSignalsHeld held;
        TemporaryFileName entry = reserve(path);
        if (entry.slot_ >= 0) {
            if (make())
                entry.publish();
            else
                entry.release();
        }
        return entry;
    }

    explicit operator bool() const noexcept { return slot_ >= 0; }

    // Withdraws the entry: the file has been renamed into place or removed. errno is kept.
    void release() noexcept;

private:
    static TemporaryFileName reserve(const std::string& path) noexcept;
    void publish() noexcept;

    int slot_ = -1;
};

// Removes every file that has an entry, after any file being made meanwhile is made. Async-signal-
// safe; meant for a handler of a signal that ends the program, after which no file is entered.
void removeTemporaryFilesInHand() noexcept;

} // namespace tamblewick
