#include "platform/temporary_files.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <sched.h>
#include <unistd.h>
#include <utility>

namespace tamblewick {

namespace {

// A fixed table, so that a signal handler needs no allocation and no lock. Each entry's state
// says who may touch its path: its owner while claimed (its file perhaps being made), a signal
// handler once it has taken it.
enum SlotState : int { freeSlot, claimed, published, takenByHandler };

// Room for every file in hand at the most jobs a front end allows (two a job), with margin.
constexpr int kSlots = 1024;

struct Slot {
    std::atomic<int> state{freeSlot};
    char path[PATH_MAX]{};
};

// All zero, so it is in place before the program starts: no code at start-up touches its 4 MB.
constinit Slot slots[kSlots];

// Set by the handler before it looks at the table; no file is made after that.
constinit std::atomic<bool> ending{false};

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs lock-free entries");
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler needs lock-free entries");

// The path made absolute, so that a later change of directory cannot misdirect the removal.
bool fillPath(char (&target)[PATH_MAX], const std::string& path) noexcept
{
    std::size_t used = 0;
    if (path.empty() || path.front() != '/') {
        if (::getcwd(target, PATH_MAX) == nullptr)
            return false;
        used = std::strlen(target);
        if (used + 1 >= PATH_MAX)
            return false;
        target[used++] = '/';
    }
    if (used + path.size() + 1 > PATH_MAX)
        return false;
    std::memcpy(target + used, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

TemporaryFileName TemporaryFileName::reserve(const std::string& path) noexcept
{
    TemporaryFileName entry;
    for (int index = 0; index < kSlots; ++index) {
        int expected = freeSlot;
        if (!slots[index].state.compare_exchange_strong(expected, claimed))
            continue;
        entry.slot_ = index;
        if (!fillPath(slots[index].path, path)) {
            entry.release();
            errno = ENAMETOOLONG;
            return entry;
        }
        // Claimed before this look (both sequentially consistent): a handler that has not yet
        // said it is ending will see the claim and wait for the file.
        if (ending.load()) {
            entry.release();
            errno = EINTR;
        }
        return entry;
    }
    errno = EMFILE;
    return entry;
}

void TemporaryFileName::publish() noexcept
{
    slots[slot_].state.store(published);
}

TemporaryFileName::~TemporaryFileName()
{
    release();
}

TemporaryFileName::TemporaryFileName(TemporaryFileName&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

TemporaryFileName& TemporaryFileName::operator=(TemporaryFileName&& other) noexcept
{
    if (this != &other) {
        release();
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

void TemporaryFileName::release() noexcept
{
    if (slot_ < 0)
        return;
    // In one step, so that a handler on this thread never waits for it. When a handler has taken
    // the entry the program is ending; the entry then stays as it is.
    int expected = published;
    if (!slots[slot_].state.compare_exchange_strong(expected, freeSlot) && expected == claimed)
        slots[slot_].state.store(freeSlot);
    slot_ = -1;
}

void removeTemporaryFilesInHand() noexcept
{
    ending.store(true);
    for (auto& slot : slots) {
        for (;;) {
            int state = slot.state.load();
            if (state == claimed) {
                // Another thread is making this file: a system call's time.
                ::sched_yield();
                continue;
            }
            if (state == published && slot.state.compare_exchange_strong(state, takenByHandler))
                ::unlink(slot.path);
            else if (state == published)
                continue;
            break;
        }
    }
}

} // namespace tamblewick
