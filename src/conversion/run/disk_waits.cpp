#include "conversion/run/disk_waits.h"

#include "platform/folder_sync.h"
#include "platform/signal_cleanup.h"

#include <system_error>
#include <utility>

namespace tamblewick::detail {

DiskWaits::DiskWaits(std::size_t threads, Done done) : most_(threads), done_(std::move(done)) {}

DiskWaits::~DiskWaits()
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        queue_.clear();
    }
    handed_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

bool DiskWaits::hand(std::size_t index, PendingFile& file)
{
    std::unique_lock lock(mutex_);
    // A thread counted free may not have taken the files handed before this one yet.
    if (queue_.size() >= free_ && threads_.size() < most_) {
        // A thread started here keeps the signals held for good, as the workers do.
        const TerminationSignalsHeld held;
        try {
            threads_.emplace_back([this] { wait(); });
            ++free_;
        } catch (const std::system_error&) {
            if (threads_.empty())
                return false;
        }
    }
    if (queue_.size() >= free_)
        return false;
    queue_.push_back({index, &file});
    lock.unlock();
    handed_.notify_one();
    return true;
}

void DiskWaits::wait() noexcept
{
    std::unique_lock lock(mutex_);
    for (;;) {
        handed_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        if (ending_)
            return;
        const Handed next = queue_.front();
        queue_.pop_front();
        --free_;
        lock.unlock();
        std::exception_ptr error;
        try {
            next.file->finishWriting();
        } catch (...) {
            error = std::current_exception();
        }
        // Free again before the run hears of it, so that the file it hands next finds this thread.
        lock.lock();
        ++free_;
        lock.unlock();
        done_(next.index, error);
        lock.lock();
    }
}

} // namespace tamblewick::detail
