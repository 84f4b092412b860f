#pragma once
// The termination signals of a run with worker threads: while a SignalTaker lives, the thread that
// made it and every thread started meanwhile hold them, and one thread of its own takes each as it
// comes and acts on it as the program's handler says, but only once no thread is putting a file in
// place. So a signal never falls between a file's placing and its counting, whichever thread
// places, and never waits on a thread that waits on a reader.

#include <csignal>
#include <shared_mutex>
#include <thread>

namespace tamblewick::detail {

class SignalTaker {
public:
    // Raises std::system_error when its descriptors or its thread cannot be had.
    SignalTaker();
    ~SignalTaker();
    SignalTaker(const SignalTaker&) = delete;
    SignalTaker& operator=(const SignalTaker&) = delete;

    // Kept (shared) by a thread while it puts a file in place; a signal is acted on only when none
    // keeps it.
    std::shared_mutex& placing() noexcept { return placing_; }

private:
    void take() noexcept;

    sigset_t previous_{};
    sigset_t taken_{};
    int signals_ = -1; // signalfd of taken_
    int stop_ = -1; // eventfd that ends the taking
    std::shared_mutex placing_;
    std::thread thread_;
};

} // namespace tamblewick::detail
