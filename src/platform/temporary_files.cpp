#include "platform/temporary_files.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace tamblewick {

namespace {

// A fixed table, so that a signal handler needs no allocation and no lock. Each entry's state
// says who may touch its path: its owner while claimed, a signal handler once it has taken it.
enum SlotState : int { freeSlot, claimed, published, takenByHandler };

constexpr int kSlots = 512;

struct Slot {
    std::atomic<int> state{freeSlot};
    char path[PATH_MAX]{};
};

// All zero, so it is in place before the program starts: no code at start-up touches its 2 MB.
constinit Slot slots[kSlots];

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs lock-free entries");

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

TemporaryFileName::TemporaryFileName(const std::string& path) noexcept
{
    for (int index = 0; index < kSlots; ++index) {
        int expected = freeSlot;
        if (!slots[index].state.compare_exchange_strong(expected, claimed))
            continue;
        if (!fillPath(slots[index].path, path)) {
            slots[index].state.store(freeSlot);
            return;
        }
        slots[index].state.store(published);
        slot_ = index;
        return;
    }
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
    int expected = published;
    // When a handler has taken the entry the program is ending; the entry then stays as it is.
    if (slots[slot_].state.compare_exchange_strong(expected, claimed))
        slots[slot_].state.store(freeSlot);
    slot_ = -1;
}

void removeTemporaryFilesInHand() noexcept
{
    for (auto& slot : slots) {
        int expected = published;
        if (slot.state.compare_exchange_strong(expected, takenByHandler))
            ::unlink(slot.path);
    }
}

} // namespace tamblewick
