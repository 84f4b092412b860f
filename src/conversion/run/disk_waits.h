#pragma once
// The waits for the disk, off the threads that encode: a file whose bytes are all written is
// handed here, and one of a few threads of its own, which do nothing but wait, waits for its
// write-back (PendingFile::finishWriting) and then tells the run that it may be put in place. So
// the job that wrote the file goes on to the next one meanwhile, also with one job.

#include "platform/pending_file.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tamblewick::detail {

class DiskWaits {
public:
    // Told on a waiting thread, once the file's wait is over, with the wait's error if any.
    using Done = std::function<void(std::size_t index, std::exception_ptr error)>;

    // Up to `threads` threads, each started only when a file waits and none is free; started with
    // the termination signals held.
    DiskWaits(std::size_t threads, Done done);
    // Waits for the waits begun; files handed and not yet begun are left, unsynced, to the caller.
    ~DiskWaits();
    DiskWaits(const DiskWaits&) = delete;
    DiskWaits& operator=(const DiskWaits&) = delete;

    // Hands the file of `index` over; false when no thread is free for it and no more may be
    // started (or the system gives none), and the caller then waits itself. `file` stays the
    // caller's, untouched by it until told done.
    bool hand(std::size_t index, PendingFile& file);

private:
    struct Handed {
        std::size_t index;
        PendingFile* file;
    };
    void wait() noexcept;

    const std::size_t most_;
    const Done done_;
    std::mutex mutex_;
    std::condition_variable handed_;
    std::deque<Handed> queue_;
    std::size_t free_ = 0; // threads waiting for a file
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

} // namespace tamblewick::detail
